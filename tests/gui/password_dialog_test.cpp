/*
 * These tests drive the password dialogs from inside their own modal loops. Before each ask call,
 * a zero-delay timer is queued; it fires once the dialog is running, fills its line edits and
 * presses a button. The tests then check the returned password, whether the fields were masked,
 * the skip button's label in each language and the option box's callback.
 */
#include "ui/password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace morvalen::ui {
namespace {

// Types into the next modal dialog's fields, in order, then presses the named button
// (OK when empty); records whether the fields hid what was typed.
void answernextdialog(const QStringList& typed, const QString& button, bool& masked) {
    // A zero-delay timer fires inside the event loop of the dialog opened next. If no modal dialog
    // is active when it fires, it does nothing.
    QTimer::singleShot(0, [=, &masked] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        const auto edits = dialog->findChildren<QLineEdit*>();
        // With no edits, masked stays false. Otherwise it stays true only if every field that was
        // filled is in Password mode.
        masked = !edits.isEmpty();
        for (int i = 0; i < edits.size() && i < typed.size(); ++i) {
            masked = masked && edits[i]->echoMode() == QLineEdit::Password;
            edits[i]->setText(typed[i]);
        }
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            // The '&' mnemonic markers are removed before comparing with OK. A named button must
            // match exactly.
            if (button.isEmpty() ? b->text().remove('&') == QStringLiteral("OK")
                                 : b->text() == button) {
                // A disabled button is left alone, so the dialog stays open.
                if (b->isEnabled()) b->click();
                return;
            }
        }
    });
}

TEST(PasswordDialogs, EntryPasswordOrSkip) {
    bool masked = false;
    answernextdialog({"s3cret é"}, "", masked);
    const engine::Password given = askentrypassword(nullptr, "a.txt", false, "en");
    ASSERT_TRUE(given);
    // The é comes back as its UTF-8 bytes, C3 A9.
    EXPECT_EQ(given->view(), "s3cret \xC3\xA9");
    EXPECT_TRUE(masked);

    answernextdialog({"typed"}, "skip encrypted entries", masked);
    EXPECT_FALSE(askentrypassword(nullptr, "a.txt", true, "en"));
    // In the window's language, the skip button too.
    answernextdialog({"typed"}, "verschlüsselte Einträge überspringen", masked);
    EXPECT_FALSE(askentrypassword(nullptr, "a.txt", false, "de"));
}

TEST(PasswordDialogs, NewArchivePasswordOnlyWhenBothAgree) {
    bool masked = false;
    answernextdialog({"one", "one"}, "", masked);
    const engine::Password given = asknewarchivepassword(nullptr, "en");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->view(), "one");
    EXPECT_TRUE(masked);

    // OK stays disabled while they differ: only Cancel ends the dialog.
    answernextdialog({"one", "two"}, "", masked);
    // Fifty milliseconds later, once the attempt on the disabled OK has left the dialog open, it
    // is rejected.
    QTimer::singleShot(50, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    EXPECT_FALSE(asknewarchivepassword(nullptr, "en"));
}

TEST(PasswordDialogs, OptionTellsItsState) {
    QWidget parent;
    std::vector<bool> told;
    QCheckBox* option = makepasswordoption(&parent, [&](bool on) { told.push_back(on); });
    EXPECT_EQ(option->text(), QStringLiteral("protect with a password"));
    option->setChecked(true);
    option->setChecked(false);
    // The callback runs once per change of state, in order.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace morvalen::ui
