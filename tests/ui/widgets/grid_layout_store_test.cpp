/*
 * Tests reading and writing grid column layouts: ParseColumnLayout reads up to seven integers over
 * a current layout, FormatColumnLayout writes them back, and the key and value-name helpers build
 * where they are stored. The store tests write layouts through SaveGridLayout into the open
 * settings key and read them back with RestoreGridLayout. Both calls need OpenSettingsKey first.
 * Saving replaces the grid's sub-key, and restoring marks each column it found.
 */
#include "common/settings_store.h"
#include "support/temp_workspace.h"
#include "ui/widgets/grid_layout_store.h"

#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Arguments go in the same order as TColumnLayout's fields, so a case reads left to right like its
// stored text.
TColumnLayout Layout(int index, int width, int marker, int visible, int sortIndex, int rows, int dropWidth)
{
    return {index, width, marker, visible, sortIndex, rows, dropWidth};
}

} // namespace

TEST(GridLayoutValue, ParsesLenientlyOverTheCurrentLayout)
{
    // Every field is 9 and the width is 99, so any field the parser keeps from the current layout
    // shows up in the expected value.
    const TColumnLayout designed = Layout(9, 99, 9, 9, 9, 9, 9);
    struct Case {
        const char *text;
        TColumnLayout expected;
    };
    // Commas and blanks both separate fields. A missing, non-integer or int-overflowing field
    // keeps the current value, and fields past the seventh are ignored. For "4,wide,1,x,2,8.5,30",
    // width stays 99, the fourth field stays 9 and 8.5 leaves the sixth at 9.
    const QList<Case> cases = {
        {"3,120,0,1,0,7,0", Layout(3, 120, 0, 1, 0, 7, 0)},
        {"3, 120,0,1,0,7,0", Layout(3, 120, 0, 1, 0, 7, 0)},
        {" 3 120\t0 1 0 7 0 ", Layout(3, 120, 0, 1, 0, 7, 0)},
        {"3 , 120 ,  2,0,1,5,40", Layout(3, 120, 2, 0, 1, 5, 40)},
        {"5,80,2,0", Layout(5, 80, 2, 0, 9, 9, 9)},
        {"4,,1,0,2,8,30", Layout(4, 99, 1, 0, 2, 8, 30)},
        {"4,wide,1,x,2,8.5,30", Layout(4, 99, 1, 9, 2, 9, 30)},
        {"-1,-5,0,1,0,7,0", Layout(-1, -5, 0, 1, 0, 7, 0)},
        {"1,2,3,4,5,6,7,8,9", Layout(1, 2, 3, 4, 5, 6, 7)},
        {"", designed},
        {"garbage", designed},
        {"99999999999,10", Layout(9, 10, 9, 9, 9, 9, 9)},
    };
    for (const Case &c : cases) {
        // Names the failing input in the report.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseColumnLayout(QString::fromUtf8(c.text), designed), c.expected);
    }
}

TEST(GridLayoutValue, FormatsSevenNumbersThatReadBack)
{
    const TColumnLayout layout = Layout(1, 250, 2, 0, 3, 7, 0);
    EXPECT_EQ(FormatColumnLayout(layout), QStringLiteral("1,250,2,0,3,7,0"));
    // With an all-default current layout, every field read back must come from the formatted text.
    EXPECT_EQ(ParseColumnLayout(FormatColumnLayout(layout), TColumnLayout{}), layout);
    // The form and grid names are joined with no separator, while a value name joins grid and
    // column with a dot.
    EXPECT_EQ(GridLayoutKey(QStringLiteral("TfMain"), QStringLiteral("GridFio")), QStringLiteral("TfMainGridFio"));
    EXPECT_EQ(ColumnLayoutValueName(QStringLiteral("GridFio"), QStringLiteral("NPP")), QStringLiteral("GridFio.NPP"));
}

// Saving replaces the grid's whole sub-key; restoring reads every column that
// has a value and leaves the others as designed.
TEST(GridLayoutStore, SavesTheGridAfreshAndRestoresItsColumns)
{
    TempWorkspace workspace;
    // For this scope, settings go to a config path inside the temporary workspace.
    ScopedSettingsFolder folder(workspace.File(QStringLiteral("config")));
    const QString grid = QStringLiteral("GridFio");
    {
        QList<TGridColumnLayout> columns = {{QStringLiteral("NPP"), TColumnLayout{}, false}};
        // With no settings key open, both saving and restoring return false.
        EXPECT_FALSE(SaveGridLayout(QStringLiteral("TfMain"), grid, columns)) << "no key is open";
        EXPECT_FALSE(RestoreGridLayout(QStringLiteral("TfMain"), grid, columns));
    }

    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
    SettingsKeyCloser closer;
    // Left by an older layout: a column that no longer exists and a nested key.
    SettingsKey()->WriteString(QStringLiteral("GridFio.Old"), QStringLiteral("2,40,0,1,0,7,0"),
                               QStringLiteral("TfMainGridFio"));
    SettingsKey()->WriteString(QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("TfMainGridFio\\Nested"));
    // Another grid's sub-key, used to show that saving touches only its own.
    SettingsKey()->WriteString(QStringLiteral("GridValue.Script"), QStringLiteral("0,70,0,1,0,7,0"),
                               QStringLiteral("TfMainGridValue"));

    const QList<TGridColumnLayout> saved = {
        {QStringLiteral("NPP"), Layout(1, 60, 1, 1, 0, 7, 0), false},
        {QStringLiteral("Name"), Layout(0, 300, 0, 1, 0, 7, 0), false},
    };
    // Afterwards only the two given columns remain as values; the stale GridFio.Old is gone.
    ASSERT_TRUE(SaveGridLayout(QStringLiteral("TfMain"), grid, saved));
    QStringList names = SettingsKey()->ValueNames(QStringLiteral("TfMainGridFio"));
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("GridFio.NPP"), QStringLiteral("GridFio.Name")}));
    EXPECT_FALSE(SettingsKey()->KeyExists(QStringLiteral("TfMainGridFio\\Nested")));
    EXPECT_TRUE(SettingsKey()->ValueExists(QStringLiteral("GridValue.Script"), QStringLiteral("TfMainGridValue")))
        << "another grid's layout is not touched";
    EXPECT_EQ(SettingsKey()->ReadString(QStringLiteral("GridFio.NPP"), QString(), QStringLiteral("TfMainGridFio")),
              QStringLiteral("1,60,1,1,0,7,0"));

    // A hand-edited value with a blank after a comma, and one of only four numbers.
    SettingsKey()->WriteString(QStringLiteral("GridFio.Name"), QStringLiteral("3, 120,0,0"),
                               QStringLiteral("TfMainGridFio"));
    // Rows 12 and drop width 90 mark which fields the four-number text leaves alone.
    const TColumnLayout designed = Layout(5, 80, 0, 1, 0, 12, 90);
    QList<TGridColumnLayout> restored = {
        {QStringLiteral("NPP"), designed, false},
        {QStringLiteral("Name"), designed, false},
        {QStringLiteral("Extra"), designed, false},
    };
    ASSERT_TRUE(RestoreGridLayout(QStringLiteral("TfMain"), grid, restored));
    EXPECT_TRUE(restored[0].restored);
    EXPECT_EQ(restored[0].layout, saved[0].layout);
    EXPECT_TRUE(restored[1].restored);
    // Index 3, width 120, marker 0 and visible 0 come from the text; sort index 0, rows 12 and
    // drop width 90 stay as designed.
    EXPECT_EQ(restored[1].layout, Layout(3, 120, 0, 0, 0, 12, 90));
    // Extra has no stored value, so its flag stays false and its layout is untouched.
    EXPECT_FALSE(restored[2].restored);
    EXPECT_EQ(restored[2].layout, designed);
}
