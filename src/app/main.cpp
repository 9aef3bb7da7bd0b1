// The program reads no command-line arguments: Qt is given the program name only.

#include <QApplication>

#include "control/program_state.h"
#include "ui/main_window.h"
#include "ui/windows/listing_options_window.h"

int main(int argc, char* argv[]) {
    int qtargc = argc > 0 ? 1 : 0;
    QApplication application(qtargc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvalen"));

    morvalen::control::ProgramState state;
    morvalen::ui::TForm1 form1(state);
    morvalen::ui::TForm5 form5(state);  // the folder-listing options, not shown
    form1.show();
    return QApplication::exec();
}
