// The settings-window option that fills every template through the word
// processor: off at a first start, taken at once, kept in the settings store
// across a restart, and put back by Cancel.
#include "main_window_fixture.h"

#include "app/settings_window.h"
#include "docs/fill/fill_route.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

// Adds to the main-window fixture a reader for the stored option and a driver for the settings
// window. TearDown switches the option off before the base TearDown runs, so later tests start
// from the default.
class FillRouteSettingTest : public MainWindowTest {
protected:
    // Gives nullopt when the "Data" key cannot be opened, and that compares unequal to any stored
    // text. The closer shuts the key on every return path.
    std::optional<QString> Stored()
    {
        if (!OpenSettingsKey(QStringLiteral("Data")))
            return std::nullopt;
        SettingsKeyCloser closer;
        return SettingsKey()->ReadStringValue(QStringLiteral("FillThroughWordProcessor"));
    }
    void WithSettings(const std::function<void(TfSettigs *)> &answer)
    {
        TfSettigs *window = main->fSettigs;
        // The answer runs while the settings window is modal. The window is opened by triggering
        // the settings action, as the menu does.
        WhileModal(window, [&] { answer(window); }, [&] { main->actSettings->trigger(); });
    }
    void TearDown() override
    {
        SetFillThroughWordProcessor(false);
        MainWindowTest::TearDown();
    }
};

} // namespace

TEST_F(FillRouteSettingTest, OffByDefaultKeptInTheStoreAndUndoneByCancel)
{
    OpenMain();
    EXPECT_FALSE(main->fSettigs->cb_FillThroughWordProcessor->isChecked());
    EXPECT_FALSE(FillThroughWordProcessor());
    EXPECT_EQ(FillRouteFor(QStringLiteral("/nowhere/Договор.docx")), FillRoute::Engine);
    EXPECT_EQ(FillRouteFor(QStringLiteral("/nowhere/Договор.doc")), FillRoute::WordProcessor);

    WithSettings([](TfSettigs *window) {
        window->cb_FillThroughWordProcessor->setChecked(true);
        // BitBtn1 accepts: the option is expected to take effect at once and to be written to the
        // store as "1".
        window->BitBtn1->click();
    });
    EXPECT_TRUE(FillThroughWordProcessor());
    EXPECT_EQ(FillRouteFor(QStringLiteral("/nowhere/Договор.docx")), FillRoute::WordProcessor);
    EXPECT_EQ(Stored(), QStringLiteral("1"));

    WithSettings([](TfSettigs *window) {
        window->cb_FillThroughWordProcessor->setChecked(false);
        // After BitBtn2 both the box and the option are expected to stay on, as they were before
        // the unchecking.
        window->BitBtn2->click();
    });
    EXPECT_TRUE(main->fSettigs->cb_FillThroughWordProcessor->isChecked());
    EXPECT_TRUE(FillThroughWordProcessor());

    CloseMain();
    // Turning the option off in memory after closing means the next OpenMain must read it back
    // from the store, so the checks below show it survived.
    SetFillThroughWordProcessor(false);
    OpenMain();
    EXPECT_TRUE(main->fSettigs->cb_FillThroughWordProcessor->isChecked());
    EXPECT_TRUE(FillThroughWordProcessor());
}
