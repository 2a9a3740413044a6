// The start-up schema check, timed on a file it has to create and on an
// up-to-date file holding 1,000 templates, 100,000 documents and 1,000,000
// value rows. On the up-to-date file no table may be rebuilt (the benchmark
// reports an error if one was) and no index should be built again.
#include "bench_office.h"
#include "common/message_box_presenter.h"
#include "db/schema/check_database.h"
#include "db/sqlite/background_integrity_check.h"
#include "db/sqlite/sqlite_engine.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <iostream>

namespace {

constexpr int kTemplates = 1000;
constexpr int kDocumentsPerTemplate = 100;

QTemporaryDir &Workspace()
{
    static QTemporaryDir dir;
    return dir;
}

QString Folder(const QString &name)
{
    const QString folder = Workspace().filePath(name);
    QDir().mkpath(folder);
    return folder;
}

// The up-to-date file: checked once (which creates it), filled, checked again.
const QString &BigFolder()
{
    static const QString folder = [] {
        const QString big = Folder(QStringLiteral("big"));
        MakeBenchOffice(big, {kTemplates, kDocumentsPerTemplate});
        SqliteConnection connection;
        CheckDatabaseAt(big, connection);
        return big;
    }();
    return folder;
}

void BM_CheckDatabase_NewFile(benchmark::State &state)
{
    const QString folder = Folder(QStringLiteral("new"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(folder + QStringLiteral("/Ormena.mdb"));
        state.ResumeTiming();
        SqliteConnection connection;
        CheckDatabaseAt(folder, connection);
    }
}
BENCHMARK(BM_CheckDatabase_NewFile)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CheckDatabase_UpToDateBigFile(benchmark::State &state)
{
    const QString folder = BigFolder();
    int rebuilds = 0;
    int indexBuilds = 0;
    for (auto _ : state) {
        // Timed: what the start waits for. The whole-file integrity check goes
        // on beside it (timed below); it ends outside the timing.
        std::shared_ptr<BackgroundIntegrityCheck> check;
        {
            SqliteConnection connection;
            check = CheckDatabaseAt(folder, connection);
            rebuilds += connection.RebuildCount();
            indexBuilds += connection.IndexBuildCount();
        }
        state.PauseTiming();
        if (check && !check->WaitPassed())
            state.SkipWithError("the integrity check found damage");
        check.reset();
        state.ResumeTiming();
    }
    state.counters["tables_rebuilt"] = rebuilds;
    state.counters["indexes_built"] = indexBuilds;
    if (rebuilds > 0)
        state.SkipWithError("a table was rebuilt on an up-to-date file");
}
BENCHMARK(BM_CheckDatabase_UpToDateBigFile)->Unit(benchmark::kMillisecond)->Iterations(10);

// The whole-file integrity check itself, which runs beside the start.
void BM_IntegrityCheck_BigFile(benchmark::State &state)
{
    const QString path = BigFolder() + QStringLiteral("/Ormena.mdb");
    for (auto _ : state)
        VerifyDatabaseFile(path);
}
BENCHMARK(BM_IntegrityCheck_BigFile)->Unit(benchmark::kMillisecond)->Iterations(10);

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
