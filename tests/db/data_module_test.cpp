// The data module on a real database made by the schema check: opening,
// positions, the document list operations and the value rows.
#include "common/app_title.h"
#include "common/application_control.h"
#include "common/errors.h"
#include "common/file_utils.h"
#include "common/idle_watcher.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/engine_fixture.h"
#include "db/schema/check_database.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Runs once on the SQLite file and once on the PostgreSQL test server (the
// working database named by ORMENA_DATABASE).
class DataModuleTest : public ::testing::TestWithParam<TestEngine> {
protected:
    // ORMENA_SKIP_WITHOUT_SERVER may end the test here for the server engine; only that engine
    // gets a TestDatabase, and the SQLite run sets the variable to an empty string.
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(GetParam());
        if (GetParam() == TestEngine::Postgres)
            db = std::make_unique<TestDatabase>(GetParam(), QString());
        // The variable is set before CheckDatabase runs and before the module exists, so both work
        // on the engine of this run.
        server = std::make_unique<ScopedEnvironment>("ORMENA_DATABASE", db ? db->ConnectionString() : QString());
        ws.MakeTemplateFolder();
        CheckDatabase();
        data = std::make_unique<TfData>();
        data->ProgramDir = ws.path();
        ResetTerminationRequest();
    }
    void TearDown() override
    {
        // The module goes first, while the workspace, settings folder and server database it used
        // still exist; members are destroyed only after TearDown, in reverse order.
        data.reset();
        ResetTerminationRequest();
    }

    // Runs SQL on the module's own connection.
    void Sql(const QString &statement) { RunSql(*data->Con, statement); }
    // Gives -999 when the query yields an invalid QVariant, a number no expectation here uses, so
    // a missing row fails the comparison instead of reading as 0.
    int Scalar(const QString &statement)
    {
        const QVariant value = QueryScalar(*data->Con, statement);
        return value.isValid() ? value.toInt() : -999;
    }
    void Open()
    {
        // Any box shown while opening fails the assertion and prints the first one's text.
        ScriptedMessageBoxes quiet;
        data->OpenDatabase(false);
        ASSERT_TRUE(quiet.Shown().isEmpty()) << quiet.Shown().first().text.toStdString();
    }
    // Two templates with documents, a dictionary with a secret field.
    void Seed()
    {
        Open();
        // Insertion order gives Договор id 1 and Акт id 2.
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf'), ('Акт', 'akt.doc')"));
        // Documents go in out of number order and one name is lower case, so the tests can tell
        // the order by name from the order of insertion; Акт один is the fourth row, id 4, which
        // later tests use as Fio_Id 4.
        Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 2, 'Бета'), (1, 1, 'альфа'), (1, 3, 'Гамма'), (2, 1, 'Акт один')"));
        // Only ПАСПОРТ is marked isSecure; it is the field whose value the masking test hides.
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isSecure) VALUES (4, 'ФИО', 'Фамилия', 0), (5, 'ПАСПОРТ', 'Паспорт', 1)"));
        // Reopening makes the module load what was just inserted.
        data->Con->Close();
        Open();
    }

    bool OnServer() const { return GetParam() == TestEngine::Postgres; }

    TempWorkspace ws;
    ScopedSettingsFolder settings{ws.File(QStringLiteral("config"))};
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ScopedEnvironment> server;
    std::unique_ptr<TfData> data;
};

// Counts every box shown through this capture so far, questions and error boxes alike.
int AskedCount(const ScriptedMessageBoxes &boxes)
{
    return static_cast<int>(boxes.Shown().size());
}

} // namespace

// After the first open the first template by name is current: Акт sorts before Договор, and its
// only document is current with it.
TEST_P(DataModuleTest, FirstStartShowsTheFirstTemplateAndItsDocumentsByName)
{
    Seed();
    EXPECT_EQ(data->Shablon->AsString(QStringLiteral("Name")), QStringLiteral("Акт"));
    EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Акт один"));
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    EXPECT_EQ(data->OrderField, QStringLiteral("Name"));
    QStringList names;
    for (int r = 0; r < data->Fio->RecordCount(); ++r)
        names << data->Fio->ValueAt(r, QStringLiteral("Name")).toString();
    // The expected order ignores case: by code point the lower-case а comes after every upper-case
    // letter used here, so a case-sensitive sort would put альфа last.
    EXPECT_EQ(names, (QStringList{QStringLiteral("альфа"), QStringLiteral("Бета"), QStringLiteral("Гамма")}));
    EXPECT_TRUE(data->tSprField->Active());
    EXPECT_EQ(data->tSprField->RecordCount(), 5); // three reserved fields and two of ours
}

// DataModuleDestroy stores the current template and document, and the next OpenDatabase puts them
// back; a saved template that no longer exists falls back to the first one.
TEST_P(DataModuleTest, PositionsAreSavedAndRestored)
{
    Seed();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("Гамма"));
    data->DataModuleDestroy();
    data->Con->Close();
    Open();
    EXPECT_EQ(data->Shablon->AsString(QStringLiteral("Name")), QStringLiteral("Договор"));
    EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Гамма"));

    // A saved template deleted since: the first template and its first document.
    data->Con->Close();
    // Sql runs on the module's connection, which was just closed, so it is opened on its own for
    // the delete.
    data->Con->Open();
    Sql(QStringLiteral("DELETE FROM Shablon WHERE Name='Договор'"));
    data->Con->Close();
    Open();
    EXPECT_EQ(data->Shablon->AsString(QStringLiteral("Name")), QStringLiteral("Акт"));
    EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Акт один"));
}

// With no template at all the document list is still active and simply empty, and NextFreeNumber
// proposes 0.
TEST_P(DataModuleTest, EmptyTemplateListGivesEmptyListsAndSavesZero)
{
    Open();
    EXPECT_TRUE(data->Shablon->IsEmpty());
    EXPECT_TRUE(data->Fio->Active());
    EXPECT_TRUE(data->Fio->IsEmpty());
    EXPECT_TRUE(data->FioValue->IsEmpty());
    EXPECT_EQ(data->NextFreeNumber(), 0);
    data->DataModuleDestroy();
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
    // The saved document id reads "0" when no document was current.
    EXPECT_EQ(SettingsKey()->ReadString(QStringLiteral("Fio_Id")), QStringLiteral("0"));
    CloseSettingsKey();
}

// Renaming a template and reloading by the field Name must find it again under its new name.
TEST_P(DataModuleTest, ReloadTemplatesFindsARenamedTemplateByItsNewName)
{
    Seed();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->Shablon->Edit();
    data->Shablon->SetValue(QStringLiteral("Name"), QStringLiteral("Агентский договор"));
    data->Shablon->Post();
    data->ReloadTemplates(QStringLiteral("Name"));
    EXPECT_EQ(data->Shablon->AsString(QStringLiteral("Name")), QStringLiteral("Агентский договор"));
    // RecNo 1 is expected because Агентский договор sorts before Акт, so the renamed template now
    // heads the list.
    EXPECT_EQ(data->Shablon->RecNo(), 1);
    // Last() makes Акт, now second, current, and the test expects a reload with no field name to
    // keep that row.
    data->Shablon->Last();
    data->ReloadTemplates();
    EXPECT_EQ(data->Shablon->AsString(QStringLiteral("Name")), QStringLiteral("Акт"));
}

// Numbers are changed by SQL without reloading the list, so NextFreeNumber is expected to read
// them from the database each time.
TEST_P(DataModuleTest, NextFreeNumber)
{
    Open();
    // A single template, id 1, made current by the reopen below.
    Sql(QStringLiteral("INSERT INTO Shablon (Name) VALUES ('Т')"));
    data->Con->Close();
    Open();
    const struct {
        QList<int> numbers;
        int next;
    } cases[] = {{{}, 0}, {{1, 2, 3}, 4}, {{1, 2, 4}, 3}, {{2, 3}, 4}, {{0}, 1}, {{-1, 5}, 0}};
    for (const auto &c : cases) {
        Sql(QStringLiteral("DELETE FROM Fio"));
        for (int n : c.numbers)
            Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, %1, 'x')").arg(n));
        EXPECT_EQ(data->NextFreeNumber(), c.next);
    }
    // After deleting document 1 of 1, 2, 3 the proposal is 4, not 1.
    Sql(QStringLiteral("DELETE FROM Fio"));
    for (int n : {1, 2, 3})
        Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, %1, 'x')").arg(n));
    Sql(QStringLiteral("DELETE FROM Fio WHERE Npp=1"));
    EXPECT_EQ(data->NextFreeNumber(), 4);
}

TEST_P(DataModuleTest, ChangeNumberToAFreeNumberAsksNothing)
{
    Seed();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    ScriptedMessageBoxes boxes;
    data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("Гамма"));
    // No document has 9, so the number is written at once without a question.
    data->ChangeDocumentNumber(9);
    EXPECT_EQ(AskedCount(boxes), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Npp FROM Fio WHERE Name='Гамма'")), 9);
}

TEST_P(DataModuleTest, SwapNumbersOnYesAndNothingOnNo)
{
    Seed();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    {
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::No);
        // Asking for 1 finds альфа holding it, so the swap question is asked.
        data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("Гамма")); // number 3
        data->ChangeDocumentNumber(1);
        ASSERT_EQ(AskedCount(boxes), 1);
        // The message uses \r line breaks and ends with the two numbers, the current document's
        // own first.
        EXPECT_EQ(boxes.Shown()[0].text,
                  QStringLiteral("Номер 1, который Вы хотите присвоить для Гамма\rуже присвоен для альфа.\r\r"
                                 "Желаете поменять эти номера местами ?\r3 <-> 1"));
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Предупреждение!"));
        // The list moves only after the answer: on "No" the operator's document stays current.
        EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Гамма"));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Npp FROM Fio WHERE Name='Гамма'")), 3);
    }
    {
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes);
        data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("Гамма"));
        data->ChangeDocumentNumber(1);
        EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Гамма"));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Npp FROM Fio WHERE Name='Гамма'")), 1);
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Npp FROM Fio WHERE Name='альфа'")), 3);
        // No row may be left numbered -1 once the swap is done.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Fio WHERE Npp=-1")), 0);
    }
    {
        // Its own number: the question names the document twice; Yes changes nothing.
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes);
        // Гамма is current and already holds 1 from the swap above.
        data->ChangeDocumentNumber(1);
        EXPECT_TRUE(boxes.Shown()[0].text.startsWith(
            QStringLiteral("Номер 1, который Вы хотите присвоить для Гамма\rуже присвоен для Гамма.")));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Npp FROM Fio WHERE Name='Гамма'")), 1);
    }
}

TEST_P(DataModuleTest, InterruptedSwapLeavesBothNumbersUnchanged)
{
    Seed();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    // The second step of the swap fails in the database.
    if (OnServer())
        Sql(QStringLiteral("ALTER TABLE Fio ADD CONSTRAINT refuse_one CHECK (Npp <> 1) NOT VALID"));
    else
        Sql(QStringLiteral("CREATE TRIGGER refuse_five BEFORE UPDATE OF Npp ON Fio WHEN NEW.Npp = 1 "
                           "BEGIN SELECT RAISE(ABORT, 'отказ'); END"));
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::Yes);
    data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("Гамма"));
    // The expectations below require both numbers as they were, no row at -1, the list back in
    // browse state and альфа still found with 1, so neither step of the swap may remain.
    EXPECT_THROW(data->ChangeDocumentNumber(1), OrmenaError);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Npp FROM Fio WHERE Name='Гамма'")), 3);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Npp FROM Fio WHERE Name='альфа'")), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Fio WHERE Npp=-1")), 0);
    EXPECT_EQ(data->Fio->State(), dsBrowse);
    EXPECT_TRUE(data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("альфа")));
    EXPECT_EQ(data->Fio->AsInteger(QStringLiteral("NPP")), 1);
}

// A new document takes the proposed number, a duplicate number is stored without a question, and a
// value the database refuses is reported and dropped.
TEST_P(DataModuleTest, AddingAndSavingDocuments)
{
    Seed();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    // AppendDocument proposes 4, the number after the seeded 1, 2 and 3.
    data->AppendDocument();
    EXPECT_EQ(data->Fio->AsInteger(QStringLiteral("NPP")), 4);
    // A number another document already has is saved all the same.
    data->Fio->SetValue(QStringLiteral("NPP"), 2);
    data->Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Дубль"));
    ScriptedMessageBoxes boxes;
    EXPECT_TRUE(data->SaveDocument());
    EXPECT_EQ(AskedCount(boxes), 0);
    // Two rows with Npp 2 in template 1: the seeded Бета and Дубль.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Fio WHERE Npp=2 AND Shablon_Id=1")), 2);

    // A value the database refuses: the input error box, and the input is discarded.
    data->AppendDocument();
    // A 300-character name is expected to be refused by the database on save.
    data->Fio->SetValue(QStringLiteral("Name"), QString(300, QLatin1Char('x')));
    EXPECT_FALSE(data->SaveDocument());
    ASSERT_EQ(AskedCount(boxes), 1);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ошибка ввода данных!"));
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral(
        "Возникла ошибка при редатировании записи.\rВозможно Вы ввели дублирующий номер документа\rТекст ошибки:\r")));
    EXPECT_EQ(data->Fio->State(), dsBrowse);
    // Three seeded documents plus Дубль: the refused row is not stored.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Fio WHERE Shablon_Id=1")), 4);
}

TEST_P(DataModuleTest, SearchByNumberAndNamePrefix)
{
    Seed();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    // The name search matches a prefix regardless of case: гам finds Гамма.
    EXPECT_TRUE(data->FindDocumentByName(QStringLiteral("гам")));
    EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Гамма"));
    // A failed search leaves the current document where it was.
    EXPECT_FALSE(data->FindDocumentByName(QStringLiteral("яя")));
    EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Гамма"));
    EXPECT_TRUE(data->FindDocumentByNumber(2));
    EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Бета"));
    data->SortDocuments(1);
    // The second row would be Бета in either order, since the numbers 1, 2, 3 follow the names
    // here.
    EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Бета")); // kept across the sort
    EXPECT_EQ(data->Fio->ValueAt(0, QStringLiteral("Name")).toString(), QStringLiteral("альфа"));
}

// Reserved fields are matched after trimming and ignoring case and are filled from the document
// and template; running again adds only rows not yet present.
TEST_P(DataModuleTest, ValueRowsAreAddedOnceWithReservedFieldsFilled)
{
    Seed();
    data->Con->Close();
    data->Con->Open();
    // The template lists ФИО, the reserved fields (one written in lower case with blanks) and the secret one.
    Sql(QStringLiteral("UPDATE SprField SET Name=' нд ' WHERE Name='НД'"));
    // Template 1 gets four fields: ФИО, НОМДОК, the renamed нд and НШ.
    Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) SELECT 1, Id, Npp FROM SprField "
                       "WHERE Name IN ('ФИО','НОМДОК',' нд ','НШ')"));
    // The padded name checks that the question shows the name as stored while the НД value is
    // trimmed.
    Sql(QStringLiteral("UPDATE Fio SET Name='  Гамма  ' WHERE Name='Гамма'"));
    data->Con->Close();
    Open();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    data->Fio->Locate(QStringLiteral("NPP"), 3);

    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::Yes);
    data->AddDocumentFields();
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Добавить поля для данных для\r  Гамма  "));
    ASSERT_EQ(data->FioValue->RecordCount(), 4);
    // The first new row is current after adding.
    EXPECT_EQ(data->FioValue->RecNo(), 1);
    QMap<QString, QString> values;
    for (int r = 0; r < data->FioValue->RecordCount(); ++r)
        values.insert(data->FioValue->ValueAt(r, QStringLiteral("Name")).toString().trimmed().toUpper(),
                      data->FioValue->ValueAt(r, QStringLiteral("Value_")).toString());
    // НОМДОК holds the document number, НД the trimmed document name and НШ the template's name;
    // ФИО, an ordinary field, starts empty.
    EXPECT_EQ(values.value(QStringLiteral("НОМДОК")), QStringLiteral("3"));
    EXPECT_EQ(values.value(QStringLiteral("НД")), QStringLiteral("Гамма"));
    EXPECT_EQ(values.value(QStringLiteral("НШ")), QStringLiteral("Договор"));
    EXPECT_EQ(values.value(QStringLiteral("ФИО")), QString());

    // A second run adds nothing; a field added to the template later adds only its row.
    boxes.SetNextAnswer(QMessageBox::Yes);
    data->AddDocumentFields();
    // Rows already present are not added again, so the count stays at 4.
    EXPECT_EQ(data->FioValue->RecordCount(), 4);
    data->Con->Prepare(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) "
                                      "SELECT 1, Id, Npp FROM SprField WHERE Name='ПАСПОРТ'"))->Exec();
    boxes.SetNextAnswer(QMessageBox::Yes);
    data->AddDocumentFields();
    // Only the newly listed ПАСПОРТ row is added: 4 becomes 5, in the list and in the table.
    EXPECT_EQ(data->FioValue->RecordCount(), 5);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM FioValue")), 5);

    // An empty field list is reported and nothing changes.
    data->Fio->Locate(QStringLiteral("NPP"), 1);
    // Акт has no ShablonFld rows, so its document has no field list.
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Акт"));
    boxes.Clear();
    boxes.SetNextAnswer(QMessageBox::Yes);
    data->AddDocumentFields();
    // The question is still asked first; the second box reports the empty field list.
    ASSERT_EQ(AskedCount(boxes), 2);
    EXPECT_EQ(boxes.Shown()[1].text,
              QStringLiteral("Добавление полей для данных не возможно\rНет списка полей для выбранного докумнта"));
}

TEST_P(DataModuleTest, ChangeDateAndMasking)
{
    Seed();
    data->Con->Close();
    data->Con->Open();
    // Two value rows for document 4, Акт один, with DateIzm empty.
    Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_, DateIzm) "
                       "SELECT 1, 4, Id, Npp, 'Значение', NULL FROM SprField WHERE Name IN ('ФИО','ПАСПОРТ')"));
    data->Con->Close();
    Open(); // the first template (Акт) and its document 4 are current

    ASSERT_EQ(data->FioValue->RecordCount(), 2);
    data->FioValue->Locate(QStringLiteral("Name"), QStringLiteral("ФИО"));
    data->FioValue->Edit();
    data->FioValue->Post(); // unchanged: no date
    EXPECT_TRUE(data->FioValue->IsNull(QStringLiteral("DateIzm")));
    data->FioValue->Edit();
    data->FioValue->SetValue(QStringLiteral("Value_"), QStringLiteral("значение")); // case only
    data->FioValue->Post();
    // A change of letter case alone counts as a change: DateIzm becomes today at midnight.
    EXPECT_EQ(data->FioValue->Value(QStringLiteral("DateIzm")).toDateTime(),
              QDateTime(QDate::currentDate(), QTime(0, 0)));

    const int fio = data->FioValue->CurrentIndex();
    data->FioValue->Locate(QStringLiteral("Name"), QStringLiteral("ПАСПОРТ"));
    const int passport = data->FioValue->CurrentIndex();
    // ПАСПОРТ is marked isSecure, so its value is shown masked, while ФИО shows its text.
    EXPECT_EQ(data->FioValue->DisplayText(passport, QStringLiteral("Value_")), QStringLiteral("* * *"));
    EXPECT_EQ(data->FioValue->DisplayText(fio, QStringLiteral("Value_")), QStringLiteral("значение"));
    // AttachValueGetText(false) turns the masking off and true turns it on again.
    data->AttachValueGetText(false);
    EXPECT_EQ(data->FioValue->DisplayText(passport, QStringLiteral("Value_")), QStringLiteral("Значение"));
    data->AttachValueGetText(true);
    data->FioValue->Edit();
    data->FioValue->SetValue(QStringLiteral("Value_"), QStringLiteral("   "));
    data->FioValue->Post();
    EXPECT_EQ(data->FioValue->DisplayText(data->FioValue->CurrentIndex(), QStringLiteral("Value_")),
              QStringLiteral("   ")); // a blank secret value is shown as it is
}

// The answers are queued in order: the first for the value rows, the second for the document; a No
// to the first does not cancel the second.
TEST_P(DataModuleTest, DeleteDocumentAsksTwoIndependentQuestions)
{
    Seed();
    data->Con->Close();
    data->Con->Open();
    Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (2, 4, 4, 1, 'v')"));
    data->Con->Close();
    Open();
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::No);  // keep the value rows
    boxes.SetNextAnswer(QMessageBox::Yes); // delete the document
    data->DeleteDocument();
    ASSERT_EQ(AskedCount(boxes), 2);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Удалить поля для данных вместе с их значениями для\rАкт один"));
    EXPECT_EQ(boxes.Shown()[1].text, QStringLiteral("Удалить документ\rАкт один"));
    EXPECT_EQ(boxes.Shown()[1].caption, QStringLiteral("Удаление!"));
    // The document row is gone while its value row stays, because the first answer was No.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Fio WHERE Id=4")), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM FioValue WHERE Fio_Id=4")), 1);
}

TEST_P(DataModuleTest, DemonstrationDatabase)
{
    if (OnServer())
        GTEST_SKIP() << "copies the working database file; the demonstration database is always a file";
    Seed();
    // -1 records that no idle watcher exists; the limit is compared only when one does.
    const int idleBefore = IdleExit() ? IdleExit()->IdleLimit() : -1;
    {
        ScriptedMessageBoxes boxes;
        // With no demonstration file beside the program, the open shows one error box, keeps the
        // lists and does not end the program.
        data->OpenDatabase(true);
        ASSERT_EQ(AskedCount(boxes), 1);
        EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Не могу открыть демонстрационную базу. Нет файла\r")
                                             + ws.path() + QStringLiteral("/OrmenaDemo.mdb"));
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ошибка!"));
        EXPECT_EQ(data->Shablon->RecordCount(), 2); // the lists keep their rows
        EXPECT_FALSE(TerminationRequested());
        if (IdleExit()) {
            EXPECT_EQ(IdleExit()->IdleLimit(), idleBefore);
        }
    }
    {
        // A copy of the working file as the demonstration file: all lists read from it.
        data->Con->Close();
        // The working connection is closed first, so the copy is taken of a closed file.
        ASSERT_TRUE(QFile::copy(ws.File(QStringLiteral("Ormena.mdb")), ws.File(QStringLiteral("OrmenaDemo.mdb"))));
        ScriptedMessageBoxes boxes;
        data->OpenDatabase(true);
        EXPECT_EQ(AskedCount(boxes), 0);
        EXPECT_EQ(data->Shablon->RecordCount(), 2);
        // The connection string names the demonstration file, so the lists were read from it.
        EXPECT_TRUE(data->Con->ConnectionString().contains(QStringLiteral("OrmenaDemo.mdb")));
    }
    {
        // A demonstration file that is not a database: the opening error and the end of the program.
        data->Con->Close();
        QFile::remove(ws.File(QStringLiteral("OrmenaDemo.mdb")));
        // A file of plain text under the demonstration name.
        QFile junk(ws.File(QStringLiteral("OrmenaDemo.mdb")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("Standard Jet DB, not ours");
        junk.close();
        ScriptedMessageBoxes boxes;
        data->OpenDatabase(true);
        ASSERT_EQ(AskedCount(boxes), 1);
        EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Ошибка открытия базы по указанному пути\r")));
        // Unlike a missing file, a file that fails to open asks the program to end.
        EXPECT_TRUE(TerminationRequested());
        QFile check(ws.File(QStringLiteral("OrmenaDemo.mdb")));
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), QByteArray("Standard Jet DB, not ours")); // never written to
    }
}

TEST_P(DataModuleTest, ReloadingDocumentsGoesBackToTheOrderByName)
{
    Seed();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    // At this data the sorted order is альфа, Бета, Гамма, the same as by name.
    data->SortDocuments(1);
    EXPECT_EQ(data->Fio->ValueAt(0, QStringLiteral("Name")).toString(), QStringLiteral("альфа"));
    EXPECT_EQ(data->Fio->ValueAt(1, QStringLiteral("Name")).toString(), QStringLiteral("Бета"));
    EXPECT_EQ(data->Fio->ValueAt(2, QStringLiteral("Name")).toString(), QStringLiteral("Гамма"));
    data->Fio->Locate(QStringLiteral("NPP"), 3);
    // Гамма, number 3, is made current before the order changes.
    data->SetDocumentOrder(1); // alone it reopens nothing
    EXPECT_EQ(data->Fio->AsInteger(QStringLiteral("NPP")), 3);
    // LoadDocuments(0) resets the order to 0 by Name and moves to the first row, so Гамма is no
    // longer current: RecNo is 1.
    data->LoadDocuments(0);
    EXPECT_EQ(data->DocumentOrder, 0);
    EXPECT_EQ(data->OrderField, QStringLiteral("Name"));
    EXPECT_EQ(data->Fio->RecNo(), 1);
}

TEST_P(DataModuleTest, EveryOpeningPastTheDemoCheckSetsTheIdleLimitToTen)
{
    if (OnServer())
        GTEST_SKIP() << "removes the working database file";
    // The watcher registers itself, so IdleExit() returns it while it lives.
    TIdleExit watcher;
    ASSERT_EQ(IdleExit(), &watcher);
    watcher.SetIdleLimit(15);
    // A normal open sets the limit from 15 to 10.
    Open();
    EXPECT_EQ(watcher.IdleLimit(), 10);
    watcher.SetIdleLimit(15);
    {
        ScriptedMessageBoxes boxes; // the demonstration file is missing: the limit stays
        data->OpenDatabase(true);
    }
    EXPECT_EQ(watcher.IdleLimit(), 15);
    {
        // A working file that fails to open still passed step 3.
        data->Con->Close();
        // The working file is removed, so opening reports it missing, yet the limit is already 10
        // by then.
        QFile::remove(ws.File(QStringLiteral("Ormena.mdb")));
        ScriptedMessageBoxes boxes;
        data->OpenDatabase(false);
        EXPECT_EQ(boxes.Shown().size(), 1);
        EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("Нет файла базы данных")));
    }
    EXPECT_EQ(watcher.IdleLimit(), 10);
}

// Each test runs once per engine given by BothEngines, with test names from EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, DataModuleTest, BothEngines(), EngineName);

// The whole start-up sequence of the data module in a folder of its own.
class StartUpTest : public ::testing::Test {
protected:
    // The termination flag is cleared before and after each start, since these tests expect it
    // set.
    void SetUp() override { ResetTerminationRequest(); }
    void TearDown() override { ResetTerminationRequest(); }
    // The expectations below build the template folder's path from ws.path().
    TempWorkspace ws;
};

// No template folder is made, so start-up reports it and requests termination, yet the database is
// still opened and TemplateDir still set.
TEST_F(StartUpTest, MissingTemplateFolderIsReportedAndEndsTheProgramAfterStartUp)
{
    ScriptedMessageBoxes boxes;
    TfData data;
    data.DataModuleCreate();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ошибка запуска!"));
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Нет директории для хранения шаблонов документов\r")
                                                  + ws.path() + QStringLiteral("/Shablon")));
    EXPECT_TRUE(TerminationRequested());
    EXPECT_TRUE(data.Shablon->Active()); // the database was still opened
    EXPECT_EQ(data.TemplateDir, ws.path() + QStringLiteral("/Shablon"));
    EXPECT_TRUE(MainTitle().startsWith(QStringLiteral("Ormena {ver. ")));
}

TEST_F(StartUpTest, AForeignFileStopsTheStartWithOneMessage)
{
    // The template folder exists, so the only message can come from the database file.
    ws.MakeTemplateFolder();
    QFile foreign(ws.File(QStringLiteral("Ormena.mdb")));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    // A 19-byte header followed by 2000 zero bytes: 2019 bytes in all, which the size check below
    // compares with.
    foreign.write(QByteArray("\x00\x01\x00\x00Standard Jet DB", 19) + QByteArray(2000, '\0'));
    foreign.close();
    ScriptedMessageBoxes boxes;
    TfData data;
    data.DataModuleCreate();
    // A file the engine cannot use is not opened after the check: one message.
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("Microsoft Access")));
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ошибка!"));
    EXPECT_TRUE(TerminationRequested());
    EXPECT_EQ(FileSizeOf(ws.File(QStringLiteral("Ormena.mdb"))), 2019); // the foreign file is untouched
}

// With the template folder present, start-up shows no box and does not request termination.
TEST_F(StartUpTest, CleanStartAsksNothingAndKeepsTheTemporaryDocumentPrivate)
{
    ws.MakeTemplateFolder();
    ScriptedMessageBoxes boxes;
    TfData data;
    data.DataModuleCreate();
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_FALSE(TerminationRequested());
    EXPECT_TRUE(data.TempDocPath.endsWith(QStringLiteral("/tmp.doc")));
    // The temporary document sits in the system temporary folder, named tmp.doc.
    EXPECT_TRUE(data.TempDocPath.startsWith(GetTempDir()));
}
