// The backup on the benchmark file of 1,000 templates, 100,000 documents and
// 1,000,000 value rows (filled as check_database_bench fills it): one checked
// copy, and the database part of a start (the start hook, then the schema
// check) with and without the day's first copy, side by side in one run.
#include "bench_office.h"
#include "app/automatic_backup.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/database_backup.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"

#include <QApplication>
#include <QDir>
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
        MakeBenchOffice(big, {kTemplates, kDocumentsPerTemplate});
        SqliteConnection connection;
        CheckDatabaseAt(big, connection);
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
