#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace morvalen::ui {
namespace {

QMessageBox::Icon iconof(control::MessageKind kind) {
    switch (kind) {
        case control::MessageKind::information:
            return QMessageBox::Information;
        case control::MessageKind::warning:
            return QMessageBox::Warning;
        case control::MessageKind::error:
            return QMessageBox::Critical;
        case control::MessageKind::plain:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons buttonsof(control::ConfirmButtons buttons) {
    switch (buttons) {
        case control::ConfirmButtons::yesno:
            return QMessageBox::Yes | QMessageBox::No;
        case control::ConfirmButtons::yesnocancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case control::ConfirmButtons::okcancel:
            break;
    }
    return QMessageBox::Ok | QMessageBox::Cancel;
}

class QtDialogs : public DialogProvider {
  public:
    void message(QWidget* parent, control::MessageKind kind, const QString& text) override {
        QMessageBox box(iconof(kind), QApplication::applicationName(), text, QMessageBox::Ok,
                        parent);
        box.exec();
    }

    bool confirm(QWidget* parent, const QString& caption, const QString& text,
                 control::ConfirmButtons buttons) override {
        QMessageBox box(QMessageBox::Question,
                        caption.isEmpty() ? QApplication::applicationName() : caption, text,
                        buttonsof(buttons), parent);
        const int answer = box.exec();
        return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
    }

    QString selectdirectory(QWidget* parent, const QString& start) override {
        return QFileDialog::getExistingDirectory(parent, QString(), start);
    }

    QString openfile(QWidget* parent, const QString& start) override {
        return QFileDialog::getOpenFileName(parent, QString(), start);
    }
};

}  // namespace

std::unique_ptr<DialogProvider> makeqtdialogs() {
    return std::make_unique<QtDialogs>();
}

}  // namespace morvalen::ui
