// The backup on the benchmark file of 1,000 templates, 100,000 documents and
// 1,000,000 value rows (filled as check_database_bench fills it): one checked
// copy, and the database part of a start (the start hook, then the schema
// check) with and without the day's first copy, side by side in one run.
#include "app/automatic_backup.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/database_backup.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <iostream>

namespace {

constexpr int kTemplates = 1000;
constexpr int kDocumentsPerTemplate = 100;
constexpr int kValuesPerDocument = 10;

QTemporaryDir &Workspace()
{
    static QTemporaryDir dir;
    return dir;
}

void Fill(SqliteConnection &connection)
{
    DbTransaction transaction(connection);
    auto field = connection.Prepare(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (?, ?, ?)"));
    for (int f = 4; f <= kValuesPerDocument; ++f) {
        field->BindValue(0, f);
        field->BindValue(1, QStringLiteral("ПОЛЕ%1").arg(f));
        field->BindValue(2, QStringLiteral("Поле номер %1").arg(f));
        field->Exec();
    }
    auto shablon = connection.Prepare(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, ?)"));
    auto shablonFld = connection.Prepare(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) VALUES (?, ?, ?)"));
    auto fio = connection.Prepare(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (?, ?, ?)"));
    auto value = connection.Prepare(QStringLiteral(
        "INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp, DateIzm) VALUES (?, ?, ?, ?, ?, ?)"));
    const QDateTime now = QDateTime::currentDateTime();
    for (int t = 1; t <= kTemplates; ++t) {
        shablon->BindValue(0, QStringLiteral("Шаблон договора %1").arg(t));
        shablon->BindValue(1, QStringLiteral("dogovor%1.rtf").arg(t));
        shablon->Exec();
        const qint64 shablonId = connection.LastInsertId();
        for (int f = 1; f <= kValuesPerDocument; ++f) {
            shablonFld->BindValue(0, shablonId);
            shablonFld->BindValue(1, f);
            shablonFld->BindValue(2, f);
            shablonFld->Exec();
        }
        for (int d = 1; d <= kDocumentsPerTemplate; ++d) {
            fio->BindValue(0, shablonId);
            fio->BindValue(1, d);
            fio->BindValue(2, QStringLiteral("Иванов Иван Иванович, документ %1").arg(d));
            fio->Exec();
            const qint64 fioId = connection.LastInsertId();
            for (int f = 1; f <= kValuesPerDocument; ++f) {
                value->BindValue(0, shablonId);
                value->BindValue(1, fioId);
                value->BindValue(2, f);
                value->BindValue(3, QStringLiteral("Значение поля %1 документа %2").arg(f).arg(fioId));
                value->BindValue(4, f);
                value->BindValue(5, now);
                value->Exec();
            }
        }
    }
    transaction.Commit();
}

// The up-to-date file of one million values; only the newest copy is kept.
const QString &BigFolder()
{
    static const QString folder = [] {
        const QString big = Workspace().filePath(QStringLiteral("big"));
        QDir().mkpath(big);
        SetSettingsFolder(Workspace().filePath(QStringLiteral("config")));
        if (OpenSettingsKey(QStringLiteral("Backup"))) {
            SettingsKey()->WriteInteger(QStringLiteral("Daily"), 1);
            SettingsKey()->WriteInteger(QStringLiteral("Weekly"), 0);
            SettingsKey()->WriteInteger(QStringLiteral("Monthly"), 0);
            CloseSettingsKey();
        }
        QElapsedTimer timer;
        timer.start();
        {
            SqliteConnection connection;
            CheckDatabaseAt(big, connection);
        }
        {
            SqliteConnection connection;
            connection.SetConnectionString(QStringLiteral("Data Source=") + big + QStringLiteral("/Ormena.mdb;Mode=ReadWrite"));
            Fill(connection);
        }
        {
            SqliteConnection connection;
            CheckDatabaseAt(big, connection);
        }
        std::cerr << "Filled the 1,000,000-value file in " << timer.elapsed() << " ms ("
                  << QFile(big + QStringLiteral("/Ormena.mdb")).size() / (1024 * 1024) << " MB)\n";
        return big;
    }();
    return folder;
}

QString BigFile()
{
    return BigFolder() + QStringLiteral("/Ormena.mdb");
}

void BM_Backup_BigFile(benchmark::State &state)
{
    const QString path = BigFile();
    qint64 size = 0;
    for (auto _ : state)
        size = TDatabaseBackup(path, {}, {1, 0, 0}).MakeCopy().size;
    state.counters["copy_MB"] = double(size) / (1024 * 1024);
}
BENCHMARK(BM_Backup_BigFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// The start hook and the schema check, as the program runs them. `daily`:
// every start is a new day's first (a copy is made); otherwise today has a copy.
void StartOnce(const QDateTime &when)
{
    BackupDatabaseAtStart(BigFolder(), [when] { return when; });
    SqliteConnection connection;
    CheckDatabaseAt(BigFolder(), connection);
}

void BM_Start_WithoutDailyBackup(benchmark::State &state)
{
    const QDateTime today = QDateTime::currentDateTime();
    StartOnce(today); // today's copy exists from here on
    for (auto _ : state)
        StartOnce(today);
}
BENCHMARK(BM_Start_WithoutDailyBackup)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Start_WithDailyBackup(benchmark::State &state)
{
    QDateTime day = QDateTime::currentDateTime().addDays(1);
    for (auto _ : state) {
        StartOnce(day);
        day = day.addDays(1);
    }
}
BENCHMARK(BM_Start_WithDailyBackup)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ScriptedMessageBoxes boxes; // a box would mean a failure; none may wait for an answer
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!boxes.Shown().isEmpty()) {
        std::cerr << "Message boxes were shown during the benchmark:\n";
        for (const MessageBoxRequest &request : boxes.Shown())
            std::cerr << request.text.toStdString() << "\n";
        return 1;
    }
    return 0;
}
