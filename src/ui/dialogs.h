#pragma once
// Every modal question the main window puts to the user: message boxes,
// confirmations and the folder and file dialogs of "network SRC" and "network DST".
// The window takes them through this interface so that tests can answer them.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "control/view.h"

class QTranslator;
class QWidget;

namespace morvalen::ui {

class DialogProvider {
  public:
    virtual ~DialogProvider() = default;

    virtual void message(QWidget* parent, control::MessageKind kind, const QString& text) = 0;
    // True only for OK or Yes.
    virtual bool confirm(QWidget* parent, const QString& caption, const QString& text,
                         control::ConfirmButtons buttons) = 0;
    // The chosen folder or file; empty when the dialog was cancelled.
    virtual QString selectdirectory(QWidget* parent, const QString& start) = 0;
    virtual QString openfile(QWidget* parent, const QString& start) = 0;
    // Files to add to an archive; none when cancelled.
    virtual QStringList openfiles(QWidget* parent, const QString& start) {
        const QString file = openfile(parent, start);
        return file.isEmpty() ? QStringList() : QStringList{file};
    }
    // The path of an archive to write, from start (a folder or a suggested file);
    // empty when cancelled. A file that exists is not questioned here: the start asks
    // before replacing it.
    virtual QString savefile(QWidget* parent, const QString& start) = 0;

    // The close request's question and message: boxes that dismissclosing() closes
    // from under the user when the operation they are about has ended.
    virtual control::ClosingAnswer confirmclosing(QWidget* parent, const QString& caption,
                                                  const QString& text) {
        return confirm(parent, caption, text, control::ConfirmButtons::yesno)
                   ? control::ClosingAnswer::yes
                   : control::ClosingAnswer::no;
    }
    virtual void closingmessage(QWidget* parent, const QString& text) {
        message(parent, control::MessageKind::plain, text);
    }
    virtual void dismissclosing() {}
};

// Qt's own message boxes and file dialogs. Their buttons speak the language that
// `language` gives at each box (the message table's tag); without it Qt's own.
std::unique_ptr<DialogProvider> makeqtdialogs(std::function<std::string()> language = {});

// Installs Qt's translations for a locale (the standard buttons: Yes, No, Cancel ...)
// into the application, which owns them; null when there are none.
QTranslator* installqttranslations(const QLocale& locale);
// Qt's own texts (file dialogs, standard buttons) in that language from now on, in
// place of the ones installed by the last call.
void applyqtlanguage(const std::string& tag);

}  // namespace morvalen::ui
