/*
 * Builds the folder listing. mnulistfolderClick checks the selection, resets the counters from the
 * current list options and calls recursivelist. recursivelist walks the folder depth first,
 * filters each item through skipped, counts it by kind and appends the paths of counted files to
 * one shared list. File counts reach state.operation.numberoffiles as each subfolder's call
 * returns, and the caller adds the top folder's own count last. The gathered lines, and a summary
 * built from the counters and labels, are then written by writelistingfile to a file named after
 * the folder and the time.
 */
#include "listings/folder_listing.h"

#include <algorithm>
#include <system_error>

#include "control/activity_log.h"
#include "control/program_state.h"
#include "control/user_messages.h"
#include "listings/listing_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/messages.h"
#include "support/time_texts.h"

namespace morvalen::listings {
namespace {

// A folder whose name ends with "_file" and one more character, such as "page_files".
bool isfilesfolder(const std::string& name) {
    // Compares the five characters before the last one: for "page_files" (10 long) it compares
    // positions 4 to 8 with "_file", and a name shorter than 6 never matches.
    return name.size() >= 6 && name.compare(name.size() - 6, 5, "_file") == 0;
}

// The three file kinds are exclusive (hidden only, system only, both), links are tested apart from
// the attribute bits, and a folder is dropped only when it is hidden without the system bit and
// its option is off.
bool skipped(const platform::FileInfo& item, const ListOptionValues& options) {
    const bool hidden = item.attributes & platform::faHidden;
    const bool system = item.attributes & platform::faSysFile;
    const bool folder = item.isdirectory();
    if (hidden && !system && !folder && !options[opthiddenfiles]) return true;
    if (system && !hidden && !folder && !options[optsystemfiles]) return true;
    if (hidden && system && !folder && !options[opthiddensystemfiles]) return true;
    if (item.islink() && !options[optsymboliclinks]) return true;
    return hidden && !system && folder && !options[opthiddenfolders];
}

// A zip or unzip is under way (a main-process one lets the window's events run).
bool operationunderway(const control::ProgramState& state) {
    // Any worker state other than none and ended counts as running.
    const auto working = [](control::WorkerState ws) {
        return ws != control::wsnone && ws != control::wsended;
    };
    return state.operationtrack.running() || working(state.operation.currentzipstate) ||
           working(state.operation.currentunzipstate);
}

}  // namespace

// Indexes 0, 9 and 10 are marked not counted, 1 to 5 follow the options in order, normal folders
// and files are always counted, and empty folders only in a recursive listing.
void TListCounters::reset(const ListOptionValues& options, bool recursive) {
    counters.fill(0);
    counted = {false,
               options[opthiddenfiles],
               options[optsystemfiles],
               options[opthiddensystemfiles],
               options[optsymboliclinks],
               options[opthiddenfolders],
               true,
               true,
               recursive,
               false,
               false};
}

// Labels 9 and 10 are empty, so their summary lines carry only the value and the mark.
std::array<std::string, countercount> descripstr(bool recursive) {
    return {"SUMMARY : ",
            "Nb hidden files : ",
            "NB system files : ",
            "Nb hidden + system files : ",
            "Nb symbolic links : ",
            "Nb hidden directories : ",
            recursive ? "Nb normal directories* : " : "Nb normal directories :",
            "Nb normal files : ",
            recursive ? "*Nb empty dir. among normal : " : "",
            "",
            ""};
}

std::vector<std::string> summaryblock(const TListCounters& counters, bool recursive) {
    const std::array<std::string, countercount> labels = descripstr(recursive);
    std::vector<std::string> lines;
    // Each of the countercount indexes gives one line, the ones with empty labels included.
    for (int i = 0; i < countercount; ++i) {
        lines.push_back(labels[i] + std::to_string(counters.counters[i]) + " ; " +
                        (counters.counted[i] ? "" : "(not counted ac. to list options)"));
    }
    return lines;
}

int32_t recursivelist(control::ProgramState& state, control::TAVStringList& filelist,
                      const std::string& folder, bool recursive, const ListOptionValues& options,
                      TListCounters& counters, int32_t& unreadable) {
    // The call number only names this folder's temporary list.
    const int32_t call = ++state.operation.recursivelistcalls;
    control::TAVStringList folderlist{"filelist : " + std::to_string(call), {}};
    const std::string base = platform::withslash(folder);
    const bool processus = state.run.executionmode == control::ExecutionMode::processus;
    const bool safemode = state.selections.safemode;
    auto& count = counters.counters;

    std::error_code ec;
    const std::vector<platform::FileInfo> items = platform::listfolder(base, ec);
    int32_t counted = 0;
    int64_t size = 0;
    for (const platform::FileInfo& item : items) {
        if (skipped(item, options)) continue;
        const bool hidden = item.attributes & platform::faHidden;
        const bool system = item.attributes & platform::faSysFile;
        // A folder is entered only in a recursive walk, and a "..._file?" folder only when
        // optfilesfolders is set; every other folder, and every link, is counted as an item of
        // this folder.
        if (item.isdirectory() && recursive &&
            (options[optfilesfolders] || !isfilesfolder(item.name))) {
            if (processus) state.view().showprogress({.folder = base});
            int32_t subunreadable = 0;
            // The subfolder's count goes straight to numberoffiles and not to this folder's
            // counted, so the empty test below sees only the items directly here.
            state.operation.numberoffiles += recursivelist(state, filelist, base + item.name, true,
                                                           options, counters, subunreadable);
            unreadable += subunreadable;
            if (processus) state.view().processmessages();
        } else if (item.isdirectory() || item.islink()) {
            ++counted;
            ++count[item.islink() ? cntsymboliclinks
                    : hidden      ? cnthiddenfolders
                                  : cntnormalfolders];
        } else if (safemode) {
            // Special files are counted without being opened: a FIFO would block.
            if (system || control::safemodereadable(state, base + item.name, unreadable)) {
                ++counted;
                size += item.size;
                folderlist.lines.push_back(base + item.name);
            }
        } else {
            ++counted;
            // A file that is both hidden and system adds 1 at index 1 and at index 3; a
            // system-only file adds only at index 2.
            if (hidden) ++count[cnthiddenfiles];
            if (hidden && system) ++count[cnthiddensystemfiles];
            if (system && !hidden) ++count[cntsystemfiles];
            if (!hidden && !system) ++count[cntnormalfiles];
            size += item.size;
            folderlist.lines.push_back(base + item.name);
        }
        // An abort ends this folder's loop after the current item, but the partial size and lines
        // are still added below, and each caller up the walk ends its own loop the same way.
        if (state.run.abortrequested) break;
    }

    // The size is summed per folder and added once, after the loop.
    control::addcumulatedsize(state, size);
    // Subfolder files were appended during the loop, so this folder's own files follow those of
    // its subfolders in the list.
    filelist.lines.insert(filelist.lines.end(), folderlist.lines.begin(), folderlist.lines.end());
    // A folder holding only skipped items, or only subfolders it entered, counts as empty, and the
    // top folder is tested too.
    if (counted == 0) ++count[cntemptyfolders];
    return counted;
}

std::string folderlistingfilename(const std::string& folder, platform::TDateTime when) {
    std::string name = platform::lastfoldername(folder);
    // For a folder whose last name is "My Docs", the file is "My_Docs_" plus the timestamp text
    // and ".txt", inside that folder.
    std::replace(name.begin(), name.end(), ' ', '_');
    return platform::joinpath(folder, name + "_" + support::timestamptext(when) + ".txt");
}

bool mnulistfolderClick(control::ProgramState& state) {
    control::OperationView& view = state.view();
    const std::string selected = state.selections.treesourcefolder.get();
    // Without a selection the walk would start at the root of the whole system.
    if (selected.empty()) {
        view.showmessage(control::message(state, support::Msg::nodirectory));
        return false;
    }
    const std::string source = platform::withslash(selected);
    // The stop asked of an operation that has ended is not this listing's.
    if (!operationunderway(state)) state.run.abortrequested = false;
    control::TAVStringList filelist{"genfilelist", {}};
    view.showoperation(control::OperationItem::listfolder);
    state.operationtrack.setoperation(control::oplistfolder);

    const bool recursive = state.selections.recursiveoption;
    const ListOptionValues options = currentlistoptions(state);
    TListCounters counters;
    counters.reset(options, recursive);
    // Set before the walk because recursivelist adds to these totals as it goes.
    state.operation.numberoffiles = 0;
    state.operation.cumulatedsizetext.set("0");
    int32_t unreadable = 0;
    // The top folder's own count is added last, after every subfolder's.
    state.operation.numberoffiles +=
        recursivelist(state, filelist, source, recursive, options, counters, unreadable);
    state.operation.unreadablecount = unreadable;
    // Both counts take the number of files that safe mode found unreadable.
    state.operation.unopenedcount = unreadable;
    view.showstatus(control::StatusPart::figures,
                    "File Number : " + std::to_string(state.operation.numberoffiles.load()));

    std::string recursivetext;
    control::booltext(recursive, recursivetext);
    const bool written = writelistingfile(
        state, ListingKind::folder,
        "Listing of folder : " + source + " ; recursif : " + recursivetext, filelist.lines,
        summaryblock(counters, recursive), folderlistingfilename(source, state.now()));
    if (state.switches.userlogenabled) {
        const platform::TDateTime now = state.now();
        control::logactivity(state, 0, 0, 0, "folder listing", "0", now, now);
    }
    view.showoperation(control::OperationItem::zip);
    return written;
}

}  // namespace morvalen::listings
