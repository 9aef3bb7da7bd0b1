#include "control/source_collection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

#include "control/program_state.h"
#include "platform/files.h"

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

std::string archivefolder(const std::string& archive) {
    const size_t slash = archive.rfind('/');
    if (slash == std::string::npos) return {};
    return archive.substr(0, slash == 0 ? 1 : slash);
}

std::string unzipsourcefolder(const ProgramState& state) {
    const Selections& selections = state.selections;
    const std::string archive = selections.sourcearchivepath.get();
    if (selections.networksourcechecked && !archive.empty()) return archivefolder(archive);
    return selections.treesourcefolder.get();
}

std::string unziparchivepath(const ProgramState& state) {
    std::string folder = state.selections.destinationfolder.get();
    if (folder.empty()) folder = unzipsourcefolder(state);
    return withtrailingslash(folder) + state.selections.sourcearchivename.get();
}

std::string withtrailingslash(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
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
        state.view().showmessage("erreur int convert of  : " + text);
        return;
    }
    state.operation.cumulatedsizetext.set(std::to_string(total + bytes));
}

int32_t recursivezip(ProgramState& state, TAVStringList& filelist, const std::string& folder,
                     bool recursive, int32_t& unreadable) {
    const int32_t call = ++state.operation.recursivezipcalls;
    TAVStringList folderlist{"filelist : " + std::to_string(call), {}};
    const std::string base = withtrailingslash(folder);
    const bool processus = state.run.executionmode == ExecutionMode::processus;
    if (state.switches.recursionlogenabled) {
        state.logs.writerecursionlog(folderlist.name + " ; " + base);
    }

    std::error_code ec;
    const std::vector<platform::FileInfo> items = platform::listfolder(base, ec);
    int32_t count = 0;
    int64_t size = 0;
    for (const platform::FileInfo& item : items) {
        // Special files are never opened: a FIFO would block the walk for ever.
        if (item.attributes & platform::faSysFile) continue;
        if (item.isdirectory() && recursive) {
            if (processus) state.view().showprogress({.folder = base});
            int32_t subunreadable = 0;
            const size_t before = filelist.lines.size();
            state.operation.numberoffiles +=
                recursivezip(state, filelist, base + item.name, true, subunreadable);
            unreadable += subunreadable;
            // A folder that gave nothing gets an entry of its own, in the place its
            // files would have taken, so that the tree comes back whole.
            if (filelist.lines.size() == before && !state.run.abortrequested) {
                filelist.lines.push_back(base + item.name + "/");
            }
            if (processus) state.view().processmessages();
        } else if (item.isdirectory()) {
            // a non-recursive walk lists no subfolders
        } else if (item.islink()) {
            // Stored as a link, never followed, so there is nothing to read-test.
            ++count;
            folderlist.lines.push_back(base + item.name);
        } else if (!state.selections.safemode ||
                   safemodereadable(state, base + item.name, unreadable)) {
            ++count;
            size += item.size;
            folderlist.lines.push_back(base + item.name);
        }
        if (state.run.abortrequested) break;
    }

    filelist.lines.insert(filelist.lines.end(), folderlist.lines.begin(), folderlist.lines.end());
    addcumulatedsize(state, size);
    if (state.switches.recursionlogenabled) {
        state.logs.writerecursionlog(folderlist.name + " ; " + std::to_string(count) +
                                     " files ; unreadable : " + std::to_string(unreadable));
    }
    return count;
}

bool hassubfolders(const std::string& folder) {
    std::error_code ec;
    for (const platform::FileInfo& item : platform::listfolder(folder, ec)) {
        if (item.isdirectory()) return true;
    }
    return false;
}

}  // namespace morvalen::control
