#pragma once
// The numbered user messages in French, English and German.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvalen::support {

// The language every message is shown in.
inline constexpr std::string_view defaultmessagelanguage = "fr";

// 33 for "fr", 44 for "en", 49 for "de" (exact, case-sensitive); nothing otherwise.
std::optional<int32_t> languagecode(std::string_view tag);

// The numbers of the messages the program shows, named by what they say.
enum class Msg : int16_t {
    close = 10,
    about = 50,
    nonrecursive = 100,      // confirm that subfolders stay out of the archive
    archivedestroyed = 101,  // confirm that the archive will be destroyed
    archiveexists = 102,     // the archive exists, will it be replaced
    flathint = 280,
    fullpathhint = 281,
    networkhint = 282,
    destinationhint = 283,
    selectionscaption = 284,
    selectionsapply = 285,  // the following selections will apply
    yes = 286,
    no = 287,
    source = 288,
    destination = 289,
    extractedto = 290,
    closingquestion = 291,  // the operation is not over, leave all the same
    closingcaption = 292,
    selectionsrefused = 293,
    operationaborted = 294,
    zipsucceeded = 295,
    ziperror = 296,  // check the archive
    unzipsucceeded = 297,
    unziperror = 298,  // check the extracted files
    stoppingsoon = 299,
    interrupted = 300,  // delete what the stopped operation left (no longer shown)
    safemodehint = 301,
    unopenedcount = 302,
    zipincomplete = 303,  // done, but files were ignored
    fat32limit = 304,
    zipstopped = 305,    // stopped, the unfinished archive removed
    unzipstopped = 306,  // stopped, "%1" files extracted
    pathmissing = 340,   // the path given to open does not exist
    notanarchive = 341,  // the path given to open is neither a folder nor a .zip
    // The archive view and the compression level.
    openarchive = 600,
    extractselected = 601,
    addfiles = 602,
    testarchive = 603,
    filter = 604,
    namedfolder = 605,  // extract into a folder named after the archive
    columnname = 606,
    columnsize = 607,
    columnpacked = 608,
    columnratio = 609,
    columnmodified = 610,
    columnmethod = 611,
    columnencrypted = 612,
    compressionlevel = 613,
    levelstored = 614,
    levelfastest = 615,
    levelnormal = 616,
    levelmaximum = 617,
    entriessound = 618,  // %1 entries
    entryfailed = 619,
    entriesextracted = 620,  // %1 entries
    entriesrenamed = 621,    // %1 entries
    entriesadded = 622,      // %1 entries
    archiveunreadable = 623,
    operationstopped = 624,
    yesmark = 625,
    recentarchives = 626,
};

// Sets text to the message of that number in that language; an unknown language or
// number leaves text as it was.
void getmessage(std::string_view language, int16_t number, std::string& text);
// The message in that language; empty for an unknown language.
std::string message(std::string_view language, Msg number);

struct MessageEntry {
    int16_t number;
    const char* fr;
    const char* en;
    const char* de;
};

// The whole table, in number order.
std::span<const MessageEntry> messagetable();

}  // namespace morvalen::support
