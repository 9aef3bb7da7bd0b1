#pragma once
// One archive opened for a look inside: its entries as the central directory lists
// them, and what can be done from there (extract some, test all, add files). The
// archive view window, the driver's add, extract and test commands and the tests
// share it; it knows nothing of widgets.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/program_state_fwd.h"
#include "engine/compressors.h"
#include "engine/zip_crypto.h"
#include "platform/datetime.h"

namespace morvalen::engine {
class TUnXipper;
}  // namespace morvalen::engine

namespace morvalen::operations {

struct ArchiveItem {
    std::string name;  // the archive name, "/" between parts, a folder's ending in "/"
    int64_t size = 0;
    int64_t packed = 0;
    platform::TDateTime modified = 0;
    uint16_t method = 0;
    bool encrypted = false;
    bool folder = false;
};

// The share of a packed size in the size, in percent saved (0 for an empty entry).
int ratiopercent(const ArchiveItem& item);
// A compression method's name as listings show it ("stored", "deflate", ...).
std::string methodname(uint16_t method);
// The name of the folder that extraction "into a folder named after the archive"
// makes: the archive's name without its .zip ending (any case).
std::string archivefoldername(const std::string& archive);

// The list of recent archives or folders with path put first, each once, at most
// limit long.
std::vector<std::string> withrecent(std::vector<std::string> list, const std::string& path,
                                    size_t limit = 10);
// The deflate level of the archives the window makes: 0 to 9, -1 the default.
void choosecompressionlevel(control::ProgramState& state, int level);

// What an operation on the archive did.
struct ArchiveReport {
    bool done = false;     // finished; entries may have failed all the same
    bool stopped = false;  // ended by the stop request: nothing changed
    std::string error;     // why it could not run at all, when !done
    int32_t files = 0;     // entries extracted, sound when testing, added when adding
    int64_t bytes = 0;
    int32_t renamed = 0;   // extracted under a numbered name, theirs being taken
    int32_t unopened = 0;  // inputs or outputs that could not be opened or made
    std::string folder;    // where an extraction wrote
    struct Failure {
        std::string name;
        std::string reason;
    };
    std::vector<Failure> failures;  // entries that failed, with the reason
    std::vector<std::string> log;   // the user log's lines, in order
    bool ok() const { return done && !stopped && failures.empty() && unopened == 0; }
};

// How far the running operation is, read from any thread: entries done of total.
struct SessionProgress {
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> total{0};
};

class ArchiveSession {
  public:
    // Whether open keeps an item per entry: a caller that never shows them (the
    // command line) skips them, so that its memory does not grow with the entries.
    enum class Items { listed, skipped };
    // Reads the archive's central directory; false with error() set when it
    // cannot be read.
    bool open(const std::string& archive, Items items = Items::listed);
    const std::string& archive() const { return archive_; }
    const std::string& error() const { return error_; }
    const std::vector<ArchiveItem>& items() const { return items_; }
    // The names at the top of the archive's tree (files and folders), each once.
    std::vector<std::string> toplevelnames() const;
    // Whether the archive has more than one name at its top, read from its central
    // directory without opening a session; false when it cannot be read.
    static bool severaltoplevelentries(const std::string& archive);

    // Extracts the entries named (a folder's name takes everything beneath it; no
    // names: all) into folder, or into a new folder named after the archive in it
    // (numbered when the name is taken). A taken file name is never replaced: the
    // file is numbered and counted as renamed.
    ArchiveReport extract(const std::vector<std::string>& names, const std::string& folder,
                          bool namedfolder = false);
    // Decodes every entry and checks its CRC and sizes; writes nothing.
    ArchiveReport test();
    // Adds files and folders (everything beneath) to the archive, then reads it again.
    // The old archive stays as it was unless the new one is whole.
    ArchiveReport add(const std::vector<std::string>& paths,
                      engine::TCompressionLevel level = engine::TCompressionLevel::cldefault);

    // Threads for extracting or compressing; 0: the program-wide setting.
    unsigned jobs = 0;
    // The password of an encrypted entry (wrong: the last one given was refused);
    // unset or nothing returned: the entry is skipped and named.
    std::function<engine::Password(const std::string& entry, bool wrong)> password;
    // Set from any thread to stop the running operation; cleared when it ends.
    std::atomic<bool> stop{false};
    SessionProgress progress;

  private:
    // Extraction and test: one reader on the archive, its failure or its outcome in
    // the report. work returns false when it put a failure of its own there.
    ArchiveReport runreader(bool testonly,
                            const std::function<bool(engine::TUnXipper&, ArchiveReport&)>& work);

    std::string archive_;
    std::string error_;
    std::vector<ArchiveItem> items_;
};

}  // namespace morvalen::operations
