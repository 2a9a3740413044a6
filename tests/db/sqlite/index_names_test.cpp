// Index names belong to their table, as in Jet, although SQLite keeps one set
// of index names per file: a table renamed by hand keeps its indexes, and the
// schema check still builds the indexes of the table it creates anew.
#include "common/message_box_presenter.h"
#include "db/db_test_support.h"
#include "db/schema/ado_dao_tools.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/sqlite_statement_text.h"
#include "support/temp_workspace.h"

#include <gtest/gtest.h>

namespace {

class IndexNamesTest : public ::testing::Test {
protected:
    void Check()
    {
        SqliteConnection connection;
        CheckDatabaseAt(ws.path(), connection);
    }
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
};

} // namespace

TEST(JetIndexName, ReadsBackTheIndexNameOfEveryForm)
{
    struct Case {
        QString sqliteName, table, expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("FioValue.Id"), QStringLiteral("FioValue"), QStringLiteral("Id")},
        {QStringLiteral("FioValue.Key_!2"), QStringLiteral("FioValue"), QStringLiteral("Key_")},
        {QStringLiteral("FioValue.Npp"), QStringLiteral("FV_old"), QStringLiteral("Npp")}, // renamed table
        {QStringLiteral("my_index"), QStringLiteral("Fio"), QStringLiteral("my_index")},   // made by other means
        {QStringLiteral("Таблица.Индекс"), QStringLiteral("таблица"), QStringLiteral("Индекс")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JetIndexName(c.sqliteName, c.table), c.expected) << c.sqliteName.toStdString();
    EXPECT_EQ(SqliteIndexName(QStringLiteral("Fio"), QStringLiteral("Npp"), 3), QStringLiteral("Fio.Npp!3"));
}

TEST_F(IndexNamesTest, ATableRenamedByHandDoesNotStopTheCheck)
{
    Check();
    {
        auto connection = ConnectionOn(ws.File(QStringLiteral("Ormena.mdb")));
        connection->ExecuteNative(QStringLiteral("INSERT INTO FioValue (Fio_Id, Npp, Value_) VALUES (1, 1, 'старое')"));
        connection->ExecuteNative(QStringLiteral("ALTER TABLE FioValue RENAME TO FV_old"));
    }
    for (int start = 0; start < 2; ++start) { // the new table is made, then found current
        SCOPED_TRACE(start);
        EXPECT_NO_THROW(Check());
        EXPECT_TRUE(boxes.Shown().isEmpty());
    }
    auto connection = ConnectionOn(ws.File(QStringLiteral("Ormena.mdb")));
    const QStringList expected = {QStringLiteral("Id"), QStringLiteral("Key_"), QStringLiteral("Npp")};
    for (const QString &table : {QStringLiteral("FioValue"), QStringLiteral("FV_old")}) {
        QStringList names = IndexNames(*connection, table);
        names.sort();
        EXPECT_EQ(names, expected) << table.toStdString();
        EXPECT_TRUE(IndexExists(*connection, table, QStringLiteral("key_")));
    }
    // Both tables' indexes work on their own rows, and can be dropped by their names.
    Exec(*connection, QStringLiteral("INSERT INTO FioValue (Fio_Id, Npp, Value_) VALUES (1, 1, 'новое')"));
    EXPECT_ANY_THROW(Exec(*connection, QStringLiteral("INSERT INTO FioValue (Fio_Id, Npp) VALUES (1, 1)")));
    EXPECT_TRUE(DropIndex(*connection, QStringLiteral("FV_old"), QStringLiteral("Npp")));
    EXPECT_FALSE(IndexExists(*connection, QStringLiteral("FV_old"), QStringLiteral("Npp")));
    EXPECT_TRUE(IndexExists(*connection, QStringLiteral("FioValue"), QStringLiteral("Npp")));
    connection->Close();
    Check();
    auto after = ConnectionOn(ws.File(QStringLiteral("Ormena.mdb")));
    EXPECT_EQ(Scalar(*after, QStringLiteral("SELECT count(*) FROM FV_old")).toInt(), 1);
    EXPECT_EQ(Scalar(*after, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}
