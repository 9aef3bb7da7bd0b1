#pragma once
// TAllZip: the one object through which operation control reaches the archive
// engine for a main-process operation or a listing. It owns a writer and a reader;
// packfiles writes the archive of a file list, unpackfiles extracts an archive,
// readarchivelistinfo describes its entries.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/control_host.h"
#include "control/program_state.h"
#include "control/source_collection.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"

namespace morvalen::facade {

// How an extraction ended; the values are the program's historical return codes.
enum class UnpackStatus : int32_t {
    done = 0,
    failed = -1,   // the archive could not be read
    missing = -9,  // the archive or the extract folder does not exist
};

// How an extraction ended and what it counted: the entries of the archive and their
// uncompressed bytes.
struct UnpackResult {
    UnpackStatus status = UnpackStatus::done;
    int32_t numberoffiles = 0;
    int64_t totalsize = 0;
};

// Gives the writer the password of the archive when the user asked for one; raises
// EUsageError when none was given, so that no unprotected archive is made.
void applyencryption(control::ProgramState& state, engine::TXipper& writer,
                     engine::EngineHost& host);
// Keeps the number of extracted files given a numbered name for the result, and
// says it in the user log.
void notedrenamed(engine::EngineHost& host, control::ProgramState& state, int32_t renamed);

class TAllZip {
  public:
    explicit TAllZip(control::ProgramState& state);
    ~TAllZip();
    TAllZip(const TAllZip&) = delete;
    TAllZip& operator=(const TAllZip&) = delete;

    // The same path for the writer and the reader.
    void setarchivename(const std::string& path);
    std::string getarchivename() const;
    void setextractdir(const std::string& path);
    std::string getextractdir() const;

    // Writes the archive of the list's files, named relative to the source folder
    // (or to "/" with fullpathoption). Returns 1. A file that cannot be opened is
    // logged and counted; an archive that cannot be created raises EUsageError.
    int32_t packfiles(const control::TAVStringList& filelist);

    // Extracts the whole archive into the extract folder. Raises EUsageError when
    // the archive cannot be opened; an archive that cannot be read gives failed, a
    // missing archive or folder gives missing, with nothing counted in either case.
    UnpackResult unpackfiles();

    // Fills lines with the archive listing: a legend block before every 20 entries,
    // one line per entry. Returns the number of entry lines. Errors of reading the
    // central directory are raised.
    int32_t readarchivelistinfo(std::vector<std::string>& lines);
    // The same lines given one by one, as they are made: a large archive's listing
    // is never held whole.
    int32_t readarchivelistinfo(const std::function<void(const std::string&)>& line);

    engine::TXipper& writer() { return *writer_; }
    engine::TUnXipper& reader() { return *reader_; }

  private:
    control::ProgramState& state_;
    control::ControlHost host_;
    // Declared so that the writer is released before the reader.
    std::unique_ptr<engine::TUnXipper> reader_;
    std::unique_ptr<engine::TXipper> writer_;
};

// What a zip's writer takes from the selections: where its files lie (reached below
// that folder without following links) and whether the archive replaces one.
void configurewriter(engine::TXipper& writer, const control::ProgramState& state,
                     const std::string& sourcefolder);
// After the writer ran: once a replacing archive is in place, the old one's listing
// file goes too, as it describes what is gone.
void finishreplacement(const engine::TXipper& writer, control::ProgramState& state);

// The entries that are files (links too): folder entries are not counted as files.
int32_t filecount(const engine::TFullZipFileEntries& entries);

}  // namespace morvalen::facade
