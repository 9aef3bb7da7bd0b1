#pragma once
// Archive entries: the file on disk an entry comes from or goes to, the name it bears
// in the archive, and what is known of it. Archive names use "/" between parts (a
// "\" given is turned into "/"); disk names are native paths.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compressors.h"
#include "engine/streams.h"
#include "platform/datetime.h"

namespace morvalen::engine {

using platform::TDateTime;

class TZipFileEntry {
  public:
    TZipFileEntry();
    explicit TZipFileEntry(TDateTime datetime) : DateTime(datetime) {}
    TZipFileEntry(const TZipFileEntry& other);
    TZipFileEntry& operator=(const TZipFileEntry& other);
    TZipFileEntry(TZipFileEntry&&) noexcept = default;
    TZipFileEntry& operator=(TZipFileEntry&&) noexcept = default;

    // Reads the disk name when no archive name was set.
    std::string_view ArchiveFileName() const;
    void setArchiveFileName(std::string_view name);
    // An archive name as read, with "/" between its parts already: a "\" in it is
    // part of a name.
    void setstoredname(std::string_view name) { setnames(DiskFileName(), name); }
    // The name of a file of this system: a "\" in it is part of a name, as Linux
    // has it, and is written as it is.
    void setNativeArchiveFileName(std::string_view name) { setnames(DiskFileName(), name); }
    // Read from a Unicode path field; reads ArchiveFileName when empty.
    std::string_view UTF8ArchiveFileName() const;
    void setUTF8ArchiveFileName(std::string_view name);
    std::string_view DiskFileName() const { return {names_.get(), disklength_}; }
    void setDiskFileName(std::string_view name) { setnames(name, ownarchivename()); }
    std::string_view UTF8DiskFileName() const;
    void setUTF8DiskFileName(std::string_view name);

    // A name ending in "/" is a folder whatever the attributes say.
    bool isdirectory() const;
    bool islink() const;
    // The Unix mode (type and permission bits) where the host carries one: hosts 3
    // and 19 always, the DOS-like hosts when the upper half of their attributes holds
    // a regular file, folder or link mode, as some writers put there.
    std::optional<uint32_t> unixmode() const;

    // Copies names, size, time, stream, host and attributes; not the UTF-8 names
    // nor the compression level.
    void assign(const TZipFileEntry& other);

    int64_t Size = 0;
    TDateTime DateTime;
    // The modification time in Unix seconds (UTC) where one is known beyond the DOS
    // date and time: from the disk when writing, from a UTC time field when reading.
    std::optional<int64_t> ModTimeUtc;
    int64_t HdrPos = 0;         // position of the local header, filled by the reader
    TStream* Stream = nullptr;  // supplies the data instead of the disk file; not owned
    uint32_t Attributes = 0;
    TCompressionLevel CompressionLevel = TCompressionLevel::cldefault;
    uint8_t OS = 0;
    bool NeedsZip64 = false;

  private:
    // The archive name set, empty when none was.
    std::string_view ownarchivename() const;
    void setnames(std::string_view disk, std::string_view archive);

    // Both names in one block of the heap, for a zip of many files holds an entry
    // each: the disk name, then the archive name unless it is the disk name's tail
    // (the usual case, a path below the source folder), which is then only pointed
    // at. The lengths sit beside the small fields above, where they take no padding.
    uint32_t disklength_ = 0;
    uint32_t archiveat_ = 0;
    uint32_t archivelength_ = 0;  // 0: no archive name set
    std::unique_ptr<char[]> names_;
    // Rarely set: kept apart so that the many entries without them stay small.
    struct Utf8Names {
        std::string archivename;
        std::string diskname;
    };
    std::shared_ptr<const Utf8Names> utf8_;
};

// What the reader learns of an entry from the central directory besides the above.
class TFullZipFileEntry : public TZipFileEntry {
  public:
    TFullZipFileEntry() = default;
    explicit TFullZipFileEntry(TDateTime datetime) : TZipFileEntry(datetime) {}

    uint16_t GeneralPurposeFlags = 0;
    int64_t CompressedSize = 0;
    uint32_t CRC32 = 0;
    uint16_t Method = 0;  // as the central directory gives it
    // The name bytes exactly as the central directory holds them.
    std::string RawName;
};

template <class Entry>
class TEntryCollection {
  public:
    Entry& add() {
        if (count_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<Entry[]>(kBlock));
        return at(count_++);
    }
    Entry& add(std::string_view diskname) {
        Entry& e = add();
        e.setDiskFileName(diskname);
        return e;
    }
    // A file of the disk under its name in the archive.
    Entry& add(std::string_view diskname, std::string_view archivename) {
        Entry& e = add();
        e.setDiskFileName(diskname);
        e.setNativeArchiveFileName(archivename);
        return e;
    }
    Entry& operator[](size_t i) { return at(i); }
    const Entry& operator[](size_t i) const { return blocks_[i / kBlock][i % kBlock]; }
    size_t count() const { return count_; }
    void clear() {
        blocks_.clear();
        count_ = 0;
    }
    void reserve(size_t) {}
    void removelast(size_t n) {
        for (n = std::min(n, count_); n > 0; --n) at(--count_) = Entry();
    }
    template <class Other>
    void assign(const TEntryCollection<Other>& other) {
        clear();
        for (size_t i = 0; i < other.count(); ++i) add().assign(other[i]);
    }

  private:
    // In blocks of many: no allocation of its own per entry, none of a deque's small
    // blocks, and entries never move.
    static constexpr size_t kBlock = 1024;
    Entry& at(size_t i) { return blocks_[i / kBlock][i % kBlock]; }
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    size_t count_ = 0;
};

using TZipFileEntries = TEntryCollection<TZipFileEntry>;

// The entries of a central directory, held compactly so that large archives take
// little memory: the fixed fields of each in one array, the names of all in one
// arena. An entry is rebuilt whole when asked for; changes to that copy stay there.
class TFullZipFileEntries {
  public:
    // What the central directory tells of an entry but its names and DOS time.
    struct Fixed {
        int64_t size = 0;
        int64_t compressedsize = 0;
        int64_t hdrpos = 0;
        std::optional<int64_t> modtimeutc;
        uint32_t crc32 = 0;
        uint32_t attributes = 0;
        uint16_t flags = 0;
        uint16_t method = 0;
        uint16_t dosdate = 0;
        uint16_t dostime = 0;
        uint8_t os = 0;
    };
    // Raises EZipError when the names outgrow what one arena can address.
    void add(const Fixed& fixed, std::string_view rawname, std::string_view name,
             const std::optional<std::string>& unicodename);
    TFullZipFileEntry operator[](size_t i) const;
    size_t count() const { return records_.size(); }
    int64_t hdrpos(size_t i) const { return records_[i].hdrpos; }
    int64_t compressedsize(size_t i) const { return records_[i].compressedsize; }
    int64_t size(size_t i) const { return records_[i].size; }
    void clear();
    // Room for this many entries and name bytes, asked of the system but not touched
    // until filled.
    void reserve(size_t entries, size_t namebytes);
    // Bytes held per entry besides its names.
    static constexpr size_t kFixedBytes = 56;
    size_t namebytes() const { return arena_.size(); }

  private:
    struct Record {
        int64_t size;
        int64_t compressedsize;
        int64_t hdrpos;
        // The UTC time (48 bits, signed), the host and the kinds of names held.
        uint64_t packed;
        uint32_t crc32;
        uint32_t attributes;
        uint32_t dosdatetime;
        uint32_t nameat;  // in the arena: raw name, decoded name when other, Unicode name
        uint16_t flags;
        uint16_t method;
        uint16_t rawlength;
        uint16_t unicodelength;
    };
    static_assert(sizeof(Record) == kFixedBytes);
    std::vector<Record> records_;
    std::string arena_;
};

// Names in archives: UTF-8 when valid, else the ZIP format's original code page 437.
bool isvalidutf8(std::string_view text);
std::string cp437toutf8(std::string_view bytes);
std::string latin1toutf8(std::string_view bytes);
// How a name without the UTF-8 flag is read: unchanged when it is valid UTF-8.
std::string decodeentryname(std::string_view bytes, bool utf8flag);

// A name as it may be shown on a terminal or in a listing line: control characters
// (C0, DEL, and C1 as UTF-8), bytes that are not UTF-8 and the backslash itself are
// written as \xHH (the backslash as \\), so that no name can move the cursor, start
// an escape sequence or forge a line. Extraction keeps the real name.
std::string printablename(std::string_view name);

// Sums of archive-declared sizes stop at the largest value instead of wrapping.
inline int64_t addsaturated(int64_t total, int64_t size) {
    if (size < 0) return total;
    return total > INT64_MAX - size ? INT64_MAX : total + size;
}

}  // namespace morvalen::engine
