// The templates window driven as the operator drives it: keys and clicks on a
// shown window over a real database file, the empty-template creation through
// the real LibreOffice Writer, and the file-open dialog scripted.
#include "reference_windows_fixture.h"

#include "docs/generation/word_automation.h"
#include "docs/office/word_processor.h"
#include "ui/create_template_dialog.h"
#include "ui/templates_window.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/db_grid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

// Drives the templates window by keys and clicks over a real database holding three templates, one
// of them (Приказ) without a file name. CreateTemplate runs the empty-template sub-form inside
// WhileModal, records the proposed file name, optionally types over it, and leaves with OK or
// Cancel; created files go to the workspace's Shablon folder through the real word processor.
// Other tests use the edit panel: F5 appends and F4 edits, Enter or Tab moves between the two
// edits, leaving the panel saves, and Esc cancels. The ellipsis button is tested through the
// replaceable OpenDialog callback, and helpers read Shablon as "name|file" rows in Id order along
// with the current name.
class TemplatesWindowTest : public ReferenceWindowsTest {
protected:
    void SetUp() override
    {
        ReferenceWindowsTest::SetUp();
        // Приказ is stored with an empty file name for the test that refuses to open it.
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, ?), (?, ?), (?, ?)"),
            {QStringLiteral("Договор поставки"), QStringLiteral("dogovor.rtf"), QStringLiteral("Акт"),
             QStringLiteral("akt.doc"), QStringLiteral("Приказ"), QString()});
        Reopen();
        // The window is built after Reopen, so it sees the three templates.
        window = std::make_unique<TfShablon>(data.get());
    }
    void TearDown() override
    {
        window.reset();
        ReferenceWindowsTest::TearDown();
    }

    QStringList Templates() { return Rows(QStringLiteral("SELECT Name, Shablon FROM Shablon ORDER BY Id")); }
    QString CurrentName() const { return data->Shablon->AsString(QStringLiteral("Name")); }
    void Locate(const QString &name) { ASSERT_TRUE(data->Shablon->Locate(QStringLiteral("Name"), name)); }

    // Runs "Создать пустой шаблон документа"; in the sub-form the proposed name
    // is recorded, typed over when typed is not null, and the form is left with
    // OK or "Отмена".
    QString CreateTemplate(const QString *typed, bool ok)
    {
        QString proposed;
        WhileModal(
            "TfCreateShablon",
            [&](QWidget *modal) {
                auto *form = static_cast<TfCreateShablon *>(modal);
                proposed = form->EditFileName->text();
                // A null typed pointer keeps the proposed name; otherwise the whole text is
                // replaced.
                if (typed) {
                    form->EditFileName->selectAll();
                    TypeText(form->EditFileName, *typed);
                }
                // Cancel closes the sub-form without creating any file.
                QTest::mouseClick(ok ? form->btnOk : form->btnCancel, Qt::LeftButton);
            },
            [&] { window->actCreateShablon->trigger(); });
        return proposed;
    }

    std::unique_ptr<TfShablon> window;
};

// Returns empty bytes when the file cannot be opened, so a missing file never equals any expected
// content.
QByteArray FileBytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool IsWordDocument(const QString &path)
{
    QFile file(path);
    // A Word 97 file is an OLE compound file.
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray::fromHex("d0cf11e0");
}

TEST_F(TemplatesWindowTest, ProposedFileNameIsTheTemplateNameWithoutQuotesApostrophesAndBlanks)
{
    // Blanks, double quotes and apostrophes are dropped anywhere in the name, so '  "Акт" 'приёма'
    // работ ' becomes Актприёмаработ, while a dot and an extension are kept in the proposal.
    const struct {
        QString name;
        QString proposed;
    } cases[] = {
        {QStringLiteral("Договор поставки"), QStringLiteral("Договорпоставки")},
        {QStringLiteral("  \"Акт\" 'приёма'  работ "), QStringLiteral("Актприёмаработ")},
        {QStringLiteral("Akt.rtf"), QStringLiteral("Akt.rtf")},
    };
    for (const auto &c : cases) {
        // Template 1 is renamed and the data reopened, so the dataset reads the new name.
        Sql(QStringLiteral("UPDATE Shablon SET Name=? WHERE Id=1"), {c.name});
        Reopen();
        Locate(c.name);
        ScriptedMessageBoxes boxes;
        // After Cancel no box is shown and the Shablon folder stays empty.
        EXPECT_EQ(CreateTemplate(nullptr, false), c.proposed) << c.name.toStdString();
        EXPECT_TRUE(boxes.Shown().isEmpty());
        EXPECT_TRUE(QDir(ws.File(QStringLiteral("Shablon"))).isEmpty());
    }
}

TEST_F(TemplatesWindowTest, EmptyTemplateIsCreatedAsDocUnderTheCleanedName)
{
    // A typed extension is replaced by .doc, so Akt.rtf gives Akt.doc, and a typed name is cleaned
    // the same way as the proposal.
    const struct {
        QString current;
        std::optional<QString> typed;
        QString file;
    } cases[] = {
        {QStringLiteral("Договор поставки"), std::nullopt, QStringLiteral("Договорпоставки.doc")},
        {QStringLiteral("Акт"), QStringLiteral("Akt.rtf"), QStringLiteral("Akt.doc")},
        {QStringLiteral("Акт"), QStringLiteral(" 'Акт  сверки' "), QStringLiteral("Актсверки.doc")},
    };
    for (const auto &c : cases) {
        Locate(c.current);
        ScriptedMessageBoxes boxes;
        CreateTemplate(c.typed ? &*c.typed : nullptr, true);
        const QString path = ws.File(QStringLiteral("Shablon/") + c.file);
        // The file type is judged by its leading bytes, not by its extension.
        EXPECT_TRUE(IsWordDocument(path)) << path.toStdString();
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Шаблон - ") + c.file + QStringLiteral("\rУспешно создан!"));
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Сообщение."));
        EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::NoIcon);
    }
    // The new file is not entered into the template row.
    EXPECT_EQ(Templates()[0], QStringLiteral("Договор поставки|dogovor.rtf"));
}

TEST_F(TemplatesWindowTest, ExistingFileIsOverwrittenOnlyAfterYes)
{
    const QString path = ws.File(QStringLiteral("Shablon/Akt.doc"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString typed = QStringLiteral("Akt");
    {
        ScriptedMessageBoxes boxes;
        // With No, only the warning is shown and the existing bytes are untouched.
        boxes.SetNextAnswer(QMessageBox::No);
        CreateTemplate(&typed, true);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].text,
                  QStringLiteral("Шаблон документа с именем\rAkt.doc\rУже существует!\r\rПереписать?"));
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Предупреждение!"));
        EXPECT_EQ(FileBytesOf(path), QByteArray("keep me"));
    }
    {
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes);
        CreateTemplate(&typed, true);
        // With Yes, the warning is followed by the success message, and the file becomes a real
        // document.
        ASSERT_EQ(boxes.Shown().size(), 2);
        EXPECT_EQ(boxes.Shown()[1].text, QStringLiteral("Шаблон - Akt.doc\rУспешно создан!"));
        EXPECT_TRUE(IsWordDocument(path));
    }
}

TEST_F(TemplatesWindowTest, FileNameThatLeavesTheTemplateFolderOrIsEmptyIsRefused)
{
    // A parent path, a sub-folder, a name that cleans to nothing, and an extension with no name
    // each get one refusal, and nothing is written.
    for (const QString &typed : {QStringLiteral("../../evil"), QStringLiteral("a/b"), QStringLiteral("  ' \" "),
                                QStringLiteral(".rtf")}) {
        ScriptedMessageBoxes boxes;
        CreateTemplate(&typed, true);
        ASSERT_EQ(boxes.Shown().size(), 1) << typed.toStdString();
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Предупреждение!"));
        EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Недопустимое имя файла шаблона")));
        EXPECT_TRUE(QDir(ws.File(QStringLiteral("Shablon"))).isEmpty());
        // No evil.doc appears in the workspace root either.
        EXPECT_FALSE(QFileInfo::exists(ws.File(QStringLiteral("evil.doc"))));
    }
}

TEST_F(TemplatesWindowTest, AddedRowIsSavedWhenTheFocusLeavesThePanelAndBecomesCurrent)
{
    ShowActive(window.get());
    // The grid holds the focus when the window is shown, and the panel stays disabled until F5 or
    // F4.
    ASSERT_TRUE(window->Grid->hasFocus());
    EXPECT_FALSE(window->PanelEdit->isEnabled());

    // F5 enables the panel, focuses the name edit and puts the dataset into insert.
    QTest::keyClick(window->Grid, Qt::Key_F5);
    ASSERT_TRUE(window->PanelEdit->isEnabled());
    ASSERT_TRUE(window->EditName->hasFocus());
    EXPECT_EQ(data->Shablon->State(), dsInsert);
    TypeText(window->EditName, QStringLiteral("Б-счёт"));
    QTest::keyClick(window->EditName, Qt::Key_Return); // Enter moves on as Tab does
    ASSERT_TRUE(window->EditShablon->hasFocus());
    TypeText(window->EditShablon, QStringLiteral("schet.doc"));
    QTest::keyClick(window->EditShablon, Qt::Key_Return); // leaves the panel

    EXPECT_EQ(data->Shablon->State(), dsBrowse);
    EXPECT_FALSE(window->PanelEdit->isEnabled());
    EXPECT_TRUE(window->Grid->hasFocus());
    EXPECT_EQ(Templates().last(), QStringLiteral("Б-счёт|schet.doc"));
    // Re-read in name order and positioned on the saved name.
    EXPECT_EQ(CurrentName(), QStringLiteral("Б-счёт"));
    // In name order (Акт, Б-счёт, Договор поставки, Приказ) the new row is second.
    EXPECT_EQ(data->Shablon->RecNo(), 2);

    // Renaming with F4 re-positions on the new name as well.
    Locate(QStringLiteral("Акт"));
    QTest::keyClick(window->Grid, Qt::Key_F4);
    ASSERT_TRUE(window->EditName->hasFocus());
    EXPECT_EQ(data->Shablon->State(), dsEdit);
    window->EditName->selectAll();
    TypeText(window->EditName, QStringLiteral("Счёт-фактура"));
    QTest::keyClick(window->EditName, Qt::Key_Tab);
    QTest::keyClick(window->EditShablon, Qt::Key_Tab);
    EXPECT_EQ(CurrentName(), QStringLiteral("Счёт-фактура"));
    // Счёт-фактура now sorts after Приказ, so it becomes the fourth record.
    EXPECT_EQ(data->Shablon->RecNo(), 4);
    // Rows in Id order show the rename in place, with the file name kept.
    EXPECT_EQ(Templates()[1], QStringLiteral("Счёт-фактура|akt.doc"));
}

TEST_F(TemplatesWindowTest, EscInEitherEditDropsTheAppendedRowOrTheChange)
{
    const QStringList before = Templates();
    // Runs once cancelling from the name edit and once from the file edit after Enter moved the
    // focus there.
    for (bool inFileEdit : {false, true}) {
        ShowActive(window.get());
        QTest::keyClick(window->Grid, Qt::Key_F5);
        TypeText(window->EditName, QStringLiteral("Лишний"));
        QLineEdit *edit = window->EditName;
        if (inFileEdit) {
            QTest::keyClick(window->EditName, Qt::Key_Return);
            edit = window->EditShablon;
            TypeText(edit, QStringLiteral("x.doc"));
        }
        // The appended row is counted while it is being edited (4), and Esc takes the count back
        // to 3.
        EXPECT_EQ(data->Shablon->RecordCount(), 4);
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_EQ(data->Shablon->State(), dsBrowse);
        EXPECT_EQ(data->Shablon->RecordCount(), 3);
        EXPECT_FALSE(window->PanelEdit->isEnabled());
        EXPECT_TRUE(window->Grid->hasFocus());
        EXPECT_TRUE(window->isVisible()) << "Esc in the panel must not close the window";
    }
    Locate(QStringLiteral("Приказ"));
    // F4 followed by Esc must leave the old name on the current row and in the table.
    QTest::keyClick(window->Grid, Qt::Key_F4);
    TypeText(window->EditName, QStringLiteral(" изменён"));
    QTest::keyClick(window->EditName, Qt::Key_Escape);
    EXPECT_EQ(CurrentName(), QStringLiteral("Приказ"));
    EXPECT_EQ(Templates(), before);
}

TEST_F(TemplatesWindowTest, DuplicateNameShowsTheDatabaseErrorAndKeepsThePanel)
{
    const QStringList before = Templates();
    ScriptedMessageBoxes boxes;
    ShowActive(window.get());
    QTest::keyClick(window->Grid, Qt::Key_F5);
    TypeText(window->EditName, QStringLiteral("акт")); // names compare without regard to case
    // Clicking the grid takes the focus out of the panel, which attempts to save the row.
    QTest::mouseClick(window->Grid->viewport(), Qt::LeftButton, {}, QPoint(20, 30));

    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ormena"));
    EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(boxes.Shown()[0].text.isEmpty());
    EXPECT_EQ(data->Shablon->State(), dsInsert);
    EXPECT_TRUE(window->PanelEdit->isEnabled());
    EXPECT_TRUE(window->EditName->hasFocus());
    EXPECT_EQ(window->EditName->text(), QStringLiteral("акт"));
    EXPECT_EQ(Templates(), before);

    // OK cannot close the window over the refused row.
    QTest::mouseClick(window->bbOk, Qt::LeftButton);
    EXPECT_EQ(boxes.Shown().size(), 3); // the refusal again: leaving the panel, then closing
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(data->Shablon->State(), dsInsert);

    // A corrected name is saved.
    window->EditName->setFocus();
    TypeText(window->EditName, QStringLiteral(" сверки"));
    QTest::keyClick(window->EditName, Qt::Key_Tab);
    QTest::keyClick(window->EditShablon, Qt::Key_Tab);
    EXPECT_EQ(data->Shablon->State(), dsBrowse);
    EXPECT_EQ(CurrentName(), QStringLiteral("акт сверки"));
    EXPECT_EQ(Templates().size(), 4);
    EXPECT_EQ(boxes.Shown().size(), 3);
}

TEST_F(TemplatesWindowTest, EnterOrDoubleClickInTheGridClosesWithOk)
{
    for (bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double click" : "Enter");
        ShowActive(window.get());
        // The result is set to Rejected first, so Accepted proves that the grid action closed the
        // window.
        window->setResult(QDialog::Rejected);
        if (doubleClick) {
            // The cell at row 1, column 0 is used for the click and double click.
            const QRect cell = window->Grid->visualRect(window->Grid->model()->index(1, 0));
            // As a real mouse sends it: press and release, then the second press as a double click.
            QTest::mouseClick(window->Grid->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(window->Grid->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            QTest::keyClick(window->Grid, Qt::Key_Return);
        }
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), QDialog::Accepted);
    }
}

TEST_F(TemplatesWindowTest, EllipsisButtonStoresOnlyTheChosenFileName)
{
    TfShablon::OpenDialogRequest asked;
    QString answer = QStringLiteral("/elsewhere/Договор поставки.rtf");
    // OpenDialog is replaced by a callback that records the request and returns answer; an empty
    // answer is treated as a cancelled dialog.
    window->OpenDialog = [&](QWidget *, const TfShablon::OpenDialogRequest &request) {
        asked = request;
        return answer;
    };
    ShowActive(window.get());
    Locate(QStringLiteral("Договор поставки"));
    QTest::keyClick(window->Grid, Qt::Key_F4);
    window->EditShablon->setFocus();
    // The text is set with blanks around it, and the request below receives it trimmed.
    window->EditShablon->setText(QStringLiteral("  dogovor.rtf "));
    window->EditShablonButton->trigger();

    EXPECT_EQ(asked.title, QStringLiteral("Выбор шаблона документа"));
    EXPECT_EQ(QFileInfo(asked.initialDir).absoluteFilePath(), QFileInfo(ws.File(QStringLiteral("Shablon"))).absoluteFilePath());
    EXPECT_EQ(asked.filter, QStringLiteral("Документ LibreOffice Writer (*.doc *.rtf *.docx *.odt)"));
    EXPECT_EQ(asked.fileName, QStringLiteral("dogovor.rtf"));
    // Only the file name of the chosen path is kept, and its folder is dropped.
    EXPECT_EQ(window->EditShablon->text(), QStringLiteral("Договор поставки.rtf"));

    // Cancelling the dialog changes nothing.
    answer.clear();
    window->EditShablonButton->trigger();
    EXPECT_EQ(window->EditShablon->text(), QStringLiteral("Договор поставки.rtf"));

    QTest::keyClick(window->EditShablon, Qt::Key_Return);
    EXPECT_EQ(Templates()[0], QStringLiteral("Договор поставки|Договор поставки.rtf"));

    // The file lies outside the template folder: opening the template says where it was looked for.
    ScriptedMessageBoxes boxes;
    // The file is looked for under TemplateDir, not in the folder the dialog chose it from.
    window->actShowShablon->trigger();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Шаблон документа отсутствует по указанному пути\r")
                                         + data->TemplateDir + QStringLiteral("/Договор поставки.rtf."));
}

TEST_F(TemplatesWindowTest, TemplateWithoutFileNameCannotBeOpened)
{
    Locate(QStringLiteral("Приказ"));
    ScriptedMessageBoxes boxes;
    window->actShowShablon->trigger();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Не указан файл шаблона для выбранного документа."));
}

TEST_F(TemplatesWindowTest, TemplateIsOpenedInTheWordProcessorUntilTheOperatorClosesIt)
{
    const QString path = ws.File(QStringLiteral("Shablon/akt.doc"));
    {
        ScriptedMessageBoxes boxes;
        // CreateWordDocument writes a real document at the template path; any boxes it shows are
        // handled inside this scope.
        ASSERT_TRUE(CreateWordDocument(path));
    }
    QStringList waitedFor;
    // The hook is called while the window waits on the opened template; it records the path and
    // closes the document, which ends the wait.
    SetDocumentWaitHook([&](WordProcessor &word, const QString &document) {
        waitedFor.append(document);
        // The operator closes the document.
        for (WordProcessor::DocumentId id : word.DocumentsAt(document))
            word.CloseDocument(id);
    });
    Locate(QStringLiteral("Акт"));
    ScriptedMessageBoxes boxes;
    window->actShowShablon->trigger();
    SetDocumentWaitHook(nullptr);
    EXPECT_TRUE(boxes.Shown().isEmpty()) << (boxes.Shown().isEmpty() ? "" : boxes.Shown()[0].text.toStdString());
    // The window waited exactly once, on the template's full path.
    EXPECT_EQ(waitedFor, QStringList{path});
}

TEST_F(TemplatesWindowTest, TemplateFieldsButtonRunsTheMainWindowAction)
{
    QAction fields(QStringLiteral("Справочник полей для документа..."));
    int triggered = 0;
    QObject::connect(&fields, &QAction::triggered, [&] { ++triggered; });
    // The button stays hidden until an action is set, then copies that action's text and triggers
    // it once per click.
    EXPECT_TRUE(window->btnShablonFld->isHidden());
    window->SetShablonFldAction(&fields);
    ShowActive(window.get());
    EXPECT_TRUE(window->btnShablonFld->isVisible());
    EXPECT_EQ(window->btnShablonFld->text(), fields.text());
    QTest::mouseClick(window->btnShablonFld, Qt::LeftButton);
    EXPECT_EQ(triggered, 1);
}

} // namespace
