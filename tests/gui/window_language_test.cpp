// The window in one language: captions, menus, boxes and their buttons come from
// the message table, in the locale's language or in the one the user chose.

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <set>

#include "support/messages.h"
#include "window_fixture.h"

namespace morvalen::tests {
namespace {

using support::Msg;

// Captions that are the same in every language: names, signs and the developer
// panel's buttons.
const std::set<QString> kUntranslated = {
    "",         "zip",     "unzip",   "&ZIP", "z&ip",
    "&UNZIP",   "u&nzip",  "+",       "-",    "i",
    "SM=0",     "f0",      "f3",      "test", "E",
    "Français", "English", "Deutsch", "0",    "ZIP source ... destination ...",
};

QString dropnewlines(QString text) {
    return text.remove(QLatin1Char('\n'));
}

// The languages of the table that hold this text, whole, without its access-key
// mark, or spelt one letter per line.
std::set<std::string> languagesof(const QString& text) {
    std::set<std::string> found;
    for (const support::MessageEntry& entry : support::messagetable()) {
        for (std::string_view language : support::messagelanguages) {
            const QString candidate =
                QString::fromStdString(support::message(language, Msg(entry.number)));
            // An access key may be given by the table or added where the menu needs one.
            if (text == candidate || text == QString(candidate).remove(QLatin1Char('&')) ||
                QString(text).remove(QLatin1Char('&')) == candidate ||
                (text.contains(QLatin1Char('\n')) && !candidate.contains(QLatin1Char('\n')) &&
                 dropnewlines(text) == candidate)) {
                found.insert(std::string(language));
            }
        }
    }
    return found;
}

// Every caption the window shows: buttons, labels, group titles, list items and
// the actions of its menus; the hidden developer panel aside.
std::vector<QString> captionsof(QWidget* window) {
    std::vector<QString> captions;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (button->parentWidget()->objectName() != "testpanel") captions.push_back(button->text());
    }
    for (QLabel* label : window->findChildren<QLabel*>()) captions.push_back(label->text());
    for (QGroupBox* group : window->findChildren<QGroupBox*>()) captions.push_back(group->title());
    for (QListWidget* list : window->findChildren<QListWidget*>()) {
        if (list->objectName() == "lboperation") {
            for (int row = 0; row < list->count(); ++row)
                captions.push_back(list->item(row)->text());
        }
    }
    for (QAction* action : window->findChildren<QAction*>()) {
        if (!action->isSeparator()) captions.push_back(action->text());
    }
    return captions;
}

struct SeenBox {
    QString text;
    QStringList buttons;
};

// Notes every message box as it opens and answers it with Yes or OK.
class BoxWatcher {
  public:
    BoxWatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            SeenBox seen{box->text(), {}};
            for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
            boxes.push_back(seen);
            box->done(box->button(QMessageBox::Yes) != nullptr ? QMessageBox::Yes
                                                               : QMessageBox::Ok);
        });
        timer_.start();
    }
    std::vector<SeenBox> boxes;

  private:
    QTimer timer_;
};

class WindowLanguageTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        for (const char* name : kLocaleVariables) {
            if (const char* value = std::getenv(name)) saved_[name] = value;
        }
        settings().remove("language");
        language.clear();  // the locale's or the saved one
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        for (const char* name : kLocaleVariables) {
            const auto found = saved_.find(name);
            if (found == saved_.end()) {
                unsetenv(name);
            } else {
                setenv(name, found->second.c_str(), 1);
            }
        }
        settings().remove("language");
        ui::applyqtlanguage("en");
    }
    static void uselocale(const char* locale) {
        for (const char* name : kLocaleVariables) unsetenv(name);
        setenv("LANG", locale, 1);
    }
    static QSettings settings() { return QSettings("morvalen", "morvalen"); }

    static constexpr const char* kLocaleVariables[] = {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
    std::map<std::string, std::string> saved_;
};

class LocaleLanguageTest
    : public WindowLanguageTest,
      public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// Under a French, an English and a German locale: every caption and menu item of
// the window, and every box of a zip with its buttons, in that one language.
TEST_P(LocaleLanguageTest, CaptionsMenusAndBoxesSpeakTheLocalesLanguage) {
    const auto [locale, tag] = GetParam();
    uselocale(locale);
    realdialogs = true;
    open();
    ASSERT_EQ(state.settings.messagelanguage.get(), tag);

    int translated = 0;
    for (const QString& caption : captionsof(window.get())) {
        const std::set<std::string> languages = languagesof(caption);
        if (languages.empty()) {
            EXPECT_TRUE(kUntranslated.count(caption) != 0)
                << "not in the table: " << caption.toStdString();
            continue;
        }
        ++translated;
        EXPECT_TRUE(languages.count(tag) != 0) << caption.toStdString();
    }
    EXPECT_GE(translated, 40);

    // A question and a result, then a whole zip with Qt's own boxes.
    BoxWatcher watcher;
    state.view().ask(control::Question::nonrecursive, "", support::message(tag, Msg::nonrecursive));
    state.view().showmessage(support::message(tag, Msg::ziperror), control::MessageKind::warning);
    startrecursive("btnstart");
    ASSERT_TRUE(waitidle());
    ASSERT_TRUE(waitfor([&] { return watcher.boxes.size() >= 3; }));
    EXPECT_EQ(watcher.boxes.back().text.toStdString(), support::message(tag, Msg::zipsucceeded));
    for (const SeenBox& box : watcher.boxes) {
        SCOPED_TRACE(box.text.toStdString());
        EXPECT_TRUE(languagesof(box.text).count(tag) != 0);
        ASSERT_FALSE(box.buttons.isEmpty());
        for (const QString& button : box.buttons) {
            EXPECT_TRUE(languagesof(button).count(tag) != 0) << button.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleLanguageTest,
    ::testing::Values(std::make_pair("fr_FR.UTF-8", "fr"), std::make_pair("en_US.UTF-8", "en"),
                      std::make_pair("de_DE.UTF-8", "de"), std::make_pair("it_IT.UTF-8", "fr")),
    [](const auto& info) { return std::string(info.param.first).substr(0, 5); });

// The View menu's choice changes every caption at once and is kept for the next
// run, where a language given on the command line still goes first; it waits while
// an operation runs.
TEST_F(WindowLanguageTest, ChoiceInTheViewMenuRetranslatesAndIsKept) {
    uselocale("en_US.UTF-8");
    open();
    ASSERT_EQ(state.settings.messagelanguage.get(), "en");
    EXPECT_EQ(child<QLabel>("Panel1")->text(), "Help");

    child<QAction>("mnulanguagede")->trigger();
    EXPECT_EQ(state.settings.messagelanguage.get(), "de");
    EXPECT_EQ(child<QLabel>("Panel1")->text(), "Hilfe");
    EXPECT_EQ(button("btnexit")->text().toStdString(), support::message("de", Msg::close));
    EXPECT_EQ(window->filemenu()->title(), "&Datei");
    EXPECT_EQ(child<QCheckBox>("ckbfullname")->toolTip().toStdString(),
              support::message("de", Msg::fullpathhint));
    EXPECT_TRUE(child<QAction>("mnulanguagede")->isChecked());
    EXPECT_FALSE(child<QAction>("mnulanguageen")->isChecked());
    EXPECT_EQ(settings().value("language").toString(), "de");

    state.run.mainstate = control::MainState::running;
    child<QAction>("mnulanguagefr")->trigger();
    EXPECT_EQ(state.settings.messagelanguage.get(), "de");
    EXPECT_TRUE(child<QAction>("mnulanguagede")->isChecked());
    EXPECT_FALSE(child<QAction>("mnulanguagefr")->isChecked());
    state.run.mainstate = control::MainState::idle;
    window.reset();

    const auto clock = [] { return support::clocknow({}); };
    {
        control::ProgramState next(clock, [](int) {});
        ui::TForm1 again(next, std::make_unique<ScriptedDialogs>(script));
        EXPECT_EQ(next.settings.messagelanguage.get(), "de");
    }
    {
        control::ProgramState given(clock, [](int) {});
        ASSERT_TRUE(operations::chooselanguage(given, "fr"));
        EXPECT_FALSE(operations::chooselanguage(given, "es"));
        ui::TForm1 again(given, std::make_unique<ScriptedDialogs>(script));
        EXPECT_EQ(given.settings.messagelanguage.get(), "fr");
        EXPECT_EQ(again.findChild<QLabel*>("Panel1")->text(), "Aide");
    }
}

}  // namespace
}  // namespace morvalen::tests
