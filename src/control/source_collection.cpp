#include "control/source_collection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "control/program_state.h"
#include "control/user_messages.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace morvalen::control {

int32_t TAVStringList::id() const {
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return 0;
    size_t begin = name.find_first_not_of(' ', colon + 1);
    if (begin == std::string::npos) return 0;
    int32_t value = 0;
    std::from_chars(name.data() + begin, name.data() + name.size(), value);
    return value;
}

std::string unzipsourcefolder(const ProgramState& state) {
    const Selections& selections = state.selections;
    const std::string archive = selections.sourcearchivepath.get();
    if (selections.networksourcechecked && !archive.empty()) return platform::parentfolder(archive);
    return selections.treesourcefolder.get();
}

std::string unziparchivepath(const ProgramState& state) {
    std::string folder = state.selections.destinationfolder.get();
    if (folder.empty()) folder = unzipsourcefolder(state);
    return platform::joinpath(folder, state.selections.sourcearchivename.get());
}

std::optional<std::string> readaccesserror(const std::string& path) {
    // O_NONBLOCK: the open itself never waits, whatever sits at the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return platform::errortext(errno);
    ::close(fd);
    return std::nullopt;
}

bool safemodereadable(ProgramState& state, const std::string& path, int32_t& unreadable) {
    const std::optional<std::string> error = readaccesserror(path);
    if (!error) return true;
    if (state.switches.safemodelogenabled) {
        state.logs.writesafemodelog("Error read access to file : " + *error + " : " + path,
                                    state.switches.flushlogs);
    }
    ++unreadable;
    return false;
}

void addcumulatedsize(ProgramState& state, int64_t bytes) {
    const std::string text = state.operation.cumulatedsizetext.get();
    int64_t total = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), total);
    if (ec != std::errc() || end != text.data() + text.size()) {
        state.view().showmessage(message(state, support::Msg::intconverterror) + text);
        return;
    }
    state.operation.cumulatedsizetext.set(std::to_string(total + bytes));
}

namespace {

// What the walk tells the user: a line of the user log, and for what leaves files
// out, the console (or the window's warning) too.
void walkreport(ProgramState& state, const std::string& line, bool warn) {
    if (state.switches.userlogenabled) state.logs.writeuserlog(line);
    if (!warn) return;
    // Safe mode's result sends the user to its log for what was left out.
    if (state.switches.safemodelogenabled) {
        state.logs.writesafemodelog(line, state.switches.flushlogs);
    }
    state.view().showwarning(line);
}

// One folder of the walk: its sorted items, how far it has come, and its own list.
struct WalkedFolder {
    std::string base;  // with its trailing "/"
    std::vector<platform::FileInfo> items;
    size_t next = 0;
    TAVStringList list;
    int32_t count = 0;
    int64_t size = 0;
    int32_t unreadable = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    size_t linesbefore = 0;  // of the operation's list when it began
};

// Opens and lists a folder; nothing, after naming it, when it cannot be read.
std::optional<WalkedFolder> openwalked(ProgramState& state, platform::FileHandle& handle,
                                       const std::string& base, int32_t& unreadable) {
    auto refuse = [&](int err) -> std::optional<WalkedFolder> {
        walkreport(state,
                   "unable to open folder : " + platform::withoutslash(base) + " ; " +
                       platform::errortext(err),
                   true);
        ++unreadable;
        return std::nullopt;
    };
    if (!handle) return refuse(errno);
    const auto info = platform::infoof(handle.get(), base);
    if (!info) return refuse(errno);
    WalkedFolder folder;
    std::error_code ec;
    folder.items = platform::listfolderat(handle.get(), ec);
    if (ec) return refuse(ec.value());
    folder.base = base;
    folder.device = info->device;
    folder.inode = info->inode;
    const int32_t call = ++state.operation.recursivezipcalls;
    folder.list.name = "filelist : " + std::to_string(call);
    if (state.switches.recursionlogenabled) {
        state.logs.writerecursionlog(folder.list.name + " ; " + base);
    }
    return folder;
}

}  // namespace

int32_t recursivezip(ProgramState& state, TAVStringList& filelist, const std::string& folder,
                     bool recursive, int32_t& unreadable) {
    const bool processus = state.run.executionmode == ExecutionMode::processus;
    // The archive being replaced, and its listing, are no content of their successors.
    const std::string archive = state.selections.archivepath.get();
    const std::string listing =
        state.selections.replacearchive ? state.selections.replacedlisting.get() : std::string();

    // Only the folder in hand is held open, so that no depth runs out of descriptors;
    // the way back up goes through ".." and is checked to lead where it came from.
    platform::FileHandle handle(
        ::open(platform::withoutslash(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<WalkedFolder> stack;
    {
        int32_t topunreadable = 0;
        auto top = openwalked(state, handle, platform::withslash(folder), topunreadable);
        unreadable += topunreadable;
        if (!top) return 0;
        stack.push_back(std::move(*top));
    }

    int32_t result = 0;
    while (!stack.empty()) {
        WalkedFolder& here = stack.back();
        if (here.next < here.items.size()) {
            const platform::FileInfo& item = here.items[here.next++];
            const std::string path = here.base + item.name;
            if (item.attributes & platform::faSysFile) {
                // Never opened: a FIFO would block the walk for ever.
                walkreport(state, "not a regular file, left out : " + path, false);
            } else if (!item.isdirectory() && platform::istemporaryfilename(item.name)) {
                walkreport(state, "leftover of an interrupted run, left out : " + path, false);
            } else if (path == archive || path == listing) {
                // left out without a word: the archive's own files
            } else if (item.isdirectory() && recursive) {
                if (processus) state.view().showprogress({.folder = here.base});
                platform::FileHandle child = platform::openfolderat(handle.get(), item.name);
                const auto info = child ? platform::infoof(child.get(), item.name) : std::nullopt;
                if (info && (info->device != item.device || info->inode != item.inode)) {
                    walkreport(state, "changed while it was archived : " + path, true);
                    ++here.unreadable;
                } else {
                    const size_t before = filelist.lines.size();
                    auto sub = openwalked(state, child, platform::withslash(path), here.unreadable);
                    if (sub) {
                        sub->linesbefore = before;
                        handle = std::move(child);
                        stack.push_back(std::move(*sub));
                        continue;
                    }
                }
            } else if (item.isdirectory()) {
                // a non-recursive walk lists no subfolders
            } else if (item.islink()) {
                // Stored as a link, never followed, so there is nothing to read-test.
                ++here.count;
                here.list.lines.push_back(path);
            } else if (!state.selections.safemode ||
                       safemodereadable(state, path, here.unreadable)) {
                ++here.count;
                here.size += item.size;
                here.list.lines.push_back(path);
            }
            if (state.run.abortrequested) here.next = here.items.size();
            continue;
        }

        // The folder is done: its files follow those of its subfolders.
        WalkedFolder done = std::move(stack.back());
        stack.pop_back();
        filelist.lines.insert(filelist.lines.end(), done.list.lines.begin(), done.list.lines.end());
        addcumulatedsize(state, done.size);
        if (state.switches.recursionlogenabled) {
            state.logs.writerecursionlog(
                done.list.name + " ; " + std::to_string(done.count) +
                " files ; unreadable : " + std::to_string(done.unreadable));
        }
        if (stack.empty()) {
            unreadable += done.unreadable;
            result = done.count;
            break;
        }
        WalkedFolder& parent = stack.back();
        state.operation.numberoffiles += done.count;
        parent.unreadable += done.unreadable;
        // A folder that gave nothing gets an entry of its own, in the place its
        // files would have taken, so that the tree comes back whole.
        if (filelist.lines.size() == done.linesbefore && !state.run.abortrequested) {
            filelist.lines.push_back(done.base);
        }
        if (processus) state.view().processmessages();
        if (state.run.abortrequested) parent.next = parent.items.size();

        handle = platform::openfolderat(handle.get(), "..");
        const auto info = handle ? platform::infoof(handle.get(), parent.base) : std::nullopt;
        if (!info || info->device != parent.device || info->inode != parent.inode) {
            // Moved away meanwhile: what is left of it cannot be reached safely.
            if (parent.next < parent.items.size()) {
                walkreport(state,
                           "changed while it was archived : " + platform::withoutslash(parent.base),
                           true);
                ++parent.unreadable;
            }
            for (WalkedFolder& f : stack) f.next = f.items.size();
        }
    }
    return result;
}

bool hassubfolders(const std::string& folder) {
    std::error_code ec;
    for (const platform::FileInfo& item : platform::listfolder(folder, ec)) {
        if (item.isdirectory()) return true;
    }
    return false;
}

}  // namespace morvalen::control
