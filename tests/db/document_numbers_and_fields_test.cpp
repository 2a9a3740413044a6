// The next free number ignores documents without a number, and "Add fields"
// creates all value rows of a document or none.
#include "data_module_fixture.h"

#include "common/errors.h"

TEST_F(DataModuleFixture, NextFreeNumberIgnoresDocumentsWithoutANumber)
{
    struct Case {
        const char *numbers; // of the template's documents, "N" for a cleared number box
        int next;
    };
    const std::vector<Case> cases = {
        {"N", 0}, {"1,N", 2}, {"1,2,N,4", 3}, {"N,0,1", 2}, {"N,N", 0},
    };
    Open();
    Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf')"));
    data->ReloadTemplates();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.numbers);
        Sql(QStringLiteral("DELETE FROM Fio"));
        for (const QString &n : QString::fromLatin1(c.numbers).split(QLatin1Char(',')))
            Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, %1, 'д')")
                    .arg(n == QStringLiteral("N") ? QStringLiteral("NULL") : n));
        EXPECT_EQ(data->NextFreeNumber(), c.next);
    }
}

TEST_F(DataModuleFixture, AddFieldsIsAllOrNothing)
{
    Seed();
    // The document holds a row of a field outside the template at position 2,
    // where the template's second field goes: that row is refused (one row per
    // position), after the first new row was already written.
    Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (6, 'АДРЕС', 'Адрес')"));
    Sql(QStringLiteral("DELETE FROM FioValue WHERE Fio_Id = 1"));
    Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (1, 1, 6, 2, 'ул.')"));
    data->LoadDocuments(1);
    ASSERT_EQ(data->FioValue->RecordCount(), 1);

    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::Yes);
    EXPECT_THROW(data->AddDocumentFields(), OrmenaError);
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM FioValue WHERE Fio_Id = 1")).toInt(), 1);
    EXPECT_EQ(data->FioValue->RecordCount(), 1);
    EXPECT_EQ(data->FioValue->State(), dsBrowse);

    // Without the row in the way every row is added in one go.
    Sql(QStringLiteral("DELETE FROM FioValue WHERE SprField_Id = 6"));
    boxes.SetNextAnswer(QMessageBox::Yes);
    data->AddDocumentFields();
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM FioValue WHERE Fio_Id = 1")).toInt(), 2);
    EXPECT_EQ(data->FioValue->RecordCount(), 2);
    EXPECT_EQ(data->FioValue->RecNo(), 1);
}
