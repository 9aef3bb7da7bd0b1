/*
 * Tests the about form by driving its scroll step by step and reading pixels from its canvas
 * image. Each test builds a TAboutForm with a language tag and shows it. Most then stop timer1, so
 * the scroll only moves when timertic is called. They compare the first row's rectangle, the text
 * band and canvas colours against scrollcounter. A fresh form starts its counter at 30, and a full
 * scroll wraps the counter back to 0 with a grey canvas.
 */
#include "ui/windows/about_window.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <set>

namespace morvalen::ui {
namespace {

// The expected colour of a row's text when the pattern is loaded.
const QColor yellow(255, 255, 0);

// Steps until the top row is inside the window.
void risetovisible(TAboutForm& about) {
    // Loops while row 0's top is lower than 60 pixels above the canvas bottom, so it stops once
    // the row is well inside the window. The 1000-step cap keeps the loop bounded if the row never
    // rises.
    for (int step = 0; step < 1000 && about.rowrect(0).top() > about.canvas().height() - 60;
         ++step) {
        about.timertic();
    }
}

TEST(AboutWindowTest, CaptionsComeFromTheMessageTableWhenShown) {
    TAboutForm about("fr");
    about.show();
    EXPECT_EQ(about.windowTitle(), "A Propos Kelvaro");
    EXPECT_EQ(about.btnfermer()->text(), "fermer");
    EXPECT_EQ(about.aboutline(0), "Morvalen ; version : 1.7.5 ; revision : 100922");
    EXPECT_EQ(about.aboutline(1), "Encoding Bit: oui");
    EXPECT_EQ(about.aboutline(2), "");

    TAboutForm english("en");
    english.show();
    EXPECT_EQ(english.windowTitle(), "About Kelvaro");
    EXPECT_EQ(english.btnfermer()->text(), "close");
}

TEST(AboutWindowTest, TheTimerMovesTheTextUpFromBelowTheWindow) {
    TAboutForm about("fr");
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.timer1()->interval(), 10);
    EXPECT_TRUE(about.timer1()->isActive());
    // The counter starts at 30, so any tick of the 10 ms timer during this wait lifts it above 30.
    QTest::qWait(200);
    const int32_t counter = about.scrollcounter();
    EXPECT_GT(counter, 30);
    const int h = about.canvas().height();
    // The row and band move up one pixel per count, with the band 5 pixels above the row: with h =
    // 300 and counter = 40, the row's top is 295 and the band's top is 290.
    EXPECT_EQ(about.rowrect(0).top(), h + 35 - counter);
    EXPECT_EQ(about.textband().top(), h + 30 - counter);

    about.btnfermer()->click();
    EXPECT_FALSE(about.timer1()->isActive());
    EXPECT_FALSE(about.isVisible());
}

TEST(AboutWindowTest, RowsAreYellowOverThePatternAndStartAgainWhenReopened) {
    TAboutForm about("fr");
    about.show();
    about.timer1()->stop();  // steps are driven by hand
    ASSERT_TRUE(about.haspattern());
    risetovisible(about);
    const QRect row = about.rowrect(0);
    EXPECT_EQ(about.canvas().pixelColor(row.right() - 5, row.top() + 2), yellow);

    // The strip between the band's top and the first row was painted with the tile.
    const QImage pattern(aboutpatternresource);
    std::set<QRgb> tilecolours;
    for (int y = 0; y < pattern.height(); ++y) {
        for (int x = 0; x < pattern.width(); ++x)
            tilecolours.insert(pattern.pixel(x, y) | 0xFF000000);
    }
    for (int x = 0; x < 64; ++x) {
        // Two pixels above the row falls in the strip between the band's top and the first row.
        const QRgb pixel = about.canvas().pixel(x, row.top() - 2) | 0xFF000000;
        EXPECT_TRUE(tilecolours.count(pixel)) << x;
    }

    about.hide();
    TAboutForm again("fr");
    again.show();
    // A new form starts from 30 again, not from where the hidden one stopped.
    EXPECT_EQ(again.scrollcounter(), 30);
}

TEST(AboutWindowTest, MissingPatternGivesAHatchedBand) {
    TAboutForm about("fr", nullptr, ":/no-such-pattern");
    about.show();
    about.timer1()->stop();
    EXPECT_FALSE(about.haspattern());
    risetovisible(about);
    const QRect row = about.rowrect(0);
    // Without the pattern the row text takes this colour instead of yellow.
    EXPECT_EQ(about.canvas().pixelColor(row.right() - 5, row.top() + 2), QColor(220, 207, 252));
    // The strip above the first row: dark hatch lines over the window's colour.
    std::set<QRgb> seen;
    for (int x = 100; x < 164; ++x) seen.insert(about.canvas().pixel(x, row.top() - 2));
    EXPECT_TRUE(seen.count(QColor(64, 64, 64).rgb()));
    EXPECT_TRUE(seen.count(about.palette().color(QPalette::Window).rgb()));
    // Exactly two colours across 64 pixels: the hatch and the window background, nothing else.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(AboutWindowTest, TheScrollWrapsToAGreyWindow) {
    TAboutForm about("fr");
    about.show();
    about.timer1()->stop();
    const int h = about.canvas().height();
    // The 2000-step cap bounds the search for the wrap to counter 0. The tick after the wrap gives
    // 1.
    for (int step = 0; step < 2000 && about.scrollcounter() != 0; ++step) about.timertic();
    ASSERT_EQ(about.scrollcounter(), 0);
    const QImage& canvas = about.canvas();
    EXPECT_EQ(canvas.pixelColor(5, 5), QColor(128, 128, 128));
    EXPECT_EQ(canvas.pixelColor(canvas.width() - 5, h - 5), QColor(128, 128, 128));
    about.timertic();
    EXPECT_EQ(about.scrollcounter(), 1);
}

}  // namespace
}  // namespace morvalen::ui
