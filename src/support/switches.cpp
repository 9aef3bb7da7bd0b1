/*
 * Puts the shipped settings on the switches: developer logs and test autostart off, error dialogs
 * on, unless releaseconfiguration is off.
 */
#include "support/switches.h"

namespace morvalen::support {

void Switches::applyreleaseconfiguration() {
    if (!releaseconfiguration.load()) return;
    errorlogenabled = false;
    progresslogenabled = false;
    archiverlogenabled = false;
    debuglogenabled = false;
    testlogenabled = false;
    filelistlogenabled = false;
    testautostart = false;
    errordialogs = true;
}

}  // namespace morvalen::support
