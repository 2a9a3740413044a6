// Both engines side by side in one run (argument 0: the SQLite file, 1: the
// PostgreSQL server named by ORMENA_TEST_PG): the document list of one template
// holding 100,000 documents (load, sort by name and by number, find by the
// start of a name) and the start-up schema check of an up-to-date database of
// 1,000,000 values.
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/check_database.h"
#include "db/sqlite/background_integrity_check.h"
#include "db/sqlite/sqlite_engine.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kDocuments = 100000;
constexpr int kValues = 1000000;

QTemporaryDir &Workspace()
{
    static QTemporaryDir dir;
    return dir;
}

QString ServerSchema()
{
    // The schema name carries the process id, so each run fills its own schema on the server. main
    // drops that schema at the end.
    return QStringLiteral("ormena_bench_%1").arg(QCoreApplication::applicationPid());
}

QString ServerConnectionString()
{
    // With this search_path, unqualified table names resolve to the benchmark's schema before
    // public.
    return qEnvironmentVariable("ORMENA_TEST_PG") + QStringLiteral(" options='-c search_path=%1,public'").arg(ServerSchema());
}

// The same office on each engine: built by the schema check, filled by the
// engine's own bulk SQL (row by row through the program would take minutes).
void Fill(DbConnection &connection, bool server)
{
    // A SQL expression over the generated i that picks one of five surnames by i % 5, as
    // bench_office does. It is spliced into both engines' inserts.
    const QString surname = QStringLiteral("CASE i % 5 WHEN 0 THEN 'Иванов' WHEN 1 THEN 'петров' WHEN 2 THEN 'Сидоров' "
                                           "WHEN 3 THEN 'Кузнецов' ELSE 'смирнов' END");
    DbTransaction transaction(connection);
    connection.Prepare(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"))->Exec();
    if (server) {
        auto &pg = static_cast<PostgresConnection &>(connection);
        // The number is (i * 7919) % kDocuments, a permutation of 0 through 99999 because 7919
        // shares no factor with 100000. For example, i = 13 gives 102947 % 100000 = 2947. The name
        // is the surname and i, such as "Иванов 0".
        pg.ExecuteNative(QStringLiteral("INSERT INTO fio (shablon_id, npp, name) SELECT 1, (i * 7919) % %1, "
                                        "%2 || ' ' || i FROM generate_series(0, %1 - 1) i")
                             .arg(kDocuments)
                             .arg(surname));
        // Ten value rows per document. For i = 25 this gives fio_id 25 / 10 + 1 = 3 and field 25 %
        // 10 + 1 = 6, so fio ids 1 through kValues / 10 are covered.
        pg.ExecuteNative(QStringLiteral("INSERT INTO fiovalue (shablon_id, fio_id, sprfield_id, value_, npp) "
                                        "SELECT 1, i / 10 + 1, i % 10 + 1, 'значение ' || i, i % 10 + 1 "
                                        "FROM generate_series(0, %1 - 1) i")
                             .arg(kValues));
    } else {
        auto &lite = static_cast<SqliteConnection &>(connection);
        // The recursive CTE yields i from 0 to kDocuments - 1, the same series that
        // generate_series gives the server.
        lite.ExecuteNative(QStringLiteral("WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %1 - 1) "
                                          "INSERT INTO Fio (Shablon_Id, Npp, Name) SELECT 1, (i * 7919) % %1, "
                                          "%2 || ' ' || i FROM s")
                               .arg(kDocuments)
                               .arg(surname));
        lite.ExecuteNative(QStringLiteral("WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %1 - 1) "
                                          "INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp) "
                                          "SELECT 1, i / 10 + 1, i % 10 + 1, 'значение ' || i, i % 10 + 1 FROM s")
                               .arg(kValues));
    }
    transaction.Commit();
}

std::unique_ptr<DbConnection> Connection(bool server)
{
    if (server) {
        auto connection = std::make_unique<PostgresConnection>();
        connection->SetConnectionString(ServerConnectionString());
        return connection;
    }
    auto connection = std::make_unique<SqliteConnection>();
    connection->SetConnectionString(QStringLiteral("Data Source=") + Workspace().filePath(QStringLiteral("Ormena.mdb")));
    return connection;
}

void Prepare(bool server)
{
    // Indexed by the bool: entry 0 is the file and entry 1 is the server. Each one is built at
    // most once per process.
    static bool done[2] = {false, false};
    if (done[server])
        return;
    done[server] = true;
    if (server) {
        PostgresConnection admin;
        admin.SetConnectionString(qEnvironmentVariable("ORMENA_TEST_PG"));
        // Creating the schema through an admin connection without the search_path option must come
        // before the check, which then builds its tables inside that schema.
        admin.ExecuteNative(QStringLiteral("CREATE SCHEMA %1").arg(ServerSchema()));
        auto connection = Connection(true);
        CheckDatabaseOn(*connection);
        Fill(*connection, true);
        // ANALYZE refreshes the planner's statistics after the bulk inserts, before any query is
        // timed.
        static_cast<PostgresConnection &>(*connection).ExecuteNative(QStringLiteral("ANALYZE"));
    } else {
        // CheckDatabase() is given no folder, so the current directory is moved to the workspace
        // first. That is where Connection(false) then finds Ormena.mdb.
        QDir::setCurrent(Workspace().path());
        CheckDatabase();
        auto connection = Connection(false);
        Fill(*connection, false);
    }
}

// Ended before the application object, in main.
std::unique_ptr<TfData> data[2];

TfData &Data(bool server)
{
    if (data[server])
        return *data[server];
    Prepare(server);
    // For the server, ORMENA_DATABASE holds the connection string while the data module opens. For
    // the file, the variable is removed. Either way it is removed again afterwards.
    qputenv("ORMENA_DATABASE", server ? ServerConnectionString().toUtf8() : QByteArray());
    if (!server)
        qunsetenv("ORMENA_DATABASE");
    data[server] = std::make_unique<TfData>();
    data[server]->ProgramDir = Workspace().path();
    data[server]->OpenDatabase(false);
    qunsetenv("ORMENA_DATABASE");
    return *data[server];
}

bool Skip(benchmark::State &state)
{
    // Only the server rows need ORMENA_TEST_PG. The file rows always run.
    if (state.range(0) == 1 && qEnvironmentVariableIsEmpty("ORMENA_TEST_PG")) {
        state.SkipWithError("ORMENA_TEST_PG is not set: no PostgreSQL server");
        return true;
    }
    return false;
}

void BM_LoadDocuments(benchmark::State &state)
{
    if (Skip(state))
        return;
    TfData &data = Data(state.range(0) == 1);
    for (auto _ : state)
        data.LoadDocuments(0);
    // Read after the loop, this shows how many rows the last load produced.
    state.counters["rows"] = data.Fio->RecordCount();
}
BENCHMARK(BM_LoadDocuments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The list shown in one order, then timed while it is sorted in the other
// (0: by name, 1: by number).
void TimeSort(benchmark::State &state, int from, int to)
{
    if (Skip(state))
        return;
    TfData &data = Data(state.range(0) == 1);
    // Showing the list in the starting order happens outside the timing, so each iteration times a
    // real change of order.
    for (auto _ : state) {
        state.PauseTiming();
        data.SortDocuments(from);
        state.ResumeTiming();
        data.SortDocuments(to);
    }
}

void BM_SortDocumentsByName(benchmark::State &state)
{
    TimeSort(state, 1, 0);
}
BENCHMARK(BM_SortDocumentsByName)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SortDocumentsByNumber(benchmark::State &state)
{
    TimeSort(state, 0, 1);
}
BENCHMARK(BM_SortDocumentsByNumber)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LocateByNamePrefix(benchmark::State &state)
{
    if (Skip(state))
        return;
    TfData &data = Data(state.range(0) == 1);
    // The list is put in number order before the name search is timed.
    data.SortDocuments(1);
    for (auto _ : state) {
        // Each search starts again from the first row, so no iteration begins where the previous
        // one ended.
        data.Fio->First();
        benchmark::DoNotOptimize(data.FindDocumentByName(QStringLiteral("СМИРНОВ 9999")));
    }
}
BENCHMARK(BM_LocateByNamePrefix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CheckUpToDateDatabaseOfAMillionValues(benchmark::State &state)
{
    if (Skip(state))
        return;
    const bool server = state.range(0) == 1;
    // Only the database is needed here. No data module is opened.
    Prepare(server);
    for (auto _ : state) {
        if (server) {
            auto connection = Connection(true);
            CheckDatabaseOn(*connection);
        } else {
            // The file's whole-file integrity check runs beside the start and
            // ends outside the timing (check_database_bench times it).
            std::shared_ptr<BackgroundIntegrityCheck> check;
            {
                SqliteConnection connection;
                check = CheckDatabaseAt(Workspace().path(), connection);
            }
            state.PauseTiming();
            // Dropping the background check's handle stays out of the timing, like its wait in
            // check_database_bench.
            check.reset();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_CheckUpToDateDatabaseOfAMillionValues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScriptedMessageBoxes boxes;
    // The settings folder is set inside the workspace before any benchmark opens a data module.
    SetSettingsFolder(Workspace().filePath(QStringLiteral("config")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both data modules end here, while the application object still exists.
    data[0].reset();
    data[1].reset();
    if (!qEnvironmentVariableIsEmpty("ORMENA_TEST_PG")) {
        try {
            PostgresConnection admin;
            admin.SetConnectionString(qEnvironmentVariable("ORMENA_TEST_PG"));
            // The run's schema and everything in it are dropped. The catch ignores a failure, so
            // the exit code stays 0.
            admin.ExecuteNative(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(ServerSchema()));
        } catch (...) {
        }
    }
    return 0;
}
