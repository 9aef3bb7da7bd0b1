/*
 * Builds the masked password prompts and the password check box for the main window. Each dialog
 * is a modal QDialog on the stack, run with exec; its typed field then goes through takepassword,
 * which turns the text into an engine::Password and wipes and clears the copies it can reach. The
 * caller gets that password, or nullptr. makepasswordoption only creates and wires the check box
 * and leaves its text to the window.
 */
#include "ui/password_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "support/messages.h"
#include "ui/main_window_helpers.h"

namespace morvalen::ui {
namespace {

// Shared by both dialogs, so each field is named "password"; asknewarchivepassword renames its
// second field "again" so the two differ by name.
QLineEdit* maskededit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setObjectName(QStringLiteral("password"));
    return edit;
}

// The typed text as a held secret; Qt's own copies are cleared as far as it lets us.
engine::Password takepassword(QLineEdit* edit) {
    QByteArray utf8 = edit->text().toUtf8();
    engine::Password password = engine::makepassword({utf8.constData(), size_t(utf8.size())});
    // The UTF-8 buffer is a plain copy of the secret, overwritten once makepassword has built its
    // own.
    engine::wipe(utf8.data(), size_t(utf8.size()));
    edit->clear();
    return password;
}

QString tabletext(const std::string& language, support::Msg number) {
    return qs(support::message(language, number));
}

}  // namespace

engine::Password askentrypassword(QWidget* parent, const QString& entry, bool wrong,
                                  const std::string& language) {
    const auto text = [&](support::Msg number) { return tabletext(language, number); };
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("passworddialog"));
    dialog.setWindowTitle(text(support::Msg::passwordtitle));
    auto* layout = new QVBoxLayout(&dialog);
    const QString question =
        text(wrong ? support::Msg::wrongpassword : support::Msg::entryencrypted);
    auto* label = new QLabel(question.arg(entry), &dialog);
    // Plain text, so an entry name containing markup is shown as typed rather than rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    QLineEdit* edit = maskededit(&dialog);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QPushButton* skip =
        buttons->addButton(text(support::Msg::skipencrypted), QDialogButtonBox::RejectRole);
    skip->setObjectName(QStringLiteral("skip"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Accepting with an empty field counts as skipping, just like the skip button or Escape, which
    // both reject.
    const bool given = dialog.exec() == QDialog::Accepted && !edit->text().isEmpty();
    // Taken whatever the outcome, so the field is wiped and cleared even when nothing is returned.
    engine::Password password = takepassword(edit);
    return given ? password : nullptr;
}

engine::Password asknewarchivepassword(QWidget* parent, const std::string& language) {
    const auto text = [&](support::Msg number) { return tabletext(language, number); };
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("newpassworddialog"));
    dialog.setWindowTitle(text(support::Msg::passwordtitle));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(text(support::Msg::newpassword), &dialog));
    QLineEdit* first = maskededit(&dialog);
    layout->addWidget(first);
    layout->addWidget(new QLabel(text(support::Msg::passwordagain), &dialog));
    QLineEdit* second = maskededit(&dialog);
    second->setObjectName(QStringLiteral("again"));
    layout->addWidget(second);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    // Compared as typed, so that OK means two equal, non-empty passwords.
    const auto check = [=] {
        ok->setEnabled(!first->text().isEmpty() && first->text() == second->text());
    };
    QObject::connect(first, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(second, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK counts only while it is still enabled, that is, while the two fields match and are not
    // empty.
    const bool given = dialog.exec() == QDialog::Accepted && ok->isEnabled();
    // Only the first field becomes the password; the second, equal to it, is just cleared.
    engine::Password password = takepassword(first);
    second->clear();
    return given ? password : nullptr;
}

QCheckBox* makepasswordoption(QWidget* parent, const std::function<void(bool)>& toggled) {
    auto* option = new QCheckBox(QStringLiteral("protect with a password"), parent);
    option->setObjectName(QStringLiteral("ckbpassword"));
    // Absolute position in the parent's coordinates; no layout moves it.
    option->setGeometry(140, 407, 170, 17);
    // parent is the context object, so the connection ends when the parent is destroyed.
    QObject::connect(option, &QCheckBox::toggled, parent, toggled);
    return option;
}

}  // namespace morvalen::ui
