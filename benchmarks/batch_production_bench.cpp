// Batch production of 1,000 documents of the demonstration "Договор поставки"
// (a .docx template, each document with its own values) into a folder, in the
// template's format and as PDF, through the fill route chosen by the setting
// "fill through the word processor": off gives the program's own engine where
// it serves the format, on gives the word processor. Each row's label names
// the route FillRouteFor actually chose. Counters: documents per second, and
// the peak resident memory of this process and of the office it started.
//
// ORMENA_BENCH_DOCUMENTS sets another number of documents (for a quick run).
#include "common/app_title.h"
#include "common/file_utils.h"
#include "db/sqlite/sqlite_engine.h"
#include "docs/batch/batch_production.h"
#include "docs/batch/batch_source.h"
#include "docs/fill/fill_route.h"
#include "docs/office/libreoffice_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

const QString kSupply = QStringLiteral("Договор поставки");

struct Environment {
    QTemporaryDir dir;
    QString database;
    QString templateDir;
    LibreOfficeSettings settings;
    int documents = 1000;
};

int DocumentCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("ORMENA_BENCH_DOCUMENTS", &ok);
    return ok && count > 0 ? count : 1000;
}

// The template's documents copied (with their values, numbered on) until it has count of them.
void GrowDocuments(const QString &database, int count)
{
    SqliteConnection connection;
    connection.SetConnectionString(QStringLiteral("Data Source=") + database);
    connection.Open();
    BatchSource source(connection);
    const BatchTemplate entry = source.TemplateByName(kSupply);
    const QList<BatchDocument> existing = source.Documents(entry.id);
    DbTransaction transaction(connection);
    auto insertDocument = connection.Prepare(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (?, ?, ?)"));
    auto copyValues = connection.Prepare(QStringLiteral(
        "INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
        "SELECT Shablon_Id, ?, SprField_Id, Npp, Value_ FROM FioValue WHERE Fio_Id = ?"));
    for (int number = static_cast<int>(existing.size()) + 1; number <= count; ++number) {
        const BatchDocument &model = existing.at(number % existing.size());
        insertDocument->BindValue(0, entry.id);
        insertDocument->BindValue(1, number);
        insertDocument->BindValue(2, model.name + QStringLiteral(" (копия %1)").arg(number));
        insertDocument->Exec();
        insertDocument->Reset();
        const qint64 id = connection.LastInsertId();
        copyValues->BindValue(0, id);
        copyValues->BindValue(1, model.id);
        copyValues->Exec();
        copyValues->Reset();
    }
    transaction.Commit();
}

Environment &Env()
{
    static Environment *env = [] {
        auto *e = new Environment;
        qputenv("TMPDIR", e->dir.path().toLocal8Bit());
        const QString demo = QCoreApplication::applicationDirPath() + QStringLiteral("/../demo");
        e->templateDir = e->dir.path() + QStringLiteral("/Shablon");
        QDir().mkpath(e->templateDir);
        for (const QFileInfo &file : QDir(demo + QStringLiteral("/Shablon")).entryInfoList(QDir::Files))
            QFile::copy(file.absoluteFilePath(), e->templateDir + QLatin1Char('/') + file.fileName());
        e->database = e->dir.path() + QStringLiteral("/Ormena.mdb");
        QFile::copy(demo + QStringLiteral("/OrmenaDemo.mdb"), e->database);
        QFile::setPermissions(e->database, QFile::ReadOwner | QFile::WriteOwner);
        e->documents = DocumentCount();
        GrowDocuments(e->database, e->documents);
        e->settings.pipeName = QStringLiteral("ormena-bench-%1").arg(getpid());
        e->settings.profileDir = e->dir.path() + QStringLiteral("/profile");
        e->settings.display = LibreOfficeSettings::Display::Headless;
        e->settings.stopWithProgram = true;
        return e;
    }();
    return *env;
}

// Peak resident memory (VmHWM) of a process in MB, 0 when it cannot be read.
double PeakMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The office process and the processes it started (soffice.bin under its launcher).
double OfficePeakMegabytes(qint64 pid)
{
    double peak = PeakMegabytes(pid);
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                peak = std::max(peak, OfficePeakMegabytes(child.trimmed().toLongLong()));
        }
    }
    return peak;
}

void BM_BatchProduction(benchmark::State &state)
{
    Environment &env = Env();
    const bool throughWordProcessor = state.range(0) == 1;
    const BatchFormat format = state.range(1) == 0 ? BatchFormat::Same : BatchFormat::Pdf;
    SetFillThroughWordProcessor(throughWordProcessor);

    SqliteConnection connection;
    connection.SetConnectionString(QStringLiteral("Data Source=") + env.database + QStringLiteral(";Mode=Read"));
    connection.Open();
    BatchSource source(connection);
    const BatchTemplate entry = source.TemplateByName(kSupply);
    BatchRequest request;
    request.templatePath = BatchTemplatePath(env.templateDir, entry);
    request.documents = source.Documents(entry.id);
    request.format = format;
    const FillRoute route = FillRouteFor(request.templatePath);

    // One office for every run of a row, started (and warmed by one document) before the clock runs.
    LibreOfficeClient word(env.settings);
    BatchProducer producer(source, word);
    {
        BatchRequest warm = request;
        warm.documents = request.documents.mid(0, 1);
        warm.format = BatchFormat::Pdf;
        warm.outputDir = env.dir.path() + QStringLiteral("/warm");
        producer.Run(warm);
        QDir(warm.outputDir).removeRecursively();
    }

    int run = 0;
    int failed = 0;
    for (auto _ : state) {
        request.outputDir = env.dir.path() + QStringLiteral("/out-%1").arg(++run);
        const BatchSummary summary = producer.Run(request);
        failed += summary.Failed();
        state.PauseTiming();
        QDir(request.outputDir).removeRecursively();
        state.ResumeTiming();
    }
    const double documents = static_cast<double>(request.documents.size()) * static_cast<double>(state.iterations());
    state.counters["docs_per_s"] = benchmark::Counter(documents, benchmark::Counter::kIsRate);
    state.counters["failed"] = failed;
    state.counters["ormena_peak_MB"] = PeakMegabytes(QCoreApplication::applicationPid());
    state.counters["office_peak_MB"] = word.StartedOffice() ? OfficePeakMegabytes(word.OfficeProcessId()) : 0;
    state.SetLabel(QStringLiteral("%1 documents, %2, route %3")
                       .arg(request.documents.size())
                       .arg(format == BatchFormat::Same ? QStringLiteral(".docx") : QStringLiteral("PDF"),
                            route == FillRoute::Engine ? QStringLiteral("engine") : QStringLiteral("word processor"))
                       .toStdString());
    SetFillThroughWordProcessor(false);
}

// The office's PDF export alone, for comparison with the PDF rows: the same
// number of already filled documents opened, exported and closed one by one.
void BM_PdfExportAlone(benchmark::State &state)
{
    Environment &env = Env();
    SqliteConnection connection;
    connection.SetConnectionString(QStringLiteral("Data Source=") + env.database + QStringLiteral(";Mode=Read"));
    connection.Open();
    BatchSource source(connection);
    const BatchTemplate entry = source.TemplateByName(kSupply);
    LibreOfficeClient word(env.settings);
    BatchProducer producer(source, word);
    BatchRequest request;
    request.templatePath = BatchTemplatePath(env.templateDir, entry);
    request.documents = source.Documents(entry.id).mid(0, 1);
    request.outputDir = env.dir.path() + QStringLiteral("/filled");
    const QString filled = producer.Run(request).items.value(0).files.value(0);
    const int count = env.documents;
    // The batch ends the office it used; the exports below need one running.
    word.Connect();
    for (auto _ : state) {
        for (int k = 0; k < count; ++k) {
            const WordProcessor::DocumentId id = word.OpenDocument(filled);
            word.ExportPdf(id, env.dir.path() + QStringLiteral("/export.pdf"));
            word.CloseDocument(id);
        }
    }
    QDir(request.outputDir).removeRecursively();
    state.counters["docs_per_s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["office_peak_MB"] = word.StartedOffice() ? OfficePeakMegabytes(word.OfficeProcessId()) : 0;
    state.SetLabel(QStringLiteral("%1 exports of a filled .docx").arg(count).toStdString());
}
BENCHMARK(BM_PdfExportAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Args: {fill through the word processor (0 engine, 1 word processor), format (0 same, 1 PDF)}.
BENCHMARK(BM_BatchProduction)
    ->ArgNames({"through_word", "pdf"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SetApplicationTitle(QStringLiteral("Ormena"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
