// morvalen [FOLDER | ARCHIVE.zip]: the window, with a folder already picked as the
// zip source or an archive as the unzip source; any other path opens the window with
// a box saying what is wrong with it, as a file manager's "Open with" needs. --help
// and --version answer on the console without opening a window (and without needing
// a display).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "control/program_state.h"
#include "operations/program_session.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/windows/listing_options_window.h"

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Makes a ZIP archive of a folder or extracts an archive, and reports how long it took."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("path"),
        QStringLiteral("A folder to zip, or an archive (.zip) to unzip, picked at start."),
        QStringLiteral("[FOLDER | ARCHIVE.zip]"));
    parser.addOption(QCommandLineOption(
        QStringLiteral("language"),
        QStringLiteral("The language of the window: fr, en or de (by default the one chosen last, "
                       "else the locale's)."),
        QStringLiteral("fr|en|de")));
}

// SIGTERM and SIGINT reach the event loop through a pipe: a handler may do no more
// than write to it.
int gsignalpipe[2] = {-1, -1};

void onsignal(int sig) {
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(gsignalpipe[1], &byte, 1);
}

bool catchstopsignals() {
    if (::pipe2(gsignalpipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0;
}

bool asksforconsoleonly(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0) return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (asksforconsoleonly(argc, argv)) {
        QCoreApplication console(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("morvalen"));
        QCoreApplication::setApplicationVersion(QStringLiteral(MORVALEN_VERSION));
        QCommandLineParser parser;
        describe(parser);
        parser.process(console);  // prints and exits
        return 0;
    }

    // Qt takes its own options (-platform, -style ...) out of the arguments first.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvalen"));
    QApplication::setApplicationVersion(QStringLiteral(MORVALEN_VERSION));

    QCommandLineParser parser;
    describe(parser);
    parser.process(application);
    const QStringList paths = parser.positionalArguments();
    if (paths.size() > 1) {
        std::fprintf(stderr, "morvalen: one folder or archive at most\n");
        return 2;
    }

    morvalen::control::ProgramState state;
    if (parser.isSet(QStringLiteral("language")) &&
        !morvalen::operations::chooselanguage(
            state, parser.value(QStringLiteral("language")).toStdString())) {
        std::fprintf(stderr, "morvalen: --language takes fr, en or de\n");
        return 2;
    }
    if (morvalen::operations::keeplogsinstatefolder(state).empty()) {
        std::fprintf(stderr, "morvalen: no log folder under $XDG_STATE_HOME or ~/.local/state\n");
    }
    morvalen::ui::TForm1 form1(state);
    morvalen::ui::TForm5 form5(state);  // the folder-listing options, not shown
    int stopsignal = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    if (catchstopsignals()) {
        notifier = std::make_unique<QSocketNotifier>(gsignalpipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
            char byte = 0;
            if (::read(gsignalpipe[0], &byte, 1) != 1 || stopsignal != 0) return;
            stopsignal = byte;
            form1.closeonsignal();
        });
    }
    form1.show();
    if (!paths.isEmpty()) {
        // Once the window is up, so that a box about the path has it as its parent.
        QTimer::singleShot(0, &form1, [&form1, path = paths.first()] { form1.openargument(path); });
    }
    const int code = QApplication::exec();
    return stopsignal != 0 ? 128 + stopsignal : code;
}
