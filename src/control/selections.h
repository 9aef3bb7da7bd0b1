#pragma once
// What the user chose in the main window for one operation.

#include <atomic>

#include "support/shared_text.h"

namespace morvalen::control {

using support::SharedText;

struct Selections {
    SharedText sourcefolder;
    SharedText networksourcefolder;
    SharedText destinationfolder;
    SharedText archivepath;
    SharedText extractfolder;
    SharedText selectedfile;
    SharedText sourcearchivepath;
    SharedText sourcearchivename;
    std::atomic<bool> recursiveoption{false};
    std::atomic<bool> fullpathoption{false};
    std::atomic<bool> flatoption{false};
    // New archives are protected with a password.
    std::atomic<bool> encryptoption{false};
    std::atomic<bool> fullarchivelisting{false};
    std::atomic<bool> safemode{false};
    // The user agreed to replace the existing archive of the zip's name; it is
    // replaced, with its listing file, only once the new one is whole.
    std::atomic<bool> replacearchive{false};
    SharedText replacedlisting;
    // The archive's path the user chose for the next zip; empty: the usual name.
    SharedText chosenarchivepath;
    // An unzip goes into a new folder named after the archive, inside the
    // destination.
    std::atomic<bool> namedfolderoption{false};
    // What the window's views show: the folder selected in the source tree, the
    // folder of the destination tree (empty when it does not exist), and the two
    // "network" check boxes.
    SharedText treesourcefolder;
    SharedText treeextractfolder;
    std::atomic<bool> networksourcechecked{false};
    std::atomic<bool> networkdestchecked{false};
};

}  // namespace morvalen::control
