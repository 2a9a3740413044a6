// "ormena produce" as a real process with its own office: the private files of
// a run that is interrupted (SIGINT) or killed (SIGKILL) do not survive, nor
// do the office's lock files beside them; two runs with different home
// folders each keep their own office, and the setting "fill every template
// through LibreOffice Writer" is honoured. Also
// the clean-up of batch leftovers on its own: only those of ended processes go.
#include "common/settings_store.h"
#include "docs/generation/working_copies.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kSupply = QStringLiteral("Договор поставки");

QString BuildDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

void Write(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The id of a process that has ended (reaped).
qint64 EndedProcessId()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// True while some process's command line holds the text (an office started with that pipe name).
bool AnyProcessWith(const QByteArray &text)
{
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            return true;
    }
    return false;
}

// A working folder with the demonstration database and templates, its own
// settings and its own private folder, and the program started in it.
class ProduceProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString demo = BuildDir() + QStringLiteral("/demo");
        ASSERT_TRUE(QFileInfo::exists(demo + QStringLiteral("/OrmenaDemo.mdb")))
            << "build the demonstration data first: " << demo.toStdString();
        const QString templates = ws.MakeTemplateFolder();
        for (const QFileInfo &file : QDir(demo + QStringLiteral("/Shablon")).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::copy(file.absoluteFilePath(), templates + QLatin1Char('/') + file.fileName()));
        ASSERT_TRUE(QFile::copy(demo + QStringLiteral("/OrmenaDemo.mdb"), ws.File(QStringLiteral("Ormena.mdb"))));
        QFile::setPermissions(ws.File(QStringLiteral("Ormena.mdb")), QFile::ReadOwner | QFile::WriteOwner);
        QDir(ws.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(ws.File(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The private folder of the runs started here.
    QString PrivateFolder() const { return ws.File(QStringLiteral("run/ormena")); }

    // Starts `ormena produce` with the arguments; home: a HOME of its own (empty: the user's).
    void Start(QProcess &process, const QStringList &arguments, const QString &home = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ORMENA_DATABASE", "XDG_CACHE_HOME"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("ORMENA_CONFIG_DIR"), ws.File(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), ws.File(QStringLiteral("run")));
        if (!home.isEmpty())
            environment.insert(QStringLiteral("HOME"), home);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(ws.path());
        process.start(BuildDir() + QStringLiteral("/src/ormena"), QStringList{QStringLiteral("produce")} + arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The private files of the process with that id.
    QStringList FilesOf(qint64 pid) const
    {
        return QDir(PrivateFolder()).entryList({QStringLiteral("batch_%1_*").arg(pid)},
                                               QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The office's lock files beside the process's private copies.
    QStringList LocksOf(qint64 pid) const
    {
        return QDir(PrivateFolder()).entryList({QStringLiteral(".~lock.batch_%1_*#").arg(pid)},
                                               QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Waits until the process holds a private copy of a document (one being
    // produced), at most two minutes; false when it never did.
    bool WaitForDocumentInWork(QProcess &process) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 120000 && process.state() == QProcess::Running) {
            const QStringList files = FilesOf(process.processId());
            for (const QString &name : files)
                if (!name.endsWith(QLatin1String("_office")))
                    return true;
            QThread::msleep(5);
        }
        return false;
    }

    QStringList Produced(const QString &folder) const
    {
        return QDir(ws.File(folder)).entryList(QDir::Files, QDir::Name);
    }

    TempWorkspace ws;
};

const QStringList kAllAsPdf = {QStringLiteral("--template"), kSupply, QStringLiteral("--all"),
                               QStringLiteral("--format"), QStringLiteral("pdf"), QStringLiteral("--out"),
                               QStringLiteral("out")};

} // namespace

// The private folder holds leftovers of a run that ended, of one still going
// and files of other kinds: only the first go, a link as a link, and with
// them the office locks beside them that an ended office left.
TEST(BatchLeftoversTest, OnlyTheFilesOfEndedProcessesGo)
{
    TempWorkspace ws;
    const QString folder = ws.File(QStringLiteral("private"));
    const qint64 ended = EndedProcessId();
    const qint64 running = QCoreApplication::applicationPid();
    const QString gone = QStringLiteral("batch_%1_").arg(ended);
    const QString kept = QStringLiteral("batch_%1_").arg(running);
    ASSERT_TRUE(QDir().mkpath(folder + QLatin1Char('/') + gone + QStringLiteral("office/user")));
    Write(folder + QLatin1Char('/') + gone + QStringLiteral("office/user/registrymodifications.xcu"), "x");
    Write(folder + QLatin1Char('/') + gone + QStringLiteral("1.docx"), "values");
    Write(folder + QLatin1Char('/') + gone + QStringLiteral("2.pdf"), "values");
    ASSERT_TRUE(QDir().mkpath(ws.File(QStringLiteral("outside"))));
    Write(ws.File(QStringLiteral("outside/keep.txt")), "keep");
    ASSERT_TRUE(QFile::link(ws.File(QStringLiteral("outside")), folder + QLatin1Char('/') + gone + QStringLiteral("3")));
    Write(folder + QLatin1Char('/') + kept + QStringLiteral("1.docx"), "in work");
    Write(folder + QStringLiteral("/batch_notes.txt"), "not a batch file");
    Write(folder + QStringLiteral("/tmp.doc"), "the temporary document");
    // Office locks: of this machine's ended office beside the ended run's copy
    // (and one whose copy is gone already), of another machine's, and beside
    // the running one's copy.
    const QByteArray endedOffice = ",operator," + QSysInfo::machineHostName().toUtf8() + ",13.12.2026 09:00,file://"
        + QFile::encodeName(ws.File(QStringLiteral("ended-profile"))) + ";";
    const QString lock = QStringLiteral(".~lock.");
    Write(folder + QLatin1Char('/') + lock + gone + QStringLiteral("1.docx#"), endedOffice);
    Write(folder + QLatin1Char('/') + lock + gone + QStringLiteral("4.odt#"), endedOffice);
    Write(folder + QLatin1Char('/') + lock + gone + QStringLiteral("5.odt#"),
          ",operator,another-machine,13.12.2026 09:00,file:///home/operator/.config/libreoffice/4;");
    Write(folder + QLatin1Char('/') + lock + kept + QStringLiteral("1.docx#"), endedOffice);

    QStringList removed = RemoveLeftoverBatchFiles(folder);
    removed.sort();
    QStringList expected = {gone + QStringLiteral("1.docx"), gone + QStringLiteral("2.pdf"), gone + QStringLiteral("3"),
                            gone + QStringLiteral("office"), lock + gone + QStringLiteral("1.docx#"),
                            lock + gone + QStringLiteral("4.odt#")};
    expected.sort();
    EXPECT_EQ(removed, expected);
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    expected = QStringList{kept + QStringLiteral("1.docx"), QStringLiteral("batch_notes.txt"), QStringLiteral("tmp.doc"),
                           lock + gone + QStringLiteral("5.odt#"), lock + kept + QStringLiteral("1.docx#")};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFileInfo::exists(ws.File(QStringLiteral("outside/keep.txt"))));
}

// Ctrl+C in the middle of a document: the run ends after it, its private
// files and its office go, and the exit code says it was interrupted.
TEST_F(ProduceProcessTest, AnInterruptedRunLeavesNoPrivateFileAndNoOffice)
{
    QProcess run;
    Start(run, kAllAsPdf);
    const qint64 pid = run.processId();
    ASSERT_TRUE(WaitForDocumentInWork(run)) << run.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(pid), SIGINT);
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 128 + SIGINT) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Работа прервана"))) << err.toStdString();
    EXPECT_EQ(FilesOf(pid).join(QLatin1Char(' ')).toStdString(), "");
    EXPECT_LT(Produced(QStringLiteral("out")).size(), 6);
    EXPECT_FALSE(AnyProcessWith(QStringLiteral("ormena-produce-%1-%2").arg(::getuid()).arg(pid).toUtf8()));
}

// A run killed outright cannot clean up: the next produce run does, and so
// does the start-up of the program.
TEST_F(ProduceProcessTest, TheFilesOfAKilledRunGoAtTheNextStart)
{
    for (const bool nextIsProduce : {true, false}) {
        SCOPED_TRACE(nextIsProduce ? "the next produce run" : "the program's start-up");
        // Killed while a document is in work; should the document have been
        // finished in the instant between the look and the kill, again.
        qint64 pid = 0;
        for (int attempt = 0; attempt < 3 && (pid == 0 || FilesOf(pid).isEmpty()); ++attempt) {
            QProcess killed;
            Start(killed, kAllAsPdf);
            pid = killed.processId();
            ASSERT_TRUE(WaitForDocumentInWork(killed));
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            ASSERT_TRUE(killed.waitForFinished(30000));
        }
        ASSERT_FALSE(FilesOf(pid).isEmpty()) << "the document in work was left behind";

        if (nextIsProduce) {
            // A run that ends at once (no such template) still cleans up first.
            QProcess next;
            Start(next, {QStringLiteral("--template"), QStringLiteral("Нет такого"), QStringLiteral("--all"),
                         QStringLiteral("--format"), QStringLiteral("same"), QStringLiteral("--out"),
                         QStringLiteral("none")});
            ASSERT_TRUE(next.waitForFinished(60000));
        } else {
            // The program's start-up clean-up, on the same private folder.
            const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ws.File(QStringLiteral("run"))));
            const QStringList removed = RemoveLeftoverWorkingCopies();
            if (runtime.isNull())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", runtime);
            EXPECT_FALSE(removed.isEmpty());
        }
        EXPECT_EQ(FilesOf(pid).join(QLatin1Char(' ')).toStdString(), "");
    }
}

// Killed while the office has a working copy open: the office dies with the
// run and leaves its lock file ".~lock.<copy>#" beside the copy. The next
// produce run, or the program's start-up, removes it with the copy, so that
// the private folder holds no lock of that run.
TEST_F(ProduceProcessTest, TheOfficeLocksOfAKilledRunGoAtTheNextStart)
{
    for (const bool nextIsProduce : {true, false}) {
        SCOPED_TRACE(nextIsProduce ? "the next produce run" : "the program's start-up");
        // Killed while its office holds a copy open (as it does for the PDF).
        QProcess killed;
        Start(killed, kAllAsPdf);
        const qint64 pid = killed.processId();
        QElapsedTimer timer;
        timer.start();
        while (LocksOf(pid).isEmpty() && killed.state() == QProcess::Running && timer.elapsed() < 120000)
            QThread::msleep(2);
        ASSERT_FALSE(LocksOf(pid).isEmpty()) << "the office never held a working copy open";
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ASSERT_TRUE(killed.waitForFinished(30000));
        // Its office goes with it (it is killed when its parent dies).
        const QByteArray pipe = QStringLiteral("ormena-produce-%1-%2").arg(::getuid()).arg(pid).toUtf8();
        timer.restart();
        while (AnyProcessWith(pipe) && timer.elapsed() < 30000)
            QThread::msleep(20);
        ASSERT_FALSE(AnyProcessWith(pipe));
        ASSERT_FALSE(LocksOf(pid).isEmpty()) << "the kill left no lock to remove";

        if (nextIsProduce) {
            QProcess next;
            Start(next, {QStringLiteral("--template"), QStringLiteral("Нет такого"), QStringLiteral("--all"),
                         QStringLiteral("--format"), QStringLiteral("same"), QStringLiteral("--out"),
                         QStringLiteral("none")});
            ASSERT_TRUE(next.waitForFinished(60000));
        } else {
            const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ws.File(QStringLiteral("run"))));
            RemoveLeftoverWorkingCopies();
            if (runtime.isNull())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", runtime);
        }
        EXPECT_EQ(LocksOf(pid).join(QLatin1Char(' ')).toStdString(), "");
        EXPECT_EQ(FilesOf(pid).join(QLatin1Char(' ')).toStdString(), "");
    }
}

// Two runs at once with different home folders: the second one's end does not
// stop the first one's office, and every document of both is written.
TEST_F(ProduceProcessTest, RunsWithDifferentHomesEachKeepTheirOwnOffice)
{
    QDir(ws.path()).mkpath(QStringLiteral("home1"));
    QDir(ws.path()).mkpath(QStringLiteral("home2"));
    QProcess first;
    Start(first,
          {QStringLiteral("--template"), kSupply, QStringLiteral("--all"), QStringLiteral("--format"),
           QStringLiteral("both"), QStringLiteral("--out"), QStringLiteral("first")},
          ws.File(QStringLiteral("home1")));
    ASSERT_TRUE(WaitForDocumentInWork(first)) << first.readAllStandardError().toStdString();
    QProcess second;
    Start(second,
          {QStringLiteral("--template"), kSupply, QStringLiteral("--document"), QStringLiteral("1"),
           QStringLiteral("--format"), QStringLiteral("pdf"), QStringLiteral("--out"), QStringLiteral("second")},
          ws.File(QStringLiteral("home2")));
    ASSERT_TRUE(second.waitForFinished(180000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_TRUE(first.waitForFinished(180000));
    const QString out = QString::fromUtf8(first.readAllStandardOutput());
    EXPECT_EQ(first.exitCode(), 0) << out.toStdString() << first.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Сформировано документов: 6 из 6."))) << out.toStdString();
    EXPECT_EQ(Produced(QStringLiteral("first")).size(), 12);
    EXPECT_EQ(Produced(QStringLiteral("second")).size(), 1);
    EXPECT_EQ(FilesOf(first.processId()).join(QLatin1Char(' ')).toStdString(), "");
}

// With "fill every template through LibreOffice Writer" set, a template the
// program's engine could fill goes through the office: the run starts one
// (its profile appears in the run's home folder); without it, none starts.
TEST_F(ProduceProcessTest, TheFillThroughTheOfficeSettingIsHonoured)
{
    const QStringList one = {QStringLiteral("--template"), kSupply, QStringLiteral("--document"), QStringLiteral("1"),
                             QStringLiteral("--format"), QStringLiteral("same"), QStringLiteral("--out")};
    const QString profile = QStringLiteral("/.cache/ormena/libreoffice-produce-profile");
    for (const bool through : {false, true}) {
        SCOPED_TRACE(through ? "through the office" : "by the engine");
        {
            SettingsKeyCloser closer;
            ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
            SettingsKey()->WriteBool(QStringLiteral("FillThroughWordProcessor"), through);
        }
        const QString home = ws.File(through ? QStringLiteral("home-office") : QStringLiteral("home-engine"));
        QDir().mkpath(home);
        QProcess run;
        const QString out = through ? QStringLiteral("office") : QStringLiteral("engine");
        Start(run, one + QStringList{out}, home);
        ASSERT_TRUE(run.waitForFinished(180000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        EXPECT_EQ(Produced(out).size(), 1);
        EXPECT_EQ(QFileInfo::exists(home + profile), through);
    }
}
