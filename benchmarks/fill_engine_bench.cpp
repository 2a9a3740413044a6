// Time of filling one contract-like .docx (50 markers in 137 places: header,
// table cells, body; some split across formatting runs, some in other letter
// case), side by side in one run:
//   - the program's fill engine (also .odt, and the document 10 and 100 times larger);
//   - the word-processor route with a warm office;
//   - docxtemplater (node), when ORMENA_DOCXTEMPLATER_MODULES names a folder
//     holding node_modules/docxtemplater and pizzip (node from ORMENA_NODE or
//     PATH); otherwise that benchmark reports "skipped";
//   - F10 until the document is shown (the close afterwards not timed), warm,
//     through each route;
//   - the peak memory one engine fill adds.
// Each benchmark reports the median of its iterations as median_ms.
#include "common/app_title.h"
#include "common/message_box_presenter.h"
#include "docs/fill/fill_engine.h"
#include "docs/fill/office_template_filler.h"
#include "docs/generation/word_automation.h"
#include "docs/office/libreoffice_client.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The clock of the F10 benchmark's current iteration, and when it showed the
// document: the wait hook runs once the document is shown and the program
// waits for the operator to close it.
QElapsedTimer *g_shownClock = nullptr;
double g_shownMs = -1;

// Loads the replacement list written by the generator.
TaReplace ReadList(const QString &valuesJson)
{
    TaReplace list;
    QFile values(valuesJson);
    values.open(QIODevice::ReadOnly);
    for (const QJsonValue &pair : QJsonDocument::fromJson(values.readAll()).array())
        list.append({pair[QStringLiteral("find")].toString(), pair[QStringLiteral("replace")].toString()});
    return list;
}

struct Environment {
    QTemporaryDir dir;
    TaReplace list;
    LibreOfficeSettings settings;
    QString Folder(int scale) const { return dir.path() + QStringLiteral("/x%1").arg(scale); }
};

void Generate(const QString &folder, int scale)
{
    const QString script = QStringLiteral(ORMENA_BENCHMARK_DIR "/fill_bench_template.py");
    if (QProcess::execute(QStringLiteral("python3"), {script, folder, QString::number(scale)}) != 0)
        qFatal("the benchmark document could not be generated");
}

Environment &Env()
{
    static Environment *env = [] {
        auto *e = new Environment;
        qputenv("TMPDIR", e->dir.path().toLocal8Bit());
        for (int scale : {1, 10, 100})
            Generate(e->Folder(scale), scale);
        e->list = ReadList(e->Folder(1) + QStringLiteral("/values.json"));
        e->settings.pipeName = QStringLiteral("ormena-fill-bench-%1").arg(getpid());
        e->settings.profileDir = e->dir.path() + QStringLiteral("/profile");
        e->settings.display = LibreOfficeSettings::Display::Headless;
        e->settings.stopWithProgram = true;
        SetLibreOfficeSettings(e->settings);
        SetDocumentWaitHook([](WordProcessor &w, const QString &path) {
            if (g_shownClock)
                g_shownMs = g_shownClock->nsecsElapsed() / 1e6;
            for (WordProcessor::DocumentId id : w.DocumentsAt(path))
                w.CloseDocument(id);
        });
        return e;
    }();
    return *env;
}

double Median(std::vector<double> times)
{
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    const std::size_t m = times.size() / 2;
    return times.size() % 2 ? times[m] : (times[m - 1] + times[m]) / 2;
}

// Runs body once per iteration, timing each, and reports the median.
template <typename Body>
void Timed(benchmark::State &state, Body body)
{
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        body();
        const double ms = timer.nsecsElapsed() / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["median_ms"] = Median(times);
}

void BM_Engine(benchmark::State &state, const char *file)
{
    Environment &env = Env();
    const int scale = static_cast<int>(state.range(0));
    const QString input = env.Folder(scale) + QStringLiteral("/") + QLatin1String(file);
    const QString output = env.dir.path() + QStringLiteral("/engine_out.") + QFileInfo(input).suffix();
    FillEngine engine;
    engine.Fill(input, env.list, output); // warm the file cache
    Timed(state, [&] { engine.Fill(input, env.list, output); });
    state.counters["input_kb"] = QFileInfo(input).size() / 1024.0;
}

void BM_Engine_Docx(benchmark::State &state)
{
    BM_Engine(state, "template.docx");
}

void BM_Engine_Odt(benchmark::State &state)
{
    BM_Engine(state, "template.odt");
}

void BM_OfficeRoute_Warm(benchmark::State &state)
{
    Environment &env = Env();
    WordProcessor &word = GetWordApplication();
    const QString input = env.Folder(1) + QStringLiteral("/template.docx");
    const QString output = env.dir.path() + QStringLiteral("/office_out.docx");
    OfficeTemplateFiller office(word);
    office.Fill(input, env.list, output); // warm
    Timed(state, [&] { office.Fill(input, env.list, output); });
}

void BM_Docxtemplater(benchmark::State &state)
{
    Environment &env = Env();
    const QString modules = qEnvironmentVariable("ORMENA_DOCXTEMPLATER_MODULES");
    QString node = qEnvironmentVariable("ORMENA_NODE");
    if (node.isEmpty())
        node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString moduleDir = modules + QStringLiteral("/node_modules");
    if (modules.isEmpty() || node.isEmpty() || !QFileInfo::exists(moduleDir + QStringLiteral("/docxtemplater"))) {
        state.SkipWithError("skipped: set ORMENA_DOCXTEMPLATER_MODULES to a folder with node_modules/docxtemplater "
                            "and pizzip, and have node on PATH (or ORMENA_NODE)");
        for (auto _ : state) {
        }
        return;
    }
    // docxtemplater's tags are "{Поле01}": the same document with its own markers and values.
    QProcess worker;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NODE_PATH"), moduleDir);
    worker.setProcessEnvironment(environment);
    worker.start(node, {QStringLiteral(ORMENA_BENCHMARK_DIR "/fill_docxtemplater_worker.js"),
                        env.Folder(1) + QStringLiteral("/template_tags.docx"),
                        env.Folder(1) + QStringLiteral("/tag_values.json"),
                        env.dir.path() + QStringLiteral("/docxtemplater_out.docx")});
    auto answer = [&worker]() -> QByteArray {
        while (!worker.canReadLine())
            if (!worker.waitForReadyRead(30000))
                return {};
        return worker.readLine().trimmed();
    };
    if (answer() != "ready") {
        state.SkipWithError("skipped: the docxtemplater worker did not start");
        for (auto _ : state) {
        }
        return;
    }
    for (int i = 0; i < 3; ++i) { // warm-up, as for the other routes
        worker.write("fill\n");
        answer();
    }
    std::vector<double> times;
    for (auto _ : state) {
        worker.write("fill\n");
        const QByteArray line = answer();
        const double ms = line.mid(3).toDouble();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    worker.write("quit\n");
    worker.waitForFinished(5000);
    state.counters["median_ms"] = Median(times);
}

// F10 until the document is shown: copy, fill, open in the office, tell the
// markers left and show the window. The clock stops when the program starts
// waiting for the operator (the wait hook); the hook then closes the document
// as the operator would, and that close and the end of the wait are not timed.
void BM_F10ToShown_Warm(benchmark::State &state)
{
    Environment &env = Env();
    const bool office = state.range(0) == 1;
    const QString input = env.Folder(1) + QStringLiteral("/template.docx");
    GetWordApplication();
    SetFillThroughWordProcessor(office);
    ScriptedMessageBoxes boxes;
    QString result;
    FillTemplateCopy(input, env.list, result); // warm
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        g_shownMs = -1;
        g_shownClock = &timer;
        timer.start();
        FillTemplateCopy(input, env.list, result);
        g_shownClock = nullptr;
        if (g_shownMs < 0) {
            state.SkipWithError("the document was not shown");
            break;
        }
        times.push_back(g_shownMs);
        state.SetIterationTime(g_shownMs / 1000);
    }
    state.counters["median_ms"] = Median(times);
    SetFillThroughWordProcessor(false);
    if (result.isEmpty() || !boxes.Shown().isEmpty())
        state.SkipWithError("production failed");
    state.SetLabel(office ? "word-processor route" : "engine route");
}

qint64 StatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(strlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The child's part of the peak memory benchmark: one fill in a process of its
// own, whose heap no earlier benchmark has grown; prints the peak resident
// memory the fill added, in KB (the kernel's high-water mark is reset first).
int PeakMemoryChild(const QString &input, const QString &valuesJson, const QString &output)
{
    const TaReplace list = ReadList(valuesJson);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 2;
    clear.close();
    const qint64 before = StatusKb("VmRSS:");
    FillEngine engine;
    engine.Fill(input, list, output);
    std::printf("%lld\n", static_cast<long long>(StatusKb("VmHWM:") - before));
    return 0;
}

// Peak resident memory one engine fill adds to a fresh process.
void BM_Engine_PeakMemory(benchmark::State &state)
{
    Environment &env = Env();
    const int scale = static_cast<int>(state.range(0));
    const QString input = env.Folder(scale) + QStringLiteral("/template.docx");
    const QString output = env.dir.path() + QStringLiteral("/engine_mem.docx");
    qint64 peak = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--peak-memory-child"), input, env.Folder(1) + QStringLiteral("/values.json"),
                     output});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            state.SkipWithError("skipped: the peak memory cannot be measured here");
            return;
        }
        peak = std::max(peak, child.readAllStandardOutput().trimmed().toLongLong());
    }
    state.counters["peak_added_kb"] = static_cast<double>(peak);
    state.counters["input_kb"] = QFileInfo(input).size() / 1024.0;
}

} // namespace

BENCHMARK(BM_Engine_Docx)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_Engine_Odt)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_Docxtemplater)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(BM_OfficeRoute_Warm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_F10ToShown_Warm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_Engine_PeakMemory)->Arg(1)->Arg(10)->Arg(100)->Iterations(1);

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--peak-memory-child") == 0) {
        QCoreApplication app(argc, argv);
        return PeakMemoryChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               QString::fromLocal8Bit(argv[4]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetApplicationTitle(QStringLiteral("Ormena"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ShutdownWordApplication();
    return 0;
}
