#pragma once
// The preparation of a start, shared by the main-process start and the threaded
// start: where a zip or an unzip reads and writes, the questions asked before
// anything is written, the refusals and the test-mode log lines. One function per
// rule; each start decides how it ends when a rule refuses.

#include <string>

#include "control/program_state_fwd.h"

namespace morvalen::operations {

class SelectionService;

// Where a zip reads its files and writes its archive: a "network SRC" folder
// writes its archive to the working directory, a folder of the source tree beside
// itself; "network DST" overrides the destination with the folder it chose. The
// selections summary shows the same places.
struct ZipPlaces {
    std::string source;
    std::string destination;
};
ZipPlaces zipplaces(const control::ProgramState& state);

// The folder and the archive of an unzip are control's rules, shared with the
// archive listing: control::unzipsourcefolder and control::unziparchivepath.

// An unzip whose archive choice was cancelled never turns into a zip: says so.
// True when the start is refused.
bool refuseunzipwithoutarchive(control::ProgramState& state);
// A zip without a source folder: says "No directory selected". True when refused.
bool refusenosource(control::ProgramState& state, const std::string& source);

// A source with subfolders zipped without recursion asks first. False when the
// answer was no.
bool confirmnonrecursive(control::ProgramState& state, const std::string& source);
// An archive of that name exists: asks whether to replace it. A yes is only recorded:
// the writer replaces the archive, and the facade its listing file, once the new
// archive is whole. False when the answer was no.
bool confirmreplacement(control::ProgramState& state, SelectionService& selections,
                        const std::string& archivepath);

// The test mode's lines for the zip and the unzip it does not run.
void logtestzip(control::ProgramState& state, const std::string& archivepath,
                const std::string& source);
void logtestunzip(control::ProgramState& state, const std::string& archivepath);

}  // namespace morvalen::operations
