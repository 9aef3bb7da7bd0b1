/*
 * Implements archive entries and the names they carry, a compact store for central directory
 * entries, and helpers that decode and display entry names. TZipFileEntry keeps its disk and
 * archive names in one heap block written only by setnames, and its UTF-8 names in a separate
 * immutable object that setters replace rather than change. TFullZipFileEntries::add packs each
 * entry's fixed fields into a Record and appends its names to one arena. operator[] rebuilds a
 * full entry by walking the arena in the same order that add wrote it. The name helpers validate
 * UTF-8, convert code page 437 or Latin-1 bytes to UTF-8, and escape names for display.
 */
#include "engine/zip_entries.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/zip_errors.h"
#include "engine/zip_records.h"

namespace morvalen::engine {
namespace {

// Code page 437, 0x80 to 0xFF.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes at most three bytes, which covers every caller here: they pass single bytes or 16-bit
// table values. For example, 0xE9 becomes 0xC3 0xA9 (0xC0|3, then 0x80|0x29).
void appendutf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

TZipFileEntry::TZipFileEntry() : DateTime(platform::nowdatetime()) {}

std::string_view TZipFileEntry::ArchiveFileName() const {
    // A length of 0 means no archive name was set, so an archive name set to empty also falls back
    // to the disk name.
    return archivelength_ == 0 ? DiskFileName() : ownarchivename();
}

std::string_view TZipFileEntry::ownarchivename() const {
    // The archive name may be the tail of the disk name in the same block, so archiveat_ can be
    // less than disklength_.
    return {names_.get() + archiveat_, archivelength_};
}

// Members are default-initialised first, then filled by operator=, so copying has a single code
// path.
TZipFileEntry::TZipFileEntry(const TZipFileEntry& other) {
    *this = other;
}

TZipFileEntry& TZipFileEntry::operator=(const TZipFileEntry& other) {
    // On 64-bit builds, a change in the entry's size fails the build, so that a new field is not
    // silently left out of the copy below.
    static_assert(sizeof(void*) != 8 || sizeof(TZipFileEntry) == 96,
                  "a field was added or moved: copy it here, and keep entries small");
    if (this == &other) return *this;
    // assign copies the names and common fields. Copying utf8_ shares the const Utf8Names, which
    // is safe because setters only ever replace it.
    assign(other);
    HdrPos = other.HdrPos;
    CompressionLevel = other.CompressionLevel;
    NeedsZip64 = other.NeedsZip64;
    utf8_ = other.utf8_;
    return *this;
}

void TZipFileEntry::setnames(std::string_view disk, std::string_view archive) {
    // All three lengths and offsets are stored as uint32_t, so the combined size must fit.
    if (disk.size() + archive.size() > UINT32_MAX) throw std::length_error("name too long");
    // Example: disk "/src/a/b.txt" (12 bytes) and archive "a/b.txt" (7) give tail true, a 12-byte
    // block and archiveat_ 5. An empty archive name is always a tail and takes no bytes.
    const bool tail = disk.ends_with(archive);
    const size_t size = disk.size() + (tail ? 0 : archive.size());
    // Made before the old block goes: either name may be a view into it.
    std::unique_ptr<char[]> names;
    // When both names are empty the block stays null, and the views then hold a null pointer with
    // length 0.
    if (size > 0) {
        names = std::make_unique_for_overwrite<char[]>(size);
        // An empty view may hold no pointer at all, which memcpy must not be given.
        if (!disk.empty()) std::memcpy(names.get(), disk.data(), disk.size());
        if (!tail && !archive.empty())
            std::memcpy(names.get() + disk.size(), archive.data(), archive.size());
    }
    // The old block is released only on the last line, so disk or archive may still view into it
    // until the copy is done.
    disklength_ = static_cast<uint32_t>(disk.size());
    archivelength_ = static_cast<uint32_t>(archive.size());
    archiveat_ = static_cast<uint32_t>(tail ? disk.size() - archive.size() : disk.size());
    names_ = std::move(names);
}

void TZipFileEntry::setArchiveFileName(std::string_view name) {
    // The name is copied so that backslashes can be replaced; it may also be a view into this
    // entry's own block.
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    setnames(DiskFileName(), slashed);
}

std::string_view TZipFileEntry::UTF8ArchiveFileName() const {
    return !utf8_ || utf8_->archivename.empty() ? ArchiveFileName() : utf8_->archivename;
}

void TZipFileEntry::setUTF8ArchiveFileName(std::string_view name) {
    // A new object is built that keeps the other UTF-8 name, because copies of this entry may
    // share the old one.
    utf8_ = std::make_shared<const Utf8Names>(
        Utf8Names{std::string(name), utf8_ ? utf8_->diskname : std::string()});
    // The UTF-8 name also becomes the plain archive name when none is set, so ArchiveFileName is
    // never left empty by it.
    if (ArchiveFileName().empty()) setArchiveFileName(name);
}

std::string_view TZipFileEntry::UTF8DiskFileName() const {
    return !utf8_ || utf8_->diskname.empty() ? DiskFileName() : utf8_->diskname;
}

void TZipFileEntry::setUTF8DiskFileName(std::string_view name) {
    utf8_ = std::make_shared<const Utf8Names>(
        Utf8Names{utf8_ ? utf8_->archivename : std::string(), std::string(name)});
    if (DiskFileName().empty()) setDiskFileName(name);
}

// Checks run in order: a trailing slash, then the Unix mode's directory type, then the DOS
// directory bit. The DOS bit is consulted only for the FAT host.
bool TZipFileEntry::isdirectory() const {
    if (ArchiveFileName().ends_with('/') || DiskFileName().ends_with('/')) return true;
    if (Attributes == 0) return false;
    if (const auto mode = unixmode()) {
        if ((*mode & 0xF000) == 0x4000) return true;
        // A host other than FAT that carries a mode is decided by that mode alone.
        if (OS != kHostFat) return false;
    }
    return OS == kHostFat && (Attributes & 0x10) != 0;
}

bool TZipFileEntry::islink() const {
    if (Attributes == 0) return false;
    if (const auto mode = unixmode()) {
        if ((*mode & 0xF000) == 0xA000) return true;
        if (OS != kHostFat) return false;
    }
    // 0x400 is the DOS/Windows reparse-point attribute; it counts only for the FAT host.
    return OS == kHostFat && (Attributes & 0x400) != 0;
}

std::optional<uint32_t> TZipFileEntry::unixmode() const {
    if (OS == kHostUnix || OS == kHostOsx) {
        if (Attributes == 0) return std::nullopt;
        // For these hosts the mode is taken from the low 16 bits of Attributes as they are stored.
        return Attributes & 0xFFFF;
    }
    if (OS != kHostFat && OS != kHostHpfs && OS != kHostNtfs && OS != kHostVfat) {
        return std::nullopt;
    }
    // Only a mode of a kind these hosts can hold, and one that agrees with the DOS
    // folder bit, counts: anything else in the upper half is left alone.
    const uint32_t mode = Attributes >> 16;
    // Example: 0x41ED0010 gives mode 0x41ED, a directory, so it is returned. 0x81A40010 holds a
    // regular-file mode alongside the DOS folder bit, so nullopt is returned.
    const uint32_t type = mode & 0xF000;
    const bool dosfolder = (Attributes & 0x10) != 0;
    if (type == 0x4000) return mode;
    if ((type == 0x8000 || type == 0xA000) && !dosfolder) return mode;
    return std::nullopt;
}

void TZipFileEntry::assign(const TZipFileEntry& other) {
    // ownarchivename is passed so that an unset archive name stays unset in the copy instead of
    // becoming the disk name.
    setnames(other.DiskFileName(), other.ownarchivename());
    Size = other.Size;
    DateTime = other.DateTime;
    ModTimeUtc = other.ModTimeUtc;
    Stream = other.Stream;
    OS = other.OS;
    Attributes = other.Attributes;
}

namespace {

// These flags occupy the low byte of Record::packed; the host sits in bits 8 to 15 and the UTC
// time from bit 16 up.
constexpr uint64_t kOtherName = 1;    // the decoded name differs from the raw bytes
constexpr uint64_t kUnicodeName = 2;  // a Unicode path field named the entry
constexpr uint64_t kUtcTime = 4;

}  // namespace

void TFullZipFileEntries::add(const Fixed& fixed, std::string_view rawname, std::string_view name,
                              const std::optional<std::string>& unicodename) {
    // The decoded name is stored only when it differs from the raw bytes; otherwise the raw bytes
    // serve as both.
    const bool other = name != rawname;
    const size_t needed =
        rawname.size() + (other ? 4 + name.size() : 0) + (unicodename ? unicodename->size() : 0);
    // nameat is 32-bit, so the arena must stay addressable by it.
    if (arena_.size() + needed > UINT32_MAX) {
        raisezip(msg::serrmaxentries, {arg(static_cast<uint64_t>(records_.size() + 1)),
                                       arg(static_cast<uint64_t>(records_.size()))});
    }
    Record r;
    r.size = fixed.size;
    r.compressedsize = fixed.compressedsize;
    r.hdrpos = fixed.hdrpos;
    // Example: host 3 with UTC time 1000 packs to 1000<<16 | 3<<8 | kUtcTime. A negative time
    // keeps its sign bits in the top 48.
    r.packed = static_cast<uint64_t>(fixed.os) << 8;
    if (fixed.modtimeutc) r.packed |= kUtcTime | static_cast<uint64_t>(*fixed.modtimeutc) << 16;
    if (other) r.packed |= kOtherName;
    if (unicodename) r.packed |= kUnicodeName;
    r.crc32 = fixed.crc32;
    r.attributes = fixed.attributes;
    r.dosdatetime = static_cast<uint32_t>(fixed.dosdate) << 16 | fixed.dostime;
    r.nameat = static_cast<uint32_t>(arena_.size());
    r.flags = fixed.flags;
    r.method = fixed.method;
    // Both name lengths are held in 16 bits, the width of the central directory's length fields.
    r.rawlength = static_cast<uint16_t>(rawname.size());
    r.unicodelength = static_cast<uint16_t>(unicodename ? unicodename->size() : 0);
    arena_ += rawname;
    if (other) {
        uint8_t length[4];
        // Record has no field for the decoded name's length, so a 4-byte little-endian prefix in
        // the arena carries it.
        putle32(length, static_cast<uint32_t>(name.size()));
        arena_.append(reinterpret_cast<const char*>(length), 4);
        arena_ += name;
    }
    if (unicodename) arena_ += *unicodename;
    records_.push_back(r);
}

// Reads the arena in add's order: raw name, optional length and decoded name, then the optional
// Unicode name.
TFullZipFileEntry TFullZipFileEntries::operator[](size_t i) const {
    const Record& r = records_[i];
    TFullZipFileEntry e(dostodatetime(static_cast<uint16_t>(r.dosdatetime >> 16),
                                      static_cast<uint16_t>(r.dosdatetime & 0xFFFF)));
    const char* at = arena_.data() + r.nameat;
    e.RawName.assign(at, r.rawlength);
    at += r.rawlength;
    std::string_view name = e.RawName;
    if (r.packed & kOtherName) {
        const uint32_t length = getle32(reinterpret_cast<const uint8_t*>(at));
        name = std::string_view(at + 4, length);
        at += 4 + length;
    }
    // As the central directory was read: the stored name, the Unicode one over it.
    e.setstoredname(std::string(name));
    if (r.packed & kUnicodeName) {
        const std::string unicode(at, r.unicodelength);
        e.setUTF8ArchiveFileName(unicode);
        // With a Unicode path field, the disk name also takes the Unicode name. In both branches
        // the archive name ends up as the disk name's tail, sharing its bytes.
        e.setDiskFileName(unicode);
    } else {
        e.setDiskFileName(std::string(name));
    }
    e.GeneralPurposeFlags = r.flags;
    e.OS = static_cast<uint8_t>(r.packed >> 8);
    e.Attributes = r.attributes;
    e.CRC32 = r.crc32;
    e.Method = r.method;
    // Casting to signed before shifting makes the shift arithmetic, which restores a negative
    // time's sign.
    if (r.packed & kUtcTime) e.ModTimeUtc = static_cast<int64_t>(r.packed) >> 16;
    e.Size = r.size;
    e.CompressedSize = r.compressedsize;
    e.HdrPos = r.hdrpos;
    return e;
}

void TFullZipFileEntries::clear() {
    records_.clear();
    arena_.clear();
}

void TFullZipFileEntries::reserve(size_t entries, size_t namebytes) {
    records_.reserve(entries);
    arena_.reserve(namebytes);
}

bool isvalidutf8(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07;
        } else {
            // Lone continuation bytes (0x80 to 0xBF) and lead bytes 0xF8 and above end up here.
            return false;
        }
        // A sequence cut off at the end of the text is invalid.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<uint8_t>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Example: 0xC0 0xAF decodes to 0x2F, which is below kMin[2] (0x80), so it is rejected as
        // an overlong form of "/".
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string cp437toutf8(std::string_view bytes) {
    std::string out;
    // This is only an estimate; high CP437 characters can take three bytes, so the string may
    // still grow.
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<uint8_t>(ch);
        appendutf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
    }
    return out;
}

std::string latin1toutf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    // Latin-1 bytes are the code points U+0000 to U+00FF, so each becomes one or two bytes.
    for (const char ch : bytes) appendutf8(out, static_cast<uint8_t>(ch));
    return out;
}

std::string printablename(std::string_view name) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size());
    auto escape = [&](uint8_t b) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    };
    size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<uint8_t>(name[i]);
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            escape(c);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            // The lead byte only suggests a length; the checks below decide whether the sequence
            // is kept.
            size_t len = (c & 0xE0) == 0xC0   ? 2
                         : (c & 0xF0) == 0xE0 ? 3
                         : (c & 0xF8) == 0xF0 ? 4
                                              : 1;
            const std::string_view seq = name.substr(i, len);
            // U+0080 to U+009F are control characters too (CSI among them).
            const bool c1 =
                len == 2 && c == 0xC2 && seq.size() == 2 && static_cast<uint8_t>(seq[1]) < 0xA0;
            if (len == 1 || seq.size() < len || !isvalidutf8(seq) || c1) {
                // Otherwise only the first byte is escaped and the next byte is examined afresh,
                // so a valid character after a stray byte is still shown as itself.
                for (const char b : c1 ? seq : seq.substr(0, 1)) escape(static_cast<uint8_t>(b));
                i += c1 ? 2 : 1;
            } else {
                out += seq;
                i += len;
            }
        }
    }
    return out;
}

std::string decodeentryname(std::string_view bytes, bool utf8flag) {
    // With the flag set the bytes are kept even when they are not valid UTF-8. Plain ASCII is
    // valid UTF-8 and so always passes through unchanged.
    if (utf8flag || isvalidutf8(bytes)) return std::string(bytes);
    return cp437toutf8(bytes);
}

}  // namespace morvalen::engine
