/*
 * Drives the zip engine for one archive. open reads the central directory through a TUnXipper and
 * copies each entry into an ArchiveItem. extract and test go through runreader, which builds a
 * fresh reader on the stored path, lets a callback set it up and turns its outcome into an
 * ArchiveReport. add builds entries from paths, hands them to addtoarchive and reopens the archive
 * unless stopped. open must come first, since the others use the path it stores; SessionHost
 * routes each engine callback to the report, the shared stop flag, the progress counters and the
 * password callback.
 */
#include "operations/archive_session.h"

#include <algorithm>
#include <exception>
#include <set>

#include "control/program_state.h"
#include "engine/archive_update.h"
#include "engine/engine_host.h"
#include "engine/xipper_reader.h"
#include "engine/zip_records.h"
#include "facade/unpacking.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace morvalen::operations {

namespace {

// The engine's outside world for one operation on the archive: the user log is kept
// for the report, the stop request is the session's.
class SessionHost : public engine::EngineHost {
  public:
    // The password callback defaults to empty, so hosts built by open and severaltoplevelentries
    // never supply one.
    SessionHost(ArchiveReport& report, const std::atomic<bool>& stop, SessionProgress& progress,
                const std::function<engine::Password(const std::string&, bool)>& password = {})
        : report_(report), stop_(stop), progress_(progress), password_(password) {}
    void filecount(int32_t count) override { progress_.total = count; }
    void currentfile(int32_t number) override { progress_.done = number; }
    // Only user-channel lines are kept; the other channels are dropped.
    bool wants(engine::LogChannel channel) const override {
        return channel == engine::LogChannel::user;
    }
    void log(engine::LogChannel channel, const std::string& line) override {
        if (wants(channel)) report_.log.push_back(line);
    }
    void note(engine::Outcome outcome) override {
        // Only the unopened outcome is counted; the others leave the report as it is.
        if (outcome == engine::Outcome::unopened) ++report_.unopened;
    }
    // Only the latest failed path is kept.
    void failed(const std::string& path) override { failed_ = path; }
    std::string failedfile() const override { return failed_; }
    // A relaxed load is enough: the flag orders no other data.
    bool stoprequested() const override { return stop_.load(std::memory_order_relaxed); }
    engine::Password password(const std::string& entry, bool wrong) override {
        // Without a callback nullptr is returned, which the engine takes as no password.
        return password_ ? password_(entry, wrong) : nullptr;
    }

  private:
    ArchiveReport& report_;
    const std::atomic<bool>& stop_;
    SessionProgress& progress_;
    std::function<engine::Password(const std::string&, bool)> password_;
    std::string failed_;
};

// The first name of an entry's path: a file at the top, or its top folder with "/".
std::string toplevelname(std::string_view name) {
    // Example: "docs/a.txt" gives "docs/", "readme" gives "readme".
    const size_t slash = name.find('/');
    return std::string(slash == std::string::npos ? name : name.substr(0, slash + 1));
}

bool within(std::string_view name, const std::string& chosen) {
    if (name == chosen) return true;
    // An empty name chooses nothing, not every entry.
    return !chosen.empty() && name.starts_with(platform::withslash(chosen));
}

// What a finished run of the reader did.
void takeoutcome(const engine::TUnXipper& reader, std::atomic<bool>& stop, ArchiveReport& report) {
    for (const auto& f : reader.failedentries()) report.failures.push_back({f.name, f.reason});
    report.files = reader.extractedfiles();
    report.bytes = reader.extractedbytes();
    report.renamed = reader.renamedfiles();
    // exchange(false) clears the request so the next operation does not start stopped; either that
    // request or the reader's own stop marks the report as stopped.
    report.stopped = stop.exchange(false) || reader.stopped();
    report.done = true;
}

}  // namespace

int ratiopercent(const ArchiveItem& item) {
    // Guards the division: an empty entry counts as 0.
    if (item.size <= 0) return 0;
    const double saved =
        100.0 * (1.0 - static_cast<double>(item.packed) / static_cast<double>(item.size));
    // Example: size 1000, packed 375 gives 62.5, rounded to 63; a packed size above the size would
    // go negative and is clamped to 0.
    return static_cast<int>(std::clamp(saved, 0.0, 100.0) + 0.5);
}

std::string methodname(uint16_t method) {
    switch (method) {
        case 0:
            return "stored";
        case 8:
            return "deflate";
        case 9:
            return "deflate64";
        case 12:
            return "bzip2";
        case 14:
            return "lzma";
        case 20:
        // Both method codes are reported as zstd.
        case 93:
            return "zstd";
        case 95:
            return "xz";
        case 99:
            return "aes";
        default:
            // An unlisted code keeps its number, such as "method 7".
            return "method " + std::to_string(method);
    }
}

std::string archivefoldername(const std::string& archive) {
    return facade::archivestem(archive);
}

std::vector<std::string> withrecent(std::vector<std::string> list, const std::string& path,
                                    size_t limit) {
    // Example: list {a, b, c}, path b, limit 2 gives {b, a}.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > limit) list.resize(limit);
    return list;
}

void choosecompressionlevel(control::ProgramState& state, int level) {
    // A level the engine does not accept falls back to -1.
    state.settings.compressionlevel = engine::compressionlevel(level) ? level : -1;
}

bool ArchiveSession::open(const std::string& archive, Items items) {
    archive_ = archive;
    // Cleared first so a failed open leaves no items of the previous archive.
    error_.clear();
    items_.clear();
    // The report is thrown away; only the entries read are used.
    ArchiveReport ignored;
    SessionHost host(ignored, stop, progress);
    engine::TUnXipper reader(host, false);
    try {
        // The existence check gives a clearer error than the reader would.
        if (!platform::fileexists(archive))
            throw std::runtime_error("archive not found: " + archive);
        reader.setfilename(archive);
        reader.examine();
    } catch (const std::exception& e) {
        error_ = e.what();
        return false;
    }
    // The skipped mode returns with items_ empty.
    if (items == Items::skipped) return true;
    const engine::TFullZipFileEntries& entries = reader.entries();
    items_.reserve(entries.count());
    for (size_t i = 0; i < entries.count(); ++i) {
        const engine::TFullZipFileEntry& e = entries[i];
        ArchiveItem item;
        item.name = e.ArchiveFileName();
        item.size = e.Size;
        item.packed = e.CompressedSize;
        item.modified = e.DateTime;
        item.method = e.Method;
        item.encrypted = (e.GeneralPurposeFlags & engine::kFlagEncrypted) != 0;
        // An entry that is a link is not listed as a folder, even if it looks like a directory.
        item.folder = e.isdirectory() && !e.islink();
        items_.push_back(std::move(item));
    }
    return true;
}

std::vector<std::string> ArchiveSession::toplevelnames() const {
    // The set keeps each top name once, in sorted order.
    std::set<std::string> names;
    for (const ArchiveItem& item : items_) names.insert(toplevelname(item.name));
    return {names.begin(), names.end()};
}

bool ArchiveSession::severaltoplevelentries(const std::string& archive) {
    ArchiveReport ignored;
    // A local flag that is never set, as this static look has no session to stop it.
    std::atomic<bool> nostop{false};
    SessionProgress unused;
    SessionHost host(ignored, nostop, unused);
    engine::TUnXipper reader(host, false);
    try {
        if (!platform::fileexists(archive)) return false;
        reader.setfilename(archive);
        reader.examine();
    } catch (const std::exception&) {
        return false;
    }
    // Entries are rebuilt one at a time: the look ends at the second top name.
    const engine::TFullZipFileEntries& entries = reader.entries();
    // An empty archive has no top names and counts as not several.
    if (entries.count() == 0) return false;
    const std::string first = toplevelname(entries[0].ArchiveFileName());
    for (size_t i = 1; i < entries.count(); ++i) {
        if (toplevelname(entries[i].ArchiveFileName()) != first) return true;
    }
    return false;
}

ArchiveReport ArchiveSession::extract(const std::vector<std::string>& names,
                                      const std::string& folder, bool namedfolder) {
    return runreader(false, [&](engine::TUnXipper& reader, ArchiveReport& report) {
        if (!names.empty()) {
            // The filter holds names by reference, which outlives the reader since both live only
            // for this call.
            reader.EntryFilter = [&names](const engine::TFullZipFileEntry& e) {
                return std::any_of(names.begin(), names.end(), [&](const std::string& chosen) {
                    return within(e.ArchiveFileName(), chosen);
                });
            };
        }
        // examine runs after the filter is set.
        reader.examine();
        if (!names.empty()) {
            // One pass over the entries, each rebuilt once, for all the names chosen.
            std::vector<bool> found(names.size(), false);
            const engine::TFullZipFileEntries& all = reader.entries();
            for (size_t i = 0; i < all.count(); ++i) {
                const std::string name(all[i].ArchiveFileName());
                for (size_t n = 0; n < names.size(); ++n) {
                    // A name with no match is reported as a failure, but the other names are still
                    // extracted.
                    if (!found[n]) found[n] = within(name, names[n]);
                }
            }
            for (size_t n = 0; n < names.size(); ++n) {
                if (!found[n])
                    report.failures.push_back({names[n], "no such entry in the archive"});
            }
        }
        std::string output = folder;
        // The base folder is made even for a named folder, which is created inside it.
        if (!platform::forcedirectories(output)) {
            report.error = "cannot create the folder " + output;
            return false;
        }
        if (namedfolder) {
            // An empty result means the named folder could not be made.
            output = facade::namedextractfolder(folder, archive_);
            if (output.empty()) {
                report.error = "cannot create the folder " +
                               platform::joinpath(folder, archivefoldername(archive_));
                return false;
            }
        }
        report.folder = output;
        reader.setoutputpath(output);
        reader.unzipallfiles();
        return true;
    });
}

ArchiveReport ArchiveSession::test() {
    // No filter and no output path: every entry is decoded and nothing is written.
    return runreader(true, [](engine::TUnXipper& reader, ArchiveReport&) {
        reader.unzipallfiles();
        return true;
    });
}

ArchiveReport ArchiveSession::runreader(
    bool testonly, const std::function<bool(engine::TUnXipper&, ArchiveReport&)>& work) {
    ArchiveReport report;
    // Progress starts at zero for each run; the host fills it in as the reader goes.
    progress.done = 0;
    progress.total = 0;
    SessionHost host(report, stop, progress, password);
    engine::TUnXipper reader(host, false);
    reader.Jobs = jobs;
    reader.TestOnly = testonly;
    try {
        reader.setfilename(archive_);
        // When work returns false, takeoutcome is skipped, so done stays false and the error work
        // set is returned.
        if (!work(reader, report)) return report;
    } catch (const std::exception& e) {
        report.error = e.what();
        return report;
    }
    takeoutcome(reader, stop, report);
    return report;
}

ArchiveReport ArchiveSession::add(const std::vector<std::string>& paths,
                                  engine::TCompressionLevel level) {
    ArchiveReport report;
    progress.done = 0;
    progress.total = 0;
    SessionHost host(report, stop, progress);
    std::vector<std::string> unreadable;
    // Unreadable paths are reported, but the remaining entries are still added.
    const engine::TZipFileEntries entries = engine::entriesforpaths(paths, unreadable);
    for (const std::string& path : unreadable) {
        report.failures.push_back({path, "not found or not readable"});
        report.log.push_back("unable to open : " + path);
    }
    try {
        const engine::AddResult result =
            engine::addtoarchive(host, archive_, entries, {.level = level, .jobs = jobs});
        report.files = result.added;
        report.bytes = result.addedbytes;
        report.stopped = result.stopped;
        // The stop request is cleared once the add returns, so the next operation is not stopped
        // by it.
        stop = false;
    } catch (const std::exception& e) {
        report.error = e.what();
        return report;
    }
    report.done = true;
    // Reopening refreshes the items with what was added; a failure copies the open error into a
    // report that stays done.
    if (!report.stopped && !open(archive_)) report.error = error_;
    return report;
}

}  // namespace morvalen::operations
