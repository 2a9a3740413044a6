// The main window's batch commands: documents selected with Ctrl and Shift in
// the document grid (a plain click or key still selects one), the batch dialog
// offering them, and the failures both commands report before any office work.
#include "main_window_fixture.h"

#include "common/settings_store.h"
#include "ui/batch_production_dialog.h"
#include "ui/widgets/db_grid.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {

void ClickRow(TDBGrid *grid, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QRect rect = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, rect.center());
}

} // namespace

TEST_F(MainWindowTest, DocumentGridSelectsSeveralWithCtrlAndShiftAndOneOtherwise)
{
    OpenMain();
    TDBGrid *grid = main->GridFio;
    ASSERT_EQ(data->Fio->RecordCount(), 3);
    const auto idAt = [this](int row) { return data->Fio->ValueAt(row, QStringLiteral("Id")).toInt(); };

    ClickRow(grid, 0);
    EXPECT_EQ(main->SelectedDocumentIds(), QList<int>({idAt(0)}));
    EXPECT_EQ(data->Fio->CurrentIndex(), 0);

    ClickRow(grid, 2, Qt::ControlModifier);
    EXPECT_EQ(main->SelectedDocumentIds(), QList<int>({idAt(0), idAt(2)}));
    EXPECT_EQ(data->Fio->CurrentIndex(), 2) << "the clicked row is the current document, as before";

    ClickRow(grid, 0, Qt::ShiftModifier);
    EXPECT_EQ(main->SelectedDocumentIds(), QList<int>({idAt(0), idAt(1), idAt(2)}));

    // A key moves the current document and the selection back to one row.
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(data->Fio->CurrentIndex(), 1);
    EXPECT_EQ(main->SelectedDocumentIds(), QList<int>({idAt(1)}));
    ClickRow(grid, 2);
    EXPECT_EQ(main->SelectedDocumentIds(), QList<int>({idAt(2)}));
    EXPECT_EQ(data->Fio->CurrentIndex(), 2);
}

TEST_F(MainWindowTest, BatchDialogOffersTheSelectionAndAMissingTemplateIsReportedBeforeAnythingIsWritten)
{
    OpenMain();
    ClickRow(main->GridFio, 0);
    ClickRow(main->GridFio, 1, Qt::ControlModifier);

    int shown = 0;
    main->ExecBatchDialog = [&](TfBatchProduction &dialog) {
        ++shown;
        EXPECT_TRUE(dialog.rbSelected->isChecked());
        EXPECT_EQ(dialog.rbAll->text(), QStringLiteral("Все документы шаблона (3)"));
        EXPECT_EQ(dialog.rbSelected->text(), QStringLiteral("Выбранные в списке (2)"));
        EXPECT_EQ(dialog.cbFormat->itemText(0), QStringLiteral("Как шаблон (.rtf)"));
        EXPECT_EQ(dialog.cbFormat->count(), 3);
        {
            // No folder: the dialog says so and stays open.
            ScriptedMessageBoxes boxes;
            dialog.accept();
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
            EXPECT_EQ(boxes.Shown().size(), 1);
        }
        dialog.EditFolder->setText(ws.File(QStringLiteral("out")));
        dialog.cbFormat->setCurrentIndex(2);
        const BatchChoice choice = dialog.Choice();
        EXPECT_TRUE(choice.selectedOnly);
        EXPECT_EQ(choice.selectedIds.size(), 2);
        EXPECT_EQ(choice.format, BatchFormat::Both);
        return true;
    };
    ScriptedMessageBoxes boxes;
    main->actProduceDocs->trigger();
    EXPECT_EQ(shown, 1);
    // The fixture's template file does not exist: the command says where it looked.
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown().first().text.startsWith(QStringLiteral("Шаблон документа отсутствует по указанному пути")))
        << boxes.Shown().first().text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ws.File(QStringLiteral("out"))));

    // Cancelled dialog: nothing at all.
    main->ExecBatchDialog = [](TfBatchProduction &) { return false; };
    ScriptedMessageBoxes none;
    main->actProduceDocs->trigger();
    EXPECT_TRUE(none.Shown().isEmpty());
}

TEST_F(MainWindowTest, SavePdfAsksForAPathAndReportsAFailureWithoutWritingIt)
{
    OpenMain();
    ClickRow(main->GridFio, 0);
    QString suggested;
    main->AskPdfPath = [&suggested](const QString &path) {
        suggested = path;
        return QString();
    };
    ScriptedMessageBoxes none;
    main->actSavePdf->trigger();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/2 альфа.pdf"))) << suggested.toStdString();
    EXPECT_TRUE(none.Shown().isEmpty());

    const QString target = ws.File(QStringLiteral("альфа"));
    main->AskPdfPath = [&target](const QString &) { return target; };
    ScriptedMessageBoxes boxes;
    main->actSavePdf->trigger();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown().first().text.startsWith(QStringLiteral("Шаблон документа отсутствует по указанному пути")));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".pdf")));
}

// The folder and the format of the last run come back at the next one, from
// the operator's own settings; a cancelled dialog or a refused folder keeps
// nothing, and a format the dialog does not offer leaves the first.
TEST_F(MainWindowTest, BatchDialogRemembersTheFolderAndTheFormatOfTheLastRun)
{
    OpenMain();
    const QString folder = ws.File(QStringLiteral("Пакеты документов"));
    int run = 0;
    main->ExecBatchDialog = [&](TfBatchProduction &dialog) {
        ++run;
        if (run == 1) {
            EXPECT_TRUE(dialog.EditFolder->text().isEmpty());
            EXPECT_EQ(dialog.cbFormat->currentIndex(), 0);
            dialog.EditFolder->setText(folder);
            dialog.cbFormat->setCurrentIndex(1); // PDF
            dialog.accept();
            return false; // the choice is kept; the batch itself is not the point here
        }
        if (run == 2) {
            EXPECT_EQ(dialog.EditFolder->text(), folder);
            EXPECT_EQ(dialog.cbFormat->currentData().toInt(), static_cast<int>(BatchFormat::Pdf));
            // Changed, then cancelled: the next run still shows the last accepted choice.
            dialog.EditFolder->setText(ws.File(QStringLiteral("другая")));
            dialog.cbFormat->setCurrentIndex(2);
            dialog.reject();
            return false;
        }
        EXPECT_EQ(dialog.EditFolder->text(), folder);
        EXPECT_EQ(dialog.cbFormat->currentData().toInt(), static_cast<int>(BatchFormat::Pdf));
        return false;
    };
    for (int i = 0; i < 3; ++i)
        main->actProduceDocs->trigger();
    EXPECT_EQ(run, 3);
    // Kept in the operator's settings store.
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Batch")));
    EXPECT_EQ(SettingsKey()->ReadString(QStringLiteral("Folder")), folder);
    EXPECT_EQ(SettingsKey()->ReadInteger(QStringLiteral("Format"), -1), static_cast<int>(BatchFormat::Pdf));
    SettingsKey()->WriteInteger(QStringLiteral("Format"), 77);
    TfBatchProduction again(QStringLiteral("Договор"), QStringLiteral("rtf"), 3, {}, main.get());
    EXPECT_EQ(again.cbFormat->currentIndex(), 0);
    EXPECT_EQ(again.EditFolder->text(), folder);
}
