// "ormena produce": its options, its help, and its exit codes as a separate
// process with no display, before any office is needed.
#include "app/produce_command.h"

#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// The program is looked up relative to the test binary's folder, as ../src/ormena. The process
// test asserts that the file exists before running it.
QString ProgramPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/ormena"));
}

// exitCode stays -1 when the run times out and becomes -2 on a crash. Neither value can be
// mistaken for a normal exit code.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program without a display or a platform plugin setting: the command line needs neither.
ProgramRun RunProgram(const QStringList &arguments, const QString &folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(ProgramPath(), arguments);
    ProgramRun run;
    // On a timeout the run returns with -1. The QProcess destructor then kills the still-running
    // child.
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// Each row is either accepted, when its error is empty, or refused with a message beginning with
// the given text. For example, "--document 0" and "--document -3 --document=-4" are accepted,
// while "два" and "1.5" are refused. Giving both --all and --document, or neither of them, is
// refused with the same message.
TEST(ProduceCommandTest, OptionsAreReadOrRefusedWithARussianReason)
{
    struct Case {
        QStringList arguments;
        QString error; // empty: accepted
    };
    const QString t = QStringLiteral("--template");
    const QString f = QStringLiteral("--format");
    const QString o = QStringLiteral("--out");
    const QList<Case> cases = {
        {{t, QStringLiteral("Акт"), QStringLiteral("--all"), f, QStringLiteral("pdf"), o, QStringLiteral("/tmp/x")}, {}},
        {{t, QStringLiteral("Акт"), QStringLiteral("--document"), QStringLiteral("3"), QStringLiteral("--document=7"),
          QStringLiteral("--format=BOTH"), o, QStringLiteral("d"), QStringLiteral("--database"), QStringLiteral("b.mdb"),
          QStringLiteral("--secret-empty")},
         {}},
        {{QStringLiteral("--all"), f, QStringLiteral("pdf"), o, QStringLiteral("d")}, QStringLiteral("Не указан шаблон")},
        {{t, QStringLiteral("Акт"), f, QStringLiteral("pdf"), o, QStringLiteral("d")}, QStringLiteral("Укажите либо --all")},
        {{t, QStringLiteral("Акт"), QStringLiteral("--all"), QStringLiteral("--document"), QStringLiteral("1"), f,
          QStringLiteral("pdf"), o, QStringLiteral("d")},
         QStringLiteral("Укажите либо --all")},
        {{t, QStringLiteral("Акт"), QStringLiteral("--all"), o, QStringLiteral("d")}, QStringLiteral("Не указан формат")},
        {{t, QStringLiteral("Акт"), QStringLiteral("--all"), f, QStringLiteral("docx"), o, QStringLiteral("d")},
         QStringLiteral("Неизвестный формат \"docx\"")},
        {{t, QStringLiteral("Акт"), QStringLiteral("--all"), f, QStringLiteral("pdf")}, QStringLiteral("Не указана папка")},
        {{t, QStringLiteral("Акт"), QStringLiteral("--document"), QStringLiteral("два"), f, QStringLiteral("pdf"), o,
          QStringLiteral("d")},
         QStringLiteral("Номер документа должен быть")},
        {{t, QStringLiteral("Акт"), QStringLiteral("--document"), QStringLiteral("0"), f, QStringLiteral("pdf"), o,
          QStringLiteral("d")},
         {}},
        {{t, QStringLiteral("Акт"), QStringLiteral("--document"), QStringLiteral("-3"), QStringLiteral("--document=-4"),
          f, QStringLiteral("pdf"), o, QStringLiteral("d")},
         {}},
        {{t, QStringLiteral("Акт"), QStringLiteral("--document"), QStringLiteral("1.5"), f, QStringLiteral("pdf"), o,
          QStringLiteral("d")},
         QStringLiteral("Номер документа должен быть целым числом")},
        {{t}, QStringLiteral("Не указано значение параметра --template")},
        {{QStringLiteral("--all"), QStringLiteral("--force")}, QStringLiteral("Неизвестный параметр: --force")},
    };
    for (const Case &c : cases) {
        ProduceOptions options;
        QString error;
        const bool ok = ParseProduceOptions(c.arguments, options, error);
        EXPECT_EQ(ok, c.error.isEmpty()) << c.arguments.join(QLatin1Char(' ')).toStdString();
        // startsWith with an empty prefix is always true. The second half of the condition
        // therefore requires an accepted row to leave the error empty.
        EXPECT_TRUE(error.startsWith(c.error) && (c.error.isEmpty() == error.isEmpty()))
            << error.toStdString() << " / " << c.arguments.join(QLatin1Char(' ')).toStdString();
    }

    ProduceOptions options;
    QString error;
    // This re-parse checks the values stored, not only the verdict. " Акт " is trimmed. Both
    // --document forms are collected in order, giving {3, 7}. "--format=BOTH" maps to Both
    // whatever its letter case, and --secret-empty sets blankSecrets.
    ASSERT_TRUE(ParseProduceOptions({t, QStringLiteral(" Акт "), QStringLiteral("--document"), QStringLiteral("3"),
                                     QStringLiteral("--document=7"), QStringLiteral("--format=BOTH"), o,
                                     QStringLiteral("d"), QStringLiteral("--secret-empty")},
                                    options, error));
    EXPECT_EQ(options.templateName, QStringLiteral("Акт"));
    EXPECT_EQ(options.documentNumbers, QList<int>({3, 7}));
    EXPECT_EQ(options.format, BatchFormat::Both);
    EXPECT_TRUE(options.blankSecrets);
    EXPECT_FALSE(options.all);
}

TEST(ProduceCommandTest, ExitCodesOfTheProgramWithoutADisplay)
{
    TempWorkspace workspace;
    ASSERT_TRUE(QFileInfo::exists(ProgramPath())) << ProgramPath().toStdString();

    // The help goes to stdout with code kProduceOk. Comparing the whole output against
    // ProduceHelpText shows nothing else is printed there.
    ProgramRun help = RunProgram({QStringLiteral("produce"), QStringLiteral("--help")}, workspace.path());
    EXPECT_EQ(help.exitCode, kProduceOk) << help.err.toStdString();
    for (const QString &option : {QStringLiteral("--template"), QStringLiteral("--document"), QStringLiteral("--all"),
                                  QStringLiteral("--format"), QStringLiteral("--out"), QStringLiteral("--database")})
        EXPECT_TRUE(help.out.contains(option)) << option.toStdString();
    EXPECT_EQ(help.out, ProduceHelpText());

    // With only --template given, the run ends with kProduceUsage. The reason and the pointer to
    // the help go to stderr, and stdout stays empty.
    ProgramRun usage = RunProgram({QStringLiteral("produce"), QStringLiteral("--template"), QStringLiteral("Акт")},
                           workspace.path());
    EXPECT_EQ(usage.exitCode, kProduceUsage);
    EXPECT_TRUE(usage.err.contains(QStringLiteral("Укажите либо --all"))) << usage.err.toStdString();
    EXPECT_TRUE(usage.err.contains(QStringLiteral("ormena produce --help")));
    EXPECT_TRUE(usage.out.isEmpty());

    // No working database in the folder: a failure, named, and nothing created.
    ProgramRun missing = RunProgram({QStringLiteral("produce"), QStringLiteral("--template"), QStringLiteral("Акт"),
                              QStringLiteral("--all"), QStringLiteral("--format"), QStringLiteral("same"),
                              QStringLiteral("--out"), QStringLiteral("out")},
                             workspace.path());
    // With no database in the folder, neither Ormena.mdb nor the "out" folder may appear
    // afterwards.
    EXPECT_EQ(missing.exitCode, kProduceFailed);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Ormena.mdb"))) << missing.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(workspace.File(QStringLiteral("Ormena.mdb"))));
    EXPECT_FALSE(QFileInfo::exists(workspace.File(QStringLiteral("out"))));

    // A file that is not a database.
    QFile junk(workspace.File(QStringLiteral("junk.mdb")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The file holds only plain text, so opening it fails. The test checks only for kProduceFailed
    // and some message on stderr.
    junk.write("Standard Jet DB, not SQLite at all, padded to look like a header.........");
    junk.close();
    ProgramRun foreign = RunProgram({QStringLiteral("produce"), QStringLiteral("--template"), QStringLiteral("Акт"),
                              QStringLiteral("--all"), QStringLiteral("--format"), QStringLiteral("same"),
                              QStringLiteral("--out"), QStringLiteral("out"), QStringLiteral("--database"),
                              QStringLiteral("junk.mdb")},
                             workspace.path());
    EXPECT_EQ(foreign.exitCode, kProduceFailed);
    EXPECT_FALSE(foreign.err.trimmed().isEmpty());
}
