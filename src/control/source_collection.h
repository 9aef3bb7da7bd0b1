#pragma once
// Collecting the files of a zip: the walk of the source folder that builds the file
// list, with its counters and the safe-mode read test, and the small pieces the
// folder listing's walk shares with it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/program_state_fwd.h"

namespace morvalen::control {

// A string list that carries a name; its numeric id is the number after the first
// ":" of the name (0 when there is none).
struct TAVStringList {
    std::string name;
    std::vector<std::string> lines;
    int32_t id() const;
};

// Walks one folder (and its subfolders when recursive) and appends the full paths of
// its files to filelist: a subfolder's files come before the files of the folder
// that contains it. Returns the number of files listed directly in that folder; the
// files of subfolders are added to state.operation.numberoffiles during the walk. Hidden files
// are listed; special files (FIFO, socket, device) are passed over. Symbolic links
// are listed as files (they are stored as links) and never followed. A subfolder of
// a recursive walk that contributes nothing is listed itself, its path ending in
// "/", where its files would have come; it does not count as a file. In safe mode a
// file that cannot be opened for reading is left out, logged and counted in
// unreadable.
int32_t recursivezip(ProgramState& state, TAVStringList& filelist, const std::string& folder,
                     bool recursive, int32_t& unreadable);

// Whether the folder holds at least one subfolder, hidden or not.
bool hassubfolders(const std::string& folder);

// The folder an unzip or an archive listing takes its archive from: a "network
// SRC" archive's own folder (its parentfolder: without a trailing "/" as the folder
// trees give folders), else the source tree's.
std::string unzipsourcefolder(const ProgramState& state);
// The archive they read: in the destination folder when one is set, else in that
// source folder.
std::string unziparchivepath(const ProgramState& state);

// ---- shared with the folder listing's walk

// Nothing when the file can be opened for reading, else the reason. Never blocks.
std::optional<std::string> readaccesserror(const std::string& path);

// The safe-mode test of one file: true when it can be read; otherwise the safe-mode
// log names it and unreadable is incremented.
bool safemodereadable(ProgramState& state, const std::string& path, int32_t& unreadable);

// Adds bytes to the cumulated size text of the operation.
void addcumulatedsize(ProgramState& state, int64_t bytes);

}  // namespace morvalen::control
