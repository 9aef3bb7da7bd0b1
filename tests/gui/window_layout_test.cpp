// The window on small and dense screens: its least size fits a laptop at scale 1
// and a 2560x1440 screen at scale 2 (run again under QT_SCALE_FACTOR=2), no list or
// caption is cut at that size, the keyboard reaches everything in layout order, the
// menu bar carries the menu's actions, and colours stay readable on a dark desktop.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <set>

#include "support/messages.h"
#include "ui/windows/help_window.h"
#include "window_fixture.h"

namespace morvalen::tests {
namespace {

// Each widget's text fits the room the layout gave it.
void expectnothingclipped(QWidget* window) {
    for (QListWidget* list : window->findChildren<QListWidget*>()) {
        const QFontMetrics metrics(list->font());
        for (int row = 0; row < list->count(); ++row) {
            const QString text = list->item(row)->text();
            EXPECT_GE(list->viewport()->width(), metrics.horizontalAdvance(text) + 4)
                << list->objectName().toStdString() << ": " << text.toStdString();
        }
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window) || button->text().contains(QLatin1Char('\n'))) continue;
        EXPECT_GE(button->width(), button->minimumSizeHint().width())
            << button->objectName().toStdString();
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->wordWrap() ||
            label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) {
            continue;
        }
        EXPECT_GE(label->width(), label->minimumSizeHint().width())
            << label->objectName().toStdString();
        EXPECT_GE(label->height(), label->minimumSizeHint().height())
            << label->objectName().toStdString();
    }
    // Size, type and date of the file list as wide as what they show, room for a
    // name beside them.
    auto* files = window->findChild<QTreeView*>("ShellListView1");
    QHeaderView* header = files->header();
    EXPECT_GE(header->sectionSize(0), files->fontMetrics().horizontalAdvance(QString(20, 'x')));
    for (int column = 1; column < header->count(); ++column) {
        EXPECT_GE(header->sectionSize(column),
                  static_cast<QAbstractItemView*>(files)->sizeHintForColumn(column))
            << column;
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    }
}

// The least size, in device pixels, fits the screen it is meant for with room for
// a panel and a title bar.
TEST_F(MainWindowTest, LeastSizeFitsTheScreenAndCutsNoText) {
    writefile(docs / "a file with a rather long name for the list.txt", std::string(1234567, 'x'));
    open();
    const qreal scale = window->devicePixelRatioF();
    const QSize least = window->minimumSizeHint();
    const QSize screen = scale >= 2 ? QSize(2560, 1440) : QSize(1366, 768);
    const QSize room = screen - QSize(0, static_cast<int>(80 * scale));
    EXPECT_LE(least.width() * scale, room.width()) << "scale " << scale;
    EXPECT_LE(least.height() * scale, room.height()) << "scale " << scale;
    EXPECT_NE(window->minimumSize(), window->maximumSize());

    for (const char* tag : {"fr", "en", "de"}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(window->chooselanguage(tag));
        QCoreApplication::processEvents();  // the layout takes the new captions
        window->resize(window->minimumSizeHint());
        ASSERT_TRUE(waitfor([&] {
            return child<QTreeView>("ShellListView1")
                       ->model()
                       ->rowCount(child<QTreeView>("ShellListView1")->rootIndex()) > 0;
        }));
        // The layout settles as the list fills in: down to the least size it gives,
        // once every nested layout has taken its new captions.
        EXPECT_TRUE(waitfor([&] {
            for (int pass = 0; pass < 10; ++pass) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
            const QSize least = window->minimumSizeHint();
            if (window->size() == least) return true;
            window->resize(least);
            return false;
        }));
        expectnothingclipped(window.get());
    }
    // And it grows.
    const QSize larger = window->size() + QSize(300, 200);
    window->resize(larger);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), larger);
}

// File, Edit, View and Help hold every action of the pop-up behind "Help", with
// unique access keys in every menu and language and the usual shortcuts.
TEST_F(MainWindowTest, MenuBarCarriesTheMenusActionsWithKeys) {
    open();
    QMenuBar* bar = window->menuBar();
    std::vector<std::string> titles;
    for (QAction* action : bar->actions()) titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"&Fichier", "É&dition", "&Affichage", "Aid&e"}));

    const std::function<void(QMenu*, std::set<QAction*>&)> leaves = [&](QMenu* menu,
                                                                        std::set<QAction*>& found) {
        for (QAction* action : menu->actions()) {
            if (action->menu() != nullptr) {
                leaves(action->menu(), found);
            } else if (!action->isSeparator()) {
                found.insert(action);
            }
        }
    };
    std::set<QAction*> inbar, inpopup;
    for (QAction* title : bar->actions()) leaves(title->menu(), inbar);
    leaves(window->popupmenu(), inpopup);
    for (QAction* action : inpopup) {
        EXPECT_TRUE(inbar.count(action) != 0) << action->objectName().toStdString();
    }

    const std::pair<const char*, QKeySequence> shortcuts[] = {
        {"mnuextract", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"mnuquit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"mnuhelp", QKeySequence(Qt::Key_F1)},
        {"mnustop", QKeySequence(Qt::Key_Escape)},
    };
    for (const auto& [name, keys] : shortcuts) EXPECT_EQ(child<QAction>(name)->shortcut(), keys);

    std::vector<QMenu*> menus = {window->popupmenu()};
    for (QMenu* menu : window->findChildren<QMenu*>()) menus.push_back(menu);
    for (const char* tag : {"fr", "en", "de"}) {
        ASSERT_TRUE(window->chooselanguage(tag));
        const auto keysof = [&](const QList<QAction*>& actions, const std::string& where) {
            std::set<QChar> keys;
            for (QAction* action : actions) {
                if (action->isSeparator() || action->data().isValid()) continue;  // languages
                const QString text = action->text();
                const qsizetype at = text.indexOf(QLatin1Char('&'));
                ASSERT_GE(at, 0) << tag << " " << where << ": " << text.toStdString();
                EXPECT_TRUE(keys.insert(text.at(at + 1).toLower()).second)
                    << tag << " " << where << ": " << text.toStdString();
            }
        };
        keysof(bar->actions(), "menu bar");
        for (QMenu* menu : menus) keysof(menu->actions(), menu->objectName().toStdString());
    }
    ASSERT_TRUE(window->chooselanguage("fr"));

    // F1 opens the help, Ctrl+Q closes the window.
    bool helped = false;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        helped = qobject_cast<ui::TfrmHelp*>(modal) != nullptr;
        if (modal != nullptr) modal->close();
    });
    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_TRUE(helped);
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(waitfor([&] { return !window->isVisible(); }));
}

// Ctrl+E extracts the archive picked, on threads, with the percentage shown.
TEST_F(MainWindowTest, ExtractActionUnzipsThePickedArchive) {
    open();
    EXPECT_FALSE(child<QAction>("mnuextract")->isEnabled());
    const auto original = filesbelow(src);
    startrecursive("btnstart");
    ASSERT_TRUE(waitidle());
    const std::vector<fs::path> archives = fileswithextension(src, ".zip");
    ASSERT_EQ(archives.size(), 1u);

    ASSERT_TRUE(window->openpath(qpath(archives[0])));
    clickfolder("shelltreeview2", out);
    ASSERT_TRUE(child<QAction>("mnuextract")->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    const fs::path named = out / archives[0].stem();  // the archive's own folder
    ASSERT_TRUE(waitfor([&] { return fs::exists(named) && filesbelow(named) == original; }, 60000));
    ASSERT_TRUE(waitidle());
    EXPECT_EQ(state.run.executionmode, control::ExecutionMode::thread);
    EXPECT_EQ(filesbelow(named), original);
    EXPECT_FALSE(child<QAction>("mnuextract")->isEnabled());
}

// On threads the overall bar tells the percentage and the time left from the pace
// so far; the main process only the percentage.
TEST_F(MainWindowTest, ProgressTellsPercentageAndTimeLeftOnThreads) {
    open();
    auto* bar = child<QProgressBar>("pboverall");
    control::OperationView& view = state.view();
    state.run.executionmode = control::ExecutionMode::thread;
    view.showprogress({.overall = 0});
    QTest::qWait(1200);
    view.showprogress({.overall = 50});
    const QString text = bar->text();
    EXPECT_TRUE(text.startsWith("50 % - ")) << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(QString::fromStdString(" " + frmessage(support::Msg::captionremaining))))
        << text.toStdString();
    EXPECT_TRUE(bar->isTextVisible());

    state.run.executionmode = control::ExecutionMode::processus;
    view.showprogress({.overall = 0});
    QTest::qWait(1100);
    view.showprogress({.overall = 40});
    EXPECT_EQ(bar->text(), "40 %");
}

// A long operation that ends while another window is active gives a notice; one
// watched by the user does not.
TEST_F(MainWindowTest, LongOperationEndingUnseenGivesANotice) {
    open();
    QSignalSpy notices(window.get(), &ui::TForm1::notified);
    window->setnoticeafter(0);
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(waitfor([&] { return window->isActiveWindow(); }));
    startrecursive("btnstart");
    ASSERT_TRUE(waitidle());
    EXPECT_EQ(notices.count(), 0);

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitfor([&] { return !window->isActiveWindow(); }));
    startrecursive("btnthstart");
    ASSERT_TRUE(waitfor([&] { return notices.count() == 1; }, 60000));
    ASSERT_TRUE(waitidle());
    EXPECT_EQ(notices.first().first().toString().toStdString(),
              frmessage(support::Msg::captionoperationended));
}

// Tab goes through the controls in the order the layout shows them.
TEST_F(MainWindowTest, TabFollowsTheLayout) {
    open();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    child<QWidget>("ShellTreeView1")->setFocus();
    ASSERT_TRUE(waitfor([&] { return child<QWidget>("ShellTreeView1")->hasFocus(); }));
    std::vector<std::string> order;
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        const std::string name = focused->objectName().toStdString();
        if (!order.empty() && name == order.front()) break;
        order.push_back(name);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    const std::vector<std::string> expected = {
        "ShellTreeView1", "ShellListView1", "lbramq",      "rbp",         "btninfo1",
        "btnram",         "btnraz",         "btninfo2",    "ckbgraph",    "lstinmemsize",
        "ckbnetwork",     "ckbrecursiv",    "ckbfullname", "ckbpassword", "lboperation",
        "btnexit",        "ckbdestlocation"};
    EXPECT_EQ(order, expected);
}

// Under a dark palette every control that paints its own background keeps a text
// colour that stands out from it.
TEST_F(MainWindowTest, ColoursStayReadableUnderADarkPalette) {
    const QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    open();
    clickfolder("ShellTreeView1", src);  // the summary takes its colour
    window->showwarning("a zip file must be selected");
    QCoreApplication::processEvents();

    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    int checked = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window.get())) continue;
        const QPalette palette = widget->palette();
        for (const auto& [back, fore] :
             {std::pair{widget->backgroundRole(), widget->foregroundRole()},
              std::pair{QPalette::Base, QPalette::Text}}) {
            const double a = luminance(palette.color(back));
            const double b = luminance(palette.color(fore));
            const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
            EXPECT_GE(contrast, 3.0) << widget->objectName().toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
    window.reset();
    QApplication::setPalette(light);
}

}  // namespace
}  // namespace morvalen::tests
