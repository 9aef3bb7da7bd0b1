/*
 * Tests the listing options window. Each window takes its captions from the message table in the
 * language set in ProgramState when it is built. Four preset radio buttons each set all six option
 * boxes at once. The form opens on the default preset whatever the saved settings hold, and
 * settings.listoptions changes only when OK is clicked.
 */
#include "ui/windows/listing_options_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "control/program_state.h"
#include "support/messages.h"

namespace morvalen::ui {
namespace {

using listings::ListPreset;

// Reads the six option boxes in order into an array for whole-array comparison.
std::array<bool, 6> boxes(const TForm5& window) {
    std::array<bool, 6> checked{};
    for (int i = 0; i < 6; ++i) checked[static_cast<size_t>(i)] = window.option(i)->isChecked();
    return checked;
}

// The captions speak the program's language: the options as the listing writes
// them in English, in French by default.
TEST(ListingOptionsWindowTest, PresetsCheckTheirBoxes) {
    control::ProgramState state;
    for (const char* language : {"fr", "en", "de"}) {
        state.settings.messagelanguage.set(language);
        const TForm5 window(state);
        EXPECT_EQ(window.windowTitle().toStdString(),
                  support::message(language, support::Msg::listoptionstitle));
        EXPECT_EQ(window.btnclose()->text().toStdString(),
                  support::message(language, support::Msg::close));
        for (int i = 0; i < 6; ++i) {
            // Option i takes message number 571 + i, so the six captions come from consecutive
            // entries.
            EXPECT_EQ(window.option(i)->text().toStdString(),
                      support::message(language, support::Msg(571 + i)))
                << language << i;
        }
    }
    state.settings.messagelanguage.set("en");
    TForm5 window(state);
    const char* captions[6] = {"hidden files",       "system files",   "hidden + system files",
                               "hidden directories", "symbolik links", "_files directories"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(window.option(i)->text(), captions[i]);
    state.settings.messagelanguage.set("fr");
    EXPECT_EQ(TForm5(state).windowTitle(), "options de listing");

    struct Case {
        ListPreset preset;
        const char* caption;
        std::array<bool, 6> checked;
    };
    // Each row gives a preset, its English caption and the six box states it must produce.
    const Case cases[] = {
        {ListPreset::asarchiving, "as archiving", {true, true, false, true, false, true}},
        {ListPreset::allchecked, "all checked", {true, true, true, true, true, true}},
        {ListPreset::allunchecked, "all unchecked", {false, false, false, false, false, false}},
        {ListPreset::standard, "default", {false, false, false, true, false, true}},
    };
    for (const Case& c : cases) {
        QRadioButton* radio = window.preset(c.preset);
        EXPECT_EQ(radio->text(), c.caption);
        // Clicking a preset overwrites all six boxes, whatever they held before.
        radio->click();
        EXPECT_EQ(boxes(window), c.checked) << c.caption;
    }
}

TEST(ListingOptionsWindowTest, OpensOnDefaultAndOkHandsTheBoxesToTheProgram) {
    control::ProgramState state;
    // Every saved option is set, so the default preset shown next cannot come from the settings.
    for (auto& option : state.settings.listoptions) option = true;
    TForm5 window(state);
    EXPECT_TRUE(window.preset(ListPreset::standard)->isChecked());
    EXPECT_EQ(boxes(window), (std::array<bool, 6>{false, false, false, true, false, true}));
    // Nothing changes before "ok".
    EXPECT_TRUE(state.settings.listoptions[0]);

    window.preset(ListPreset::allchecked)->click();
    window.option(0)->click();  // uncheck "hidden files"
    // allchecked then unchecking box 0 leaves {false, true, true, true, true, true}. OK copies
    // this into the settings.
    window.btnok()->click();
    const std::array<bool, 6> expected = {false, true, true, true, true, true};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(state.settings.listoptions[i].load(), expected[i]) << i;

    window.show();
    window.btnclose()->click();
    // The close button hides the window.
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace morvalen::ui
