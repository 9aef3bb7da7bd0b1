#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>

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

    control::ClosingAnswer confirmclosing(QWidget* parent, const QString& caption,
                                          const QString& text) override {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        closing_ = &box;
        const int answer = box.exec();
        const bool dismissed = closing_ == nullptr;
        closing_ = nullptr;
        if (dismissed) return control::ClosingAnswer::dismissed;
        return answer == QMessageBox::Yes ? control::ClosingAnswer::yes
                                          : control::ClosingAnswer::no;
    }

    void closingmessage(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                        parent);
        closing_ = &box;
        box.exec();
        closing_ = nullptr;
    }

    void dismissclosing() override {
        if (QMessageBox* box = closing_) {
            closing_ = nullptr;
            box->done(QMessageBox::No);
        }
    }

  private:
    QPointer<QMessageBox> closing_;
};

}  // namespace

std::unique_ptr<DialogProvider> makeqtdialogs() {
    return std::make_unique<QtDialogs>();
}

QTranslator* installqttranslations(const QLocale& locale) {
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator.release();
}

}  // namespace morvalen::ui
