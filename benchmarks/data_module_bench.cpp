// The document list of one template holding 100,000 documents: loading it,
// sorting it both ways (by number also the old way, reading the rows again)
// and finding a document by the start of its name.
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kDocuments = 100000;

QTemporaryDir &Workspace()
{
    static QTemporaryDir dir;
    return dir;
}

// The data module lives no longer than the application object: main() ends it
// before the application goes (a static would be destroyed after it, at exit).
std::unique_ptr<TfData> data;

TfData &Data()
{
    if (data)
        return *data;
    QDir::setCurrent(Workspace().path());
    QDir().mkpath(Workspace().filePath(QStringLiteral("Shablon")));
    SetSettingsFolder(Workspace().filePath(QStringLiteral("config")));
    CheckDatabase();
    {
        SqliteConnection fill;
        fill.SetConnectionString(QStringLiteral("Data Source=") + Workspace().filePath(QStringLiteral("Ormena.mdb")));
        DbTransaction transaction(fill);
        fill.Prepare(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"))->Exec();
        auto fio = fill.Prepare(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, ?, ?)"));
        const QStringList surnames = {QStringLiteral("Иванов"), QStringLiteral("петров"), QStringLiteral("Сидоров"),
                                      QStringLiteral("Кузнецов"), QStringLiteral("смирнов")};
        for (int i = 0; i < kDocuments; ++i) {
            fio->BindValue(0, (i * 7919) % kDocuments);
            fio->BindValue(1, QStringLiteral("%1 %2").arg(surnames[i % surnames.size()]).arg(i));
            fio->Exec();
        }
        transaction.Commit();
    }
    data = std::make_unique<TfData>();
    data->ProgramDir = Workspace().path();
    data->OpenDatabase(false);
    return *data;
}

void BM_LoadDocuments(benchmark::State &state)
{
    TfData &data = Data();
    for (auto _ : state)
        data.LoadDocuments(0);
    state.counters["rows"] = data.Fio->RecordCount();
}
BENCHMARK(BM_LoadDocuments)->Unit(benchmark::kMillisecond);

void BM_SortDocumentsByNumber(benchmark::State &state)
{
    TfData &data = Data();
    for (auto _ : state) {
        state.PauseTiming();
        data.SortDocuments(0);
        state.ResumeTiming();
        data.SortDocuments(1);
    }
}
BENCHMARK(BM_SortDocumentsByNumber)->Unit(benchmark::kMillisecond);

// The way the list was sorted by number before: reading every row again with
// the new ORDER BY. Kept beside the in-memory sort above for comparison.
void BM_SortDocumentsByNumber_ReadAgain(benchmark::State &state)
{
    TfData &data = Data();
    for (auto _ : state) {
        state.PauseTiming();
        data.SortDocuments(0);
        state.ResumeTiming();
        const int number = data.Fio->AsInteger(QStringLiteral("NPP"));
        data.SetDocumentOrder(1);
        data.Fio->SetSqlParams(QString::number(data.CurrentTemplateId()) + QLatin1Char(';') + data.OrderField);
        data.Fio->Open();
        data.Fio->Locate(QStringLiteral("NPP"), number);
    }
}
BENCHMARK(BM_SortDocumentsByNumber_ReadAgain)->Unit(benchmark::kMillisecond);

void BM_SortDocumentsByName(benchmark::State &state)
{
    TfData &data = Data();
    for (auto _ : state) {
        state.PauseTiming();
        data.SortDocuments(1);
        state.ResumeTiming();
        data.SortDocuments(0);
    }
}
BENCHMARK(BM_SortDocumentsByName)->Unit(benchmark::kMillisecond);

void BM_LocateByNamePrefix(benchmark::State &state)
{
    TfData &data = Data();
    data.SortDocuments(1);
    for (auto _ : state) {
        data.Fio->First();
        benchmark::DoNotOptimize(data.FindDocumentByName(QStringLiteral("СМИРНОВ 9999")));
    }
}
BENCHMARK(BM_LocateByNamePrefix)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScriptedMessageBoxes boxes;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    data.reset();
    return 0;
}
