// The window on a desktop: opened on a folder or an archive (argument or drop), a
// stop that does not quit, the closing question that an operation's end closes, the
// keyboard, screen readers and a dark theme.

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QUrl>
#include <cstring>
#include <random>

#include "control/program_state.h"
#include "operations/program_session.h"
#include "operations/threaded_start.h"
#include "support/messages.h"
#include "ui/archive_view_window.h"
#include "window_fixture.h"

namespace morvalen::tests {
namespace {

class DesktopTest : public MainWindowTest {
  protected:
    // A recursive threaded zip of src, which holds enough incompressible data to be
    // still at work when the test acts; waits until the worker writes.
    void startlongzip() {
        for (int i = 0; i < 4; ++i) writenoise(src / ("noise" + std::to_string(i)), 24 << 20);
        startrecursive("btnthstart");
        ASSERT_TRUE(waitfor([&] { return state.operation.currentzipstate == control::wspacking; }));
    }
    fs::path makearchive() {
        startrecursive("btnstart");
        for (const auto& entry : fs::directory_iterator(src)) {
            if (entry.path().extension() == ".zip") return entry.path();
        }
        ADD_FAILURE() << "no archive";
        return {};
    }
};

// ---- opening a folder or an archive

TEST_F(DesktopTest, OpensAFolderAsTheZipSourceAndAnArchiveAsTheUnzipSource) {
    open();
    ASSERT_TRUE(window->openpath(qpath(src)));
    EXPECT_EQ(state.selections.sourcefolder.get(), src.string());
    EXPECT_EQ(window->foldertreepath(), qpath(src));
    EXPECT_EQ(state.operationtrack.current(), control::opzip);
    EXPECT_TRUE(button("btnstart")->isEnabled());

    const fs::path archive = makearchive();
    ASSERT_TRUE(window->openpath(qpath(archive)));
    EXPECT_EQ(state.operationtrack.current(), control::opunzip);
    EXPECT_EQ(state.selections.sourcearchivepath.get(), archive.string());
    EXPECT_TRUE(window->hasdestinationtree());
    EXPECT_EQ(button("btnstart")->text(), "&UNZIP");
    EXPECT_TRUE(button("btnstart")->isEnabled());
    EXPECT_EQ(summarycolour(), QColor(128, 255, 128));

    // Neither a folder nor a ".zip" file: nothing changes.
    for (const fs::path& other : {src / "a.txt", src / "missing", src / "B.ZIP"}) {
        EXPECT_FALSE(window->openpath(qpath(other))) << other;
    }
    EXPECT_EQ(state.selections.sourcearchivepath.get(), archive.string());
}

// "Open with": an archive named in capitals is unzipped like any other; a path that
// does not exist or is no archive still opens the window, with a box that says so.
TEST_F(DesktopTest, OpenWithTakesAnyCaseOfZipAndExplainsAPathItCannotOpen) {
    open();
    const fs::path archive = makearchive();
    const fs::path upper = docs / "PHOTOS.ZIP";
    fs::rename(archive, upper);
    script->messages.clear();
    window->openargument(qpath(upper));
    EXPECT_TRUE(script->messages.empty());
    EXPECT_EQ(state.operationtrack.current(), control::opunzip);
    EXPECT_EQ(state.selections.sourcearchivepath.get(), upper.string());
    clickfolder("shelltreeview2", out);
    QTest::mouseClick(button("btnstart"), Qt::LeftButton);
    ASSERT_TRUE(waitidle());
    ASSERT_FALSE(script->messages.empty());
    EXPECT_EQ(script->messages.back(), frmessage(support::Msg::unzipsucceeded));
    EXPECT_EQ(filesbelow(out / "PHOTOS").count("a.txt"), 1u);

    const struct {
        fs::path path;
        support::Msg says;
    } cases[] = {
        {docs / "missing.zip", support::Msg::pathmissing},
        {src / "a.txt", support::Msg::notanarchive},
        {docs / "dangling", support::Msg::notanarchive},  // a link to nothing is still there
    };
    fs::create_symlink(docs / "nowhere", docs / "dangling");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        script->messages.clear();
        window->openargument(qpath(c.path));
        ASSERT_TRUE(waitfor([&] { return !script->messages.empty(); }));
        EXPECT_EQ(script->messages,
                  std::vector<std::string>{frmessage(c.says) + "\n" + c.path.string()});
        EXPECT_TRUE(window->isVisible());
    }
}

// Launched from a menu, the working directory is the home folder: the logs go to the
// user's state folder instead, made owner-only.
TEST_F(DesktopTest, LogsAreKeptInTheStateFolder) {
    const fs::path statehome = work.path() / "state";
    setenv("XDG_STATE_HOME", statehome.c_str(), 1);
    const std::string folder = operations::keeplogsinstatefolder(state);
    unsetenv("XDG_STATE_HOME");
    ASSERT_EQ(folder, (statehome / "morvalen").string());
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

    open();
    makearchive();
    window->close();
    EXPECT_NE(readfile(statehome / "morvalen" / "morvalenlog.txt").find(" ; ZIP ; PROCESSUS"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(work.path() / "morvalenlog.txt"));
}

TEST_F(DesktopTest, DroppingAFolderSelectsIt) {
    open();
    auto drop = [&](const fs::path& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(qpath(path))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(window.get(), &dropped);
        return true;
    };
    EXPECT_FALSE(drop(src / "a.txt"));
    EXPECT_TRUE(drop(src / "sub"));
    EXPECT_EQ(state.selections.sourcefolder.get(), (src / "sub").string());
    EXPECT_EQ(window->foldertreepath(), qpath(src / "sub"));
}

// An archive given on the command line, dropped on the window or double-clicked in
// the file list is shown in an archive view, and stays picked for an unzip.
TEST_F(DesktopTest, ArchivesOpenInAnArchiveView) {
    open();
    const fs::path archive = makearchive();
    const auto views = [&] { return window->findChildren<ui::ArchiveViewWindow*>(); };
    const auto closeview = [&] {
        ASSERT_EQ(views().size(), 1);
        EXPECT_EQ(views()[0]->session().archive(), archive.string());
        EXPECT_TRUE(views()[0]->isVisible());
        views()[0]->close();
        ASSERT_TRUE(waitfor([&] { return views().empty(); }));
    };

    window->openargument(qpath(archive));
    EXPECT_EQ(state.operationtrack.current(), control::opunzip);
    EXPECT_EQ(state.selections.sourcearchivepath.get(), archive.string());
    closeview();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(qpath(archive))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(window.get(), &dropped);
    ASSERT_TRUE(waitfor([&] { return !views().empty(); }));
    closeview();

    auto* list = child<QTreeView>("ShellListView1");
    auto* model = static_cast<QFileSystemModel*>(list->model());
    const QPersistentModelIndex index = model->index(qpath(archive));
    ASSERT_TRUE(waitfor([&] {
        list->scrollTo(index);
        return list->visualRect(index).isValid();
    }));
    // The first click picks the archive; the list may reload on that pick.
    clickrow(list, index);
    QTest::qWait(200);
    ASSERT_TRUE(waitfor([&] {
        list->scrollTo(index);
        return list->visualRect(index).isValid();
    }));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    ASSERT_TRUE(waitfor([&] { return !views().empty(); }));
    closeview();

    // A file named as an archive that is none: a box says why, no view.
    writefile(docs / "broken.zip", "not an archive");
    script->messages.clear();
    window->openargument(qpath(docs / "broken.zip"));
    ASSERT_EQ(script->messages.size(), 1u);
    EXPECT_TRUE(script->messages[0].starts_with(frmessage(support::Msg::archiveunreadable)))
        << script->messages[0];
    EXPECT_TRUE(views().empty());
}

// "Save archive as..." names the next zip's archive; ".zip" is added when missing.
// The choice serves one zip, and an existing file is replaced only when the user
// says yes to the usual question.
TEST_F(DesktopTest, SaveArchiveAsNamesTheNextArchiveAndAsksBeforeReplacing) {
    open();
    window->openpath(qpath(src));
    const fs::path chosen = out / "holiday.zip";
    script->files.push_back(qpath(out / "holiday"));
    QAction* saveas = child<QAction>("mnusaveas");
    ASSERT_TRUE(saveas->isEnabled());
    saveas->trigger();
    ASSERT_EQ(script->savestarts.size(), 1u);
    EXPECT_EQ(script->savestarts[0], qpath(src));  // where the archive would go
    EXPECT_EQ(text("edtarchivename"), qpath(chosen));
    startrecursive("btnstart");
    ASSERT_TRUE(waitidle());
    ASSERT_TRUE(fs::exists(chosen));
    EXPECT_TRUE(fileswithextension(src, ".zip").empty());
    EXPECT_TRUE(script->confirmations.empty());

    // The same name again: the question comes, "no" keeps the file as it is.
    const std::string before = readfile(chosen);
    script->files.push_back(qpath(chosen));
    saveas->trigger();
    script->answers = {false};
    startrecursive("btnstart");
    ASSERT_TRUE(waitidle());
    ASSERT_EQ(script->confirmations.size(), 1u);
    EXPECT_NE(script->confirmations[0].find(frmessage(support::Msg::archiveexists)),
              std::string::npos);
    EXPECT_EQ(readfile(chosen), before);

    // Used once: the next zip has the usual name in the source folder.
    startrecursive("btnstart");
    ASSERT_TRUE(waitidle());
    EXPECT_EQ(fileswithextension(src, ".zip").size(), 1u);
}

// An archive with more than one entry at its top is unzipped into a new folder of
// its name, offered and checked when it is picked; a second time into a numbered
// one. Unchecked, the entries go into the destination itself.
TEST_F(DesktopTest, UnzipGoesIntoAFolderNamedAfterTheArchive) {
    open();
    const fs::path made = makearchive();
    const fs::path archive = docs / "photos.zip";
    fs::rename(made, archive);
    ASSERT_TRUE(window->openpath(qpath(archive)));
    auto* named = child<QCheckBox>("ckbnamedfolder");
    EXPECT_TRUE(named->isVisible());
    EXPECT_TRUE(named->isChecked());
    clickfolder("shelltreeview2", out);
    QTest::mouseClick(button("btnstart"), Qt::LeftButton);
    ASSERT_TRUE(waitidle());
    EXPECT_EQ(readfile(out / "photos" / "a.txt"), "alpha\n");

    ASSERT_TRUE(window->openpath(qpath(archive)));
    clickfolder("shelltreeview2", out);
    QTest::mouseClick(button("btnthstart"), Qt::LeftButton);
    ASSERT_TRUE(waitidle());
    EXPECT_EQ(readfile(out / "photos_1" / "a.txt"), "alpha\n");
    EXPECT_FALSE(fs::exists(out / "photos" / "a.txt_1"));

    ASSERT_TRUE(window->openpath(qpath(archive)));
    QTest::mouseClick(named, Qt::LeftButton);
    EXPECT_FALSE(named->isChecked());
    clickfolder("shelltreeview2", out);
    QTest::mouseClick(button("btnstart"), Qt::LeftButton);
    ASSERT_TRUE(waitidle());
    EXPECT_EQ(readfile(out / "a.txt"), "alpha\n");
}

// ---- stop without quitting

TEST_F(DesktopTest, EscapeStopsAThreadedZipAndTheWindowStays) {
    open();
    startlongzip();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitidle());

    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(fileswithextension(src, ".zip").size(), 0u);
    EXPECT_EQ(fileswithextension(src, ".tmp").size(), 0u);
    ASSERT_FALSE(script->messages.empty());
    EXPECT_EQ(script->messages.back(), frmessage(support::Msg::zipstopped));
    EXPECT_TRUE(waitfor([&] { return window->statuspaneltext(3) == "stopped"; }));
    EXPECT_TRUE(waitfor([&] { return text("edtnbfiles") == "0"; }));
    EXPECT_NE(
        readfile(work.path() / "morvalenlog.txt").find("ZIP type threads in mode : USM stopped"),
        std::string::npos);

    // The next operation is not stopped by the earlier request.
    for (int i = 0; i < 4; ++i) fs::remove(src / ("noise" + std::to_string(i)));
    script->messages.clear();
    QTest::mouseClick(button("btnthstart"), Qt::LeftButton);
    ASSERT_TRUE(waitidle());
    EXPECT_EQ(script->messages, std::vector<std::string>{frmessage(support::Msg::zipsucceeded)});
    EXPECT_EQ(fileswithextension(src, ".zip").size(), 1u);
}

TEST_F(DesktopTest, StopItemStopsTheSameWayAndDoesNothingWhenIdle) {
    open();
    auto* stop = child<QAction>("mnustop");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->shortcut(), QKeySequence(Qt::Key_Escape));
    stop->trigger();  // idle: nothing to stop
    EXPECT_FALSE(state.run.abortrequested);

    startlongzip();
    stop->trigger();
    ASSERT_TRUE(waitidle());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(fileswithextension(src, ".zip").size(), 0u);
    EXPECT_EQ(script->messages.back(), frmessage(support::Msg::zipstopped));
}

// The question of the close request closes itself when the operation ends behind
// it: no stop is requested afterwards, message 299 never follows the result, and
// the close goes on since nothing runs any more.
TEST_F(DesktopTest, ClosingQuestionClosesItselfWhenTheOperationEnds) {
    writenoise(src / "noise", 16 << 20);
    open();
    script->holdclosingquestion = true;
    clickfolder("ShellTreeView1", src);
    QTest::mouseClick(child<QCheckBox>("ckbrecursiv"), Qt::LeftButton);
    QTest::mouseClick(button("btnthstart"), Qt::LeftButton);
    ASSERT_EQ(state.run.mainstate, control::MainState::running);
    EXPECT_TRUE(window->close());

    EXPECT_EQ(script->confirmations.size(), 1u);
    EXPECT_TRUE(script->closingdismissed);
    EXPECT_FALSE(state.run.abortrequested);
    EXPECT_EQ(script->messages, std::vector<std::string>{frmessage(support::Msg::zipsucceeded)});
    EXPECT_EQ(fileswithextension(src, ".zip").size(), 1u);
    EXPECT_FALSE(window->isVisible());
}

// ---- keyboard and screen readers

TEST_F(DesktopTest, KeyboardReachesTheMenuAndTheStartButtons) {
    open();
    // F10 opens the menu bar's first menu.
    QMenu* menu = window->filemenu();
    QTest::keyClick(window.get(), Qt::Key_F10);
    EXPECT_TRUE(waitfor([&] { return menu->isVisible(); }));
    menu->hide();

    // Alt pressed and released alone opens it too; Alt with a letter does not.
    QTest::keyPress(window.get(), Qt::Key_Alt);
    QTest::keyRelease(window.get(), Qt::Key_Alt);
    EXPECT_TRUE(waitfor([&] { return menu->isVisible(); }));
    menu->hide();

    // Alt+Z and Alt+I: one mnemonic per start button.
    const auto mnemonic = [](const QString& caption) {
        const qsizetype at = caption.indexOf(QLatin1Char('&'));
        return at >= 0 ? caption.at(at + 1).toLower() : QChar();
    };
    EXPECT_NE(mnemonic(button("btnstart")->text()), mnemonic(button("btnthstart")->text()));
    window->openpath(qpath(src));
    ASSERT_TRUE(button("btnthstart")->isEnabled());
    EXPECT_NE(mnemonic(button("btnstart")->text()), QChar());
}

TEST_F(DesktopTest, OutputFieldsAreReadOnlyAndOutOfTheTabChain) {
    open();
    for (const char* name :
         {"edtcurrentrep", "edtstarttime", "edtendtime", "edtduration", "edtdurationsec",
          "edtnbfiles", "edttotbusy", "edtarchivename", "edtmadeselections"}) {
        auto* edit = child<QLineEdit>(name);
        EXPECT_TRUE(edit->isReadOnly()) << name;
        EXPECT_FALSE(edit->focusPolicy() & Qt::TabFocus) << name;
    }
    // Tabbing round the window never lands on one of them.
    window->activateWindow();
    button("btnexit")->setFocus();
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        EXPECT_TRUE(edit == nullptr || !edit->isReadOnly()) << edit->objectName().toStdString();
    }
}

TEST_F(DesktopTest, EveryControlHasAnAccessibleName) {
    open();
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const bool control =
            qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QProgressBar*>(widget);
        if (!control || widget->parentWidget() == nullptr) continue;
        if (qobject_cast<QAbstractItemView*>(widget->parentWidget())) continue;  // its parts
        EXPECT_FALSE(widget->accessibleName().isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
}

// What screen readers say follows the window's language, the buttons' names their
// captions.
TEST_F(DesktopTest, AccessibleNamesFollowTheLanguage) {
    open();
    const struct {
        const char* tag;
        const char* tree;
    } cases[] = {{"de", "Quellordnerbaum"},
                 {"en", "source folder tree"},
                 {"fr", "arborescence des dossiers source"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_TRUE(window->chooselanguage(c.tag));
        EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("ShellTreeView1"))
                      ->accessibleName()
                      .toStdString(),
                  c.tree);
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            const QString caption = button->text().remove(QLatin1Char('&')).simplified();
            if (caption.isEmpty() || button->objectName().startsWith(QLatin1String("btninfo")))
                continue;
            if (button->objectName() == QLatin1String("btnraz") ||
                button->objectName() == QLatin1String("rbp") ||
                button->objectName() == QLatin1String("rbm"))
                continue;
            EXPECT_EQ(button->accessibleName(), caption) << button->objectName().toStdString();
        }
    }
}

// Under a dark theme, text on the colours the window fixes stays dark, whether the
// theme is a palette or a style sheet that makes the labels' text light.
TEST_F(DesktopTest, TextOnFixedColoursStaysDarkUnderADarkTheme) {
    const QPalette saved = QApplication::palette();
    QPalette dark;
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        dark.setColor(role, QColor(40, 40, 40));
    }
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        dark.setColor(role, QColor(230, 230, 230));
    }
    QApplication::setPalette(dark);
    qApp->setStyleSheet(QStringLiteral("QLabel { color: rgb(230, 230, 230); }"));
    open();
    window->openpath(qpath(src));
    script->files.push_back(qpath(src / "a.txt"));  // not an archive: the warning
    const fs::path archive = makearchive();
    window->openpath(qpath(archive));
    QTest::mouseClick(child<QCheckBox>("ckbnetwork"), Qt::LeftButton);

    const auto lightness = [](const QColor& c) { return c.lightness(); };
    struct Check {
        const char* name;
        QPalette::ColorRole background, text;
    };
    const Check checks[] = {{"edtmadeselections", QPalette::Base, QPalette::Text},
                            {"lbltreeview1", QPalette::Window, QPalette::WindowText},
                            {"lbltreeview2", QPalette::Window, QPalette::WindowText},
                            {"lblwarning", QPalette::Window, QPalette::WindowText}};
    for (const Check& c : checks) {
        const QWidget* widget = child<QWidget>(c.name);
        if (widget == nullptr) continue;
        const QPalette palette = widget->palette();
        EXPECT_GT(lightness(palette.color(c.background)), 150) << c.name;
        EXPECT_LT(lightness(palette.color(c.text)), 100) << c.name;
    }
    qApp->setStyleSheet(QString());
    QApplication::setPalette(saved);
}

// ---- the summary of long paths

TEST_F(DesktopTest, LongSummaryKeepsAReadableSizeAndElidesItsMiddle) {
    fs::path deep = src;
    for (int i = 0; i < 12; ++i) deep /= "a-rather-long-folder-name-" + std::to_string(i);
    fs::create_directories(deep);
    open();
    window->openpath(qpath(deep));
    auto* summary = child<QLineEdit>("edtmadeselections");
    EXPECT_GE(summary->font().pointSize(), 8);
    const QString shown = summary->text();
    EXPECT_TRUE(shown.startsWith("-----OP : ZIP -----source : ")) << shown.toStdString();
    // Both paths lose their middle; their ends and the captions stay.
    EXPECT_TRUE(shown.endsWith("folder-name-11")) << shown.toStdString();
    EXPECT_EQ(shown.count(QChar(0x2026)), 2) << shown.toStdString();
    EXPECT_TRUE(shown.contains("folder-name-11 -----destin. : ")) << shown.toStdString();
    EXPECT_LE(QFontMetrics(summary->font()).horizontalAdvance(shown), summary->width());
    EXPECT_TRUE(summary->toolTip().contains(qpath(deep)));
    EXPECT_EQ(state.operation.summarysource.get(), deep.string());
}

}  // namespace
}  // namespace morvalen::tests
