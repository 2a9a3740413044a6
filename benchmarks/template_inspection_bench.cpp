// Time of one template inspection ("Проверить шаблон") of the largest sample
// template of the demonstration database (build/demo): the template read
// through a running office and compared with its field list, then the same with
// the office started by the run, and the comparison alone.
#include "common/app_title.h"
#include "common/message_box_presenter.h"
#include "db/sqlite/sqlite_engine.h"
#include "docs/inspection/template_check.h"
#include "docs/inspection/template_markers.h"
#include "docs/office/libreoffice_client.h"
#include "docs/office/word_application.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>

#include <unistd.h>

namespace {

// Built once and shared by all three benchmarks; dir holds the temporary files, the office profile
// and the copied database.
struct Environment {
    QTemporaryDir dir;
    QString file;
    QString templateName;
    QStringList fields;
    LibreOfficeSettings settings;
};

QString DemoDir()
{
    // The demo folder beside the executable's folder, for example build/bin gives build/demo.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../demo"));
}

Environment &Env()
{
    // The lambda runs on the first call only, so the setup and the printed line happen once per
    // process.
    static Environment *env = [] {
        auto *e = new Environment;
        // TMPDIR is set for this process and for any office it starts, so their temporary files
        // land in the benchmark's directory.
        qputenv("TMPDIR", e->dir.path().toLocal8Bit());
        // The process id in the pipe name keeps concurrent runs from sharing one office.
        e->settings.pipeName = QStringLiteral("ormena-bench-%1").arg(getpid());
        e->settings.profileDir = e->dir.path() + QStringLiteral("/profile");
        e->settings.display = LibreOfficeSettings::Display::Headless;
        e->settings.stopWithProgram = true;
        SetLibreOfficeSettings(e->settings);

        // The largest sample file, with its template's field list from the demonstration database.
        const QString database = e->dir.path() + QStringLiteral("/OrmenaDemo.mdb");
        // The database is copied so that the demo file is never changed.
        QFile::copy(DemoDir() + QStringLiteral("/OrmenaDemo.mdb"), database);
        SqliteConnection connection;
        connection.SetConnectionString(QStringLiteral("Data Source=") + database);
        connection.Open();
        auto query = connection.Prepare(QStringLiteral("SELECT Id, Name, Shablon FROM Shablon"));
        // Starting at -1 makes the first row win even if its file is missing or empty (size 0); a
        // later file replaces it only if it is strictly larger.
        qint64 largest = -1;
        while (query->Next()) {
            const QString file = DemoDir() + QStringLiteral("/Shablon/") + query->Value(2).toString().trimmed();
            if (QFileInfo(file).size() > largest) {
                largest = QFileInfo(file).size();
                e->file = file;
                e->templateName = query->Value(1).toString();
                // The field list is read for the chosen template's id while the query is still
                // open.
                e->fields = TemplateFieldNames(connection, query->Value(0).toInt());
            }
        }
        // Printed so that the results name the template and file that were measured.
        std::cout << "template: " << e->templateName.toStdString() << ", " << e->file.toStdString() << ", "
                  << largest << " bytes, " << e->fields.size() << " fields" << std::endl;
        return e;
    }();
    return *env;
}

void Inspect(benchmark::State &state, const Environment &env)
{
    const TemplateCheck check = CheckTemplateFile(env.templateName, env.file, env.fields);
    // A result without markers marks the benchmark as failed instead of timing an empty
    // inspection.
    if (check.inspection.markers.isEmpty())
        state.SkipWithError("no markers read");
    benchmark::DoNotOptimize(check.inspection.IsClean());
}

void BM_InspectLargestSample_Warm(benchmark::State &state)
{
    Environment &env = Env();
    // Starts the office before the loop so that warm iterations time only the inspection.
    GetWordApplication();
    for (auto _ : state)
        Inspect(state, env);
}

void BM_InspectLargestSample_Cold(benchmark::State &state)
{
    Environment &env = Env();
    for (auto _ : state) {
        state.PauseTiming();
        // Stopping the office is untimed, so each timed iteration includes starting it again.
        ShutdownWordApplication(); // the office ends; its profile stays
        state.ResumeTiming();
        Inspect(state, env);
    }
}

// The comparison and the report text without the office: the share of the work
// that is Ormena's own.
void BM_CompareAndReportOnly(benchmark::State &state)
{
    Environment &env = Env();
    GetWordApplication();
    // The document text is read through the office once, outside the loop; the loop times only
    // marker extraction, comparison and the report.
    const QString text = ReadDocumentText(env.file);
    for (auto _ : state) {
        const TemplateInspection inspection = InspectTemplate(MarkersInText(text), env.fields);
        benchmark::DoNotOptimize(InspectionReportText(env.templateName, env.file, inspection).size());
    }
}

} // namespace

// Real time is used because most of the work happens in the separate office process, which this
// process's CPU time would miss.
BENCHMARK(BM_InspectLargestSample_Warm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_InspectLargestSample_Cold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CompareAndReportOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Defaults to the offscreen platform, so the benchmark runs without a display unless the
    // caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetApplicationTitle(QStringLiteral("Ormena"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the office that the warm and comparison benchmarks left running.
    ShutdownWordApplication();
    return 0;
}
