// The settings window and the saved layout of the main window: what a first
// start shows and writes, what comes back after a restart, the lenient reading
// of damaged values, and the OK/Cancel semantics of the store-documents box.
#include "main_window_fixture.h"

#include "app/settings_window.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/grid_layout_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>

namespace {

// Adds store readers and a writer on top of the main-window fixture. Each one opens a key, lets a
// closer release it at scope end, and does its read or write in between.
class SettingsWindowTest : public MainWindowTest {
protected:
    // A value of the store, read as the program reads it, or nothing.
    std::optional<QString> StoredString(const QString &key, const QString &name, const QString &subKey = QString())
    {
        // A key that cannot be opened reads as nullopt, the same as a missing value. That is why
        // EXPECT_FALSE on the result covers both cases.
        if (!OpenSettingsKey(key))
            return std::nullopt;
        // The closer closes the key when the function returns, after the value to return has been
        // built.
        SettingsKeyCloser closer;
        return SettingsKey()->ReadStringValue(name, subKey);
    }
    std::optional<double> StoredDouble(const QString &key, const QString &name)
    {
        if (!OpenSettingsKey(key))
            return std::nullopt;
        SettingsKeyCloser closer;
        return SettingsKey()->ReadDouble(name);
    }
    // The default key is Grids because most damage goes to the grid layout; the option test passes
    // Data instead.
    void Store(const std::function<void(TSettingsKey *)> &write, const QString &key = QStringLiteral("Grids"))
    {
        // An ASSERT in a void helper only returns from the helper. The calling test carries on
        // with whatever the store holds.
        ASSERT_TRUE(OpenSettingsKey(key));
        SettingsKeyCloser closer;
        write(SettingsKey());
    }
    // Opens the settings window from its menu entry and lets answer drive it.
    void WithSettings(const std::function<void(TfSettigs *)> &answer)
    {
        // The window is a member the main window already owns. Triggering the menu entry shows it
        // modally, and the answer runs only once it is up.
        TfSettigs *window = main->fSettigs;
        WhileModal(window, [&] { answer(window); }, [&] { main->actSettings->trigger(); });
    }
};

} // namespace

TEST_F(SettingsWindowTest, WindowShowsItsPageBoxExplanationAndButtons)
{
    OpenMain();
    TfSettigs *window = main->fSettigs;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Настройки программы"));
    EXPECT_EQ(window->PageControl1->count(), 1);
    EXPECT_EQ(window->PageControl1->tabText(0), QStringLiteral("Общие"));
    EXPECT_EQ(window->cb_SaveDocDB->text(), QStringLiteral("Сохранять созданный документ в базе"));
    EXPECT_EQ(window->Label1->text(),
              QStringLiteral("Если флажок установлен, то после создания документа, он будет автоматически\n"
                             "сохранен в базе данных и при следующем формировании документа Вам будет \n"
                             "предложено открыть документ сохраненный в базе или сформировать заново.\n"
                             "При снятом флажке экономится место на диске."));
    EXPECT_EQ(window->BitBtn1->text(), QStringLiteral("OK"));
    EXPECT_EQ(window->BitBtn2->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(window->BitBtn1->isDefault());
    // With no close button in the title bar, the window can be left only by OK, Cancel or Esc.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(SettingsWindowTest, FirstStartShowsTheDesignAndWritesEverythingAtExit)
{
    OpenMain();
    // An empty store: every value shown is the design value.
    EXPECT_EQ(main->PanelFioWidth(), TfMain::kPanelFioWidth);
    EXPECT_EQ(main->se_GridFioLines->value(), 2);
    EXPECT_EQ(main->se_GridValueLines->value(), 2);
    EXPECT_EQ(main->GridFio->columnWidth(0), 57);
    // The description column starts wide enough for an ordinary description (the old 126 pixels cut most).
    const int scriptWidth = main->GridValue->columnWidth(0);
    // Only a lower bound is checked here, because the actual width is kept and must reappear in
    // the stored column text below.
    EXPECT_GE(scriptWidth, 200);
    EXPECT_FALSE(main->fSettigs->cb_SaveDocDB->isChecked());
    EXPECT_FALSE(data->SaveDocToDb);
    // Nothing is written for the option before exit.
    EXPECT_FALSE(StoredString(QStringLiteral("Data"), QStringLiteral("SaveDocToDb")));

    // Closing the main window is what writes the layout and the option.
    CloseMain();
    EXPECT_EQ(StoredDouble(QStringLiteral("Grids"), QStringLiteral("ValueRow")), 2.0);
    EXPECT_EQ(StoredDouble(QStringLiteral("Grids"), QStringLiteral("FioRow")), 2.0);
    EXPECT_EQ(StoredString(QStringLiteral("Grids"), QStringLiteral("Panel_Fio_Width")), QStringLiteral("410"));
    // The second item is the column width: 57 as checked above. The script column's text differs
    // only there, holding the width that was read.
    EXPECT_EQ(StoredString(QStringLiteral("Grids"), QStringLiteral("GridFio.NPP"), QStringLiteral("TfMainGridFio")),
              QStringLiteral("0,57,0,1,0,7,0"));
    EXPECT_EQ(StoredString(QStringLiteral("Grids"), QStringLiteral("GridValue.Script"),
                           QStringLiteral("TfMainGridValue")),
              QStringLiteral("0,%1,0,1,0,7,0").arg(scriptWidth));
    // For the other columns only presence is checked.
    EXPECT_TRUE(StoredString(QStringLiteral("Grids"), QStringLiteral("GridFio.Name"), QStringLiteral("TfMainGridFio")));
    EXPECT_TRUE(StoredString(QStringLiteral("Grids"), QStringLiteral("GridValue.Value_"),
                             QStringLiteral("TfMainGridValue")));
    // The option is written as "0" even though nobody touched it.
    EXPECT_EQ(StoredString(QStringLiteral("Data"), QStringLiteral("SaveDocToDb")), QStringLiteral("0"));
}

TEST_F(SettingsWindowTest, LayoutRowHeightsPanelWidthAndOptionSurviveARestart)
{
    OpenMain();
    // Reorder and resize columns, click a title, step the row heights, drag the splitter.
    main->GridFio->horizontalHeader()->moveSection(1, 0);
    main->GridValue->setColumnWidth(0, 200);
    QHeaderView *header = main->GridFio->horizontalHeader();
    // Clicks 10 pixels into the section at visual position 0, halfway down the header, to sort by
    // that title.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    EXPECT_EQ(main->GridFio->SortMarker(0), 1);
    // Two Up steps from 2 give 4 for the document list and one step gives 3 for the value grid;
    // both figures are checked after the restart.
    QTest::keyClick(main->se_GridFioLines, Qt::Key_Up);
    QTest::keyClick(main->se_GridFioLines, Qt::Key_Up);
    QTest::keyClick(main->se_GridValueLines, Qt::Key_Up);
    QSplitterHandle *handle = main->Splitter->handle(1);
    const QPoint grip = handle->rect().center();
    // Drags the handle 110 pixels to the left. The resulting width is read back rather than
    // computed, and it must return unchanged.
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(handle, grip - QPoint(110, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip - QPoint(110, 0));
    const int dragged = main->PanelFioWidth();
    EXPECT_LT(dragged, TfMain::kPanelFioWidth);
    WithSettings([](TfSettigs *window) {
        QTest::mouseClick(window->cb_SaveDocDB, Qt::LeftButton);
        QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    });
    EXPECT_TRUE(data->SaveDocToDb);
    CloseMain();

    // Clearing the flag proves that, after reopening, the value comes from the store and not from
    // the module left by the first run.
    data->SaveDocToDb = false; // a new start: the module begins without the option
    OpenMain();
    EXPECT_EQ(main->GridFio->horizontalHeader()->logicalIndex(0), 1);
    // The list opens in the order it had, and its mark says which.
    EXPECT_EQ(data->DocumentOrder, 1);
    EXPECT_EQ(main->GridFio->SortMarker(0), 1);
    EXPECT_EQ(main->GridFio->SortMarker(1), 0);
    EXPECT_EQ(main->GridValue->columnWidth(0), 200);
    EXPECT_EQ(main->se_GridFioLines->value(), 4);
    EXPECT_EQ(main->GridFio->RowLines(), 4);
    EXPECT_EQ(main->se_GridValueLines->value(), 3);
    EXPECT_EQ(main->GridValue->RowLines(), 3);
    EXPECT_EQ(main->PanelFioWidth(), dragged);
    EXPECT_TRUE(main->fSettigs->cb_SaveDocDB->isChecked());
    EXPECT_TRUE(data->SaveDocToDb);
}

TEST_F(SettingsWindowTest, AMissingOrDamagedRowHeightSetsBothToTwo)
{
    const struct {
        const char *what;
        std::function<void(TSettingsKey *)> damage;
    } cases[] = {
        {"FioRow missing", [](TSettingsKey *key) { key->WriteDouble(QStringLiteral("ValueRow"), 5); }},
        {"ValueRow as text", [](TSettingsKey *key) {
             // ValueRow is written as text instead of a number, which also counts as damage.
             key->WriteString(QStringLiteral("ValueRow"), QStringLiteral("5"));
             key->WriteDouble(QStringLiteral("FioRow"), 5);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a store with no Grids key: open the root, delete the key, close
        // it, then write only the damage.
        ASSERT_TRUE(OpenSettingsKey(QString()));
        SettingsKey()->DeleteKey(QStringLiteral("Grids"));
        CloseSettingsKey();
        Store(c.damage);
        OpenMain();
        EXPECT_EQ(main->se_GridFioLines->value(), 2);
        EXPECT_EQ(main->se_GridValueLines->value(), 2);
        CloseMain();
    }

    // Out-of-range heights are held to the spin edits' range; damaged columns keep the design.
    Store([](TSettingsKey *key) {
        // With 1e9 and -3, the heights are held to the spin edits' edges, 10 and 0.
        key->WriteDouble(QStringLiteral("ValueRow"), 1e9);
        key->WriteDouble(QStringLiteral("FioRow"), -3);
        // The column text starts with a non-number and carries a negative width. The column keeps
        // its design width of 57 and gets no sort mark.
        key->WriteString(QStringLiteral("GridFio.NPP"), QStringLiteral("x,-5,9"), QStringLiteral("TfMainGridFio"));
        // A non-numeric panel width falls back to the design width.
        key->WriteString(QStringLiteral("Panel_Fio_Width"), QStringLiteral("много"));
    });
    OpenMain();
    EXPECT_EQ(main->se_GridValueLines->value(), 10);
    EXPECT_EQ(main->se_GridFioLines->value(), 0);
    EXPECT_EQ(main->GridFio->columnWidth(0), 57);
    EXPECT_EQ(main->GridFio->SortMarker(0), 0);
    EXPECT_EQ(main->PanelFioWidth(), TfMain::kPanelFioWidth);
}

TEST_F(SettingsWindowTest, StoredOptionTicksTheBoxAtStart)
{
    // The option is stored as the text "1" under Data, the same form the program writes.
    Store([](TSettingsKey *key) { key->WriteString(QStringLiteral("SaveDocToDb"), QStringLiteral("1")); },
          QStringLiteral("Data"));
    OpenMain();
    EXPECT_TRUE(main->fSettigs->cb_SaveDocDB->isChecked());
    EXPECT_TRUE(data->SaveDocToDb);
}

TEST_F(SettingsWindowTest, CancelRestoresTheBoxAndTheFlagAndOkSavesAtOnce)
{
    OpenMain();
    const struct {
        const char *what;
        bool escape;
    } cancels[] = {{"Cancel button", false}, {"Esc", true}};
    for (const auto &c : cancels) {
        SCOPED_TRACE(c.what);
        WithSettings([&](TfSettigs *window) {
            EXPECT_EQ(QApplication::activeModalWidget(), window);
            QTest::mouseClick(window->cb_SaveDocDB, Qt::LeftButton);
            EXPECT_TRUE(window->cb_SaveDocDB->isChecked());
            EXPECT_TRUE(data->SaveDocToDb); // the option takes effect before OK
            if (c.escape)
                QTest::keyClick(window->cb_SaveDocDB, Qt::Key_Escape);
            else
                QTest::mouseClick(window->BitBtn2, Qt::LeftButton);
        });
        // After a cancel, the box and the module flag return to their state at opening, and
        // nothing is written for the option.
        EXPECT_FALSE(main->fSettigs->cb_SaveDocDB->isChecked());
        EXPECT_FALSE(data->SaveDocToDb);
        EXPECT_FALSE(StoredString(QStringLiteral("Data"), QStringLiteral("SaveDocToDb")));
    }

    // Set before OK, to show that OK writes the grid layout at once as well. FioRow reads 6
    // without the main window being closed.
    main->se_GridFioLines->setValue(6);
    WithSettings([](TfSettigs *window) {
        QTest::mouseClick(window->cb_SaveDocDB, Qt::LeftButton);
        QTest::keyClick(window->cb_SaveDocDB, Qt::Key_Return); // the default button: OK
    });
    EXPECT_TRUE(data->SaveDocToDb);
    EXPECT_EQ(StoredString(QStringLiteral("Data"), QStringLiteral("SaveDocToDb")), QStringLiteral("1"));
    EXPECT_EQ(StoredDouble(QStringLiteral("Grids"), QStringLiteral("FioRow")), 6.0);

    // Unticking and cancelling keeps the ticked state of the last showing.
    WithSettings([&](TfSettigs *window) {
        EXPECT_TRUE(window->cb_SaveDocDB->isChecked());
        QTest::mouseClick(window->cb_SaveDocDB, Qt::LeftButton);
        EXPECT_FALSE(data->SaveDocToDb);
        QTest::mouseClick(window->BitBtn2, Qt::LeftButton);
    });
    // Cancel returns to the state at opening, which is the ticked box saved by the previous OK.
    EXPECT_TRUE(main->fSettigs->cb_SaveDocDB->isChecked());
    EXPECT_TRUE(data->SaveDocToDb);
}
