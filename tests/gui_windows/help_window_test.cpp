/*
 * Checks the help window: its title and text content, a read-only memo that opens at the top with
 * the caret after the product name, and a layout where the memo grows with the window and the
 * close button keeps its place relative to the bottom-right corner.
 */
#include "ui/windows/help_window.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace morvalen::ui {
namespace {

TEST(HelpWindowTest, OpensAtTheTopWithTheCaretOnTheVersion) {
    TfrmHelp help;
    help.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    EXPECT_EQ(help.windowTitle(), "Help for Morvalen");
    const QString text = help.rmemohelp()->toPlainText();
    EXPECT_TRUE(text.startsWith("MORVALEN 1.7.5\n"));
    for (const char* heading :
         {"ZIP & UNZIP OPERATION", "ZIP OPERATION", "UNZIP OPERATION", "STOPPING AN OPERATION",
          "SAFE MODE : ", "LOGS", "USUAL PROBLEMS : "}) {
        EXPECT_TRUE(text.contains(QString("\n") + heading + "\n")) << heading;
    }
    // A lower bound on lines guards against a truncated text.
    EXPECT_GT(text.count('\n'), 60);
    // What "duration" measures, and how a stopped operation is reported.
    EXPECT_TRUE(text.contains("processor (kernel) time of the thread that did the work"));
    EXPECT_TRUE(text.contains("say \"stopped\""));
    EXPECT_TRUE(text.contains("$XDG_STATE_HOME/morvalen/, by default ~/.local/state/morvalen/"));
    EXPECT_TRUE(help.rmemohelp()->isReadOnly());
    const QTextCursor cursor = help.rmemohelp()->textCursor();
    // "MORVALEN " is 9 characters, so the caret sits just before the version number with nothing
    // selected.
    EXPECT_EQ(cursor.position(), 9);
    EXPECT_FALSE(cursor.hasSelection());
    EXPECT_EQ(help.rmemohelp()->verticalScrollBar()->value(), 0);
}

TEST(HelpWindowTest, TheTextGrowsWithTheWindowAndCloseKeepsToTheCorner) {
    TfrmHelp help;
    help.show();
    const QRect memo = help.rmemohelp()->geometry();
    const QRect button = help.closebutton()->geometry();
    EXPECT_EQ(memo, QRect(34, 26, 670, 142));
    EXPECT_EQ(button, QRect(616, 192, 80, 35));
    help.resize(944, 400);
    // The short wait lets the layout apply the new size before geometries are read.
    QTest::qWait(10);
    // The memo grows by the same 200 by 160 pixels as the window. The button moves by that same
    // amount, so its distance to the corner stays fixed.
    EXPECT_EQ(help.rmemohelp()->geometry(), QRect(34, 26, 870, 302));
    EXPECT_EQ(help.closebutton()->geometry(), QRect(816, 352, 80, 35));
    help.closebutton()->click();
    EXPECT_FALSE(help.isVisible());
}

}  // namespace
}  // namespace morvalen::ui
