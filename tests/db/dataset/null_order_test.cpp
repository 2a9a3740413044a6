// Empty values sort the same on both engines, as in the file and in Jet:
// first in ascending order, last in descending order — in the program's
// queries, in a batch's document order and in a document's value order.
#include "common/message_box_presenter.h"
#include "db/engine_fixture.h"
#include "db/schema/check_database.h"
#include "docs/batch/batch_source.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <gtest/gtest.h>

namespace {

class NullOrderTest : public ::testing::TestWithParam<TestEngine> {
protected:
    // CheckDatabaseOn builds the program's schema on this connection, so the table names match the
    // real database. The Shablon row gets Id 1, used as Shablon_Id below.
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<TestDatabase>(GetParam(), ws.File(QStringLiteral("Ormena.mdb")));
        con = db->Connect();
        CheckDatabaseOn(*con);
        RunSql(*con, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf')"));
        // Ids 1..5: numbers 2, none, 1, none, 3.
        RunSql(*con, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 2, 'два'), (1, NULL, 'без 1'), "
                                    "(1, 1, 'один'), (1, NULL, 'без 2'), (1, 3, NULL)"));
        RunSql(*con, QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (4, 'ФИО', 'Фамилия'), "
                                    "(5, 'АДРЕС', 'Адрес'), (6, 'ТЕЛЕФОН', 'Телефон')"));
        // Field Ids are looked up by name, so the inserts do not depend on the Ids assigned to
        // SprField rows.
        const QString field = QStringLiteral("(SELECT Id FROM SprField WHERE Name = '%1')");
        // Fio 3 gets values with Npp 2, null and 1. Read by Npp they come out АДРЕС (null),
        // ТЕЛЕФОН (1), ФИО (2).
        RunSql(*con, QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp) VALUES "
                                    "(1, 3, %1, 'Иванов', 2), (1, 3, %2, 'Тверь', NULL), (1, 3, %3, '555', 1)")
                         .arg(field.arg(QStringLiteral("ФИО")), field.arg(QStringLiteral("АДРЕС")),
                              field.arg(QStringLiteral("ТЕЛЕФОН"))));
    }

    QStringList Column(const QString &sql)
    {
        QStringList result;
        auto query = con->Prepare(sql);
        while (query->Next())
            result.append(query->IsNull(0) ? QStringLiteral("<null>") : query->Value(0).toString());
        return result;
    }

    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<DbConnection> con;
};

} // namespace

TEST_P(NullOrderTest, EmptyValuesSortFirstAscendingAndLastDescending)
{
    const struct {
        const char *sql;
        QStringList expected;
    } cases[] = {
        {"SELECT Name FROM Fio ORDER BY Npp, Id", {"без 1", "без 2", "один", "два", "<null>"}},
        {"SELECT Name FROM Fio ORDER BY Npp ASC, Id DESC", {"без 2", "без 1", "один", "два", "<null>"}},
        {"SELECT Name FROM Fio ORDER BY Npp DESC, Id", {"<null>", "два", "один", "без 1", "без 2"}},
        {"SELECT Npp FROM Fio ORDER BY Name, Id", {"3", "<null>", "<null>", "2", "1"}},
        {"SELECT Npp FROM Fio ORDER BY Name DESC, Id", {"1", "2", "<null>", "<null>", "3"}},
        // An order of a sub-query, a window and a limit.
        {"SELECT Name FROM Fio WHERE Id IN (SELECT Id FROM Fio ORDER BY Npp LIMIT 2) ORDER BY Id", {"без 1", "без 2"}},
        {"SELECT Name FROM (SELECT Name, row_number() OVER (ORDER BY Npp, Id) AS r FROM Fio) AS x ORDER BY r",
         {"без 1", "без 2", "один", "два", "<null>"}},
        {"SELECT Name FROM Fio ORDER BY Npp /* the number */ , Id -- and the key\n",
         {"без 1", "без 2", "один", "два", "<null>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Column(QString::fromUtf8(c.sql)), c.expected);
    }
}

TEST_P(NullOrderTest, ABatchTakesDocumentsAndValuesInTheFilesOrder)
{
    BatchSource source(*con);
    QStringList documents;
    for (const BatchDocument &document : source.Documents(1))
        documents.append(document.name);
    // Documents of template 1 come in Npp order with empty numbers first. The fifth, with a null
    // name, arrives as empty text.
    EXPECT_EQ(documents, (QStringList{"без 1", "без 2", "один", "два", ""}));
    QStringList values;
    for (const BatchValue &value : source.Values(3))
        values.append(value.field);
    // Values of document 3 come in their Npp order, with the null number first.
    EXPECT_EQ(values, (QStringList{"АДРЕС", "ТЕЛЕФОН", "ФИО"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, NullOrderTest, BothEngines(), EngineName);
