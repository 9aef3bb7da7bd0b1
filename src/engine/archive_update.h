#pragma once
// Adding files to an existing archive. The archive is written anew beside the old
// one under a hidden temporary name: the old entries are copied byte for byte (local
// header and data, never recompressed), the new ones are compressed after them, and
// the central directory is rebuilt with the new offsets (zip64 where they need it).
// Only a whole new archive takes the old one's name; on a failure or a stop the old
// archive stays as it was and no temporary file remains.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/compressors.h"
#include "engine/engine_host.h"
#include "engine/zip_entries.h"

namespace morvalen::engine {

struct AddOptions {
    TCompressionLevel level = TCompressionLevel::cldefault;
    unsigned jobs = 0;           // 0: the program-wide setting
    int64_t thresholdbytes = 0;  // the writer's in-memory threshold; 0: its default
};

struct AddResult {
    int32_t kept = 0;        // old entries copied
    int32_t added = 0;       // new entries written
    int64_t addedbytes = 0;  // their uncompressed bytes
    int32_t replaced = 0;    // old entries dropped for a new one of the same name
    bool stopped = false;    // a stop request ended it: nothing changed
};

// Adds entries (disk files, archive names set) to archive. An old entry bearing the
// name of a new one is replaced by it, as archivers updating an archive do. An input
// that cannot be opened is reported to the host and left out. Raises EFOpenError,
// EZipError, EReadError for the old archive; EFCreateError, EWriteError,
// ECompressionError for the new one.
AddResult addtoarchive(EngineHost& host, const std::string& archive, const TZipFileEntries& entries,
                       const AddOptions& options = {});

// The entries for disk paths added to an archive: a file under its own name, a
// folder as its name and everything beneath it (an empty folder as a folder entry).
// Links and special files are left out, as the archiving walk leaves them. Names that
// cannot be read are appended to unreadable.
TZipFileEntries entriesforpaths(const std::vector<std::string>& paths,
                                std::vector<std::string>& unreadable);

}  // namespace morvalen::engine
