// The field dictionary window driven with keys and clicks over a real database
// file: adding and changing fields through the edit panel, refused duplicates,
// reserved fields, Esc, and the printed dictionary.
#include "reference_windows_fixture.h"

#include "ui/field_dictionary_window.h"
#include "ui/grid_printer.h"
#include "ui/widgets/db_check_box.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/db_grid.h"

#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

// Both texts are compared character for character with what the window shows, including its \r
// line breaks.
const QString kInputError = QStringLiteral("Ошибка ввода данных!");
const QString kDuplicateText = QStringLiteral("Возникла ошибка при редатировании записи.\r\r"
                                              "Возможно Вы ввели дублирующий порядковы номер или\r"
                                              "дублирующее имя поля");

// Adds three editable fields, numbered 4 to 6, after the rows already in the database; ПАСПОРТ is
// the secret one. Reopen is called before the window is built, so its grid sees the new rows.
class FieldDictionaryWindowTest : public ReferenceWindowsTest {
protected:
    void SetUp() override
    {
        ReferenceWindowsTest::SetUp();
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isEdit, isSecure) VALUES "
                           "(4, 'ФИО', 'Фамилия, имя, отчество', 0, 0), (5, 'ПАСПОРТ', 'Паспорт', 0, 1), "
                           "(6, 'АДРЕС', 'Адрес', 0, 0)"));
        Reopen();
        window = std::make_unique<TfSprField>(data.get());
    }
    void TearDown() override
    {
        // The window goes first, while the data it is bound to still exists.
        window.reset();
        ReferenceWindowsTest::TearDown();
    }

    QStringList Dictionary()
    {
        // One string per row, with values joined by "|", as the expected strings show: booleans
        // read as true or false, and null as "<null>".
        return Rows(QStringLiteral("SELECT Npp, Name, Skript, isEdit, isSecure FROM SprField ORDER BY Npp"));
    }
    // An ASSERT inside a void helper ends only the helper; the test carries on after it.
    void Locate(const QString &name) { ASSERT_TRUE(data->tSprField->Locate(QStringLiteral("Name"), name)); }
    // Types a field into the panel after F5 or F4: number, name, description, and the
    // secret flag toggled with Space when toggle is set; Enter after each.
    void TypeField(const QString &npp, const QString &name, const QString &skript, bool toggleSecret)
    {
        // Enter moves focus on in the order Edit1, Edit2, Edit3, then the check box, so each edit
        // must hold focus before it is typed into. An empty text is typed as Delete over the
        // selection.
        for (auto [edit, text] : {std::pair<QLineEdit *, QString>{window->Edit1, npp},
                                  {window->Edit2, name}, {window->Edit3, skript}}) {
            EXPECT_TRUE(edit->hasFocus()) << edit->objectName().toStdString();
            edit->selectAll();
            if (!text.isEmpty())
                TypeText(edit, text);
            else
                QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClick(edit, Qt::Key_Return);
        }
        EXPECT_TRUE(window->DBCheckBox1->hasFocus());
        if (toggleSecret)
            QTest::keyClick(window->DBCheckBox1, Qt::Key_Space);
    }

    std::unique_ptr<TfSprField> window;
};

TEST_F(FieldDictionaryWindowTest, FieldIsAddedThroughThePanel)
{
    ShowActive(window.get());
    ScriptedMessageBoxes boxes;
    QTest::keyClick(window->Grid, Qt::Key_F5);
    ASSERT_TRUE(window->PanelEdit->isEnabled());
    ASSERT_TRUE(window->Edit1->hasFocus());
    EXPECT_EQ(data->tSprField->State(), dsInsert);
    EXPECT_TRUE(window->Edit1->text().isEmpty()); // no number is proposed

    TypeField(QStringLiteral("7"), QStringLiteral("ДАТА"), QStringLiteral("Дата договора"), true);
    // Enter on the check box posts the row and leaves the panel.
    QTest::keyClick(window->DBCheckBox1, Qt::Key_Return); // leaves the panel

    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(data->tSprField->State(), dsBrowse);
    EXPECT_FALSE(window->PanelEdit->isEnabled());
    EXPECT_TRUE(window->Grid->hasFocus());
    EXPECT_EQ(Dictionary().last(), QStringLiteral("7|ДАТА|Дата договора|false|true"));
    // The grid shows the secret flag.
    const int last = data->tSprField->RecordCount() - 1;
    EXPECT_EQ(window->Grid->model()->index(last, 3).data().toString(), QStringLiteral("\u2713"));
}

// Rows are ordered by number: 1–3, then 4 ФИО, 5 ПАСПОРТ, 6 АДРЕС. Renumbering ФИО to 9 moves it
// to the end, so the cursor stays at ФИО's old record number, which now holds ПАСПОРТ.
TEST_F(FieldDictionaryWindowTest, ChangedRowIsReadAgainInNumberOrderAtTheSameRecordNumber)
{
    ShowActive(window.get());
    Locate(QStringLiteral("ФИО"));
    const int recNo = data->tSprField->RecNo();
    QTest::keyClick(window->Grid, Qt::Key_F4);
    ASSERT_EQ(data->tSprField->State(), dsEdit);
    TypeField(QStringLiteral("9"), QStringLiteral("ФИО"), QStringLiteral("Полное имя"), false);
    // Tab off the check box posts the row just as Enter does.
    QTest::keyClick(window->DBCheckBox1, Qt::Key_Tab);

    EXPECT_EQ(Dictionary().last(), QStringLiteral("9|ФИО|Полное имя|false|false"));
    EXPECT_EQ(data->tSprField->RecNo(), recNo);
    EXPECT_EQ(data->tSprField->AsString(QStringLiteral("Name")), QStringLiteral("ПАСПОРТ"));
}

TEST_F(FieldDictionaryWindowTest, DuplicateNumberOrNameIsRefusedAndTheInputDropped)
{
    // "паспорт" in lower case still clashes with ПАСПОРТ, and number 1 belongs to a row that was
    // there before the fixture's own three.
    const struct {
        const char *what;
        bool edit;
        QString npp;
        QString name;
    } cases[] = {
        {"new field, name taken", false, QStringLiteral("8"), QStringLiteral("паспорт")},
        {"new field, number taken", false, QStringLiteral("5"), QStringLiteral("ИНН")},
        {"new field, reserved name", false, QStringLiteral("8"), QStringLiteral("НД")},
        {"changed field, number taken", true, QStringLiteral("1"), QStringLiteral("ФИО")},
        {"changed field, name taken", true, QStringLiteral("4"), QStringLiteral("АДРЕС")},
    };
    const QStringList before = Dictionary();
    ShowActive(window.get());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts on ФИО, so F4 edits that row and F5 inserts next to it.
        Locate(QStringLiteral("ФИО"));
        ScriptedMessageBoxes boxes;
        QTest::keyClick(window->Grid, c.edit ? Qt::Key_F4 : Qt::Key_F5);
        TypeField(c.npp, c.name, QStringLiteral("что-то"), false);
        QTest::keyClick(window->DBCheckBox1, Qt::Key_Return);

        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].caption, kInputError);
        EXPECT_EQ(boxes.Shown()[0].text, kDuplicateText);
        EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::NoIcon);
        EXPECT_EQ(data->tSprField->State(), dsBrowse);
        EXPECT_EQ(data->tSprField->RecordCount(), before.size());
        EXPECT_FALSE(window->PanelEdit->isEnabled());
        EXPECT_TRUE(window->Grid->hasFocus());
        EXPECT_EQ(Dictionary(), before);
    }
}

TEST_F(FieldDictionaryWindowTest, FieldWithoutNumberOrNameIsNotSavedAndStaysForCorrection)
{
    const QStringList before = Dictionary();
    ShowActive(window.get());
    // missing is 1 for an empty number and 2 for a name of only spaces; the panel puts focus back
    // on the edit that is wrong.
    for (const auto &[npp, name, missing] :
         {std::tuple<QString, QString, int>{QString(), QStringLiteral("ИНН"), 1},
          std::tuple<QString, QString, int>{QStringLiteral("8"), QStringLiteral("   "), 2}}) {
        ScriptedMessageBoxes boxes;
        QTest::keyClick(window->Grid, Qt::Key_F5);
        TypeField(npp, name, QStringLiteral("Налоговый номер"), false);
        QTest::keyClick(window->DBCheckBox1, Qt::Key_Return);

        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].caption, kInputError);
        EXPECT_EQ(data->tSprField->State(), dsInsert);
        EXPECT_TRUE(window->PanelEdit->isEnabled());
        EXPECT_TRUE((missing == 1 ? window->Edit1 : window->Edit2)->hasFocus());
        EXPECT_EQ(window->Edit3->text(), QStringLiteral("Налоговый номер")); // nothing typed is lost
        EXPECT_EQ(Dictionary(), before);
        // Esc in whichever widget has focus cancels the insert, so the next iteration starts in
        // browse state.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(data->tSprField->State(), dsBrowse);
        EXPECT_EQ(data->tSprField->RecordCount(), before.size());
    }
}

TEST_F(FieldDictionaryWindowTest, EscInAnyPanelControlDiscardsTheRow)
{
    const QStringList before = Dictionary();
    ShowActive(window.get());
    // Four controls, each with F5 and F4, gives eight runs; the trace value control*2+edit tells
    // them apart.
    for (int control = 0; control < 4; ++control) {
        for (bool edit : {false, true}) {
            SCOPED_TRACE(control * 2 + edit);
            Locate(QStringLiteral("АДРЕС"));
            QTest::keyClick(window->Grid, edit ? Qt::Key_F4 : Qt::Key_F5);
            QWidget *controls[] = {window->Edit1, window->Edit2, window->Edit3, window->DBCheckBox1};
            // Pressing Enter in each earlier control moves focus on to the control under test.
            for (int i = 0; i < control; ++i)
                QTest::keyClick(controls[i], Qt::Key_Return);
            ASSERT_TRUE(controls[control]->hasFocus());
            if (control < 3)
                TypeText(controls[control], QStringLiteral("99"));
            else
                QTest::keyClick(controls[control], Qt::Key_Space);
            QTest::keyClick(controls[control], Qt::Key_Escape);

            EXPECT_EQ(data->tSprField->State(), dsBrowse);
            EXPECT_FALSE(window->PanelEdit->isEnabled());
            EXPECT_TRUE(window->Grid->hasFocus());
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(data->tSprField->RecordCount(), before.size());
            EXPECT_EQ(Dictionary(), before);
        }
    }
}

TEST_F(FieldDictionaryWindowTest, ReservedFieldCannotBeEdited)
{
    const QStringList before = Dictionary();
    ShowActive(window.get());
    for (const QString &reserved : {QStringLiteral("НОМДОК"), QStringLiteral("НШ"), QStringLiteral("НД")}) {
        Locate(reserved);
        ScriptedMessageBoxes boxes;
        QTest::keyClick(window->Grid, Qt::Key_F4);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Это поле зарезервировано и изменению не подлежит"));
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ormena"));
        EXPECT_EQ(data->tSprField->State(), dsBrowse);
        EXPECT_FALSE(window->PanelEdit->isEnabled());
    }
    // F4 during an insert looks at the row that would be edited, not at the new row.
    Sql(QStringLiteral("DELETE FROM SprField WHERE isEdit=0"));
    Reopen();
    ScriptedMessageBoxes boxes;
    QTest::keyClick(window->Grid, Qt::Key_F5);
    QTest::keyClick(window->Edit1, Qt::Key_F4);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Это поле зарезервировано и изменению не подлежит"));
    EXPECT_EQ(data->tSprField->State(), dsBrowse);
    EXPECT_FALSE(window->PanelEdit->isEnabled());
    EXPECT_EQ(Dictionary(), before.mid(0, 3));
}

TEST_F(FieldDictionaryWindowTest, EditOnAnEmptyDictionaryWarnsAndHidesThePanel)
{
    // With no rows, F4 has nothing to edit. It warns and hides the panel, and F5 must show the
    // panel again.
    Sql(QStringLiteral("DELETE FROM SprField"));
    Reopen();
    ShowActive(window.get());
    ScriptedMessageBoxes boxes;
    QTest::keyClick(window->Grid, Qt::Key_F4);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Нет записей для редактирования!"));
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Предупреждение!"));
    EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::Warning);
    EXPECT_FALSE(window->PanelEdit->isEnabled());
    EXPECT_FALSE(window->PanelEdit->isVisible());
    EXPECT_EQ(data->tSprField->State(), dsBrowse);

    // Adding is always possible and brings the panel back.
    QTest::keyClick(window->Grid, Qt::Key_F5);
    EXPECT_TRUE(window->PanelEdit->isVisible());
    // An empty description is stored as null, which reads as "<null>".
    TypeField(QStringLiteral("1"), QStringLiteral("ФИО"), QString(), false);
    QTest::keyClick(window->DBCheckBox1, Qt::Key_Return);
    EXPECT_EQ(Dictionary(), QStringList{QStringLiteral("1|ФИО|<null>|false|false")});
}

TEST_F(FieldDictionaryWindowTest, StartRecordEditReportsAFailureToStart)
{
    // On a closed table, starting an insert fails; StartRecordEdit then returns false and leaves
    // the panel disabled.
    data->tSprField->Close();
    ScriptedMessageBoxes boxes;
    EXPECT_FALSE(StartRecordEdit(false, data->tSprField, window->PanelEdit, window->Edit1));
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Ошибка добавления записи!\r")));
    EXPECT_FALSE(window->PanelEdit->isEnabled());
}

// Counts the pages of a PDF file by its page objects.
int PdfPageCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Matches "/Type /Page" followed by any character but "s", so "/Pages" nodes are not counted
    // as pages.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return static_cast<int>(QString::fromLatin1(file.readAll()).count(page));
}

TEST_F(FieldDictionaryWindowTest, PrintedDictionaryHoldsEveryRowOnceWithTheHeaderOnEveryPage)
{
    EXPECT_EQ(window->PrintGrid->PageHeaderText, QStringLiteral("Справочник полей"));
    EXPECT_TRUE(window->PrintGrid->PageHeaderFont.bold());
    EXPECT_DOUBLE_EQ(window->PrintGrid->PageHeaderFont.pointSizeF(), 12.0);
    EXPECT_TRUE(window->PrintGrid->PageFooterText.isEmpty());
    EXPECT_EQ(window->PrintGrid->PageMarginsMm, QMarginsF(2, 2, 2, 2));

    // With 3, the loop adds nothing and only the first three rows remain, which fit on one page.
    // With 150, rows 4 to 150 are added and must spread over more than one page.
    for (int count : {3, 150}) {
        SCOPED_TRACE(count);
        Sql(QStringLiteral("DELETE FROM SprField WHERE isEdit=0"));
        for (int i = 4; i <= count; ++i)
            Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (?, ?, ?)"),
                {i, QStringLiteral("ПОЛЕ%1").arg(i), QStringLiteral("Описание поля номер %1").arg(i)});
        Reopen();
        const QString path = ws.File(QStringLiteral("dictionary%1.pdf").arg(count));
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        const QList<QList<int>> pages = window->PrintGrid->Pages(&pdf);
        QList<int> printed;
        for (const QList<int> &rowsOfPage : pages) {
            EXPECT_FALSE(rowsOfPage.isEmpty());
            printed += rowsOfPage;
        }
        QList<int> expected;
        for (int row = 0; row < count; ++row)
            expected.append(row);
        // Every row appears once, in order, across the pages, and no page is empty.
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(pages.size() > 1, count == 150);
        const QMarginsF margins = pdf.pageLayout().margins(QPageLayout::Millimeter);
        for (qreal side : {margins.left(), margins.top(), margins.right(), margins.bottom()})
            EXPECT_NEAR(side, 2.0, 0.01);

        window->PrintGrid->Print(&pdf);
        // The printed file has as many pages as Pages planned, so the plan and the printout agree.
        EXPECT_EQ(PdfPageCount(path), pages.size());
    }
}

TEST_F(FieldDictionaryWindowTest, F9ShowsThePrintPreviewOfTheDictionary)
{
    ShowActive(window.get());
    int previewPages = 0;
    // The handler reads the preview's page count, then closes the dialog so that the F9 key press
    // can return.
    WhileModal(
        "QPrintPreviewDialog",
        [&](QWidget *modal) {
            auto *preview = modal->findChild<QPrintPreviewWidget *>();
            if (preview)
                previewPages = preview->pageCount();
            modal->close();
        },
        [&] { QTest::keyClick(window->Grid, Qt::Key_F9); });
    // The six rows of the fixture fit on a single page.
    EXPECT_EQ(previewPages, 1);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
