#pragma once
// The window's password dialogs, their text masked, and its option to protect new
// archives with a password.

#include <QString>
#include <functional>
#include <string>

#include "engine/zip_crypto.h"

class QCheckBox;
class QWidget;

namespace morvalen::ui {

// Asks the password of an encrypted entry; wrong: the last one given did not open
// it. Nothing when the user chose to skip the encrypted entries.
// Texts in language (the message table's tag).
engine::Password askentrypassword(QWidget* parent, const QString& entry, bool wrong,
                                  const std::string& language);
// Asks the password of a new archive twice; nothing when cancelled.
engine::Password asknewarchivepassword(QWidget* parent, const std::string& language);
// The check box that protects new archives with a password, placed among the zip
// options; toggled is told its state. The window gives it its text.
QCheckBox* makepasswordoption(QWidget* parent, const std::function<void(bool)>& toggled);

}  // namespace morvalen::ui
