/*
 * Connects operation control to the archive engine. A TAllZip holds the program state, a
 * ControlHost built on it, and one writer and one reader that share the archive path. packfiles
 * fills the writer's entries from a file list and runs it, and unpackfiles extracts through a
 * fresh reader set up like the member one. readarchivelistinfo examines with the member reader and
 * emits formatted lines. Free helpers apply the selections, the password and the replaced listing
 * to the writer, and engine failures that stop an operation come out as EUsageError.
 */
#include "facade/allzip.h"

#include <unistd.h>

#include "control/program_state.h"
#include "engine/file_stream.h"
#include "engine/zip_errors.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace morvalen::facade {
namespace {

using engine::LogChannel;
using engine::Outcome;

// Printed above each block of listing lines; its numbers match the *N* markers that entryline
// writes.
constexpr const char* kLegend =
    "1 : ARCHIVEFILENAME ; 2 : SIZE ; 3 : COMPRESSEDSIZE ; 4 : CRC32 ; 5 : OS (0 = Windows, 3 = "
    "Unix) ; 6: ATTRIBUTES ; 7 : DATE ; 8 : UTF8ARCHIVENAME ; 9 : UTF8 :(1/0)";
constexpr size_t kEntriesPerLegend = 20;
constexpr uint16_t kUtf8FlagOnly = 0x0800;

// Field 9 is 1 only when the flags are exactly the UTF-8 bit; any other bit set beside it gives 0.
std::string entryline(size_t index, const engine::TFullZipFileEntry& e) {
    // Names are shown escaped: a listing line cannot be forged nor a terminal driven.
    return std::to_string(index) + " *1* " + engine::printablename(e.ArchiveFileName()) + " *2* " +
           std::to_string(e.Size) + " *3* " + std::to_string(e.CompressedSize) + " *4* " +
           std::to_string(e.CRC32) + " *5* " + std::to_string(e.OS) + " *6* " +
           std::to_string(e.Attributes) + " *7* " + platform::datetimetext(e.DateTime) + " *8* " +
           engine::printablename(e.UTF8ArchiveFileName()) + " *9* " +
           (e.GeneralPurposeFlags == kUtf8FlagOnly ? "1" : "0");
}

}  // namespace

int32_t filecount(const engine::TFullZipFileEntries& entries) {
    int32_t files = 0;
    for (size_t i = 0; i < entries.count(); ++i) {
        // A directory entry that is also a link counts as a file.
        if (!entries[i].isdirectory() || entries[i].islink()) ++files;
    }
    return files;
}

void configurewriter(engine::TXipper& writer, const control::ProgramState& state,
                     const std::string& sourcefolder) {
    writer.SourceFolder = sourcefolder;
    writer.ReplaceExisting = state.selections.replacearchive;
}

void finishreplacement(const engine::TXipper& writer, control::ProgramState& state) {
    // Nothing happens unless a replacement was asked for and the writer committed the archive;
    // clearing replacearchive means a later configurewriter no longer sets ReplaceExisting.
    if (!writer.ReplaceExisting || !writer.Committed()) return;
    const std::string listing = state.selections.replacedlisting.get();
    if (!listing.empty() && platform::fileexists(listing)) ::unlink(listing.c_str());
    state.selections.replacearchive = false;
}

void applyencryption(control::ProgramState& state, engine::TXipper& writer,
                     engine::EngineHost& host) {
    // Cleared first, so a password from an earlier run never reaches an archive made without
    // encryption.
    writer.EncryptPassword = nullptr;
    if (!state.selections.encryptoption) return;
    writer.EncryptPassword = state.view().asknewpassword();
    if (writer.EncryptPassword) return;
    host.log(LogChannel::user, "no password given : the archive is not made");
    throw engine::EUsageError();
}

void notedrenamed(engine::EngineHost& host, control::ProgramState& state, int32_t renamed) {
    state.operation.renamedcount = renamed;
    if (renamed > 0) {
        host.log(LogChannel::user,
                 "renamed (name taken) : " + std::to_string(renamed) + " file(s)");
    }
}

TAllZip::TAllZip(control::ProgramState& state)
    : state_(state),
      host_(state),
      reader_(std::make_unique<engine::TUnXipper>(host_, state.selections.flatoption)),
      writer_(std::make_unique<engine::TXipper>(
          host_, static_cast<int64_t>(state.settings.InMemoryThreshold.load()))) {
    // The writer always writes UTF-8 names, while the reader decodes names with the configured
    // encoding.
    writer_->UseUtf8Names = true;
    reader_->NameEncoding = state.settings.nameencoding.get();
}

TAllZip::~TAllZip() = default;

void TAllZip::setarchivename(const std::string& path) {
    writer_->setfilename(path);
    reader_->setfilename(path);
}

std::string TAllZip::getarchivename() const {
    return writer_->FileName();
}

void TAllZip::setextractdir(const std::string& path) {
    reader_->setoutputpath(path);
}

std::string TAllZip::getextractdir() const {
    return reader_->outputpath();
}

int32_t TAllZip::packfiles(const control::TAVStringList& filelist) {
    int32_t count = 0;
    // Progress is sized from the list's lines before writing starts.
    state_.progresstrack.setfilecount(static_cast<int32_t>(filelist.lines.size()));
    const std::string source = state_.selections.sourcefolder.get();
    const bool fullpath = state_.selections.fullpathoption;
    // A compression level setting that compressionlevel rejects falls back to the default level.
    writer_->Level = engine::compressionlevel(state_.settings.compressionlevel.load())
                         .value_or(engine::TCompressionLevel::cldefault);
    // Clearing the entries keeps the files of an earlier list out of this archive.
    writer_->Entries.clear();
    configurewriter(*writer_, state_, source);
    for (const std::string& line : filelist.lines) {
        writer_->Entries.add(line, platform::archivename(line, source, fullpath));
    }
    struct CountHelpers {
        TAllZip& z;
        // The destructor adds the helpers' kernel time whether zipallfiles returns or throws.
        ~CountHelpers() { z.state_.timing.helperkernel100ns += z.writer_->HelperTimes.kernel100ns; }
    } counthelpers{*this};
    // Called outside the try, so the EUsageError it raises when no password is given passes
    // through untouched.
    applyencryption(state_, *writer_, host_);
    try {
        writer_->zipallfiles();
        finishreplacement(*writer_, state_);
    } catch (const engine::EFCreateError&) {
        host_.log(LogChannel::user, "unable to handle : " + host_.failedfile());
        throw engine::EUsageError();
    } catch (const engine::EFOpenError& e) {
        engine::reportunopenedinput(host_, e);
    }
    // count is never changed, so the result is 1.
    return count + 1;
}

UnpackResult TAllZip::unpackfiles() {
    const std::string archive = getarchivename();
    const std::string output = getextractdir();
    // Both must exist before anything is opened; otherwise missing is returned with zero counts.
    if (!platform::fileexists(archive) || !platform::directoryexists(output)) {
        return {.status = UnpackStatus::missing};
    }

    UnpackResult counted;
    // A local reader set up like reader_ does the extraction, so reader_'s examined state is left
    // untouched.
    engine::TUnXipper reader(host_, state_.selections.flatoption);
    reader.NameEncoding = state_.settings.nameencoding.get();
    reader.setfilename(archive);
    reader.setoutputpath(output);
    struct CountHelpers {
        TAllZip& z;
        engine::TUnXipper& reader;
        ~CountHelpers() { z.state_.timing.helperkernel100ns += reader.HelperTimes.kernel100ns; }
    } counthelpers{*this, reader};
    try {
        reader.examine();
        reader.unzipallfiles();
        notedrenamed(host_, state_, reader.renamedfiles());
        // The progress file count is the number of archive entries, not the number extracted.
        const size_t count = reader.entries().count();
        state_.progresstrack.setfilecount(static_cast<int32_t>(count));
        state_.progresstrack.setphase(control::Phase::writingtodisk);
        state_.progresstrack.showphase(control::Phase::writingtodisk);
        // What is really on disk, whether entries failed or a stop cut the run short.
        counted.numberoffiles = reader.extractedfiles();
        counted.totalsize = reader.extractedbytes();
    } catch (const engine::EFOpenError&) {
        host_.log(LogChannel::user, "unable to open : " + host_.failedfile());
        host_.note(Outcome::unopened);
        host_.log(LogChannel::debug, "UsageError raised in unpackfiles line 313");
        throw engine::EUsageError();
    } catch (const std::exception& e) {
        counted = {.status = UnpackStatus::failed};
        // The failure concerns the archive itself: entry failures are handled inside
        // the reader, so the archive is named rather than a stale failed file.
        host_.log(LogChannel::user,
                  "unexpected error in archiver unit concerning : " + archive + " ; " + e.what());
        host_.note(Outcome::error);
        host_.log(LogChannel::error, std::string("unzipallfiles error : ") + e.what());
        host_.showerror(std::string("unzipallfiles error (line 332) : ") + e.what());
    }
    return counted;
}

int32_t TAllZip::readarchivelistinfo(std::vector<std::string>& lines) {
    // lines is emptied first, so it holds only this archive's listing.
    lines.clear();
    return readarchivelistinfo([&lines](const std::string& line) { lines.push_back(line); });
}

int32_t TAllZip::readarchivelistinfo(const std::function<void(const std::string&)>& line) {
    // examine sits outside the try, so its errors reach the caller; errors while listing are only
    // logged, and the lines made so far stay counted.
    reader_->examine();
    int32_t added = 0;
    try {
        const engine::TFullZipFileEntries& entries = reader_->entries();
        for (size_t i = 0; i < entries.count(); ++i) {
            // A blank line, the legend and a blank line open entries 0, 20, 40 and so on; 45
            // entries give three such blocks and a return of 45.
            if (i % kEntriesPerLegend == 0) {
                line({});
                line(kLegend);
                line({});
            }
            line(entryline(i, entries[i]));
            ++added;
        }
    } catch (const std::exception& e) {
        host_.log(LogChannel::error,
                  std::string("error intercepted in readarchivelistinfo : ") + e.what());
    }
    return added;
}

}  // namespace morvalen::facade
