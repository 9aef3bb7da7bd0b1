#include "engine/zip_records.h"

#include <algorithm>

namespace morvalen::engine {
namespace {

// Field-by-field cursors over a packed record.
class Writer {
public:
    explicit Writer(uint8_t* p) : p_(p) {}
    Writer& u16(uint16_t v) { return putle16(p_, v), p_ += 2, *this; }
    Writer& u32(uint32_t v) { return putle32(p_, v), p_ += 4, *this; }
    Writer& u64(uint64_t v) { return putle64(p_, v), p_ += 8, *this; }

private:
    uint8_t* p_;
};

class Reader {
public:
    explicit Reader(const uint8_t* p) : p_(p) {}
    Reader& u16(uint16_t& v) { return v = getle16(p_), p_ += 2, *this; }
    Reader& u32(uint32_t& v) { return v = getle32(p_), p_ += 4, *this; }
    Reader& u64(uint64_t& v) { return v = getle64(p_), p_ += 8, *this; }

private:
    const uint8_t* p_;
};

}  // namespace

void LocalFileHeader::encode(uint8_t* out) const {
    Writer(out).u32(signature).u16(versionneeded).u16(flags).u16(method).u16(modtime)
        .u16(moddate).u32(crc32).u32(compressedsize).u32(uncompressedsize).u16(namelength)
        .u16(extralength);
}

LocalFileHeader LocalFileHeader::decode(const uint8_t* in) {
    LocalFileHeader h;
    Reader(in).u32(h.signature).u16(h.versionneeded).u16(h.flags).u16(h.method).u16(h.modtime)
        .u16(h.moddate).u32(h.crc32).u32(h.compressedsize).u32(h.uncompressedsize)
        .u16(h.namelength).u16(h.extralength);
    return h;
}

void CentralDirHeader::encode(uint8_t* out) const {
    Writer(out).u32(signature).u16(versionmadeby).u16(versionneeded).u16(flags).u16(method)
        .u16(modtime).u16(moddate).u32(crc32).u32(compressedsize).u32(uncompressedsize)
        .u16(namelength).u16(extralength).u16(commentlength).u16(disknumberstart)
        .u16(internalattributes).u32(externalattributes).u32(localheaderoffset);
}

CentralDirHeader CentralDirHeader::decode(const uint8_t* in) {
    CentralDirHeader h;
    Reader(in).u32(h.signature).u16(h.versionmadeby).u16(h.versionneeded).u16(h.flags)
        .u16(h.method).u16(h.modtime).u16(h.moddate).u32(h.crc32).u32(h.compressedsize)
        .u32(h.uncompressedsize).u16(h.namelength).u16(h.extralength).u16(h.commentlength)
        .u16(h.disknumberstart).u16(h.internalattributes).u32(h.externalattributes)
        .u32(h.localheaderoffset);
    return h;
}

void EndOfCentralDir::encode(uint8_t* out) const {
    Writer(out).u32(signature).u16(disknumber).u16(centraldirdisk).u16(entriesthisdisk)
        .u16(totalentries).u32(centraldirsize).u32(centraldiroffset).u16(commentlength);
}

EndOfCentralDir EndOfCentralDir::decode(const uint8_t* in) {
    EndOfCentralDir r;
    Reader(in).u32(r.signature).u16(r.disknumber).u16(r.centraldirdisk).u16(r.entriesthisdisk)
        .u16(r.totalentries).u32(r.centraldirsize).u32(r.centraldiroffset).u16(r.commentlength);
    return r;
}

void Zip64EndOfCentralDir::encode(uint8_t* out) const {
    Writer(out).u32(signature).u64(recordsize).u16(versionmadeby).u16(versionneeded)
        .u32(disknumber).u32(centraldirdisk).u64(entriesthisdisk).u64(totalentries)
        .u64(centraldirsize).u64(centraldiroffset);
}

Zip64EndOfCentralDir Zip64EndOfCentralDir::decode(const uint8_t* in) {
    Zip64EndOfCentralDir r;
    Reader(in).u32(r.signature).u64(r.recordsize).u16(r.versionmadeby).u16(r.versionneeded)
        .u32(r.disknumber).u32(r.centraldirdisk).u64(r.entriesthisdisk).u64(r.totalentries)
        .u64(r.centraldirsize).u64(r.centraldiroffset);
    return r;
}

void Zip64Locator::encode(uint8_t* out) const {
    Writer(out).u32(signature).u32(zip64disk).u64(zip64recordoffset).u32(totaldisks);
}

Zip64Locator Zip64Locator::decode(const uint8_t* in) {
    Zip64Locator r;
    Reader(in).u32(r.signature).u32(r.zip64disk).u64(r.zip64recordoffset).u32(r.totaldisks);
    return r;
}

size_t appendzip64extra(std::string& out, const Zip64Values& values, const Zip64Needs& needs) {
    uint8_t block[4 + 28];
    size_t size = 4;
    auto put64 = [&](uint64_t v) { putle64(block + size, v), size += 8; };
    if (needs.uncompressed) put64(values.uncompressedsize);
    if (needs.compressed) put64(values.compressedsize);
    if (needs.offset) put64(values.localheaderoffset);
    if (needs.disk) putle32(block + size, values.disknumber), size += 4;
    putle16(block, kZip64ExtraId);
    putle16(block + 2, static_cast<uint16_t>(size - 4));
    out.append(reinterpret_cast<const char*>(block), size);
    return size;
}

bool readzip64extra(std::span<const uint8_t> data, const Zip64Needs& needs, Zip64Values& values) {
    if (data.size() == 28) {
        const uint8_t* p = data.data();
        if (const uint64_t v = getle64(p)) values.uncompressedsize = v;
        if (const uint64_t v = getle64(p + 8)) values.compressedsize = v;
        if (const uint64_t v = getle64(p + 16)) values.localheaderoffset = v;
        if (const uint32_t v = getle32(p + 24)) values.disknumber = v;
        return true;
    }
    size_t pos = 0;
    auto take64 = [&](bool needed, uint64_t& target) {
        if (!needed) return true;
        if (pos + 8 > data.size()) return false;
        target = getle64(data.data() + pos);
        pos += 8;
        return true;
    };
    if (!take64(needs.uncompressed, values.uncompressedsize)) return false;
    if (!take64(needs.compressed, values.compressedsize)) return false;
    if (!take64(needs.offset, values.localheaderoffset)) return false;
    if (needs.disk) {
        if (pos + 4 > data.size()) return false;
        values.disknumber = getle32(data.data() + pos);
    }
    return true;
}

DosDateTime datetimetodos(TDateTime value) {
    const platform::DateTimeParts p = platform::decodedatetime(value);
    if (p.year < 1980) return {0x0021, 0};
    // The date field has 7 bits of years: 2107 is the last one it can hold.
    if (p.year > 2107) return {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31), 0xBF7D};
    DosDateTime d;
    d.date = static_cast<uint16_t>((p.year - 1980) * 512 + p.month * 32 + p.day);
    d.time = static_cast<uint16_t>(p.hour * 2048 + p.minute * 32 + p.second / 2);
    return d;
}

TDateTime dostodatetime(uint16_t date, uint16_t time) {
    platform::DateTimeParts p;
    p.year = (date >> 9) + 1980;
    p.month = (date & 0x1E0) ? (date >> 5) & 15 : 1;
    p.day = (date & 31) ? date & 31 : 1;
    // A damaged field can name month 13..15 or hour 24..31; keep them in range so the
    // calendar arithmetic stays defined.
    if (p.month > 12) p.month = 12;
    p.hour = std::min((time >> 11) & 31, 23);
    p.minute = std::min((time >> 5) & 63, 59);
    p.second = std::min((time & 31) * 2, 59);
    return platform::encodedatetime(p);
}

uint32_t unixmodetoattributes(const std::string& name, uint32_t mode) {
    uint32_t attrs = 0x20;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") attrs |= 0x02;
    switch (mode & 0xF000) {
        case 0x4000: attrs |= 0x10; break;
        case 0xA000: attrs |= 0x400; break;
        case 0x1000:
        case 0x2000:
        case 0x6000:
        case 0xC000: attrs |= 0x04; break;
        default: break;
    }
    if ((mode & 0x80) == 0) attrs |= 0x01;
    return attrs;
}

}  // namespace morvalen::engine
