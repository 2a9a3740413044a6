// Which engine a connection setting names, where the setting is read from, and
// how the program's SQL reaches the server's dialect.
#include "common/settings_store.h"
#include "db/connection_factory.h"
#include "db/engine_fixture.h"
#include "db/postgres/postgres_engine.h"
#include "support/temp_workspace.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(ConnectionFactoryTest, ServerStringsAndFilesAreToldApart)
{
    const struct {
        const char *text;
        bool server;
    } cases[] = {
        {"host=db.office dbname=ormena user=ivanova", true},
        {"  dbname=ormena", true},
        {"service=ormena", true},
        {"postgresql://ivanova@db.office/ormena", true},
        {"postgres://db/ormena?sslmode=require", true},
        // Misspelt or partly mistyped: the server's, so that its own message says what is wrong.
        {"postgres:/ivanova@db/ormena", true},
        {"password=x hots=db", true},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/home/o/Ormena.mdb;Mode=ReadWrite", false},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/host=1/Ormena.mdb;Mode=Read", false},
        {"/home/o/Ormena.mdb", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsServerConnectionString(QString::fromUtf8(c.text)), c.server) << c.text;
        const auto connection = CreateConnection(QString::fromUtf8(c.text));
        EXPECT_EQ(IsServerConnection(*connection), c.server) << c.text;
        EXPECT_EQ(connection->ConnectionString(), QString::fromUtf8(c.text));
    }
}

TEST(ConnectionFactoryTest, TheSettingComesFromTheEnvironmentThenTheSettingsStore)
{
    TempWorkspace ws;
    ScopedSettingsFolder settings(ws.File(QStringLiteral("config")));
    ScopedEnvironment none("ORMENA_DATABASE", QString());
    EXPECT_TRUE(SharedDatabaseSetting().isEmpty());

    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
    SettingsKey()->WriteString(QStringLiteral("Server"), QStringLiteral(" host=db dbname=ormena "));
    CloseSettingsKey();
    EXPECT_EQ(SharedDatabaseSetting(), QStringLiteral("host=db dbname=ormena"));
    QFile ini(SettingsFilePath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    // The line the README tells an office to write.
    EXPECT_TRUE(text.contains("[SOFTWARE]") && text.contains("Ormena\\Data\\Server=\" host=db dbname=ormena \""))
        << text.toStdString();

    ScopedEnvironment variable("ORMENA_DATABASE", QStringLiteral("service=office"));
    EXPECT_EQ(SharedDatabaseSetting(), QStringLiteral("service=office"));
}

TEST(ConnectionFactoryTest, TheProgramsSqlReachesTheServersDialect)
{
    const struct {
        const char *sql;
        const char *expected;
        QStringList names;
    } cases[] = {
        {"SELECT * FROM \"Fio\" WHERE \"Id\"=?", "select * from \"fio\" where \"id\"=$1", {QString()}},
        {"Select Min(F.Npp+1) as NewNpp From Fio as F", "select min(f.npp+1) as newnpp from fio as f", {}},
        {"SELECT [Имя Поля] FROM [Мои данные] WHERE Name = 'Ёлка ?' AND x = :Val AND y = :val",
         "select \"имя поля\" from \"мои данные\" where name = 'Ёлка ?' and x = $1 and y = $1",
         {QStringLiteral("Val")}},
        {"SELECT 'it''s' || ? -- a ? in a comment\n, ?::text", "select 'it''s' || $1 -- a ? in a comment\n, $2::text",
         {QString(), QString()}},
        {"UPDATE \"Fio\" SET \"Name\"=? WHERE \"Id\"=? AND \"Name\" IS NOT DISTINCT FROM ?",
         "update \"fio\" set \"name\"=$1 where \"id\"=$2 and \"name\" is not distinct from $3",
         {QString(), QString(), QString()}},
        // Every sort key gets the file's order of empty values, unless it has its own.
        {"SELECT * FROM Fio ORDER BY NPP, Id", "select * from fio order by npp nulls first, id nulls first", {}},
        {"SELECT a FROM t ORDER BY a DESC NULLS FIRST, b Desc, c asc",
         "select a from t order by a desc nulls first, b desc nulls last, c asc nulls first", {}},
        {"SELECT 'order by x' FROM t ORDER BY [Имя] LIMIT 3",
         "select 'order by x' from t order by \"имя\" nulls first limit 3", {}},
        {"SELECT x FROM t WHERE y IN (SELECT y FROM u ORDER BY z) ORDER BY f(x, 1)",
         "select x from t where y in (select y from u order by z nulls first) order by f(x, 1) nulls first", {}},
        {"SELECT row_number() OVER (PARTITION BY a ORDER BY b ROWS UNBOUNDED PRECEDING) FROM t",
         "select row_number() over (partition by a order by b nulls first rows unbounded preceding) from t", {}},
    };
    for (const auto &c : cases) {
        QStringList names;
        EXPECT_EQ(TranslateToPostgres(QString::fromUtf8(c.sql), &names), QString::fromUtf8(c.expected)) << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}
