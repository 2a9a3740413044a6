// Documents from a table and back: 10,000 documents of 15 fields exported to
// .csv, .xlsx and .ods, and each file loaded into an empty template (preview
// and load, as the operator's «Загрузить» does: the table is read twice). Side
// by side, LibreOffice's own conversion of the same file to CSV
// (soffice --headless --convert-to csv, a warm profile of its own).
#include "common/settings_store.h"
#include "db/connection_factory.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "docs/tables/table_export.h"
#include "docs/tables/table_import.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Every export and import is checked against this count, so each run moves 10,000 documents, which
// is 150,000 field values at 15 fields each.
constexpr int kDocuments = 10000;
constexpr int kFields = 15;
// Indexed by state.range(0), which DenseRange(0, 2) sets to 0, 1 and 2: csv, xlsx and ods.
const char *const kFormats[] = {"csv", "xlsx", "ods"};

// A function-local static, so the directory is made on first use and shared by every benchmark and
// the database.
QTemporaryDir &Workspace()
{
    static QTemporaryDir dir;
    return dir;
}

// Kept at namespace scope so that main can release it after the runs and before the QApplication
// is destroyed.
std::unique_ptr<DbConnection> connection;

// Built on the first call only, so that every benchmark can call this before its timed loop and
// keep the fill out of the timing.
DbConnection &Database()
{
    if (connection)
        return *connection;
    // The current directory and settings folder point into the workspace before CheckDatabase
    // runs.
    QDir::setCurrent(Workspace().path());
    SetSettingsFolder(Workspace().filePath(QStringLiteral("config")));
    CheckDatabase();
    connection = CreateConnection(QStringLiteral("Data Source=") + Workspace().filePath(QStringLiteral("Ormena.mdb")));
    connection->Open();
    // All the inserts below run in one transaction and are committed once at the end.
    DbTransaction transaction(*connection);
    // The later statements bind template ids 1 and 2 literally, so these two rows must get those
    // ids: 1 is the source and 2 the empty target.
    connection->Prepare(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Источник', 'a.rtf'), ('Приёмник', 'b.rtf')"))->Exec();
    auto field = connection->Prepare(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (?, ?, 'Поле')"));
    auto listed = connection->Prepare(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) VALUES (?, ?, ?)"));
    QList<int> fieldIds;
    for (int f = 0; f < kFields; ++f) {
        field->Reset();
        field->BindValue(0, 100 + f);
        field->BindValue(1, QStringLiteral("ПОЛЕ%1").arg(f + 1));
        field->Exec();
        // Read right after Exec, so fieldIds.at(f) holds the id of field f.
        fieldIds << static_cast<int>(connection->LastInsertId());
        // Each field is listed in both templates with the same Npp, so the target template has the
        // same 15 fields as the source.
        for (int t = 1; t <= 2; ++t) {
            listed->Reset();
            listed->BindValue(0, t);
            listed->BindValue(1, fieldIds.last());
            listed->BindValue(2, 100 + f);
            listed->Exec();
        }
    }
    // Documents are written only under template 1, so template 2 starts empty.
    auto fio = connection->Prepare(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, ?, ?)"));
    auto value = connection->Prepare(
        QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (1, ?, ?, ?, ?)"));
    for (int d = 0; d < kDocuments; ++d) {
        fio->Reset();
        fio->BindValue(0, d + 1);
        fio->BindValue(1, QStringLiteral("Договор поставки № %1").arg(d + 1));
        fio->Exec();
        const QVariant id = connection->LastInsertId();
        for (int f = 0; f < kFields; ++f) {
            value->Reset();
            value->BindValue(0, id);
            value->BindValue(1, fieldIds.at(f));
            value->BindValue(2, 100 + f);
            // The text holds a semicolon, a comma and guillemets, so the table writers must quote
            // or escape it; for d = 3 and f = 0 it reads "Значение 3; поле 1, «кавычки»".
            value->BindValue(3, QStringLiteral("Значение %1; поле %2, «кавычки»").arg(d).arg(f + 1));
            value->Exec();
        }
    }
    transaction.Commit();
    return *connection;
}

QString TableFile(const char *format)
{
    return Workspace().filePath(QStringLiteral("documents.") + QLatin1String(format));
}

void Export(const char *format, const QString &path)
{
    TableExportRequest request;
    request.templateId = 1;
    request.path = path;
    request.writeSecrets = true;
    // The old file is removed so that every iteration writes the whole table anew.
    QFile::remove(path);
    if (ExportTable(Database(), request) != kDocuments)
        throw std::runtime_error("export lost documents");
    Q_UNUSED(format);
}

void BM_Export(benchmark::State &state)
{
    const char *format = kFormats[state.range(0)];
    state.SetLabel(format);
    // Called before the loop so that the one-time fill is not timed.
    Database();
    for (auto _ : state)
        Export(format, TableFile(format));
}

void BM_Import(benchmark::State &state)
{
    const char *format = kFormats[state.range(0)];
    state.SetLabel(format);
    DbConnection &db = Database();
    // Reuses the file BM_Export left behind; otherwise the file is exported here, outside the
    // timing.
    if (!QFile::exists(TableFile(format)))
        Export(format, TableFile(format));
    for (auto _ : state) {
        // Template 2 is emptied untimed before each load: the values first, then their documents.
        state.PauseTiming();
        db.Prepare(QStringLiteral("DELETE FROM FioValue WHERE Shablon_Id = 2"))->Exec();
        db.Prepare(QStringLiteral("DELETE FROM Fio WHERE Shablon_Id = 2"))->Exec();
        state.ResumeTiming();
        TableImportRequest request;
        request.templateId = 2;
        request.path = TableFile(format);
        // The table is read twice, once to preview and once to load, and the load is given the
        // preview's digest.
        const TableImportPreview preview = PreviewTableImport(db, request);
        if (preview.blocked || preview.documents != kDocuments)
            throw std::runtime_error("the table did not plan as written");
        if (LoadTableImport(db, request, preview.digest) != kDocuments)
            throw std::runtime_error("import lost documents");
    }
}

// LibreOffice converting the same file to CSV, its profile made before the timing.
void BM_SofficeConvertToCsv(benchmark::State &state)
{
    const char *format = kFormats[state.range(0)];
    state.SetLabel(format);
    Database();
    if (!QFile::exists(TableFile(format)))
        Export(format, TableFile(format));
    const QString profile = QStringLiteral("file://") + Workspace().filePath(QStringLiteral("office-profile"));
    const QString out = Workspace().filePath(QStringLiteral("soffice-out"));
    QStringList arguments = {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless")};
    // Only a CSV input gets an explicit import filter string.
    if (QLatin1String(format) == QLatin1String("csv"))
        arguments << QStringLiteral("--infilter=CSV:59,34,76,1");
    arguments << QStringLiteral("--convert-to") << QStringLiteral("csv") << QStringLiteral("--outdir") << out
              << TableFile(format);
    auto run = [&] {
        QProcess soffice;
        soffice.start(QStringLiteral("soffice"), arguments);
        // Waits at most 600,000 ms (ten minutes); a timeout or a nonzero exit code stops the run
        // with an exception.
        if (!soffice.waitForFinished(600000) || soffice.exitCode() != 0)
            throw std::runtime_error("soffice failed");
    };
    // This untimed first start pays for creating the profile, so the timed runs start warm.
    run(); // the profile is made on the first start
    for (auto _ : state)
        run();
}

} // namespace

// Three iterations for each of the three formats, reported in milliseconds.
BENCHMARK(BM_Export)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SofficeConvertToCsv)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The connection is closed before the benchmark library shuts down and before the application
    // object goes out of scope.
    connection.reset();
    benchmark::Shutdown();
    return 0;
}
