// Every reference window, the countdown and the wait window as the operator
// sees them: no caption or button cut, every window within a 1366×768 screen.
// With the environment variable ORMENA_SCREENSHOTS set to a folder, pictures
// of the windows are saved there for a person to look at.
#include "reference_windows_fixture.h"

#include "app/idle_exit_form.h"
#include "common/wait_form.h"
#include "ui/field_dictionary_window.h"
#include "ui/template_fields_window.h"
#include "ui/templates_window.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/db_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QComboBox>
#include <QTest>
#include <QToolButton>

namespace {

// Before each test it adds two templates and three dictionary fields to the reference data; the
// tests below check those names on screen.
class WindowScreenshotsTest : public ReferenceWindowsTest {
protected:
    void SetUp() override
    {
        ReferenceWindowsTest::SetUp();
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, ?), (?, ?)"),
            {QStringLiteral("Договор поставки оборудования"), QStringLiteral("dogovor_postavki.rtf"),
             QStringLiteral("Приказ о приёме на работу"), QStringLiteral("prikaz.doc")});
        // The names are twelve and thirteen letters long; the later tests require them to show
        // whole in grid columns and in Edit2.
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isEdit, isSecure) VALUES "
                           "(10, 'ДАТАРОЖДЕНИЯ', 'Дата рождения сотрудника', 0, 0), "
                           "(11, 'ПАСПОРТНЫЕДАН', 'Паспортные данные: серия, номер, кем и когда выдан', 0, 1), "
                           "(12, 'АДРЕС', 'Адрес регистрации', 0, 0)"));
        // The rows are written before Reopen; the windows created afterwards are expected to list
        // them.
        Reopen();
    }

    // Captions and texts that do not fit their control, named for the report.
    static QStringList ClippedTexts(QWidget *window)
    {
        QStringList clipped;
        for (QLabel *label : window->findChildren<QLabel *>()) {
            // Hidden, word-wrapping, data-bound and empty labels are skipped.
            if (!label->isVisible() || label->wordWrap() || qobject_cast<TDBText *>(label) || label->text().isEmpty())
                continue;
            // A label counts as cut when its width is below its minimum size hint.
            if (label->width() < label->minimumSizeHint().width())
                clipped.append(label->text());
        }
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (!button->isVisible() || button->text().isEmpty())
                continue;
            if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue; // its text is only a hint
            // The caption itself (with the room a frame takes) must fit; a small
            // square button whose caption fits is fine.
            const QFontMetrics metrics(button->font());
            // The '&' mnemonic marker is not drawn, so it is left out of the measured caption.
            const QString caption = QString(button->text()).remove(QLatin1Char('&'));
            const int iconRoom = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            // For example, a 60-pixel caption with a 16-pixel icon needs 60 + 20 + 8 = 88 pixels
            // of width. Its height must also exceed the font height by at least 4.
            if (metrics.horizontalAdvance(caption) + iconRoom + 8 > button->width()
                || metrics.height() + 4 > button->height())
                clipped.append(button->text());
        }
        return clipped;
    }

    static void Check(QWidget *window, const QString &name)
    {
        SCOPED_TRACE(name.toStdString());
        // The short wait lets pending layout and paint events run before anything is measured.
        QTest::qWait(50);
        // The texts are collected a second time only to name them in the failure message.
        EXPECT_TRUE(ClippedTexts(window).isEmpty()) << ClippedTexts(window).join(QLatin1Char(';')).toStdString();
        EXPECT_LE(window->frameGeometry().width(), 1366);
        // The frame may use the full 1366-pixel width but only 768 minus 40 pixels of height.
        EXPECT_LE(window->frameGeometry().height(), 768 - 40);
        const QString folder = qEnvironmentVariable("ORMENA_SCREENSHOTS");
        // Pictures are saved only when ORMENA_SCREENSHOTS is set and not empty.
        if (folder.isEmpty())
            return;
        // The folder is created if needed; each picture is the window's grab, named after the
        // check.
        QDir().mkpath(folder);
        EXPECT_TRUE(window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }

    // The widest text of a column's cells against the column's width.
    static bool ColumnShowsWhole(TDBGrid *grid, int column, const QString &text)
    {
        // A column without a font of its own is measured in the grid's font.
        const QFont font = grid->GridModel()->Columns()[column].font.value_or(grid->font());
        // Uses the same 8-pixel margin as the button check.
        return QFontMetrics(font).horizontalAdvance(text) + 8 <= grid->columnWidth(column);
    }
};

} // namespace

TEST_F(WindowScreenshotsTest, TemplatesWindowShowsItsButtonsLabelsTheBoxesAndGrows)
{
    TfShablon window(data.get(), nullptr);
    ShowActive(&window);
    Check(&window, QStringLiteral("templates"));
    // Each label's buddy must be the edit box it captions.
    EXPECT_EQ(window.LabelName->buddy(), window.EditName);
    EXPECT_EQ(window.LabelShablon->buddy(), window.EditShablon);
    // A minimum below the maximum, together with the maximize hint, makes the window resizable;
    // the resize to 1200×700 must then be taken exactly.
    EXPECT_LT(window.minimumWidth(), window.maximumWidth());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    window.resize(1200, 700);
    QTest::qWait(50);
    EXPECT_EQ(window.size(), QSize(1200, 700));
    Check(&window, QStringLiteral("templates_large"));
}

TEST_F(WindowScreenshotsTest, DictionaryShowsTwelveLetterNamesWhole)
{
    TfSprField window(data.get(), nullptr);
    ShowActive(&window);
    Check(&window, QStringLiteral("dictionary"));
    EXPECT_TRUE(ColumnShowsWhole(window.Grid, 1, QStringLiteral("ДАТАРОЖДЕНИЯ")));
    EXPECT_GE(window.Edit2->width(), QFontMetrics(window.Edit2->font()).horizontalAdvance(QStringLiteral("ДАТАРОЖДЕНИЯ")) + 8);
}

TEST_F(WindowScreenshotsTest, TemplateFieldsWindowKeepsNamesWhole)
{
    TfShablonFld window(data.get(), nullptr);
    // Both field lists are loaded before the window is shown, so its grids have rows to measure.
    data->LoadTemplateFields(0);
    data->LoadFreeFields(0);
    ShowActive(&window);
    Check(&window, QStringLiteral("template_fields"));
    EXPECT_TRUE(ColumnShowsWhole(window.GridSprField, 0, QStringLiteral("ПАСПОРТНЫЕДАН")));
    EXPECT_TRUE(ColumnShowsWhole(window.GridShablonFld, 0, QStringLiteral("ПАСПОРТНЫЕДАН")));
}

TEST_F(WindowScreenshotsTest, CountdownAndWaitWindowsLeaveRoomAroundTheirTexts)
{
    TIdleExitForm countdown;
    countdown.show();
    // Waits past one second so the countdown window has updated its text before the check.
    QTest::qWait(1100);
    Check(&countdown, QStringLiteral("idle_countdown"));
    // The explanation and the button do not touch.
    const QRect text = countdown.findChildren<QLabel *>().last()->geometry();
    const QRect button = countdown.findChild<QAbstractButton *>()->geometry();
    EXPECT_GE(button.top() - text.bottom(), 6);

    ScopedWaitForm wait(QStringLiteral("Формирование документа..."), QStringLiteral("Ожидайте!"), wsAnimation);
    Check(wait.Get(), QStringLiteral("wait"));
}

TEST_F(WindowScreenshotsTest, PrintPreviewShowsNumbersTheRussianWay)
{
    // The program's locale, as its entry sets it.
    const QLocale previous;
    // The default locale is switched to Russian; Restore puts the previous one back when the
    // test's scope ends.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{previous};
    TfSprField window(data.get(), nullptr);
    ShowActive(&window);
    // The middle lambda inspects the preview dialog and closes it; the last one triggers printing.
    WhileModal(
        "QPrintPreviewDialog",
        [&](QWidget *preview) {
            QTest::qWait(300);
            Check(preview, QStringLiteral("print_preview"));
            const QList<QComboBox *> boxes = preview->findChildren<QComboBox *>();
            bool seen = false;
            for (QComboBox *box : boxes) {
                // Only boxes showing a percentage are checked; under the Russian locale a fraction
                // must use a comma, so no '.' may appear.
                if (!box->currentText().endsWith(QLatin1Char('%')))
                    continue;
                seen = true;
                EXPECT_FALSE(box->currentText().contains(QLatin1Char('.'))) << box->currentText().toStdString();
            }
            // Requires at least one percentage box, so the check above cannot pass with nothing
            // examined.
            EXPECT_TRUE(seen);
            preview->close();
        },
        [&] { window.actPrint->trigger(); });
}
