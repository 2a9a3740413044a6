// «Загрузить документы из таблицы…» and «Выгрузить документы в таблицу…» in
// the main window: the preview window driven with real clicks, the load and
// the list that shows it, the export with F10's question about secret values.
// With ORMENA_GUIDE_PICTURES set to a folder, the preview is saved there as
// table_import.png for the user guide.
#include "main_window_fixture.h"

#include "ui/table_import_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Writes the bytes as given, which here means the UTF-8 text of the literal. The path is returned
// so the call can sit inline.
QString Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Collects one column from top to bottom. Cells without an item read as empty strings, so
// positions match rows.
QStringList Column(QTableWidget *grid, int column)
{
    QStringList cells;
    for (int row = 0; row < grid->rowCount(); ++row)
        cells << (grid->item(row, column) ? grid->item(row, column)->text() : QString());
    return cells;
}

} // namespace

TEST_F(MainWindowTest, TableImportPreviewsThenLoadsAndTheListShowsTheDocuments)
{
    OpenMain();
    // A semicolon table with headings on the first line. The first row reuses number 3, the second
    // has no number and the third has number 10.
    const QString path = Write(ws.File(QStringLiteral("сотрудники.csv")),
                               "№;Название;&фио;Телефон\n"
                               "3;Повтор;Петров П.П.;\n"
                               ";Договор Орлова;Орлов О.О.;+7 900 000-00-01\n"
                               "10;Договор Зуева;Зуев З.З.;+7 900 000-00-02\n");
    // Both hooks replace the file dialog and the dialog's exec. The test drives the preview itself
    // and returns whether it was accepted.
    main->AskImportTablePath = [&path] { return path; };
    int shown = 0;
    main->ExecTableImport = [&](TfTableImport &dialog) {
        ++shown;
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The rows as documents: the taken number 3 is skipped, the empty one follows on.
        EXPECT_EQ(Column(dialog.RowsGrid, 1), (QStringList{"4", "10"}));
        EXPECT_EQ(Column(dialog.RowsGrid, 2), (QStringList{"Договор Орлова", "Договор Зуева"}));
        // The heading &фио is matched to a field, and its values land in ФИО in the final query.
        EXPECT_EQ(dialog.ColumnsLabel->text(), QStringLiteral("Столбцы для полей: &фио"));
        EXPECT_EQ(dialog.AddFieldsBox->text(), QStringLiteral("Добавить в поля шаблона столбцы без поля: Телефон"));
        EXPECT_EQ(dialog.ProblemsList->item(0)->text(),
                  QStringLiteral("Замечание. Строка 2, столбец A: номер 3 уже есть у документа шаблона или строки "
                                 "выше, строка пропускается"));
        // The other choice for a taken number: the next free one.
        dialog.DuplicatesBox->setCurrentIndex(1);
        // Under "next free", the row numbered 3 takes 4 and the empty number follows on as 5. The
        // list below shows 4|Повтор and 5|Договор Орлова.
        EXPECT_EQ(Column(dialog.RowsGrid, 1), (QStringList{"4", "5", "10"}));
        // The unmatched column becomes a field of the template.
        QTest::mouseClick(dialog.AddFieldsBox, Qt::LeftButton, {}, QPoint(5, dialog.AddFieldsBox->height() / 2));
        EXPECT_TRUE(dialog.AddFieldsBox->isChecked());
        EXPECT_EQ(dialog.RowsGrid->horizontalHeaderItem(5)->text(), QStringLiteral("Телефон (новое)"));
        EXPECT_EQ(dialog.SummaryLabel->text(), QStringLiteral("Будет добавлено документов: 3"));
        if (qEnvironmentVariableIsSet("ORMENA_GUIDE_PICTURES"))
            dialog.grab().save(QString::fromLocal8Bit(qgetenv("ORMENA_GUIDE_PICTURES")) + QStringLiteral("/table_import.png"));
        ScriptedMessageBoxes boxes;
        QTest::mouseClick(dialog.LoadButton, Qt::LeftButton);
        EXPECT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown().value(0).text, QStringLiteral("Добавлено документов: 3"));
        // The return value tells the main window whether a load happened.
        return dialog.result() == QDialog::Accepted;
    };
    main->actImportTable->trigger();
    // The preview hook ran exactly once.
    EXPECT_EQ(shown, 1);
    // The list, in its order by name, shows them.
    EXPECT_EQ(DocumentList(), (QStringList{"2|альфа", "1|Бета", "3|Гамма", "10|Договор Зуева", "5|Договор Орлова",
                                           "4|Повтор"}));
    // The template field ПАСПОРТ gets an empty value. The new field Телефон comes last with the
    // imported phone.
    EXPECT_EQ(Rows(QStringLiteral("SELECT S.Name || '=' || COALESCE(V.Value_, '') FROM FioValue V "
                                  "JOIN SprField S ON S.Id = V.SprField_Id JOIN Fio F ON F.Id = V.Fio_Id "
                                  "WHERE F.Name = 'Договор Орлова' ORDER BY V.Npp")),
              (QStringList{"ФИО=Орлов О.О.", "ПАСПОРТ=", "Телефон=+7 900 000-00-01"}));
}

TEST_F(MainWindowTest, TableImportWithErrorsCannotBeLoaded)
{
    OpenMain();
    // The comma in 1,5 makes the number not an integer. That error disables the load.
    const QString path = Write(ws.File(QStringLiteral("t.csv")), "№;Название;ФИО\n1,5;Первый;Иванов\n");
    main->AskImportTablePath = [&path] { return path; };
    main->ExecTableImport = [](TfTableImport &dialog) {
        EXPECT_FALSE(dialog.LoadButton->isEnabled());
        EXPECT_EQ(dialog.ProblemsList->item(0)->text(),
                  QStringLiteral("Ошибка. Строка 2, столбец A: номер «1,5» не является целым числом"));
        // Behaves like a cancelled preview.
        return false;
    };
    main->actImportTable->trigger();
    // The template's four documents are still the only ones.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM Fio")).toInt(), 4);

    // A file that is no table: its reason, nothing opened.
    const QString broken = Write(ws.File(QStringLiteral("t.xlsx")), "not a zip");
    main->AskImportTablePath = [&broken] { return broken; };
    // Reaching this hook at all fails the test.
    main->ExecTableImport = [](TfTableImport &) {
        ADD_FAILURE() << "preview of a damaged file";
        return false;
    };
    ScriptedMessageBoxes boxes;
    main->actImportTable->trigger();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown().first().text.contains(QStringLiteral("Файл повреждён"))) << boxes.Shown().first().text.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM Fio")).toInt(), 4);
}

TEST_F(MainWindowTest, TableExportAsksF10sQuestionAboutSecrets)
{
    OpenMain();
    struct Case {
        const char *name;
        QMessageBox::StandardButton answer; // to "Формировать Секретные поля в документе пустыми ?"
        bool secretWritten;
    };
    // With no scripted answer, the question ends as if by Esc, and the secret value stays out just
    // as with Yes.
    const Case cases[] = {
        {"Esc: the safe answer", QMessageBox::NoButton, false},
        {"Yes: empty", QMessageBox::Yes, false},
        {"No: written", QMessageBox::No, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes its own file, so the reader sees only that export.
        const QString path = ws.File(QStringLiteral("out%1.ods").arg(++n));
        main->AskExportTablePath = [&path](const QString &) { return path; };
        ScriptedMessageBoxes boxes;
        if (c.answer != QMessageBox::NoButton)
            boxes.SetNextAnswer(c.answer);
        main->actExportTable->trigger();
        // Two boxes: the question first, then the result.
        ASSERT_EQ(boxes.Shown().size(), 2);
        EXPECT_EQ(boxes.Shown().at(0).text, QStringLiteral("Формировать Секретные поля в документе пустыми ?"));
        EXPECT_TRUE(boxes.Shown().at(1).text.startsWith(QStringLiteral("Выгружено документов: 3")));
        std::unique_ptr<TableReader> reader = OpenTableReader(path);
        bool secret = false;
        TableRow row;
        // Reads every row; a single cell holding the passport value counts as written.
        while (reader->Next(row))
            secret = secret || row.cells.contains(QStringLiteral("4509 123456"));
        EXPECT_EQ(secret, c.secretWritten);
    }
}

// A table past the limit of one load: the preview says so, «Загрузить» asks
// first; No leaves the window open with nothing written, Yes loads it all.
TEST_F(MainWindowTest, TableImportPastTheLimitAsksFirst)
{
    OpenMain();
    // One heading plus kImportDocumentLimit + 1 rows gives 100001 documents, one past the limit of
    // 100000 named in the summary.
    QByteArray table = "Название\n";
    for (int i = 0; i <= kImportDocumentLimit; ++i)
        table += "Д\n";
    const QString path = Write(ws.File(QStringLiteral("большая.csv")), table);
    main->AskImportTablePath = [&path] { return path; };
    // The question is built from the program's own text helper with the closing sentence appended.
    const QString question = LargeImportText(kImportDocumentLimit + 1) + QStringLiteral(".\rЗагрузить все?");
    main->ExecTableImport = [&](TfTableImport &dialog) {
        EXPECT_EQ(dialog.SummaryLabel->text(),
                  QStringLiteral("Будет добавлено документов: 100001 (показаны первые 200). Это больше 100000: перед "
                                 "загрузкой программа спросит подтверждение"));
        {
            ScriptedMessageBoxes boxes;
            boxes.SetNextAnswer(QMessageBox::No);
            QTest::mouseClick(dialog.LoadButton, Qt::LeftButton);
            EXPECT_EQ(boxes.Shown().size(), 1);
            EXPECT_EQ(boxes.Shown().value(0).text, question);
            // After No, nothing has been added and the dialog has not been accepted, so it stays
            // open.
            EXPECT_EQ(dialog.Added(), 0);
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        }
        EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM Fio")).toInt(), 4);
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(dialog.LoadButton, Qt::LeftButton);
        // The second click asks again and then reports the result, so two boxes are recorded.
        EXPECT_EQ(boxes.Shown().size(), 2);
        EXPECT_EQ(boxes.Shown().value(1).text, QStringLiteral("Добавлено документов: 100001"));
        return dialog.result() == QDialog::Accepted;
    };
    main->actImportTable->trigger();
    // The four template documents plus the 100001 loaded.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Count(*) FROM Fio")).toInt(), 4 + kImportDocumentLimit + 1);
}
