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

    // Whether a click on the source tree's folder picks it again: only while no
    // operation runs, and when it is not the source already.
    bool repicks(const std::string& folder) const;

    // The options of the next operation, as their boxes or the driver set them.
    void setrecursive(bool on);
    void setfullpath(bool on);
    void setflat(bool on);
    void setnamedfolder(bool on);
    void setencrypt(bool on);
    // The safe mode toggled, its log and the status bar following it; the new state.
    bool togglesafemode();
    // Menu "Options liste archive": listings follow only main-process zips, so the
    // threaded start is disabled while it is on. The new state, for the check mark.
    bool togglefullarchivelisting();
    // The same option set without a word, as the driver's "--listing" does.
    void setfullarchivelisting(bool on);
    // At the program's opening: the safe mode and the listing after a zip off.
    void resetoptions();

    // The destination tree follows the operation: a zip forgets its folder; an
    // unzip extracts into it, the tree first opened on the source tree's folder
    // when fromsource.
    void closedestinationtree();
    void opendestinationtree(bool fromsource);

    // What a start fixes for the operation it runs.
    void usezipsource(const std::string& source);
    void usezipplaces(const std::string& source, const std::string& destination);
    void usearchivepath(const std::string& archivepath);
    // The unzip's source folder, which is also its destination when none is set.
    void useunzipplaces();
    // The places of the archive listing from the menu: the unzip's, and its archive.
    void uselistingplaces();
    // The path the user chose for the next zip, forgotten as it is taken (it holds
    // for one zip only); empty when none was chosen.
    std::string takechosenarchivepath();
    // The user's answer on replacing the existing archive of the zip: agreed (its
    // listing file goes with it) or not asked.
    void agreereplacement(const std::string& archivepath);
    void forgetreplacement();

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
