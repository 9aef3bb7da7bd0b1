#pragma once
// The on-disk records of a ZIP archive: constants, packed little-endian layouts,
// the zip64 extra field, DOS date and time, and host attribute conversion.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "platform/datetime.h"

namespace morvalen::engine {

using platform::TDateTime;

// Signatures.
inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
inline constexpr uint32_t kEndRecordSignature = 0x06054B50;
inline constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;

// Methods, versions, flags, extra field IDs.
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;
inline constexpr uint16_t kVersion20 = 20;
inline constexpr uint16_t kVersion45 = 45;
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagPatchData = 0x0020;
inline constexpr uint16_t kFlagUtf8 = 0x0800;
inline constexpr uint16_t kZip64ExtraId = 0x0001;
inline constexpr uint16_t kUnicodePathExtraId = 0x7075;
inline constexpr uint16_t kExtendedTimeExtraId = 0x5455;

inline constexpr uint32_t kSentinel32 = 0xFFFFFFFF;
inline constexpr uint16_t kSentinel16 = 0xFFFF;

// Host systems (high byte of "version made by").
inline constexpr uint8_t kHostFat = 0;
inline constexpr uint8_t kHostUnix = 3;
inline constexpr uint8_t kHostHpfs = 6;
inline constexpr uint8_t kHostNtfs = 10;
inline constexpr uint8_t kHostVfat = 14;
inline constexpr uint8_t kHostOsx = 19;

// Little-endian access to packed bytes; memcpy-free shifts keep it alignment-safe.
inline uint16_t getle16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t getle32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t getle64(const uint8_t* p) {
    return static_cast<uint64_t>(getle32(p)) | (static_cast<uint64_t>(getle32(p + 4)) << 32);
}
inline void putle16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putle32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putle64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Cursors that move through a packed record field by field.
struct FieldWriter {
    uint8_t* p;
    FieldWriter& operator()(uint16_t v) { return putle16(p, v), p += 2, *this; }
    FieldWriter& operator()(uint32_t v) { return putle32(p, v), p += 4, *this; }
    FieldWriter& operator()(uint64_t v) { return putle64(p, v), p += 8, *this; }
};
struct FieldReader {
    const uint8_t* p;
    FieldReader& operator()(uint16_t& v) { return v = getle16(p), p += 2, *this; }
    FieldReader& operator()(uint32_t& v) { return v = getle32(p), p += 4, *this; }
    FieldReader& operator()(uint64_t& v) { return v = getle64(p), p += 8, *this; }
};

// Encoding and decoding of a record whose fields() lists its fields in on-disk order.
template <class Record>
struct PackedRecord {
    void encode(uint8_t* out) const {
        Record::fields(static_cast<const Record&>(*this), FieldWriter{out});
    }
    static Record decode(const uint8_t* in) {
        Record r;
        Record::fields(r, FieldReader{in});
        return r;
    }
};

struct LocalFileHeader : PackedRecord<LocalFileHeader> {
    static constexpr size_t kSize = 30;
    uint32_t signature = kLocalHeaderSignature;
    uint16_t versionneeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t modtime = 0;
    uint16_t moddate = 0;
    uint32_t crc32 = 0;
    uint32_t compressedsize = 0;
    uint32_t uncompressedsize = 0;
    uint16_t namelength = 0;
    uint16_t extralength = 0;

    // The fields in their on-disk order, for encode and decode alike.
    template <class Self, class Visit>
    static void fields(Self& r, Visit&& v) {
        v(r.signature)(r.versionneeded)(r.flags)(r.method)(r.modtime)(r.moddate)(r.crc32)(
            r.compressedsize)(r.uncompressedsize)(r.namelength)(r.extralength);
    }
};

struct CentralDirHeader : PackedRecord<CentralDirHeader> {
    static constexpr size_t kSize = 46;
    uint32_t signature = kCentralHeaderSignature;
    uint16_t versionmadeby = 0;
    uint16_t versionneeded = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t modtime = 0;
    uint16_t moddate = 0;
    uint32_t crc32 = 0;
    uint32_t compressedsize = 0;
    uint32_t uncompressedsize = 0;
    uint16_t namelength = 0;
    uint16_t extralength = 0;
    uint16_t commentlength = 0;
    uint16_t disknumberstart = 0;
    uint16_t internalattributes = 0;
    uint32_t externalattributes = 0;
    uint32_t localheaderoffset = 0;

    // The fields in their on-disk order, for encode and decode alike.
    template <class Self, class Visit>
    static void fields(Self& r, Visit&& v) {
        v(r.signature)(r.versionmadeby)(r.versionneeded)(r.flags)(r.method)(r.modtime)(r.moddate)(
            r.crc32)(r.compressedsize)(r.uncompressedsize)(r.namelength)(r.extralength)(
            r.commentlength)(r.disknumberstart)(r.internalattributes)(r.externalattributes)(
            r.localheaderoffset);
    }
};

struct EndOfCentralDir : PackedRecord<EndOfCentralDir> {
    static constexpr size_t kSize = 22;
    uint32_t signature = kEndRecordSignature;
    uint16_t disknumber = 0;
    uint16_t centraldirdisk = 0;
    uint16_t entriesthisdisk = 0;
    uint16_t totalentries = 0;
    uint32_t centraldirsize = 0;
    uint32_t centraldiroffset = 0;
    uint16_t commentlength = 0;

    // The fields in their on-disk order, for encode and decode alike.
    template <class Self, class Visit>
    static void fields(Self& r, Visit&& v) {
        v(r.signature)(r.disknumber)(r.centraldirdisk)(r.entriesthisdisk)(r.totalentries)(
            r.centraldirsize)(r.centraldiroffset)(r.commentlength);
    }
};

struct Zip64EndOfCentralDir : PackedRecord<Zip64EndOfCentralDir> {
    static constexpr size_t kSize = 56;
    uint32_t signature = kZip64EndRecordSignature;
    uint64_t recordsize = 44;
    uint16_t versionmadeby = 0;
    uint16_t versionneeded = 0;
    uint32_t disknumber = 0;
    uint32_t centraldirdisk = 0;
    uint64_t entriesthisdisk = 0;
    uint64_t totalentries = 0;
    uint64_t centraldirsize = 0;
    uint64_t centraldiroffset = 0;

    // The fields in their on-disk order, for encode and decode alike.
    template <class Self, class Visit>
    static void fields(Self& r, Visit&& v) {
        v(r.signature)(r.recordsize)(r.versionmadeby)(r.versionneeded)(r.disknumber)(
            r.centraldirdisk)(r.entriesthisdisk)(r.totalentries)(r.centraldirsize)(
            r.centraldiroffset);
    }
};

struct Zip64Locator : PackedRecord<Zip64Locator> {
    static constexpr size_t kSize = 20;
    uint32_t signature = kZip64LocatorSignature;
    uint32_t zip64disk = 0;
    uint64_t zip64recordoffset = 0;
    uint32_t totaldisks = 1;

    // The fields in their on-disk order, for encode and decode alike.
    template <class Self, class Visit>
    static void fields(Self& r, Visit&& v) {
        v(r.signature)(r.zip64disk)(r.zip64recordoffset)(r.totaldisks);
    }
};

// The values a zip64 extended information field can carry, in their fixed order.
struct Zip64Values {
    uint64_t uncompressedsize = 0;
    uint64_t compressedsize = 0;
    uint64_t localheaderoffset = 0;
    uint32_t disknumber = 0;
};

// Which header fields hold the 0xFFFFFFFF sentinel (and so have a value in the field).
struct Zip64Needs {
    bool uncompressed = false;
    bool compressed = false;
    bool offset = false;
    bool disk = false;
    bool any() const { return uncompressed || compressed || offset || disk; }
};

// A central header's sizes, offset and disk as it holds them, and which of them are
// the sentinel whose value the zip64 field gives.
inline Zip64Values zip64values(const CentralDirHeader& h) {
    return {h.uncompressedsize, h.compressedsize, h.localheaderoffset, h.disknumberstart};
}
inline Zip64Needs zip64sentinels(const CentralDirHeader& h) {
    return {.uncompressed = h.uncompressedsize == kSentinel32,
            .compressed = h.compressedsize == kSentinel32,
            .offset = h.localheaderoffset == kSentinel32,
            .disk = h.disknumberstart == kSentinel16};
}

// Appends a zip64 extra field (header included) holding the needed values only, in
// the order of the format. Returns the number of bytes appended.
size_t appendzip64extra(std::string& out, const Zip64Values& values, const Zip64Needs& needs);

// Appends a Unicode path field (version 1, the CRC-32 of the name as written in the
// header, the UTF-8 name) for a header name that is already UTF-8.
void appendunicodepath(std::string& out, const std::string& name);

// Appends an extended timestamp field (0x5455) with the modification time only
// (flags bit 0), in Unix seconds UTC. The same block serves the local and the
// central header. Returns false, appending nothing, for a time the field's signed
// 32-bit value cannot hold.
bool appendextendedtime(std::string& out, int64_t modtimeutc);

// Reads a zip64 field's data. A block of exactly 28 bytes is the full layout (older
// writers of this program put 0 in the values they did not need, so those are taken
// only when not 0, while a needed value is taken even when it is 0); any other size
// holds the needed values one after the other.
// Values that do not fit in the data are left untouched. Returns false when the
// data is too short for the values the header asks for.
bool readzip64extra(std::span<const uint8_t> data, const Zip64Needs& needs, Zip64Values& values);

// Walks extra fields within bounds; the callback gets each ID and data block.
// Returns false when the area ends inside a block header or its data.
template <class Visit>
bool walkextrafields(std::span<const uint8_t> area, Visit&& visit) {
    size_t pos = 0;
    while (pos + 4 <= area.size()) {
        const uint16_t id = getle16(area.data() + pos);
        const uint16_t size = getle16(area.data() + pos + 2);
        pos += 4;
        if (pos + size > area.size()) return false;
        visit(id, area.subspan(pos, size));
        pos += size;
    }
    return pos == area.size();
}

// DOS date and time.
struct DosDateTime {
    uint16_t date = 0;
    uint16_t time = 0;
};
DosDateTime datetimetodos(TDateTime value);
TDateTime dostodatetime(uint16_t date, uint16_t time);

// Windows attribute bits for a Unix mode, given the entry's last name part.
uint32_t unixmodetoattributes(const std::string& name, uint32_t mode);

}  // namespace morvalen::engine
