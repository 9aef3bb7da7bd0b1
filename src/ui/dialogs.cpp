/*
 * Implements DialogProvider with Qt message boxes and file dialogs, and installs Qt's own
 * translations. Each box goes through run, which relabels the standard buttons in the language the
 * callback returns at that moment and then raises the box once it is showing. The close-request
 * boxes are stored in a guarded pointer while they are open, so dismissclosing can end one from
 * under the user. The caller can then tell a dismissal from a real No. The translation helpers
 * keep at most one translator that was installed through applyqtlanguage.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include "support/messages.h"

namespace morvalen::ui {
namespace {

// Plain kinds, and any value not listed, get no icon, because they fall out of the switch.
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

// okcancel, and any value not listed, get OK and Cancel.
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
    explicit QtDialogs(std::function<std::string()> language) : language_(std::move(language)) {}

    void message(QWidget* parent, control::MessageKind kind, const QString& text) override {
        QMessageBox box(iconof(kind), QApplication::applicationName(), text, QMessageBox::Ok,
                        parent);
        run(box);
    }

    bool confirm(QWidget* parent, const QString& caption, const QString& text,
                 control::ConfirmButtons buttons) override {
        // An empty caption falls back to the application name.
        QMessageBox box(QMessageBox::Question,
                        caption.isEmpty() ? QApplication::applicationName() : caption, text,
                        buttonsof(buttons), parent);
        const int answer = run(box);
        // Cancel, No or any other result of exec gives false.
        return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
    }

    QString selectdirectory(QWidget* parent, const QString& start) override {
        return QFileDialog::getExistingDirectory(parent, QString(), start);
    }

    QString openfile(QWidget* parent, const QString& start) override {
        return QFileDialog::getOpenFileName(parent, QString(), start);
    }

    QStringList openfiles(QWidget* parent, const QString& start) override {
        return QFileDialog::getOpenFileNames(parent, QString(), start);
    }

    QString savefile(QWidget* parent, const QString& start) override {
        // Overwrite is not confirmed here, because the caller asks before replacing an existing
        // file.
        return QFileDialog::getSaveFileName(parent, QString(), start,
                                            QStringLiteral("ZIP (*.zip *.ZIP *.Zip);;* (*)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    }

    control::ClosingAnswer confirmclosing(QWidget* parent, const QString& caption,
                                          const QString& text) override {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        // Stored so that dismissclosing can reach this box on the stack while exec is still
        // running.
        closing_ = &box;
        const int answer = run(box);
        // dismissclosing clears closing_ before it closes the box, so a null pointer here means
        // the program closed the box, not the user's No.
        const bool dismissed = closing_ == nullptr;
        // Cleared because the box dies when this function returns.
        closing_ = nullptr;
        if (dismissed) return control::ClosingAnswer::dismissed;
        return answer == QMessageBox::Yes ? control::ClosingAnswer::yes
                                          : control::ClosingAnswer::no;
    }

    void closingmessage(QWidget* parent, const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                        parent);
        closing_ = &box;
        run(box);
        closing_ = nullptr;
    }

    void dismissclosing() override {
        if (QMessageBox* box = closing_) {
            // Cleared first, so confirmclosing can tell that the box was dismissed.
            closing_ = nullptr;
            box->done(QMessageBox::No);
        }
    }

  private:
    // The buttons in the language of the text; the box takes the keyboard when it
    // shows, even after another box has just closed.
    int run(QMessageBox& box) {
        // Without a language callback the buttons keep Qt's own texts, from any installed
        // translator.
        if (language_) {
            const std::string language = language_();
            const std::pair<QMessageBox::StandardButton, support::Msg> captions[] = {
                {QMessageBox::Ok, support::Msg::buttonok},
                {QMessageBox::Cancel, support::Msg::buttoncancel},
                {QMessageBox::Yes, support::Msg::buttonyes},
                {QMessageBox::No, support::Msg::buttonno},
            };
            for (const auto& [standard, number] : captions) {
                if (QAbstractButton* button = box.button(standard)) {
                    button->setText(QString::fromStdString(support::message(language, number)));
                }
            }
        }
        // The zero-delay timer runs inside exec's event loop, after the box is shown; using the
        // box as context drops the call if the box is gone.
        QTimer::singleShot(0, &box, [&box] {
            box.activateWindow();
            box.raise();
        });
        return box.exec();
    }

    std::function<std::string()> language_;
    QPointer<QMessageBox> closing_;
};

}  // namespace

std::unique_ptr<DialogProvider> makeqtdialogs(std::function<std::string()> language) {
    return std::make_unique<QtDialogs>(std::move(language));
}

QTranslator* installqttranslations(const QLocale& locale) {
    // The application is the parent, so a translator that is installed lives until the application
    // deletes it.
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    // Looks for qtbase_ plus the locale's name in Qt's translation folder; on failure the
    // unique_ptr deletes the translator.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    // Ownership passes to the application parent, so the returned pointer must not be deleted by
    // the caller.
    return translator.release();
}

void applyqtlanguage(const std::string& tag) {
    // Remembers across calls the translator that was last installed here; the guarded pointer
    // reads null if that translator has been deleted.
    static QPointer<QTranslator> installed;
    if (installed) {
        // Removed and deleted so that only one language's Qt texts stay installed.
        QCoreApplication::removeTranslator(installed);
        delete installed.data();
    }
    // English is Qt's own.
    if (tag != "en") installed = installqttranslations(QLocale(QString::fromStdString(tag)));
}

}  // namespace morvalen::ui
