// Template inspection from the windows, through the real office: the commands
// "Проверить шаблон" and "Добавить поля из шаблона" of the template fields
// window, and the notice after F10 when the produced document still holds a
// marker.
#include "main_window_fixture.h"
#include "reference_windows_fixture.h"

#include "common/file_utils.h"
#include "common/notice_box.h"
#include "docs/generation/document_generation.h"
#include "docs/generation/word_automation.h"
#include "docs/inspection/template_marker_fields.h"
#include "docs/office/libreoffice_client.h"
#include "ui/template_fields_window.h"
#include "ui/template_report_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// Checks the template fields window's "Проверить шаблон" and "Добавить поля из шаблона" commands,
// and the notice shown after F10, against documents saved by a private headless LibreOffice
// instance. WriteTemplate builds a flat ODF text file with the given paragraphs and a page header,
// then has the word processor open it and save it under the target name and format.
// TemplateInspectionWindowTest adds dictionary fields, one template listing ФИО and ПАСПОРТ, and a
// template file whose markers cover each case of the report, then shows the window.
// LeftMarkersNoticeTest presses F10 in the main window with a wait hook that reads the notice and
// closes the produced document; both fixtures select the private office in SetUp and shut it down
// in TearDown.
const QString kSystemTemp = QDir::tempPath();

// An office only this test program uses, headless, ended with the program.
void UsePrivateOffice()
{
    // Being static, the profile folder is created on the first call and reused for the rest of the
    // program's run; QTemporaryDir removes it when the program ends.
    static QTemporaryDir profile(kSystemTemp + QStringLiteral("/ormena-office-uitest-XXXXXX"));
    LibreOfficeSettings settings;
    // The process id in the pipe name keeps each test program on its own office instance.
    settings.pipeName = QStringLiteral("ormena-uitest-%1").arg(getpid());
    settings.profileDir = profile.path() + QStringLiteral("/profile");
    settings.display = LibreOfficeSettings::Display::Headless;
    settings.stopWithProgram = true;
    SetLibreOfficeSettings(settings);
}

// Writes a template with the given paragraphs (text, "&" allowed) and a header
// line, in the format the file name's extension says.
void WriteTemplate(const QString &path, const QStringList &paragraphs, const QString &header)
{
    // Each paragraph is escaped, so an "&" marker is written as an entity and reads back as a
    // plain "&" in the text.
    QString body;
    for (const QString &paragraph : paragraphs)
        body += QStringLiteral("<text:p>") + paragraph.toHtmlEscaped() + QStringLiteral("</text:p>\n");
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
        " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
        "<office:automatic-styles><style:page-layout style:name=\"pm1\"><style:page-layout-properties/>"
        "<style:header-style/></style:page-layout></office:automatic-styles>\n"
        "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">"
        "<style:header><text:p>%1</text:p></style:header></style:master-page></office:master-styles>\n"
        "<office:body><office:text>\n%2</office:text></office:body></office:document>\n")
        .arg(header.toHtmlEscaped(), body);
    // The flat XML is written next to the target with a .fodt suffix, converted by SaveAs into the
    // format the target's extension selects, and then deleted.
    const QString source = path + QStringLiteral(".fodt");
    QFile file(source);
    // An ASSERT failure here returns from WriteTemplate, and no document is produced.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml.toUtf8());
    file.close();
    WordProcessor &word = GetWordApplication();
    const auto id = word.OpenDocument(source);
    word.SaveAs(id, path);
    word.CloseDocument(id);
    QFile::remove(source);
}

// This marker is 26 letters long; the add-from-template question lists it among the markers that
// will not be added because it is too long for a field name.
const QString kLongMarker = QStringLiteral("ОЧЕНЬДЛИННОЕИМЯПОЛЯШАБЛОНА");

class TemplateInspectionWindowTest : public ReferenceWindowsTest {
protected:
    void SetUp() override
    {
        ReferenceWindowsTest::SetUp();
        UsePrivateOffice();
        // Dictionary: the reserved НОМДОК, НШ, НД (Npp 1..3), then ФИО, ПАСПОРТ, АДРЕС.
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (4, 'ФИО', 'Фамилия'), "
                           "(5, 'ПАСПОРТ', 'Паспорт'), (6, 'АДРЕС', 'Адрес')"));
        // The ShablonFld insert and the TemplateFields query both refer to this template as
        // Shablon_Id 1.
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.odt')"));
        // ФИО and ПАСПОРТ are listed with their dictionary numbers, 4 and 5.
        Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) "
                           "SELECT 1, Id, Npp FROM SprField WHERE Name IN ('ФИО', 'ПАСПОРТ')"));
        Reopen();
        // &фио has its field; &Адрес is in the dictionary only; &ИНН is nowhere;
        // the long marker cannot be a field name; ПАСПОРТ is never used.
        WriteTemplate(data->TemplateDir + QStringLiteral("/dog.odt"),
                      {QStringLiteral("Договор с &фио, проживающим по адресу &Адрес."),
                       QStringLiteral("ИНН &ИНН, примечание &") + kLongMarker},
                      QStringLiteral("Шапка: &ФИО"));
        // The window works on the current template's lists, so the template is located and both
        // lists are loaded before the window is shown.
        ASSERT_TRUE(data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор")));
        window = std::make_unique<TfShablonFld>(data.get());
        data->LoadTemplateFields(0);
        data->LoadFreeFields(0);
        ShowActive(window.get());
    }
    void TearDown() override
    {
        window.reset();
        // The office instance is ended after the window is gone and before the base fixture tears
        // down.
        ShutdownWordApplication();
        ReferenceWindowsTest::TearDown();
    }
    QStringList TemplateFields()
    {
        // Returns one "name|Npp" string per listed field in Npp order, for example "ФИО|4".
        return Rows(QStringLiteral("SELECT S.Name, F.Npp FROM ShablonFld F JOIN SprField S ON S.Id = F.SprField_Id "
                                   "WHERE F.Shablon_Id = 1 ORDER BY F.Npp"));
    }
    QStringList Dictionary() { return Rows(QStringLiteral("SELECT Npp, Name, Skript FROM SprField ORDER BY Npp")); }

    std::unique_ptr<TfShablonFld> window;
};

} // namespace

TEST_F(TemplateInspectionWindowTest, CheckShowsTheReportToReadCopyAndPrint)
{
    EXPECT_EQ(window->sbCheckTemplate->text(), QStringLiteral("Проверить шаблон"));
    QString shown;
    const QString pdf = ws.File(QStringLiteral("report.pdf"));
    ScriptedMessageBoxes boxes;
    // The report dialog is modal, so its checks run inside WhileModal while the click that opened
    // it is still blocked.
    WhileModal(
        "TfTemplateReport",
        [&](QWidget *modal) {
            auto *report = static_cast<TfTemplateReport *>(modal);
            shown = report->MemoReport->toPlainText();
            EXPECT_TRUE(report->MemoReport->isReadOnly());
            // Copy must place exactly the shown report text on the clipboard.
            QTest::mouseClick(report->btnCopy, Qt::LeftButton);
            EXPECT_EQ(QApplication::clipboard()->text(), shown);
            // Printing goes to a PDF file, so no printer is needed; the size check below only asks
            // for a file larger than 500 bytes.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            report->PrintReport(printer);
            QTest::mouseClick(report->btnClose, Qt::LeftButton);
        },
        [&] { QTest::mouseClick(window->sbCheckTemplate, Qt::LeftButton); });
    EXPECT_TRUE(boxes.Shown().isEmpty()) << boxes.Shown().value(0).text.toStdString();
    // &Адрес is in the dictionary but not on the list, &ИНН is nowhere, and the long marker cannot
    // be a field; ПАСПОРТ is listed but never used in the file.
    for (const QString &line : {QStringLiteral("Проверка шаблона \"Договор\""), QStringLiteral("    &Адрес\n"),
                                QStringLiteral("    &ИНН\n"), QStringLiteral("    &") + kLongMarker + QLatin1Char('\n'),
                                QStringLiteral("2. Поля списка, которых нет в шаблоне:\n    ПАСПОРТ\n")})
        EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\n" << shown.toStdString();
    // &фио matches the listed ФИО regardless of case, so it must not be reported as a problem;
    // this check also ignores case.
    EXPECT_FALSE(shown.contains(QStringLiteral("    &фио"), Qt::CaseInsensitive)) << shown.toStdString();
    EXPECT_GT(QFileInfo(pdf).size(), 500);
}

TEST_F(TemplateInspectionWindowTest, AddFromTemplateAsksOnceAndAddsOnlyWhenConfirmed)
{
    const QStringList fieldsBefore = TemplateFields();
    const QStringList dictionaryBefore = Dictionary();
    {
        ScriptedMessageBoxes boxes;
        // Answered No: one question names АДРЕС as a dictionary field, ИНН as a new field and the
        // long marker as not addable, and neither table changes.
        boxes.SetNextAnswer(QMessageBox::No);
        QTest::mouseClick(window->sbAddFromTemplate, Qt::LeftButton);
        ASSERT_EQ(boxes.Shown().size(), 1);
        const QString question = boxes.Shown().first().text;
        for (const QString &part : {QStringLiteral("Поля из справочника полей:\r    АДРЕС\r"),
                                    QStringLiteral("Новые поля справочника (описание заполните потом):\r    ИНН\r"),
                                    QStringLiteral("Не будут добавлены: имя поля не длиннее 20 символов:\r    ")
                                        + kLongMarker})
            EXPECT_TRUE(question.contains(part)) << part.toStdString() << "\n" << question.toStdString();
    }
    EXPECT_EQ(TemplateFields(), fieldsBefore);
    EXPECT_EQ(Dictionary(), dictionaryBefore);

    {
        ScriptedMessageBoxes boxes;
        // Answered Yes: still only one box, and the additions are made.
        boxes.SetNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(window->sbAddFromTemplate, Qt::LeftButton);
        EXPECT_EQ(boxes.Shown().size(), 1);
    }
    // АДРЕС keeps its dictionary Npp 6, and the new ИНН gets 7 on both the list and the
    // dictionary.
    EXPECT_EQ(TemplateFields(),
              QStringList({QStringLiteral("ФИО|4"), QStringLiteral("ПАСПОРТ|5"), QStringLiteral("АДРЕС|6"),
                           QStringLiteral("ИНН|7")}));
    // The new dictionary row's description comes from NewFieldDescription().
    EXPECT_EQ(Dictionary().last(), QStringLiteral("7|ИНН|") + NewFieldDescription());
    // Both lists of the window show the result.
    QStringList left;
    for (int row = 0; row < data->ShablonFld->RecordCount(); ++row)
        left << data->ShablonFld->ValueAt(row, QStringLiteral("Name")).toString();
    EXPECT_TRUE(left.contains(QStringLiteral("ИНН")) && left.contains(QStringLiteral("АДРЕС"))) << left.join(' ').toStdString();
    // Only the three reserved fields stay free, because every other field is now on the list.
    EXPECT_EQ(data->SprField->RecordCount(), 3); // НОМДОК, НШ, НД

    // Only the marker too long for a field name is left: said so, nothing asked.
    {
        ScriptedMessageBoxes boxes;
        QTest::mouseClick(window->sbAddFromTemplate, Qt::LeftButton);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown().first().buttons, QMessageBox::Ok);
        EXPECT_TRUE(boxes.Shown().first().text.contains(kLongMarker));
    }
    // The list still holds the same four fields.
    EXPECT_EQ(TemplateFields().size(), 4);
}

TEST_F(TemplateInspectionWindowTest, AFailedAddLeavesListAndDictionaryAsTheyWere)
{
    // The template's list already uses number 6 (a renumbered dictionary): АДРЕС cannot take it.
    Sql(QStringLiteral("UPDATE ShablonFld SET Npp = 6 WHERE SprField_Id = (SELECT Id FROM SprField WHERE Name = 'ПАСПОРТ')"));
    const QStringList fieldsBefore = TemplateFields();
    const QStringList dictionaryBefore = Dictionary();
    ScriptedMessageBoxes boxes;
    // After Yes, the second box reports the failure, and both the list rows and the dictionary,
    // including the new ИНН row, are left as they were.
    boxes.SetNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(window->sbAddFromTemplate, Qt::LeftButton);
    ASSERT_EQ(boxes.Shown().size(), 2);
    EXPECT_TRUE(boxes.Shown().last().text.startsWith(QStringLiteral("Поля из шаблона не добавлены, список полей не изменен.")))
        << boxes.Shown().last().text.toStdString();
    EXPECT_EQ(TemplateFields(), fieldsBefore);
    EXPECT_EQ(Dictionary(), dictionaryBefore);
}

TEST_F(TemplateInspectionWindowTest, ATemplateFileThatIsMissingIsReported)
{
    // With the file removed, the check shows a single box instead of a report.
    QFile::remove(data->TemplateDir + QStringLiteral("/dog.odt"));
    ScriptedMessageBoxes boxes;
    QTest::mouseClick(window->sbCheckTemplate, Qt::LeftButton);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown().first().text.startsWith(QStringLiteral("Шаблон документа отсутствует по указанному пути")))
        << boxes.Shown().first().text.toStdString();
}

namespace {

// Drives the main window's F10 document production against a template that still holds markers,
// and reads the notice shown while the produced document is open.
class LeftMarkersNoticeTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        UsePrivateOffice();
        // TMPDIR is saved and pointed at a folder in the workspace, so GetTempDir and the produced
        // document stay inside it; TearDown restores the old value or unsets it.
        previousTmpDir = qgetenv("TMPDIR");
        QDir(ws.path()).mkpath(QStringLiteral("tmp"));
        qputenv("TMPDIR", ws.File(QStringLiteral("tmp")).toLocal8Bit());
        data->TempDocPath = GetTempDir() + QStringLiteral("/tmp.doc");
        OpenMain();
        // F10 goes through the real document creation workflow with the main window's message
        // object and answer.
        main->CreateDocHandler = [this] { CreateDocumentWorkflow(*data, *main->MSG, main->MsgAnswer); };
        LocateDocument(QStringLiteral("Бета"));
    }
    void TearDown() override
    {
        // A notice left open by a test is closed before the fixture is torn down.
        if (QMessageBox *notice = CurrentNotice())
            notice->close();
        SetDocumentWaitHook(nullptr);
        ShutdownWordApplication();
        MainWindowTest::TearDown();
        if (previousTmpDir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmpDir);
    }
    // Presses F10; while the operator has the produced document, notes the
    // notice on screen and closes the document.
    QString Produce()
    {
        QString noticeText;
        // The hook runs while the produced document is open; the notice must already be visible,
        // non-modal and enabled, with no modal widget active, so the operator can use both at
        // once.
        SetDocumentWaitHook([&](WordProcessor &word, const QString &path) {
            if (QMessageBox *notice = CurrentNotice(); notice && notice->isVisible()) {
                noticeText = notice->text();
                EXPECT_FALSE(notice->isModal());
                EXPECT_TRUE(notice->isEnabled());
                EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            }
            // Closing every document at that path acts as the operator closing it, which lets the
            // wait end.
            for (const auto id : word.DocumentsAt(path))
                word.CloseDocument(id);
        });
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::No); // secret fields are filled in
        KeyOnMain(Qt::Key_F10);
        // Exactly one box is shown, the question about secret fields.
        EXPECT_EQ(boxes.Shown().size(), 1) << boxes.Shown().last().text.toStdString();
        SetDocumentWaitHook(nullptr);
        // After F10, TempDocPath no longer names tmp.doc but a file whose name starts with tmp_.
        EXPECT_TRUE(QFileInfo(data->TempDocPath).fileName().startsWith(QStringLiteral("tmp_")));
        return noticeText;
    }

    QByteArray previousTmpDir;
};

} // namespace

TEST_F(LeftMarkersNoticeTest, MarkerLeftInTheProducedDocumentIsToldWhileTheDocumentIsOpen)
{
    const QString file = data->TemplateDir + QStringLiteral("/dogovor.rtf");
    // &ФИО and &ПАСПОРТ are filled from the document, while &ИНН in the body and &ОГРН in the page
    // header are left unfilled.
    WriteTemplate(file, {QStringLiteral("Клиент &ФИО, паспорт &ПАСПОРТ, ИНН &ИНН, Смит & Ко.")},
                  QStringLiteral("Шапка &ОГРН"));
    const QString notice = Produce();
    EXPECT_TRUE(notice.contains(QStringLiteral("&ИНН"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("&ОГРН"))) << notice.toStdString();
    // &ФИО was filled, so it does not appear in the notice.
    EXPECT_FALSE(notice.contains(QStringLiteral("&ФИО"))) << notice.toStdString();
    // The notice stays for the operator after the document was closed; production went on as always.
    ASSERT_NE(CurrentNotice(), nullptr);
    EXPECT_TRUE(CurrentNotice()->isVisible());
    CurrentNotice()->close();
    QApplication::processEvents();

    // Every marker filled: no notice.
    WriteTemplate(file, {QStringLiteral("Клиент &ФИО, паспорт &ПАСПОРТ.")}, QStringLiteral("Шапка"));
    // With every marker filled, Produce returns an empty text and no notice is left.
    EXPECT_EQ(Produce(), QString());
    EXPECT_EQ(CurrentNotice(), nullptr);
}
