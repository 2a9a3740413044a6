// The main window and the dialogs at the operators' screen sizes (1366×768
// and 1920×1080): the value grid shows no scroll bar it does not need and its
// values in the descriptions' font family; every dialog is at least as large
// as its contents need and lies whole on the screen. With ORMENA_SCREENSHOTS
// set, pictures of each screen are saved for a person to look at.
#include "main_window_fixture.h"

#include "app/settings_window.h"
#include "support/test_screens.h"
#include "ui/about_dialog.h"
#include "ui/batch_production_dialog.h"
#include "ui/change_number_dialog.h"
#include "ui/edit_document_dialog.h"
#include "ui/field_dictionary_window.h"
#include "ui/find_dialog.h"
#include "ui/template_fields_window.h"
#include "ui/templates_window.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/db_text.h"
#include "ui/widgets/value_editor.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

namespace {

class WindowSizesTest : public MainWindowTest {
protected:
    // Labels whose text does not fit them (word-wrapped ones and data-bound values aside).
    static QStringList CutLabels(QWidget *window)
    {
        QStringList cut;
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->wordWrap() || qobject_cast<TDBText *>(label) || label->text().isEmpty())
                continue;
            if (label->width() < label->minimumSizeHint().width())
                cut.append(label->text());
        }
        return cut;
    }
};

} // namespace

TEST_F(WindowSizesTest, ValueGridHasNoNeedlessScrollBarAndOneFontFamily)
{
    // A document with more values than the grid shows at once (its vertical scroll bar takes room too).
    const int beta = Scalar(QStringLiteral("SELECT Id FROM Fio WHERE Name=?"), {QStringLiteral("Бета")}).toInt();
    for (int i = 0; i < 40; ++i) {
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isEdit, isSecure) VALUES (?, ?, ?, 0, 0)"),
            {100 + i, QStringLiteral("ПОЛЕ%1").arg(i), QStringLiteral("Адрес регистрации по месту жительства %1").arg(i)});
        const int field = Scalar(QStringLiteral("SELECT Id FROM SprField WHERE Name=?"), {QStringLiteral("ПОЛЕ%1").arg(i)}).toInt();
        Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (?, ?, ?, ?, ?)"),
            {contractId, beta, field, 10 + i,
             QStringLiteral("г. Тверь, ул. Советская, д. %1, кв. 12; тел. +7 (4822) 55-44-%1").arg(i)});
    }
    data->LoadDocuments(0);
    OpenMain();
    LocateDocument(QStringLiteral("Бета"));
    ASSERT_GT(data->FioValue->RecordCount(), 40);
    const QList<TGridColumn> columns = main->GridValue->GridModel()->Columns();
    ASSERT_EQ(columns.size(), 2);
    const QFont description = columns[0].font.value_or(main->GridValue->font());
    const QFont value = columns[1].font.value_or(main->GridValue->font());
    EXPECT_EQ(QFontInfo(value).family(), QFontInfo(description).family());
    EXPECT_EQ(value.family(), main->GridValue->font().family());
    EXPECT_EQ(main->Edit->font().family(), value.family()) << "the in-place editor shows the same face";

    for (const QSize &size : OperatorScreenSizes()) {
        SCOPED_TRACE(size.width());
        QScreen *screen = OperatorScreen(size);
        if (!screen)
            GTEST_SKIP() << "the platform offers no screen of the operators' sizes";
        PutOnScreen(main.get(), screen);
        main->showMaximized();
        QTest::qWait(100);
        ASSERT_EQ(main->screen(), screen);
        // The value grid takes what the splitter leaves it; its columns fit it.
        QScrollBar *across = main->GridValue->horizontalScrollBar();
        EXPECT_FALSE(across->isVisible()) << "range " << across->maximum() << ", viewport "
                                          << main->GridValue->viewport()->width();
        SaveScreenPicture(QStringLiteral("main_%1x%2").arg(size.width()).arg(size.height()), screen, {main.get()});
        main->showNormal();
        // A narrower window and a wider document list leave the values less room: still no bar while the text fits.
        main->resize(size.width() * 2 / 3, size.height() * 2 / 3);
        main->SetPanelFioWidth(size.width() / 3);
        QTest::qWait(100);
        ASSERT_GT(main->GridValue->viewport()->width(), main->GridValue->columnWidth(0) + 100);
        EXPECT_FALSE(across->isVisible()) << "range " << across->maximum() << ", viewport "
                                          << main->GridValue->viewport()->width() << ", columns "
                                          << main->GridValue->horizontalHeader()->length() << " = " << main->GridValue->columnWidth(0) << " + " << main->GridValue->columnWidth(1) << " mode " << int(main->GridValue->horizontalHeader()->sectionResizeMode(1)) << " min " << main->GridValue->horizontalHeader()->minimumSectionSize() << " vh " << main->GridValue->verticalHeader()->width();
    }
}

TEST_F(WindowSizesTest, DialogsSizeToTheirContentsAndStayOnTheScreen)
{
    OpenMain();
    TAboutInfo about;
    about.version = QStringLiteral("1.0.0.1");
    about.database = ws.File(QStringLiteral("Ormena.mdb"));
    about.office = QStringLiteral("LibreOffice Writer, папка /usr/lib/libreoffice/program (найден)");
    for (const QSize &size : OperatorScreenSizes()) {
        SCOPED_TRACE(size.width());
        QScreen *screen = OperatorScreen(size);
        if (!screen)
            GTEST_SKIP() << "the platform offers no screen of the operators' sizes";
        PutOnScreen(main.get(), screen);
        main->showMaximized();
        QTest::qWait(50);
        TfShablon templates(data.get(), main.get());
        TfSprField dictionary(data.get(), main.get());
        TfShablonFld fields(data.get(), main.get());
        TfBatchProduction batch(QStringLiteral("Договор поставки оборудования для котельной"), QStringLiteral("docx"),
                                3, {}, main.get());
        TfAbout aboutBox(about, main.get());
        const QList<QWidget *> dialogs = {&templates, &dictionary, &fields, &batch, &aboutBox,
                                          main->fChangeNPP, main->fEditFio, main->fFinde, main->fSettigs};
        for (QWidget *dialog : dialogs) {
            SCOPED_TRACE(dialog->objectName().toStdString());
            // Shown as the program shows them: Qt centres a dialog over its owner.
            dialog->show();
            QTest::qWait(30);
            const QSize needed = dialog->minimumSizeHint();
            EXPECT_GE(dialog->width(), needed.width());
            EXPECT_GE(dialog->height(), needed.height());
            EXPECT_TRUE(CutLabels(dialog).isEmpty()) << CutLabels(dialog).join(QLatin1Char(';')).toStdString();
            EXPECT_TRUE(screen->availableGeometry().contains(dialog->frameGeometry()))
                << dialog->frameGeometry().width() << 'x' << dialog->frameGeometry().height();
            SaveScreenPicture(QStringLiteral("dialog_%1_%2x%3").arg(dialog->objectName()).arg(size.width()).arg(size.height()),
                              screen, {main.get(), dialog});
            dialog->hide();
        }
        main->showNormal();
    }
}
