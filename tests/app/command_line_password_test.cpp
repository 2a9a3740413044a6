// A password in a connection string on the command line: the program warns on
// stderr that passwords belong in ~/.pgpass or PGPASSWORD, and wipes it from
// its argument memory at once, so that /proc/<pid>/cmdline (what `ps` shows
// every local user) no longer holds it while the program runs.
#include "db/engine/command_line_passwords.h"
#include "support/temp_workspace.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// What a process's argument memory holds, the NULs between the words as spaces.
QByteArray CommandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().replace('\0', ' ');
}

} // namespace

// In memory: every form of a password is overwritten in place, nothing else is.
TEST(CommandLinePasswordTest, EveryFormOfAPasswordIsOverwrittenInPlace)
{
    const struct {
        const char *argument;
        const char *expected;
    } cases[] = {
        {"postgresql://ivanova:Sekret-42@db.office/ormena", "postgresql://ivanova:xxxxxxxxx@db.office/ormena"},
        {"--database=postgres://ivanova:Sekret-42@db/ormena", "--database=postgres://ivanova:xxxxxxxxx@db/ormena"},
        {"host=db dbname=ormena password=Sekret-42 user=ivanova", "host=db dbname=ormena password=xxxxxxxxx user=ivanova"},
        {"host=db password='Sek ret' dbname=x", "host=db password='xxxxxxx' dbname=x"},
        {"postgresql://db/ormena?user=ivanova&password=Sekret-42", "postgresql://db/ormena?user=ivanova&password=xxxxxxxxx"},
        // Written as libpq reads it: quotes with escapes, blanks around "=",
        // an escaped blank unquoted; quotes and every other byte stay.
        {"host=db password='Sek\\'ret 42' dbname=x", "host=db password='xxxxxxxxxxx' dbname=x"},
        {"host=db password = 'Sek\\\\ret' dbname=x", "host=db password = 'xxxxxxxx' dbname=x"},
        {"--database=host=db password=Sek\\ ret user=ivanova", "--database=host=db password=xxxxxxxx user=ivanova"},
        {"host=db password='Sek ret", "host=db password='xxxxxxx"},
        {"host=db password=Пароль-1 user=ivanova", "host=db password=xxxxxxxxxxxxxx user=ivanova"},
        {"postgresql://ivanova:Sek%27ret@db/ormena", "postgresql://ivanova:xxxxxxxxx@db/ormena"},
        {"postgresql://ivanova@db/ormena", "postgresql://ivanova@db/ormena"},
        // libpq reads the value after the blanks that follow "=".
        {"host=db password= user=ivanova", "host=db password= xxxxxxxxxxxx"},
        {"host=db password=", "host=db password="},
        {"/home/ivanova/Ormena.mdb", "/home/ivanova/Ormena.mdb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument);
        std::string program = "ormena";
        std::string argument = c.argument;
        char *argv[] = {program.data(), argument.data(), nullptr};
        const int wiped = WipePasswordsFromArguments(2, argv);
        EXPECT_STREQ(argv[1], c.expected);
        EXPECT_EQ(wiped, std::strcmp(c.argument, c.expected) == 0 ? 0 : 1);
    }
}

// The running program: a server that accepts the connection and never answers
// keeps it waiting; while it waits its command line is read as `ps` reads it.
TEST(CommandLinePasswordTest, TheRunningProgramNoLongerShowsThePasswordAndWarns)
{
    TempWorkspace ws;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString port = QString::number(server.serverPort());
    const QString uri = QStringLiteral("postgresql://ivanova:Sekret-42@127.0.0.1:%1/ormena").arg(port);
    const QString keyValue = QStringLiteral("host=127.0.0.1 port=%1 dbname=ormena password=Sekret-42").arg(port);
    // Quoted, with an escaped quote and a blank, as libpq reads it.
    const QString quoted = QStringLiteral("host=127.0.0.1 port=%1 dbname=ormena password = 'Sek\\'ret 42'").arg(port);
    const QStringList produce = {QStringLiteral("produce"), QStringLiteral("--template"), QStringLiteral("Договор"),
                                 QStringLiteral("--all"), QStringLiteral("--format"), QStringLiteral("same"),
                                 QStringLiteral("--out"), ws.File(QStringLiteral("out"))};
    const QList<QStringList> runs = {
        produce + QStringList{QStringLiteral("--database"), uri},
        produce + QStringList{QStringLiteral("--database=") + uri},
        produce + QStringList{QStringLiteral("--database"), keyValue},
        produce + QStringList{QStringLiteral("--database"), quoted},
        {QStringLiteral("backup"), QStringLiteral("--database"), uri, QStringLiteral("--out"), ws.File(QStringLiteral("copy.mdb"))},
    };
    for (const QStringList &arguments : runs) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
        environment.remove(QStringLiteral("ORMENA_DATABASE"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(ws.path());
        program.start(QStringLiteral(ORMENA_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForStarted());
        // The connection comes after the wipe: the command line is read then.
        ASSERT_TRUE(server.waitForNewConnection(30000));
        std::unique_ptr<QTcpSocket> held(server.nextPendingConnection());
        const QByteArray shown = CommandLineOf(program.processId());
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_FALSE(shown.contains("Sek")) << shown.toStdString();
        EXPECT_FALSE(shown.contains("ret 42")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("ivanova") || shown.contains("password")) << shown.toStdString();
        held.reset();
        ASSERT_TRUE(program.waitForFinished(60000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("~/.pgpass"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("PGPASSWORD"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Sek"))) << err.toStdString();
        EXPECT_EQ(program.exitCode(), 1) << err.toStdString();
    }
}

// The window program takes no connection string on its command line: it is
// refused as an unknown parameter, with the warning and without the password.
TEST(CommandLinePasswordTest, TheWindowProgramRefusesTheParameterWithoutShowingThePassword)
{
    QProcess program;
    program.start(QStringLiteral(ORMENA_PROGRAM),
                  {QStringLiteral("--database=postgresql://ivanova:Sekret-42@db.office/ormena")});
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 2) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Неизвестный параметр"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("~/.pgpass"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Sekret"))) << err.toStdString();
}
