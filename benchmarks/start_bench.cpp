// The start of the real program, timed from its launch to a shown main window
// whose message loop runs (start_probe, preloaded, says when and ends it), with
// the process's peak memory. Two working files of 1,000,000 value rows each:
// one template of 100,000 documents, and 1,000 templates of 100 documents.
//
// The program is build/src/ormena unless ORMENA_START_PROGRAM names another
// (an older build, for a comparison). The files are made once and kept in
// ORMENA_BENCH_FILES (default /tmp/ormena-start-bench) for later runs.
#include "bench_office.h"
#include "common/message_box_presenter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct Shape {
    const char *name;
    int templates;
    int documentsPerTemplate;
};

const Shape kShapes[] = {
    {"one-template-100000-documents", 1, 100000},
    {"1000-templates-of-100-documents", 1000, 100},
};

QString FilesFolder()
{
    const QString named = qEnvironmentVariable("ORMENA_BENCH_FILES");
    return named.isEmpty() ? QStringLiteral("/tmp/ormena-start-bench") : named;
}

// The working folder of a shape: Ormena.mdb (checked, filled) and Shablon/.
QString WorkingFolder(const Shape &shape)
{
    const QString folder = FilesFolder() + QLatin1Char('/') + QLatin1String(shape.name);
    const QString done = folder + QStringLiteral("/.filled");
    if (QFile::exists(done))
        return folder;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/Shablon"));
    QFile::setPermissions(FilesFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    MakeBenchOffice(folder, {shape.templates, shape.documentsPerTemplate, true});
    QFile marker(done);
    if (!marker.open(QIODevice::WriteOnly))
        return QString();
    return folder;
}

QString Program()
{
    const QString named = qEnvironmentVariable("ORMENA_START_PROGRAM");
    return named.isEmpty() ? QStringLiteral(ORMENA_PROGRAM) : named;
}

struct StartResult {
    double milliseconds = 0;
    double peakMegabytes = 0;
    QByteArray report;
};

// Launches the program in the working folder with its own settings and
// runtime folders, and waits for the probe's report and the process's end.
StartResult Start(const QString &folder, const QString &privateFolder)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {0, 0, "pipe failed"};
    QList<QByteArray> environment;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        if (text.startsWith("ORMENA_") || text.startsWith("LD_PRELOAD=") || text.startsWith("XDG_RUNTIME_DIR=")
            || text.startsWith("QT_QPA_PLATFORM="))
            continue;
        environment.append(text);
    }
    environment.append("QT_QPA_PLATFORM=offscreen");
    environment.append("LD_PRELOAD=" ORMENA_START_PROBE);
    environment.append("ORMENA_START_PROBE_FD=" + QByteArray::number(channel[1]));
    environment.append("ORMENA_CONFIG_DIR=" + (privateFolder + QStringLiteral("/config")).toUtf8());
    environment.append("XDG_RUNTIME_DIR=" + privateFolder.toUtf8());
    std::vector<char *> envp;
    for (QByteArray &text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    const QByteArray program = Program().toUtf8();
    char *argv[] = {const_cast<char *>(program.constData()), nullptr};

    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.constData(), nullptr, nullptr, argv, envp.data());
    QDir::setCurrent(before);
    ::close(channel[1]);
    StartResult result;
    if (spawned != 0) {
        ::close(channel[0]);
        result.report = "cannot start " + program;
        return result;
    }
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        result.report.append(buffer, got);
        if (result.report.contains('\n'))
            break;
    }
    result.milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    ::close(channel[0]);
    int status = 0;
    if (!result.report.contains('\n'))
        ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    result.report = result.report.trimmed();
    // "shown <peak kB>": the peak comes from the program itself (see the probe).
    const QList<QByteArray> words = result.report.split(' ');
    if (words.size() == 2 && words.at(0) == "shown") {
        bool number = false;
        const double kilobytes = words.at(1).toDouble(&number);
        if (number) {
            result.peakMegabytes = kilobytes / 1024.0;
            result.report = words.at(0);
        }
    }
    return result;
}

void BM_StartToShownMainWindow(benchmark::State &state)
{
    const Shape &shape = kShapes[state.range(0)];
    state.SetLabel(shape.name);
    const QString folder = WorkingFolder(shape);
    if (folder.isEmpty()) {
        state.SkipWithError("the working file could not be made");
        return;
    }
    QTemporaryDir privateFolder;
    QDir().mkpath(privateFolder.filePath(QStringLiteral("config")));
    double peak = 0;
    for (auto _ : state) {
        const StartResult result = Start(folder, privateFolder.path());
        if (result.report != "shown") {
            state.SkipWithError(("the start did not show the main window: " + result.report).constData());
            return;
        }
        state.SetIterationTime(result.milliseconds / 1000.0);
        peak = std::max(peak, result.peakMegabytes);
    }
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_StartToShownMainWindow)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ScriptedMessageBoxes boxes; // a box would mean a failure; none may wait for an answer
    std::cerr << "Program: " << Program().toStdString() << "\n";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
