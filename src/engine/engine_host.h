#pragma once
// Everything the archive engine tells or asks the program around it. The engine
// knows nothing else of the program: operation control implements this, the driver
// has a console host, tests use a recording double. Every call but the failed file
// has a default, so that a host implements only what it keeps.

#include <cstdint>
#include <string>

#include "engine/progress_codes.h"
#include "engine/zip_crypto.h"

namespace morvalen::engine {

// The program's logs. The host keeps a line only while its channel is switched on.
enum class LogChannel { user, error, debug, progress, archiver };

// What an operation's result counts besides its files.
enum class Outcome {
    error,        // the operation did not go as asked
    unopened,     // one more file could not be opened or created
    fat32volume,  // the archive lies on a FAT volume
    changed,      // a file changed while it was read: not archived as it stood
};

class EngineHost {
  public:
    virtual ~EngineHost() = default;

    // Logs. wants() tells whether a line of the channel would be kept: asked before
    // building a line per entry, and where the engine acts otherwise when the user
    // log is off. The progress channel's host puts its tabs and running line count in
    // front of the text.
    virtual bool wants(LogChannel) const { return true; }
    virtual void log(LogChannel, const std::string&) {}
    // A technical message box; the host shows it only while error dialogs are on.
    virtual void showerror(const std::string&) {}

    // Progress.
    virtual void progress(Phase) {}  // a new phase: shown, then recorded
    virtual void progress(SubPhase) {}
    virtual void filecount(int32_t) {}
    virtual void currentfile(int32_t) {}
    // The folder of the entry being written, which the file bar shows in thread mode.
    virtual void currentfolder(const std::string&) {}
    virtual void archiveopened() {}
    // The archive has its name and is whole: a stop that comes later changes nothing.
    virtual void archivecommitted() {}

    // Outcome of the running operation.
    virtual void note(Outcome) {}
    // The file the last failure concerns; the engine names it in its log lines.
    virtual void failed(const std::string& path) = 0;
    virtual std::string failedfile() const = 0;

    // The stop request, read between items.
    virtual bool stoprequested() const { return false; }

    // The password of encrypted entries, asked on the operation's thread when the
    // first one is met; wrong: the last one given does not open this entry. Nothing:
    // no password (the entry is skipped).
    virtual Password password(const std::string& /*entry*/, bool /*wrong*/) { return nullptr; }
};

}  // namespace morvalen::engine
