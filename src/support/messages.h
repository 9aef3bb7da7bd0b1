#pragma once
// The numbered user messages in French, English and German.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvalen::support {

// The language every message is shown in.
inline constexpr std::string_view defaultmessagelanguage = "fr";

// 33 for "fr", 44 for "en", 49 for "de" (exact, case-sensitive); nothing otherwise.
std::optional<int32_t> languagecode(std::string_view tag);

// The languages of the table, in the order a choice offers them.
inline constexpr std::string_view messagelanguages[] = {"fr", "en", "de"};

// Reads one environment variable; null when it is not set.
using EnvironmentReader = std::function<const char*(const char*)>;

// The user's language when the table has it, else the default, the way gettext
// finds a catalogue: a "C" or "POSIX" locale (from LC_ALL, else LC_MESSAGES, else
// LANG) means the default; otherwise the first of LANGUAGE's colon-separated list
// that the table has, else the locale's own language.
std::string environmentlanguage(const EnvironmentReader& getenv);
std::string environmentlanguage();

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
    notzipextension = 342,
    extractiondone = 343,
    extractionfailed = 344,
    nodirectory = 345,
    zipmustbeselected = 346,
    zipnotopened = 347,
    extractdircaption = 348,
    extractdirconfirm = 349,  // followed by the folder
    threadmodeoff = 350,      // the archive listing turns thread mode off
    filenotopened = 351,      // followed by the file
    willclose = 352,
    invalidpath = 353,          // followed by the path
    nothread = 354,             // the worker thread could not be created
    filenotwritten = 355,       // followed by the file
    operationnotchanged = 356,  // the picked archive is gone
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
    savearchiveas = 627,
    stop = 628,
    extracting = 629,
    testing = 630,
    adding = 631,
    extractedinto = 632,     // %1 the folder
    namedfoldershort = 633,  // the main window's option, namedfolder its hint
    passwordtitle = 634,
    entryencrypted = 635,  // %1 the entry
    wrongpassword = 636,   // %1 the entry
    skipencrypted = 637,
    newpassword = 638,
    passwordagain = 639,

    // Captions of the main window, its menus and the buttons of its boxes.
    menufile = 500,
    menuedit = 501,
    menuview = 502,
    menuhelp = 503,
    menuquit = 504,
    menulanguage = 505,
    menuextract = 506,
    menustop = 507,
    menuabout = 510,
    menuhelpitem = 511,
    menulistarchive = 512,
    menufolder = 513,
    menulistfolder = 514,
    menufolderoptions = 515,
    menuoptions = 516,
    menufullarchivelisting = 517,
    menuuserlog = 518,
    menusafemode = 519,
    captionsource = 530,
    captiondestination = 531,
    captioncurrentfolder = 532,
    captionbegin = 533,
    captionend = 534,
    captionduration = 535,
    captiondurationseconds = 536,
    captionfiles = 537,
    captionmemory = 538,
    captionnetworksource = 539,
    captionrecursive = 540,
    captionfullpath = 541,
    captionflat = 542,
    captionnetworkdestination = 543,
    captionarchivelisting = 545,
    captionfolderlisting = 546,
    captiongo = 547,
    captionreset = 548,
    captiongraph = 549,
    captionshow = 550,
    captioninfo = 551,
    hintblocksize = 552,
    hintgo = 553,
    hintgraph = 554,
    hintshow = 555,
    hintthreshold = 556,
    captionremaining = 557,
    captionoperationended = 558,
    buttonok = 560,
    buttoncancel = 561,
    buttonyes = 562,
    buttonno = 563,
    // The folder listing's options window: its title, the six options, the four
    // presets, the two groups.
    listoptionstitle = 570,
    listoptionfirst = 571,  // to 576, in the window's order
    listpresetfirst = 577,  // to 580
    listoptionsgroup = 581,
    listpresetsgroup = 582,
    menunameencoding = 590,  // the code page of names without the UTF-8 flag
    captionpassword = 591,   // the option that protects a new archive
    nameencodingtitle = 592,
    nameencodingprompt = 593,
    nameencodingunknown = 594,  // followed by the name
    intconverterror = 595,      // followed by the text that is no number
    // What screen readers say of the main window's controls, in the order of
    // TForm1::setaccessiblenames.
    accessiblefirst = 650,  // to 673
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

// The status bar's texts are the table's numbers statusfirst to statuslast, their
// French column the text the program builds.
inline constexpr int16_t statusfirst = 360;
inline constexpr int16_t statuslast = 399;
// A status text in that language: a whole text of the table, or one that begins
// with a text of the table ending in ": ". Any other text is returned as it is.
std::string statustext(std::string_view language, const std::string& text);

// The whole table, in number order.
std::span<const MessageEntry> messagetable();

}  // namespace morvalen::support
