/*
 * Builds and parses the variable parts of ZIP headers: the zip64, Unicode path and extended time
 * extra fields, plus DOS date and time and Unix mode conversions. Each append function builds an
 * ID, a little-endian length and the data in a local buffer, then adds the block to the caller's
 * extra area. readzip64extra fills only the values that the header's sentinels mark as needed.
 */
#include "engine/zip_records.h"

#include <algorithm>
#include <cstdint>

#include "engine/crc32.h"

namespace morvalen::engine {

// Values go in the format's fixed order and unneeded ones are skipped; needing the uncompressed
// size and the offset gives 20 bytes, with a length field of 16.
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

void appendunicodepath(std::string& out, const std::string& name) {
    uint8_t head[9];
    putle16(head, kUnicodePathExtraId);
    // The data length counts the version byte and the CRC (5 bytes) ahead of the name.
    putle16(head + 2, static_cast<uint16_t>(5 + name.size()));
    head[4] = 1;
    putle32(head + 5, crc32of(name));
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    out += name;
}

bool appendextendedtime(std::string& out, int64_t modtimeutc) {
    if (modtimeutc < INT32_MIN || modtimeutc > INT32_MAX) return false;
    uint8_t block[9];
    putle16(block, kExtendedTimeExtraId);
    putle16(block + 2, 5);
    block[4] = 1;
    putle32(block + 5, static_cast<uint32_t>(static_cast<int32_t>(modtimeutc)));
    out.append(reinterpret_cast<const char*>(block), sizeof block);
    return true;
}

bool readzip64extra(std::span<const uint8_t> data, const Zip64Needs& needs, Zip64Values& values) {
    if (data.size() == 28) {
        // A field whose header holds the sentinel takes the value even when it is 0.
        const uint8_t* p = data.data();
        auto take = [](bool needed, auto v, auto& target) {
            if (needed || v != 0) target = v;
        };
        take(needs.uncompressed, getle64(p), values.uncompressedsize);
        take(needs.compressed, getle64(p + 8), values.compressedsize);
        take(needs.offset, getle64(p + 16), values.localheaderoffset);
        take(needs.disk, getle32(p + 24), values.disknumber);
        return true;
    }
    // For any other size, the needed values are packed in order; pos advances only past values
    // taken, so an absent value shifts the later ones forward.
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
    // Earlier years collapse to the DOS epoch: 0x0021 is month 1, day 1 of 1980, at midnight.
    if (p.year < 1980) return {0x0021, 0};
    // The date field has 7 bits of years: 2107 is the last one it can hold.
    if (p.year > 2107) return {static_cast<uint16_t>((127 << 9) | (12 << 5) | 31), 0xBF7D};
    DosDateTime d;
    // For 2024-03-15 10:30:45 the date is 44*512+3*32+15 = 22639 and the time is 10*2048+30*32+22
    // = 21462; an odd second loses one, since DOS keeps two-second steps.
    d.date = static_cast<uint16_t>((p.year - 1980) * 512 + p.month * 32 + p.day);
    d.time = static_cast<uint16_t>(p.hour * 2048 + p.minute * 32 + p.second / 2);
    return d;
}

TDateTime dostodatetime(uint16_t date, uint16_t time) {
    platform::DateTimeParts p;
    p.year = (date >> 9) + 1980;
    // A zero month or day field reads as 1.
    p.month = (date & 0x1E0) ? (date >> 5) & 15 : 1;
    p.day = (date & 31) ? date & 31 : 1;
    // A damaged field can name month 13..15 or hour 24..31; keep them in range so the
    // calendar arithmetic stays defined.
    if (p.month > 12) p.month = 12;
    // Minutes and seconds are clamped too; the seconds field counts pairs, so a value of 30 or 31
    // would give 60 or 62.
    p.hour = std::min((time >> 11) & 31, 23);
    p.minute = std::min((time >> 5) & 63, 59);
    p.second = std::min((time & 31) * 2, 59);
    return platform::encodedatetime(p);
}

uint32_t unixmodetoattributes(const std::string& name, uint32_t mode) {
    // 0x20 is the archive bit; a leading dot (but not . or ..) marks the entry hidden.
    uint32_t attrs = 0x20;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") attrs |= 0x02;
    // The file-type bits map a directory to 0x10, a symbolic link to the reparse point 0x400, and
    // a FIFO, character or block device or socket to system 0x04.
    switch (mode & 0xF000) {
        case 0x4000:
            attrs |= 0x10;
            break;
        case 0xA000:
            attrs |= 0x400;
            break;
        case 0x1000:
        case 0x2000:
        case 0x6000:
        case 0xC000:
            attrs |= 0x04;
            break;
        default:
            break;
    }
    // Without the owner's write bit (0x80) the entry is read-only.
    if ((mode & 0x80) == 0) attrs |= 0x01;
    return attrs;
}

}  // namespace morvalen::engine
