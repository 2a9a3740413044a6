// `ormena check [FILE]` and the stock sqlite3 tool on an Ormena database: with
// the program's SQLite extension loaded, sqlite3 checks and changes the file.
#include "app/command_line.h"
#include "common/message_box_presenter.h"
#include "db/schema/check_database.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ProcessRun {
    int code = -1;
    QString out;
    QString err;
};

ProcessRun Start(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

class CommandLineTest : public ::testing::Test {
protected:
    // CheckDatabase runs while `quiet` is alive. Each test therefore starts from the database file
    // it leaves in this test's own workspace, which Damage, resize and sqlite3 then change freely.
    void SetUp() override
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase(); // Ormena.mdb in the workspace (the current folder)
    }
    // Db gives an absolute path, so a run started from another folder, such as QDir::tempPath,
    // still names this test's file.
    QString Db() const { return ws.File(QStringLiteral("Ormena.mdb")); }
    // Sqlite3 runs the sqlite3 tool found on PATH, with the workspace as its working directory.
    ProcessRun Sqlite3(const QStringList &arguments) { return Start(QStringLiteral("sqlite3"), arguments, ws.path()); }
    // -bail makes the tool stop at the first failing statement with a non-zero exit code, and -cmd
    // runs the .load before the SQL. The database file and the SQL text follow as the last two
    // arguments.
    QStringList WithExtension(const QString &sql) const
    {
        return {QStringLiteral("-bail"), QStringLiteral("-cmd"),
                QStringLiteral(".load ") + QStringLiteral(ORMENA_SQLITE_EXTENSION_FILE), Db(), sql};
    }
    // Damage overwrites the file's last whole 4096-byte block with bytes from a fixed seed, so
    // every run damages the file in the same way. For example, a 40960-byte file has 10 blocks,
    // and the write starts at offset 36864.
    void Damage()
    {
        QFile file(Db());
        // A failed ASSERT here returns only from Damage, not from the calling test, which then
        // goes on with the file as it was.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Integer division drops a trailing partial block. The write below therefore lands on the
        // last full block, not on the file's very end.
        const qint64 pages = file.size() / 4096;
        ASSERT_GT(pages, 2);
        QByteArray noise(4096, '\0');
        QRandomGenerator random(7);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        file.seek(4096 * (pages - 1));
        file.write(noise);
    }

    TempWorkspace ws;
};

} // namespace

// The exit codes cover each case: 0 for a sound file, 1 for a damaged one, 2 for a missing one.
// The first run passes no file and relies on the working folder, while the later runs name the
// file outright.
TEST_F(CommandLineTest, CheckReportsASoundAndADamagedFileInRussian)
{
    ProcessRun sound = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check")}, ws.path());
    EXPECT_EQ(sound.code, 0) << sound.err.toStdString();
    EXPECT_TRUE(sound.out.contains(QStringLiteral("повреждений не найдено"))) << sound.out.toStdString();

    // Started from the temporary folder, the check can reach the database only through the path
    // given.
    ProcessRun named = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check"), Db()}, QDir::tempPath());
    EXPECT_EQ(named.code, 0) << named.err.toStdString();

    Damage();
    // These bytes are read after Damage and before the check, so the comparison below shows the
    // check left the damaged file untouched.
    QFile file(Db());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    ProcessRun damaged = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check"), Db()}, ws.path());
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.out.contains(QStringLiteral("поврежден"))) << damaged.out.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes); // the check writes nothing

    // The missing case reports on stderr, not stdout, with code 2 rather than the damage code 1.
    ProcessRun missing = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check"), ws.File(QStringLiteral("нет.mdb"))},
                        ws.path());
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Нет файла базы данных"))) << missing.err.toStdString();
}

TEST_F(CommandLineTest, CheckReportsAnEmptyFileAsEmpty)
{
    // An empty file gets its own wording and code 1. It must not pass as sound, and the check must
    // leave its size at 0.
    ASSERT_TRUE(QFile(Db()).resize(0));
    ProcessRun empty = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check")}, ws.path());
    EXPECT_EQ(empty.code, 1) << empty.err.toStdString();
    EXPECT_TRUE(empty.out.contains(QStringLiteral("файл пуст"))) << empty.out.toStdString();
    EXPECT_FALSE(empty.out.contains(QStringLiteral("повреждений не найдено")));
    EXPECT_EQ(QFileInfo(Db()).size(), 0);
}

// A sound SQLite file of another program is not reported as a sound database.
TEST_F(CommandLineTest, CheckNamesAnotherProgramsDatabase)
{
    const QString foreign = ws.File(QStringLiteral("accounts.db"));
    // The tool creates accounts.db because the file is named on its command line, and the CREATE
    // statement leaves a sound SQLite file with an unrelated table in it.
    ProcessRun made = Sqlite3({foreign, QStringLiteral("CREATE TABLE Customers (id INTEGER PRIMARY KEY, name TEXT)")});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    ProcessRun checked = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check"), foreign}, ws.path());
    // The result is code 1, as for damage, but with a message naming the file as not an Ormena
    // database.
    EXPECT_EQ(checked.code, 1) << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("не является базой данных Ormena"))) << checked.out.toStdString();
    EXPECT_FALSE(checked.out.contains(QStringLiteral("повреждений не найдено")));
}

TEST_F(CommandLineTest, StockSqliteChecksAndUpdatesWithTheExtension)
{
    // Without the extension the stock tool cannot use the file's collation.
    ProcessRun bare = Sqlite3({Db(), QStringLiteral("pragma integrity_check")});
    // The tool's error names the collation, which shows the refusal comes from the missing
    // collation and not from damage.
    EXPECT_NE(bare.code, 0);
    EXPECT_TRUE(bare.err.contains(QStringLiteral("ORMENA_NOCASE"))) << bare.err.toStdString();

    ProcessRun check = Sqlite3(WithExtension(QStringLiteral("pragma integrity_check")));
    EXPECT_EQ(check.code, 0) << check.err.toStdString();
    EXPECT_EQ(check.out.trimmed(), QStringLiteral("ok"));

    // The three statements run in one process. The UPDATE finds the inserted row by a name that
    // differs only in letter case, and the SELECT finds the updated row the same way. One printed
    // row therefore shows that comparisons through the loaded extension ignore case for Cyrillic.
    ProcessRun update = Sqlite3(WithExtension(QStringLiteral(
        "INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf'); "
        "UPDATE Shablon SET Name = 'Договор поставки' WHERE Name = 'ДОГОВОР'; "
        "SELECT Name FROM Shablon WHERE Name = 'договор ПОСТАВКИ';")));
    EXPECT_EQ(update.code, 0) << update.err.toStdString();
    EXPECT_EQ(update.out.trimmed(), QStringLiteral("Договор поставки"));

    // The unique index on template names still holds, case-blind, for the stock tool.
    ProcessRun duplicate = Sqlite3(WithExtension(QStringLiteral("INSERT INTO Shablon (Name) VALUES ('ДОГОВОР ПОСТАВКИ')")));
    // Under -bail the refused INSERT gives a non-zero exit code. The check that follows shows the
    // refusal left the file intact.
    EXPECT_NE(duplicate.code, 0);
    ProcessRun after = Sqlite3(WithExtension(QStringLiteral("pragma integrity_check")));
    EXPECT_EQ(after.out.trimmed(), QStringLiteral("ok"));
}

// A mistyped command or an unknown option never starts the window program
// (which would create Ormena.mdb and wait for its operator): the usage in
// Russian, exit code 2, nothing created. --help prints the usage and ends.
TEST(CommandLineUsageTest, UnknownWordsAreRefusedAndHelpEnds)
{
    // The workspace starts empty, and each case below must leave it that way.
    TempWorkspace ws;
    // ORMENA_CONFIG_DIR points at this temporary folder, so settings written by the program cannot
    // show up in the workspace entry check.
    const QTemporaryDir config; // the settings, away from the folder watched
    struct Case {
        QStringList arguments;
        int code;
        QString text; // on stdout for code 0, on stderr otherwise
    };
    // Both help forms end with code 0. The other cases end with code 2: a misspelled command, an
    // unknown option, toolkit options followed by a misspelled command, and an option missing its
    // value. In the third case the toolkit words are passed over and "chek" is still refused.
    const QList<Case> cases = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("ormena produce --help")},
        {{QStringLiteral("-h")}, 0, QStringLiteral("Использование:")},
        {{QStringLiteral("produse"), QStringLiteral("--all")}, 2, QStringLiteral("Неизвестная команда: produse")},
        {{QStringLiteral("--bogus")}, 2, QStringLiteral("Неизвестный параметр: --bogus")},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("chek")}, 2,
         QStringLiteral("Неизвестная команда: chek")},
        {{QStringLiteral("-style")}, 2, QStringLiteral("Не указано значение параметра -style")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ORMENA_CONFIG_DIR"), config.path());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(ws.path());
        process.start(QStringLiteral(ORMENA_PROGRAM), c.arguments);
        // The window program would wait for its operator: it is stopped here.
        const bool ended = process.waitForFinished(20000);
        // A run that did not end is killed and reaped here; the EXPECT below then records it as a
        // failure.
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.code);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Each case also expects the shared usage line, on whichever stream the case's code
        // selects.
        const QString &said = c.code == 0 ? out : err;
        EXPECT_TRUE(said.contains(c.text)) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("ormena КОМАНДА"))) << said.toStdString();
        // The check sits inside the loop, so the first case that creates anything fails under its
        // own SCOPED_TRACE.
        EXPECT_EQ(QDir(ws.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << "nothing is created in the current folder";
    }

    // The toolkit's own options are the window program's and pass.
    struct Pass {
        std::vector<const char *> argv;
        int verdict;
    };
    // These are checked in-process, with no child run. Each argument list is made only of toolkit
    // options, and each expects -1 from the same check the program applies to the words it gets.
    const std::vector<Pass> passes = {
        {{"ormena"}, -1},
        {{"ormena", "-platform", "offscreen", "-style=Fusion", "--reverse", "-qwindowtitle", "Окно"}, -1},
        {{"ormena", "--platform", "offscreen", "--widgetcount"}, -1},
    };
    for (const Pass &pass : passes) {
        // The words are copied into a vector of non-const pointers so the check receives argc and
        // argv shaped as main receives them.
        std::vector<char *> argv;
        for (const char *word : pass.argv)
            argv.push_back(const_cast<char *>(word));
        EXPECT_EQ(CheckWindowProgramArguments(static_cast<int>(argv.size()), argv.data()), pass.verdict);
    }
}
