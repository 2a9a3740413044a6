// A working folder whose name begins or ends with blanks is a folder of its
// own: its database is opened, never the one of the trimmed name.
#include "db/schema/ado_dao_tools.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(WorkingFolderBlanks, TheFolderNamedWithBlanksIsOpenedNotTheTrimmedOne)
{
    TempWorkspace ws;
    for (const QString &name : {QStringLiteral("Work"), QStringLiteral(" Work "), QStringLiteral("Work ")}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = ws.File(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        SqliteConnection connection;
        CheckDatabaseAt(folder, connection);
        connection.Close();
        ASSERT_TRUE(SetDatabasePath(connection, QStringLiteral("Ormena.mdb"), folder, true, omReadWrite));
        RunSql(connection, QStringLiteral("INSERT INTO Shablon (Name) VALUES ('%1')").arg(name));
        connection.Close();
    }
    for (const QString &name : {QStringLiteral("Work"), QStringLiteral(" Work "), QStringLiteral("Work ")}) {
        SCOPED_TRACE(name.toStdString());
        SqliteConnection connection;
        ASSERT_TRUE(SetDatabasePath(connection, QStringLiteral("Ormena.mdb"), ws.File(name), true, omReadWrite));
        EXPECT_EQ(connection.DatabasePath(), ws.File(name) + QStringLiteral("/Ormena.mdb"));
        EXPECT_EQ(QueryScalar(connection, QStringLiteral("SELECT group_concat(Name) FROM Shablon")).toString(), name);
    }
}
