// No password reaches a person: the redaction of texts that carry connection
// strings in every form, and the routes where libpq's own words or the string
// itself become a message (opening a server connection, a migration, the
// ormena-migrate program).
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "db/engine/connection_string_redaction.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/check_database.h"
#include "db/schema/database_migration.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/temp_workspace.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// The password every case below hides.
const QString kSecret = QStringLiteral("Sekret-42");

QString FailureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const OrmenaError &error) {
        return error.Message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

TEST(ConnectionStringRedactionTest, EveryFormOfAPasswordIsHidden)
{
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"host=db dbname=ormena user=ivanova password=Sekret-42", "host=db dbname=ormena user=ivanova password=***"},
        {"host=db password = 'Sekret 42\\' x' user=ivanova", "host=db password = *** user=ivanova"},
        {"host=db PASSWORD='Sekret 42", "host=db PASSWORD=***"},
        {"host=db password=Sek\\ ret\\'42 user=ivanova", "host=db password=*** user=ivanova"},
        {"postgresql://ivanova:Sekret-42@db.office:5432/ormena", "postgresql://ivanova:***@db.office:5432/ormena"},
        {"postgres://ivanova:Sek@ret-42@db/ormena", "postgres://ivanova:***@db/ormena"},
        {"postgresql://db/ormena?user=ivanova&password=Sekret-42&sslmode=require",
         "postgresql://db/ormena?user=ivanova&password=***&sslmode=require"},
        {"end of string reached when looking for matching \"]\" in IPv6 host address in URI: "
         "\"postgresql://ivanova:Sekret-42@[::1/ormena\"",
         "end of string reached when looking for matching \"]\" in IPv6 host address in URI: "
         "\"postgresql://ivanova:***@[::1/ormena\""},
        {"missing \"=\" after \"postgres:/ivanova:Sekret-42@db/ormena\" in connection info string",
         "missing \"=\" after \"postgres:/ivanova:***@db/ormena\" in connection info string"},
        // Nothing to hide: the text comes back as it was.
        {"postgresql://ivanova@db.office/ormena", "postgresql://ivanova@db.office/ormena"},
        {"Не удалось подключиться: сервер PostgreSQL db:5432, база ormena",
         "Не удалось подключиться: сервер PostgreSQL db:5432, база ormena"},
        {"/home/o/Ormena.mdb", "/home/o/Ormena.mdb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RedactPasswords(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
    }
}

// libpq may quote only a piece of a malformed string: the password read from
// the string the message is about is hidden wherever it appears.
TEST(ConnectionStringRedactionTest, APasswordQuotedOnItsOwnIsHiddenToo)
{
    const struct {
        const char *connection;
        const char *message;
    } cases[] = {
        {"postgresql://ivanova:Sekret%zz42@db/ormena", "invalid percent-encoded token: \"Sekret%zz42\""},
        {"postgresql://db/ormena?password=Sekret%zz42", "invalid percent-encoded token: \"Sekret%zz42\""},
        {"postgresql://ivanova:Sekret%2D42@db/ormena", "password authentication failed: Sekret-42"},
        {"postgresql://ivanova:Sekret/42x@db/ormena", "invalid integer value \"Sekret\" for connection option \"port\""},
        {"host=db password='Sekret 42' hots=x", "invalid connection option \"hots\" near 'Sekret 42'"},
        // Quoted back as written, its escapes and all.
        {"host=db password='Sek\\'ret 42' hots=x", "invalid connection option \"hots\" near 'Sek\\'ret 42'"},
        {"host=db password=Sek\\ ret hots=x", "invalid connection option \"hots\" near Sek\\ ret"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.connection);
        const QString shown = RedactPasswords(QString::fromUtf8(c.message), {QString::fromUtf8(c.connection)});
        EXPECT_FALSE(shown.contains(QStringLiteral("Sek"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QLatin1String(kRedactedPassword))) << shown.toStdString();
    }
    EXPECT_EQ(PasswordsIn(QStringLiteral("postgresql://ivanova:pa/ss@db/ormena")), QStringList{QStringLiteral("pa/ss")});
    EXPECT_EQ(PasswordsIn(QStringLiteral("host=db password='a b\\'c'")), QStringList{QStringLiteral("a b'c")});
    EXPECT_EQ(PasswordsIn(QStringLiteral("host=db password = a\\ b\\\\c d=e")), QStringList{QStringLiteral("a b\\c")});
    EXPECT_TRUE(PasswordsIn(QStringLiteral("postgresql://ivanova@db:5432/ormena")).isEmpty());
}

// Opening a connection with a malformed or unreachable string: the message
// names what is wrong and never the password. (No server is needed: every
// string fails before or at the connect, on a port nothing listens on.)
TEST(ConnectionStringRedactionTest, TheServerEngineNeverShowsThePassword)
{
    const QStringList strings = {
        QStringLiteral("postgresql://ivanova:Sekret-42@[::1/ormena"),
        QStringLiteral("postgresql://ivanova:Sekret%zz42@127.0.0.1:1/ormena"),
        QStringLiteral("postgresql://ivanova:Sekret-42@127.0.0.1:1/ormena?bogus=1"),
        QStringLiteral("postgresql://127.0.0.1:1/ormena?password=Sekret-42%"),
        QStringLiteral("postgresql://ivanova:Sekret/42@127.0.0.1:1/ormena"),
        QStringLiteral("postgres:/ivanova:Sekret-42@127.0.0.1:1/ormena"),
        QStringLiteral("host=127.0.0.1 port=1 password=Sekret-42 hots=x"),
        QStringLiteral("host=127.0.0.1 port=1 dbname=ormena password=Sekret-42"),
        QStringLiteral("postgresql://ivanova:Sekret-42@127.0.0.1:1/ormena"),
    };
    for (const QString &text : strings) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(IsServerConnectionString(text));
        PostgresConnection connection;
        connection.SetConnectionString(text);
        const QString message = FailureOf([&] { connection.Open(); });
        EXPECT_NE(message, QStringLiteral("<no failure>"));
        EXPECT_FALSE(message.contains(QStringLiteral("Sekret"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("42x"))) << message.toStdString();
        EXPECT_FALSE(connection.DatabasePath().contains(QStringLiteral("Sekret"))) << connection.DatabasePath().toStdString();
    }
}

TEST(ConnectionStringRedactionTest, AMigrationNeverShowsThePassword)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    SqliteConnection checked;
    CheckDatabaseAt(ws.path(), checked);
    checked.Close();
    const QString file = ws.File(QStringLiteral("Ormena.mdb"));
    const QStringList strings = {
        QStringLiteral("postgresql://ivanova:Sekret-42@[::1/ormena"),
        QStringLiteral("postgres:/ivanova:Sekret-42@127.0.0.1:1/ormena"),
        QStringLiteral("postgresql://ivanova:Sekret-42@127.0.0.1:1/ormena"),
        QStringLiteral("postgresql//ivanova:Sekret-42@127.0.0.1:1/ormena"),
        QStringLiteral("Data Source=/nowhere password=Sekret-42"),
    };
    for (const QString &text : strings) {
        SCOPED_TRACE(text.toStdString());
        const QString asSource = FailureOf([&] { MigrateDatabase(text, ws.File(QStringLiteral("new.mdb"))); });
        EXPECT_NE(asSource, QStringLiteral("<no failure>"));
        EXPECT_FALSE(asSource.contains(QStringLiteral("Sekret"))) << asSource.toStdString();
        const QString asTarget = FailureOf([&] { MigrateDatabase(file, text); });
        EXPECT_NE(asTarget, QStringLiteral("<no failure>"));
        EXPECT_FALSE(asTarget.contains(QStringLiteral("Sekret"))) << asTarget.toStdString();
    }
}

// The program as an operator runs it: its messages on the terminal.
TEST(ConnectionStringRedactionTest, TheMigrationProgramNeverPrintsThePassword)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    SqliteConnection source;
    CheckDatabaseAt(ws.path(), source);
    source.Close();
    const QStringList strings = {
        QStringLiteral("postgresql://ivanova:Sekret-42@[::1/ormena"),
        QStringLiteral("postgresql://ivanova:Sekret%zz42@127.0.0.1:1/ormena"),
        QStringLiteral("postgresql://ivanova:Sekret-42@127.0.0.1:1/ormena"),
        QStringLiteral("postgresql//ivanova:Sekret-42@127.0.0.1:1/ormena"),
    };
    for (const QString &text : strings) {
        SCOPED_TRACE(text.toStdString());
        for (const QStringList &arguments : {QStringList{text, ws.File(QStringLiteral("to.mdb"))},
                                             QStringList{ws.File(QStringLiteral("Ormena.mdb")), text}}) {
            QProcess program;
            program.start(QStringLiteral(ORMENA_MIGRATE_PROGRAM), arguments);
            ASSERT_TRUE(program.waitForFinished(60000));
            const QString printed = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
            EXPECT_EQ(program.exitCode(), 1) << printed.toStdString();
            EXPECT_TRUE(printed.contains(QStringLiteral("Перенос не выполнен"))) << printed.toStdString();
            EXPECT_FALSE(printed.contains(QStringLiteral("Sekret"))) << printed.toStdString();
        }
    }
}

// A password given to the migration program on its command line is wiped from
// its argument memory at once (read here as `ps` reads it, while the program
// waits for a server that never answers) and the operator is told where
// passwords belong.
TEST(ConnectionStringRedactionTest, TheMigrationProgramWipesAPasswordFromItsCommandLine)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    SqliteConnection source;
    CheckDatabaseAt(ws.path(), source);
    source.Close();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString uri =
        QStringLiteral("postgresql://ivanova:Sekret-42@127.0.0.1:%1/ormena").arg(server.serverPort());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORMENA_MIGRATE_PROGRAM), {ws.File(QStringLiteral("Ormena.mdb")), uri});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(server.waitForNewConnection(30000));
    std::unique_ptr<QTcpSocket> held(server.nextPendingConnection());
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray shown = cmdline.readAll().replace('\0', ' ');
    EXPECT_TRUE(shown.contains("postgresql://ivanova:")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Sekret")) << shown.toStdString();
    held.reset();
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString printed = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 1) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("~/.pgpass"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("PGPASSWORD"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("Sekret"))) << printed.toStdString();
}
