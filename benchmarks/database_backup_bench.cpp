// The backup on the benchmark file of 1,000 templates, 100,000 documents and
// 1,000,000 value rows (filled as check_database_bench fills it): one checked
// copy, the same copy while another process saves documents at a given pace
// (how long its longest save waited, and whether one failed), and the
// database part of a start (the start hook, then the schema check) with and
// without the day's first copy, side by side in one run.
#include "bench_office.h"
#include "app/automatic_backup.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/database_backup.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/sqlite_functions.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <iostream>

#include <sqlite3.h>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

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

// The writer beside the copy: a forked process that saves one document at a
// time through its own connection (SQLite's C API with the engine's functions,
// and the program's five-second wait for the file) until told to stop, then reports its saves,
// its failures, its longest save in milliseconds and how many saves waited
// more than 100 ms through the pipe.
struct WriterReport {
    long saves = 0;
    long failures = 0;
    long longestMs = 0;
    long slow = 0; // saves that waited more than 100 ms
};

volatile sig_atomic_t g_stopWriter = 0;

pid_t StartWriter(const QString &path, int reportFd, int pauseMs)
{
    const QByteArray file = path.toUtf8();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    std::signal(SIGTERM, [](int) { g_stopWriter = 1; });
    sqlite3 *db = nullptr;
    WriterReport report;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        RegisterEngineFunctions(db);
        for (long i = 1; !g_stopWriter; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const int rc = sqlite3_exec(db, "INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 999999, 'запись рядом')",
                                        nullptr, nullptr, nullptr);
            const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
            report.longestMs = std::max(report.longestMs, ms);
            if (ms > 100)
                ++report.slow;
            ++(rc == SQLITE_OK ? report.saves : report.failures);
            if (rc != SQLITE_OK && report.failures == 1)
                std::cerr << "the writer's save failed: " << sqlite3_errmsg(db) << "\n";
            ::usleep(useconds_t(pauseMs) * 1000);
        }
        sqlite3_exec(db, "DELETE FROM Fio WHERE Npp = 999999", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    (void)!::write(reportFd, &report, sizeof report);
    ::_exit(0);
}

void BM_Backup_BigFile_WithWriter(benchmark::State &state)
{
    const QString path = BigFile();
    int fds[2];
    if (::pipe(fds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t writer = StartWriter(path, fds[1], int(state.range(0)));
    ::close(fds[1]);
    ::usleep(200000);
    for (auto _ : state)
        TDatabaseBackup(path, {}, {1, 0, 0}).MakeCopy();
    ::kill(writer, SIGTERM);
    WriterReport report;
    (void)!::read(fds[0], &report, sizeof report);
    ::close(fds[0]);
    ::waitpid(writer, nullptr, 0);
    state.counters["writer_saves"] = double(report.saves);
    state.counters["writer_failures"] = double(report.failures);
    state.counters["writer_longest_ms"] = double(report.longestMs);
    state.counters["writer_slow_saves"] = double(report.slow);
}
// The argument is the writer's pause between saves in milliseconds: a save
// every two seconds (a busy operator), every half second, and every 20 ms (a
// stress: the copy cannot finish between saves and takes the file for one pass).
BENCHMARK(BM_Backup_BigFile_WithWriter)->Arg(2000)->Arg(500)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(5);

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
