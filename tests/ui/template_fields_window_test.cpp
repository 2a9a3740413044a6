// The template fields window driven by clicks on its four buttons over a real
// database file: what each move writes, which rows become current, and that
// documents' value rows are left alone.
#include "reference_windows_fixture.h"

#include "ui/template_fields_window.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/db_text.h"

#include <QPushButton>
#include <QTest>

namespace {

// Drives the template fields window by clicking its add, add-all, remove and remove-all buttons
// over a real database, then checks three things: the ShablonFld rows written, which row each list
// makes current, and that FioValue rows are left alone. The fixture adds three dictionary fields
// and two templates, reopens the data so its datasets hold them, and only then builds the window.
// Each test writes ShablonFld rows with GiveFields and then calls OpenFor, so the left list
// (ShablonFld) and the right list (SprField) belong to the current template before any click.
// Helpers read the lists back as name lists and the table as "field Id|Npp" strings in insertion
// order.
class TemplateFieldsWindowTest : public ReferenceWindowsTest {
protected:
    void SetUp() override
    {
        ReferenceWindowsTest::SetUp();
        // Dictionary: the reserved НОМДОК, НШ, НД (Id and Npp 1..3), then these (Id 4..6).
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (4, 'ФИО', 'Фамилия'), "
                           "(5, 'ПАСПОРТ', 'Паспорт'), (6, 'АДРЕС', 'Адрес')"));
        // Two templates let the tests show that moves on one template leave the other template's
        // ShablonFld rows untouched.
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf'), ('Акт', 'akt.rtf')"));
        // The inserts bypass the data module, so it must reopen before its datasets contain the
        // new rows; the window is created only after that.
        Reopen();
        window = std::make_unique<TfShablonFld>(data.get());
    }
    void TearDown() override
    {
        // The window is destroyed before the base TearDown, so it never outlives the data module
        // it was built on.
        window.reset();
        ReferenceWindowsTest::TearDown();
    }

    // Makes the named template current and reads both lists as the main window does.
    void OpenFor(const QString &templateName)
    {
        // An ASSERT inside a void helper returns only from the helper, so the test still fails but
        // its later steps keep running.
        ASSERT_TRUE(data->Shablon->Locate(QStringLiteral("Name"), templateName));
        data->LoadTemplateFields(0);
        data->LoadFreeFields(0);
    }
    int TemplateId(const QString &name)
    {
        return Scalar(QStringLiteral("SELECT Id FROM Shablon WHERE Name=?"), {name}).toInt();
    }
    void GiveFields(const QString &templateName, const QList<int> &fieldIds)
    {
        // Each field is copied with the dictionary's own Npp, so field 4 is stored as "4|4" until
        // the dictionary is renumbered; an empty list writes nothing.
        for (int id : fieldIds)
            Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) "
                               "SELECT ?, Id, Npp FROM SprField WHERE Id=?"),
                {TemplateId(templateName), id});
    }
    // Collects the field from rows 0..RecordCount()-1 in dataset order; an empty dataset gives an
    // empty list.
    static QStringList Names(TDataSet *list, const QString &field)
    {
        QStringList result;
        for (int row = 0; row < list->RecordCount(); ++row)
            result.append(list->ValueAt(row, field).toString());
        return result;
    }
    QStringList Left() const { return Names(data->ShablonFld, QStringLiteral("Name")); }
    // The free list's column is read as NAME and the template list's as Name, matching each
    // dataset.
    QStringList Right() const { return Names(data->SprField, QStringLiteral("NAME")); }
    // These read the name under each list's cursor, which is what a click is expected to move.
    QString LeftCurrent() const { return data->ShablonFld->AsString(QStringLiteral("Name")); }
    QString RightCurrent() const { return data->SprField->AsString(QStringLiteral("NAME")); }
    // The template's rows in the table: "field Id|Npp", in the order they were written.
    QStringList Stored(const QString &templateName)
    {
        // Ordering by the row Id gives insertion order, which is how the sequence written by
        // add-all is checked.
        return Rows(QStringLiteral("SELECT SprField_Id, Npp FROM ShablonFld WHERE Shablon_Id=%1 ORDER BY Id")
                        .arg(TemplateId(templateName)));
    }
    // The click goes through QTest, so the button's own clicked handling runs just as it does for
    // an operator.
    void Click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Puts the free list's cursor on the named field, which is the row sbAdd then acts on.
    void SelectFree(const QString &name) { ASSERT_TRUE(data->SprField->Locate(QStringLiteral("NAME"), name)); }

    // Owned by the fixture, created in SetUp and reset in TearDown.
    std::unique_ptr<TfShablonFld> window;
};

TEST_F(TemplateFieldsWindowTest, MovesFromAnEmptyListChangeNothing)
{
    // All six fields go to Договор, so its free list is empty, while Акт has no fields and its
    // template list is empty.
    GiveFields(QStringLiteral("Договор"), {1, 2, 3, 4, 5, 6});
    ShowActive(window.get());
    ScriptedMessageBoxes boxes;
    for (const QString &name : {QStringLiteral("Договор"), QStringLiteral("Акт")}) {
        OpenFor(name);
        const QStringList before = Stored(name);
        const QStringList leftBefore = Left();
        const QStringList rightBefore = Right();
        // Договор is tried only with the add buttons and Акт only with the remove buttons, so each
        // click comes from a list with no rows.
        Click(name == QStringLiteral("Договор") ? window->sbAdd : window->sbDelete);
        Click(name == QStringLiteral("Договор") ? window->sbAddAll : window->sbDeleteAll);
        EXPECT_EQ(Stored(name), before);
        EXPECT_EQ(Left(), leftBefore);
        EXPECT_EQ(Right(), rightBefore);
    }
    // None of the four moves from an empty list shows a message box.
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(TemplateFieldsWindowTest, AddedFieldBecomesCurrentOnTheLeftAndTheNextFreeOneOnTheRight)
{
    // Each case gives the fields already on the template, the free field chosen, and the names
    // expected current afterwards; an empty rightCurrent means the free list is left with no row.
    const struct {
        QList<int> given;
        QString selected;
        QString leftCurrent;
        QString rightCurrent;
    } cases[] = {
        {{}, QStringLiteral("ПАСПОРТ"), QStringLiteral("ПАСПОРТ"), QStringLiteral("АДРЕС")},
        {{}, QStringLiteral("АДРЕС"), QStringLiteral("АДРЕС"), QStringLiteral("НОМДОК")}, // the last: the first follows
        {{1, 2, 3, 4, 5}, QStringLiteral("АДРЕС"), QStringLiteral("АДРЕС"), QString()},  // the only one
    };
    ShowActive(window.get());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected.toStdString());
        // ShablonFld is emptied for every template, so each case starts only from its own given
        // fields.
        Sql(QStringLiteral("DELETE FROM ShablonFld"));
        GiveFields(QStringLiteral("Договор"), c.given);
        OpenFor(QStringLiteral("Договор"));
        SelectFree(c.selected);
        const int freeBefore = data->SprField->RecordCount();
        Click(window->sbAdd);
        EXPECT_EQ(LeftCurrent(), c.leftCurrent);
        EXPECT_EQ(RightCurrent(), c.rightCurrent);
        // The free list loses exactly one row, and the chosen field is no longer in it.
        EXPECT_EQ(data->SprField->RecordCount(), freeBefore - 1);
        EXPECT_FALSE(Right().contains(c.selected));
        // The last stored row carries the added field's dictionary Id and Npp; for example, АДРЕС
        // gives "6|6".
        const int id = Scalar(QStringLiteral("SELECT Id FROM SprField WHERE Name=?"), {c.selected}).toInt();
        const int npp = Scalar(QStringLiteral("SELECT Npp FROM SprField WHERE Name=?"), {c.selected}).toInt();
        EXPECT_EQ(Stored(QStringLiteral("Договор")).last(), QStringLiteral("%1|%2").arg(id).arg(npp));
    }
}

TEST_F(TemplateFieldsWindowTest, AddAllCopiesTheDictionaryAndRemoveAllGivesItBack)
{
    // Акт holds ФИО, so the checks after remove-all show that only Договор's rows are deleted.
    GiveFields(QStringLiteral("Акт"), {4});
    ShowActive(window.get());
    OpenFor(QStringLiteral("Договор"));
    // A click on the grid row selects the field the adding begins with.
    const QRect row = window->GridSprField->visualRect(window->GridSprField->model()->index(3, 0));
    QTest::mouseClick(window->GridSprField->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(RightCurrent(), QStringLiteral("ФИО"));

    Click(window->sbAddAll);
    EXPECT_TRUE(Right().isEmpty());
    // All six dictionary fields are now on the template.
    EXPECT_EQ(Left().size(), 6);
    // Added one by one from the selected field on, then from the top, each with its number.
    EXPECT_EQ(Stored(QStringLiteral("Договор")),
              QStringList({QStringLiteral("4|4"), QStringLiteral("5|5"), QStringLiteral("6|6"), QStringLiteral("1|1"),
                           QStringLiteral("2|2"), QStringLiteral("3|3")}));

    // Remove-all puts every field back on the free list in dictionary order, whatever order they
    // were added in.
    Click(window->sbDeleteAll);
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(Right(), QStringList({QStringLiteral("НОМДОК"), QStringLiteral("НШ"), QStringLiteral("НД"),
                                    QStringLiteral("ФИО"), QStringLiteral("ПАСПОРТ"), QStringLiteral("АДРЕС")}));
    EXPECT_TRUE(Stored(QStringLiteral("Договор")).isEmpty());
    // Акт's own row is still there.
    EXPECT_EQ(Stored(QStringLiteral("Акт")), QStringList{QStringLiteral("4|4")});
}

TEST_F(TemplateFieldsWindowTest, RemovedFieldBecomesCurrentOnTheRightAndItsNeighbourOnTheLeft)
{
    const struct {
        QString removed;
        QString leftCurrent;
    } cases[] = {
        {QStringLiteral("ПАСПОРТ"), QStringLiteral("АДРЕС")}, // the following row
        {QStringLiteral("АДРЕС"), QStringLiteral("ПАСПОРТ")}, // the last: the preceding row
    };
    ShowActive(window.get());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.removed.toStdString());
        Sql(QStringLiteral("DELETE FROM ShablonFld"));
        // Each case starts with ФИО, ПАСПОРТ and АДРЕС on the template, in that order.
        GiveFields(QStringLiteral("Договор"), {4, 5, 6});
        OpenFor(QStringLiteral("Договор"));
        // The left cursor is placed on the field to remove; sbDelete acts on that row.
        ASSERT_TRUE(data->ShablonFld->Locate(QStringLiteral("Name"), c.removed));
        Click(window->sbDelete);
        EXPECT_EQ(LeftCurrent(), c.leftCurrent);
        EXPECT_EQ(RightCurrent(), c.removed);
        EXPECT_EQ(Left().size(), 2);
        // Both the shown list and the stored rows drop from three to two.
        EXPECT_EQ(Stored(QStringLiteral("Договор")).size(), 2);
    }
}

TEST_F(TemplateFieldsWindowTest, ValueRowsOfARemovedFieldAreKeptAndNotDuplicatedWhenItComesBack)
{
    // Договор gets ФИО (Id 4) and АДРЕС (Id 6).
    GiveFields(QStringLiteral("Договор"), {4, 6});
    const int tid = TemplateId(QStringLiteral("Договор"));
    // One document row and value rows for both fields are written directly in SQL.
    Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (?, 1, 'Иванов')"), {tid});
    Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES "
                       "(?, 1, 4, 4, 'Иванов Иван'), (?, 1, 6, 6, 'Москва')"),
        {tid, tid});
    ASSERT_TRUE(data->Shablon->Locate(QStringLiteral("Id"), tid));
    // Documents are loaded for this template before the window opens, so the later
    // AddDocumentFields call works on this document.
    data->LoadDocuments(0);
    ShowActive(window.get());
    OpenFor(QStringLiteral("Договор"));

    ASSERT_TRUE(data->ShablonFld->Locate(QStringLiteral("Name"), QStringLiteral("ФИО")));
    Click(window->sbDelete);
    // Reads value rows as "field Id|value" ordered by Npp, so ФИО's row (Npp 4) comes before
    // АДРЕС's (Npp 6).
    const QString values = QStringLiteral("SELECT SprField_Id, Value_ FROM FioValue ORDER BY Npp");
    EXPECT_EQ(Rows(values), QStringList({QStringLiteral("4|Иванов Иван"), QStringLiteral("6|Москва")}));

    SelectFree(QStringLiteral("ФИО"));
    Click(window->sbAdd);
    // Yes is scripted before AddDocumentFields, so its question, if shown, is accepted; after ФИО
    // is re-added the same two value rows must remain, with no second row for field 4.
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::Yes);
    data->AddDocumentFields();
    EXPECT_EQ(Rows(values), QStringList({QStringLiteral("4|Иванов Иван"), QStringLiteral("6|Москва")}));
}

TEST_F(TemplateFieldsWindowTest, FieldsAreNotAddedWithoutACurrentTemplate)
{
    // With no Shablon rows there is no current template.
    Sql(QStringLiteral("DELETE FROM Shablon"));
    Reopen();
    ShowActive(window.get());
    // The lists are loaded directly because OpenFor needs a template to locate; the free list then
    // holds all six dictionary fields.
    data->LoadTemplateFields(0);
    data->LoadFreeFields(0);
    ScriptedMessageBoxes boxes;
    Click(window->sbAdd);
    Click(window->sbAddAll);
    // Add and add-all each show the refusal once, and nothing is written.
    ASSERT_EQ(boxes.Shown().size(), 2);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Не выбран шаблон документа.\r"
                                                     "Поля добавляются только к сохраненному шаблону."));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM ShablonFld")).toInt(), 0);
    EXPECT_EQ(Right().size(), 6);
}

TEST_F(TemplateFieldsWindowTest, RefusedRowIsNotShownAndTheListsStayAsTheyWere)
{
    // ФИО was added with number 4; the dictionary was renumbered since, so ПАСПОРТ now carries 4.
    GiveFields(QStringLiteral("Договор"), {4});
    // ФИО moves to 7 first, then ПАСПОРТ takes 4, so ПАСПОРТ's Npp now equals the Npp already
    // stored on Договор's ФИО row.
    Sql(QStringLiteral("UPDATE SprField SET Npp=7 WHERE Name='ФИО'"));
    Sql(QStringLiteral("UPDATE SprField SET Npp=4 WHERE Name='ПАСПОРТ'"));
    Reopen();
    ShowActive(window.get());
    OpenFor(QStringLiteral("Договор"));
    SelectFree(QStringLiteral("ПАСПОРТ"));
    const QStringList rightBefore = Right();

    ScriptedMessageBoxes boxes;
    // The add is refused with one critical box.
    Click(window->sbAdd);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(Left(), QStringList{QStringLiteral("ФИО")});
    // The template list is back in browse state, so no half-inserted row is left on screen.
    EXPECT_EQ(data->ShablonFld->State(), dsBrowse);
    EXPECT_EQ(Right(), rightBefore);
    EXPECT_EQ(Stored(QStringLiteral("Договор")), QStringList{QStringLiteral("4|4")});

    // "<<" stops at the same refusal instead of going round.
    Click(window->sbAddAll);
    EXPECT_EQ(boxes.Shown().size(), 2);
    EXPECT_EQ(Stored(QStringLiteral("Договор")), QStringList{QStringLiteral("4|4")});
}

TEST_F(TemplateFieldsWindowTest, OpeningReadsBothListsForTheCurrentTemplateAndShowsItsName)
{
    // Акт gets ПАСПОРТ and is made current before Execute, so the window must read both lists
    // itself when it runs.
    GiveFields(QStringLiteral("Акт"), {5});
    ASSERT_TRUE(data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Акт")));
    QString shownName;
    QStringList shownLeft;
    int shownRight = 0;
    // WhileModal runs the first callback once the TfShablonFld dialog is modal, while the second
    // callback is still blocked in Execute; that is why the window's state is captured there.
    WhileModal(
        "TfShablonFld",
        [&](QWidget *) {
            shownName = window->LabelShablon->text();
            shownLeft = Left();
            shownRight = static_cast<int>(Right().size());
            // Closing with btnClose must make Execute return Accepted.
            Click(window->btnClose);
        },
        [&] { EXPECT_EQ(window->Execute(), QDialog::Accepted); });
    EXPECT_EQ(shownName, QStringLiteral("Акт"));
    EXPECT_EQ(shownLeft, QStringList{QStringLiteral("ПАСПОРТ")});
    // Five free fields remain: the six in the dictionary minus ПАСПОРТ.
    EXPECT_EQ(shownRight, 5);
}

} // namespace
