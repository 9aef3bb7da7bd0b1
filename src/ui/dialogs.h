#pragma once
// Every modal question the main window puts to the user: message boxes,
// confirmations and the folder and file dialogs of "network SRC" and "network DST".
// The window takes them through this interface so that tests can answer them.

#include <QString>
#include <memory>

#include "control/view.h"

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
};

// Qt's own message boxes and file dialogs.
std::unique_ptr<DialogProvider> makeqtdialogs();

}  // namespace morvalen::ui
