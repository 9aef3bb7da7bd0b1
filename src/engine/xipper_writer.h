#pragma once
// TXipper writes a list of entries into one ZIP archive. Each entry is compressed
// completely (in memory up to InMemorySize bytes, else through a temporary file beside
// the archive) before its local header is written with the final sizes; the central
// directory is built from the headers kept, its records held past a size in an unnamed
// file beside the archive until the data ends. An archive file is built unnamed in
// its folder (under a hidden temporary name where the file system cannot do that) and
// takes its own name only once it is whole, replacing a file of that name only when
// told to.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compressors.h"
#include "engine/engine_host.h"
#include "engine/streams.h"
#include "engine/zip_crypto.h"
#include "engine/zip_entries.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace morvalen::engine {

class PendingArchive;
class TFileStream;

inline constexpr int64_t kDefaultInMemorySize = 262144;

// The threshold names the user picks from (byt2p0 ... byt2p32); nothing for any
// other text (the refusal byt2pnil), which leaves the setting unchanged.
std::optional<int64_t> thresholdfromname(std::string_view name);

// What the entry points raise:
//   EFCreateError  the archive file cannot be created, or its name was taken meanwhile
//   EUsageError    a temporary file for a large entry cannot be created
//   EZipError      an entry without a name, a file gone before writing starts, a file
//                  name changed while writing
//   EReadError, EWriteError  the archive or an input failed mid-way (a full disk)
//   ECompressionError        the compressor refused its stream
// An input file that cannot be opened is not raised: it is reported to the host,
// counted and left out.
class TXipper {
  public:
    // thresholdbytes: the InMemoryThreshold setting; 0 means 262,144.
    explicit TXipper(EngineHost& host, int64_t thresholdbytes = 0);
    virtual ~TXipper();
    TXipper(const TXipper&) = delete;
    TXipper& operator=(const TXipper&) = delete;

    // Writes one entry at the current end of the archive. Raises EUsageError,
    // EReadError, EWriteError, ECompressionError.
    virtual void ziponefile(TZipFileEntry& entry);
    virtual std::unique_ptr<TCompressor> makecompressor(TZipFileEntry& entry, TStream& input,
                                                        TStream& output);
    // Writes the archive named by FileName from Entries.
    virtual void zipallfiles();

    // Replaces Entries by copies of the given ones and writes the archive, reporting
    // failures to the host instead of raising them: raises EUsageError only, for an
    // archive or temporary file that cannot be created.
    void zipfiles(const TZipFileEntries& entries);
    // Writes the archive to path. A stop or a failure leaves nothing under path (nor
    // any temporary file); an existing file at path is never replaced: the archive is
    // refused with EFCreateError (EEXIST) instead. Raises any of the list above.
    void writearchivefile(const std::string& path);
    // Writes the archive into an open stream from its current position on; header
    // offsets are positions in that stream. Raises as writearchivefile, but for the
    // creation of the archive file.
    void writearchivestream(TStream& stream);

    const std::string& FileName() const { return filename_; }
    // Raises EZipError while an archive is being written.
    void setfilename(const std::string& path);
    bool Zipping() const { return zipping_; }
    // The last archive file took its name: whole, and in place.
    bool Committed() const { return committed_; }

    TZipFileEntries Entries;
    bool Terminated = false;
    uint32_t BufferSize = 16384;
    std::string Comment;
    std::vector<std::string> Files;  // disk names turned into entries when writing starts
    int64_t InMemorySize;
    bool NeedsZip64 = false;
    // Names that are valid UTF-8 carry the UTF-8 flag; others are written as their
    // bytes, without it.
    bool UseUtf8Names = false;
    // Files below this folder are reached without following a symbolic link
    // anywhere below it (a folder swapped for a link meanwhile is refused), however
    // deep they lie; as the walk lists them, folders and only they end in "/".
    // Empty: every path is opened as it is but for its last part.
    std::string SourceFolder;
    // An existing archive of that name is replaced, once the new one is whole; a
    // failed or stopped run leaves it as it was.
    bool ReplaceExisting = false;
    // The level of the entries that leave theirs at the default.
    TCompressionLevel Level = TCompressionLevel::cldefault;
    // The pause before the last entry, which lets the progress display catch up.
    int LastEntryPauseMs = 100;
    // Threads compressing; 0 takes the program-wide setting. With more than one,
    // small files after the one being written are read and compressed ahead on a
    // pool, not through ziponefile or makecompressor (set 1 to have every entry go
    // through them); the archive's bytes are the same for any number.
    unsigned Jobs = 0;
    // Processor time of the threads other than the caller's that worked for the
    // last archive, so that an operation's time can count them all.
    platform::ThreadTimes HelperTimes;
    // When set, the data of every entry but folders is encrypted with WinZip AES-256
    // (AE-2), a fresh salt per entry; names stay readable, as the format has it.
    Password EncryptPassword;

  private:
    struct Ahead;
    struct Compressed {
        int64_t size = 0;
        uint32_t crc = 0;
        uint16_t method = 0;
        uint16_t flags = 0;
        uint16_t version = 0;
    };
    void readfileinfo();
    // The pool that reads ahead, with more than one job; its threads' times go to
    // HelperTimes when it ends.
    void startahead(unsigned jobs);
    void endahead();
    // Reads and submits small files after entry current, within the window.
    void compressahead(size_t current);
    // Writes entry index if it was compressed ahead; false when it was not.
    bool writeahead(size_t index);
    // Encodes the entry's local header into header_ and keeps it for the central
    // directory; true when the compressed data goes in, false when it is stored.
    bool makelocalheader(TZipFileEntry& entry, const Compressed& compressed,
                         int64_t uncompressedsize);
    // Writes header_ and the entry's whole data (encrypted when the entry is), in
    // one write.
    void writeheader(std::span<const uint8_t> data = {});
    // Copies count bytes of the entry's data from a stream after its header (written
    // before), through the cipher when the entry is encrypted.
    int64_t copydata(TStream& from, int64_t count, uint32_t* crcreg = nullptr);
    // Copies the unchanged input after its header, and makes the header describe the
    // bytes actually copied when the file changed since it was compressed (true then).
    // Without crcknown the header was written with no CRC yet: it is mended with the
    // one taken while copying, which is then no sign of a change.
    bool copystored(TZipFileEntry& entry, TStream& input, uint32_t crc, int64_t size,
                    bool crcknown = true);
    void reportchangedfile(const TZipFileEntry& entry);
    // An entry whose file is no longer what the walk saw: named, left out.
    void leaveoutchanged(const TZipFileEntry& entry);
    // Turns the kept local headers into central directory records, which wait in
    // central_ and, past a size, in an unnamed file beside the archive.
    void movetocentral();
    void buildzipdirectory();
    void updatecurrentfolder(const TZipFileEntry& entry);
    void checkfatvolume();

    EngineHost& host_;
    std::string filename_;
    bool zipping_ = false;
    TStream* output_ = nullptr;
    int64_t archivestart_ = 0;
    // The local headers written since the last move into the central directory, in
    // archive order: the records are built from these, not read back from the archive.
    struct WrittenHeader {
        int64_t offset;       // in the archive
        size_t at;            // in headers_
        uint32_t attributes;  // external attributes
    };
    std::vector<WrittenHeader> written_;
    std::string headers_;  // the headers' bytes, one after the other
    std::string header_;   // the one being written
    // The central directory so far: the records of a zip of many files are kept in a
    // file rather than in memory, and copied after the data at the end.
    std::string central_;
    std::unique_ptr<TFileStream> centralspill_;
    uint64_t centralcount_ = 0;
    uint16_t highestversion_ = 0;
    PendingArchive* pending_ = nullptr;  // where a spill file may be made
    bool encrypting_ = false;            // the entry of header_ is encrypted
    // The central directory and end records are written: the archive is whole.
    bool completed_ = false;
    bool committed_ = false;
    std::optional<bool> fatvolume_;
    std::unique_ptr<Ahead> ahead_;
    std::unique_ptr<platform::TreeOpener> opener_;
    std::vector<bool> leftout_;  // by entry: no longer what the walk saw
};

// The zip's answer to a file it could not open: counted as not processed, and named
// in the user log or, with that log off, shown as the zip's error.
void reportunopenedinput(EngineHost& host, const std::exception& error);

}  // namespace morvalen::engine
