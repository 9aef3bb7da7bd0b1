#pragma once
// TUnXipper reads a ZIP archive's central directory and extracts its entries into an
// output folder. It never replaces an existing file (a taken name gets "_1", "_2" ...),
// never writes outside the output folder, and goes on with the next entry when one
// fails, reporting the failure to the host.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive_parts.h"
#include "engine/compressors.h"
#include "engine/engine_host.h"
#include "engine/entry_names.h"
#include "engine/file_stream.h"
#include "engine/zip_crypto.h"
#include "engine/zip_entries.h"
#include "engine/zip_records.h"
#include "platform/output_folder.h"
#include "platform/threads.h"

namespace morvalen::engine {

// What the entry points raise:
//   EFOpenError        the archive cannot be opened (missing, a folder, a FIFO)
//   EZipError          the archive is damaged, split, too large or its entries overlap;
//                      the output folder cannot be opened or lacks the space needed;
//                      a file name changed while unzipping
//   EReadError         the archive failed mid-way
// unzipallfiles raises only what concerns the archive as a whole: an entry that
// fails is reported to the host and the run goes on with the next one.

class TJobPool;

class TUnXipper {
  public:
    TUnXipper(EngineHost& host, bool flat);
    virtual ~TUnXipper();
    TUnXipper(const TUnXipper&) = delete;
    TUnXipper& operator=(const TUnXipper&) = delete;

    // Both raise EZipError while unzipping.
    void setfilename(const std::string& name);
    void setoutputpath(const std::string& path);  // a "/" is appended when missing
    void setflat(bool flat) { flat_ = flat; }

    const std::string& filename() const { return filename_; }
    const std::string& outputpath() const { return outputpath_; }
    bool flat() const { return flat_; }
    const std::string& comment() const { return comment_; }
    TFullZipFileEntries& entries() { return entries_; }
    const TFullZipFileEntries& entries() const { return entries_; }
    // Bytes in front of the archive proper (a self-extractor's stub), found by the
    // last reading of the central directory.
    int64_t prefixbytes() const { return shift_; }
    // The end record counted another number of entries than the central directory
    // holds; the entries found are the ones read.
    bool inconsistentcount() const { return declaredcount_ != entries_.count(); }
    // Damage the last reading of the central directory read past, one line each.
    const std::vector<std::string>& mendings() const { return mended_; }

    // Reads the central directory only. Raises EFOpenError, EZipError, EReadError.
    void examine();
    // Extracts every entry into the output folder. Raises EFOpenError, EZipError,
    // EReadError.
    virtual void unzipallfiles();
    // Extracts one entry. Raises EZipError (an encryption it does not know, patch
    // data, unknown method, bad CRC, more data than declared, damaged), ECompressionError,
    // EReadError; an output that cannot be made or written is reported to the host instead.
    virtual void unziponefile(TFullZipFileEntry& entry);
    virtual std::unique_ptr<TDeCompressor> newdecompressor(TFullZipFileEntry& entry,
                                                           uint16_t method, TStream& input,
                                                           TStream& output);

    // The last run was stopped because the output folder could take no more (full
    // volume, folder removed or made read-only): what it extracted is incomplete.
    bool stopped() const { return stopped_; }
    // Files (links too, folders not) of the last run that are really on disk, and the
    // bytes written for them.
    int32_t extractedfiles() const { return extractedfiles_; }
    int64_t extractedbytes() const { return extractedbytes_; }
    // Files of the last run written under a numbered name because theirs was taken.
    int32_t renamedfiles() const { return renamedfiles_; }

    // Every entry decoded and checked as for extraction, nothing created: no output
    // folder is needed. A sound entry counts as extracted (its bytes too).
    bool TestOnly = false;
    // Only the entries it accepts are extracted or tested; all when empty.
    std::function<bool(const TFullZipFileEntry&)> EntryFilter;
    // The entries that could not be read in the last run, in entry order, with the
    // reason (outputs that could not be made are reported to the host only).
    struct FailedEntry {
        std::string name;
        std::string reason;
    };
    const std::vector<FailedEntry>& failedentries() const { return failedentries_; }
    // Where the central directory starts, and the bytes in front of the archive,
    // as the last reading found them.
    int64_t centraldirposition() const { return centraldirpos_; }

    bool Terminated = false;
    uint32_t BufferSize = 16384;
    // Threads writing files; 0 takes the program-wide job setting as the most, used
    // where the archive's sizes say a second thread shortens the run. Outcomes, logs
    // and progress keep the entries' order whatever the number.
    unsigned Jobs = 0;
    // The code page of names without the UTF-8 flag from DOS-like hosts (an iconv
    // name); an unknown one fails the reading of the central directory.
    std::string NameEncoding = kDefaultNameEncoding;
    // Processor time of the threads that wrote files for the last run.
    platform::ThreadTimes HelperTimes;

  protected:
    // What the local header tells of the entry being extracted.
    struct LocalInfo {
        uint16_t method = 0;  // the compression method, under any encryption
        int64_t compressedsize = 0;
        int64_t dataposition = 0;
        uint16_t modtime = 0;
        std::optional<AesField> aes;
        EntryKeysPtr keys;  // an encrypted entry's, once its password is checked
    };
    LocalInfo readlocalhdr(TFullZipFileEntry& entry);
    // A link entry's target: its data, checked like any entry's and held in memory.
    // Raises EWriteError for a target longer than a path can be.
    std::string readlinktarget(TFullZipFileEntry& entry, const LocalInfo& local);

  private:
    // An entry's local header, name and extra field as they lie in the archive.
    struct LocalRecord {
        LocalFileHeader header;
        std::string rawname;
        std::string extra;
        bool read = false;
    };
    // The writing of one extracted file: run on the job pool, it tells the host
    // nothing; what happened is reported when the entry's turn comes.
    struct OutputJob {
        TFullZipFileEntry* entry;
        LocalInfo local;
        platform::OutputFolder::Created created;
        std::string name;  // the path written, for messages
        bool ondisk = false;
        bool cut = false;  // ended by a stop, removed
        bool writefailed = false;
        int errnum = 0;
        std::string failure;
        std::exception_ptr error;
        int64_t written = 0;
        // The entry's data when the header window held it whole: no read of its own.
        std::vector<uint8_t> held;
    };
    // An entry made ready ahead of its turn: the host calls it is to make, in order,
    // and its file being written.
    struct Prepared {
        // Rebuilt from the compact directory for its turn; the job writes from it.
        TFullZipFileEntry entry{TDateTime{}};
        std::vector<std::function<void()>> told;
        std::exception_ptr error;
        std::shared_ptr<OutputJob> job;
        std::future<void> done;
    };
    struct PendingFolder {
        std::string path;  // relative to the output folder
        TDateTime datetime;
        std::optional<int64_t> modtimeutc;
        std::optional<uint32_t> mode;
        bool readonly;
    };

    void openzipinput();
    void closezipinput();
    void findendrecords();
    void readcentraldir();
    // Opens the other parts of a split set when the end records count more disks than
    // are open; true when it did.
    bool opensplitset();
    // Notes damage read past as the peers read it, for the log of the next extraction.
    void mended(const std::string& what);
    bool readlocalrecord(int64_t position, LocalRecord& record);
    // Reads the local headers from entry index on that lie close together, in one call.
    // A cached header is not read again: then only a run of headers is worth a read,
    // for the data that comes with it.
    void readheaderwindow(size_t index, bool runonly);
    bool inheaderwindow(int64_t position) const;  // holds at least a whole fixed header
    // A copy of count archive bytes from position when the window holds them all.
    std::vector<uint8_t> heldbytes(int64_t position, int64_t count) const;
    // centralcompressed: the central directory's compressed size, for data described
    // after it.
    LocalInfo localinfo(int64_t hdrpos, int64_t centralcompressed, const LocalRecord& record) const;
    // Refuses the archive when entries share bytes or reach past the data area.
    void checkentryranges();
    // The output name, or empty when the entry would land outside the output folder.
    std::string makeoutputname(const TFullZipFileEntry& entry) const;
    // The new file for an entry, in its folder; nothing when it could not be made
    // (reported and counted).
    std::optional<platform::OutputFolder::Created> createoutfile(const TFullZipFileEntry& entry,
                                                                 const std::string& rel,
                                                                 const std::string& name);
    void testentry(TFullZipFileEntry& entry, LocalInfo local);
    bool selected(const TFullZipFileEntry& entry) const {
        return !EntryFilter || EntryFilter(entry);
    }
    void extractlink(TFullZipFileEntry& entry, const LocalInfo& local, const std::string& rel,
                     const std::string& name);
    // Checks the password of an encrypted entry, and the authentication of AES data,
    // before anything is written for it; false when the entry is skipped (reported).
    bool openencrypted(const TFullZipFileEntry& entry, LocalInfo& local);
    // Writes the entry's data, never more than its declared size.
    void copyentrydata(TStream& in, TFullZipFileEntry& entry, const LocalInfo& local,
                       TStream& output);
    // Runs a host call now, or keeps it for the entry's turn when it is made ready ahead.
    void tell(std::function<void()> call);
    void prepare(size_t index, Prepared& slot, bool ahead);
    void finish(Prepared& slot, bool stopbefore);
    void writeoutput(OutputJob& job);
    void reportoutput(OutputJob& job);
    // Entries made ready but not reached: their files are removed.
    void discard(Prepared& slot);
    // Times and rights through the open file or folder, never through a path.
    void applyattributes(int fd, const TFullZipFileEntry& entry);
    void applyattributes(int fd, TDateTime datetime, const std::optional<int64_t>& modtimeutc,
                         std::optional<uint32_t> mode, bool readonly);
    void applyfolderattributes();
    void checkfreespace();
    // The threads worth starting, at most most, from the sizes the directory gives.
    unsigned jobsthatpay(unsigned most) const;
    void reportfailure(const std::string& line);
    void reportoutputfailure(const TFullZipFileEntry& entry, const std::string& name,
                             const platform::OutputError& error);
    void reportwritefailure(const std::string& name, int errnum, const std::string& text);
    // Ends the run when the output folder itself can take no more.
    void stopwhenoutputlost(int errnum);
    [[noreturn]] void raisecorrupt() const;

    EngineHost& host_;
    std::unique_ptr<TNameDecoder> names_;
    bool unzipping_ = false;
    std::string filename_;
    std::string outputpath_;
    std::string comment_;
    TFullZipFileEntries entries_;
    bool flat_;
    std::unique_ptr<TFileStream> archive_;
    // The archive's parts (the archive alone, as a rule) and a reading position on them.
    std::unique_ptr<TArchiveParts> parts_;
    std::unique_ptr<TPartStream> input_;
    uint32_t disksneeded_ = 0;  // parts a zip64 locator counts
    std::vector<std::string> mended_;
    int64_t archivesize_ = 0;
    EndOfCentralDir endrecord_;
    int64_t endrecordpos_ = 0;
    Zip64EndOfCentralDir zip64record_;
    int64_t zip64recordpos_ = 0;
    int64_t shift_ = 0;           // bytes in front of the archive
    int64_t centraldirpos_ = 0;   // where the central directory really starts
    uint64_t declaredcount_ = 0;  // entries the end records announce
    // Folders get their time and rights after their files are in, so that writing
    // the files changes neither.
    std::vector<PendingFolder> pendingfolders_;
    platform::OutputFolder outfolder_;
    std::unique_ptr<TJobPool> pool_;
    Prepared* preparing_ = nullptr;
    // The local records read by the range check for the first entries, by entry index,
    // so that extracting reads those only once; taken by the entry being made ready.
    // Further records are read again: holding them all would grow with the entries.
    static constexpr size_t kCachedLocalRecords = 4096;
    std::vector<LocalRecord> localrecords_;
    // Archive bytes from headerwindowstart_ holding a run of local headers: one read
    // for a run of small entries instead of one each.
    std::vector<uint8_t> headerwindow_;
    int64_t headerwindowstart_ = 0;
    size_t preparingindex_ = SIZE_MAX;
    std::vector<std::function<void()>>* told_ = nullptr;
    std::atomic<bool> cancelled_{false};
    // The password that opened the last encrypted entry; none given when asked.
    Password password_;
    bool nopassword_ = false;
    bool stopped_ = false;
    int32_t extractedfiles_ = 0;
    int64_t extractedbytes_ = 0;
    int32_t renamedfiles_ = 0;
    std::vector<FailedEntry> failedentries_;
};

// Whether an entry name (with "/" separators) would resolve outside the folder it is
// extracted into: empty, absolute, with a drive prefix, with a ".." part, or holding a
// NUL byte.
bool isoutsidename(const std::string& name);
// A name no file can bear: empty, or holding a NUL byte.
bool isinvalidname(const std::string& name);

}  // namespace morvalen::engine
