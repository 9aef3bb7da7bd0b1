#pragma once
// Source and destination selection: what picking a folder, an archive, a network
// source or a network destination does to the selections and to the current
// operation, and what clearing them does. The window only turns its widgets'
// signals into these calls; the driver and the tests pick through them too.

#include <optional>
#include <string>

#include "control/program_state_fwd.h"

namespace morvalen::operations {

class TMainControl;

// What a checked "network" box asks the user for: nothing (no zip or unzip is
// current), a folder, or an archive file.
enum class NetworkChoice { nothing, folder, archive };

// A "network" box once its choice was handled.
struct NetworkBox {
    bool checked = false;                    // the box stays checked
    bool sourcetreeenabled = true;           // the source tree may still be used
    std::optional<std::string> archivename;  // new text of the archive name field
};

class SelectionService {
  public:
    SelectionService(control::ProgramState& state, TMainControl& control);
    SelectionService(const SelectionService&) = delete;
    SelectionService& operator=(const SelectionService&) = delete;

    // Whether the trees may move to the path: a readable folder. Says so otherwise.
    bool folderallowed(const std::string& path);
    // Shows the folder in the source tree without picking it: the selections stay
    // empty until the user picks one.
    void pointsourcefolder(const std::string& folder);
    // A folder picked in the source tree: zip it. False while an operation runs,
    // which keeps its source (the tree only shows where it is).
    bool picksourcefolder(const std::string& folder);
    // A folder picked in the destination tree of an unzip; false while an
    // operation runs.
    bool pickdestinationfolder(const std::string& folder);
    // An item picked in the file list of folder, or none (empty name). A name
    // ending in lower-case ".zip" picks that archive to unzip; anything else goes
    // back to zipping the folder. Nothing while an operation runs.
    void pickfile(const std::string& folder, const std::string& name);
    // An archive to unzip: its folder picked in the source tree, then the archive
    // in the list.
    void pickarchive(const std::string& archive);

    // What checking "network SRC" or "network DST" asks for now.
    NetworkChoice networksourcechoice() const;
    NetworkChoice networkdestinationchoice() const;
    // "network SRC" checked with what the user chose (empty: the choice was
    // cancelled, which unchecks the box), or unchecked.
    NetworkBox setnetworksource(bool checked, const std::string& chosen);
    // "network DST" the same way.
    NetworkBox setnetworkdestination(bool checked, const std::string& chosen);

    // As other archivers do, an unzip of an archive with more than one entry at
    // its top goes into a folder of the archive's name: the option is set so, and
    // returned, for the window to show until the user changes it.
    bool offernamedfolder(const std::string& archive);

    // The path of the next zip's archive, chosen by the user ("Save archive as"):
    // ".zip" is added to a name without it; empty goes back to the usual name.
    // The start still asks before replacing an existing file. False while an
    // operation runs.
    bool choosearchivepath(const std::string& path);

    // The archive name shown while "network DST" holds a folder: in that folder,
    // the source's last folder name with "..." in place of its time stamp.
    std::string archivenamepattern() const;

    // After an operation: the network boxes unchecked, the archive and the
    // destination forgotten, the folders of the trees picked again.
    void clear();

  private:
    bool running() const;
    void forgetarchive();

    control::ProgramState& state_;
    TMainControl& control_;
};

}  // namespace morvalen::operations
