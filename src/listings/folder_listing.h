#pragma once
// The folder listing: a text file in the selected folder that lists its files (and
// those of its subfolders when recursive) and sums up the kinds of items met.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "control/program_state.h"
#include "control/source_collection.h"
#include "listings/list_options.h"

namespace morvalen::listings {

// The counters of one folder listing, by index of the summary.
inline constexpr int countercount = 11;
inline constexpr int cntsummary = 0;
inline constexpr int cnthiddenfiles = 1;  // hidden files, hidden system ones included
inline constexpr int cntsystemfiles = 2;
inline constexpr int cnthiddensystemfiles = 3;
inline constexpr int cntsymboliclinks = 4;
inline constexpr int cnthiddenfolders = 5;
inline constexpr int cntnormalfolders = 6;  // folders met but not entered
inline constexpr int cntnormalfiles = 7;
inline constexpr int cntemptyfolders = 8;  // folders walked that gave no counted item

struct TListCounters {
    std::array<int32_t, countercount> counters{};
    // Whether the options let the kind be counted at all.
    std::array<bool, countercount> counted{};
    // All counters to 0, the marks from the options and the recursive setting.
    void reset(const ListOptionValues& options, bool recursive);
};

// The labels of the summary lines.
std::array<std::string, countercount> descripstr(bool recursive);

// One line per counter: label, value, " ; " and, for a kind not counted,
// "(not counted ac. to list options)".
std::vector<std::string> summaryblock(const TListCounters& counters, bool recursive);

// Walks one folder like the archiving walk, with the listing's own filter and
// counts. Returns the items counted in that folder (files, and the folders and
// links met but not entered); the counts of subfolders are added to
// state.operation.numberoffiles during the walk.
int32_t recursivelist(control::ProgramState& state, control::TAVStringList& filelist,
                      const std::string& folder, bool recursive, const ListOptionValues& options,
                      TListCounters& counters, int32_t& unreadable);

// In the folder: its last name with blanks as "_", "_", the day number and the
// milliseconds of the day, ".txt".
std::string folderlistingfilename(const std::string& folder, platform::TDateTime when);

// Menu "Dossier" -> "Lister": the folder selected in the source tree. True when
// the listing file was written.
bool mnulistfolderClick(control::ProgramState& state);

}  // namespace morvalen::listings
