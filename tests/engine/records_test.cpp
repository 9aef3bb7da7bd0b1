/*
 * Checks the ZIP record helpers at the byte level. Each header struct's encode writes its fixed
 * layout with little-endian fields, and decode reads it back. The zip64 extra field holds only the
 * values a header needs, in a fixed order, and the extra-field walk never reads past its area. DOS
 * dates, times and Unix modes convert with clamping. Layouts are compared as hex text, so a field
 * that moves or changes width shows up as a changed expected string.
 */
#include <gtest/gtest.h>

#include "engine/zip_records.h"
#include "platform/datetime.h"

namespace morvalen::engine {
namespace {

// Two uppercase hex digits per byte, high nibble first, in memory order. Little-endian fields
// therefore read reversed, so 0xDEADBEEF appears as EFBEADDE.
std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += std::string{digits[p[i] >> 4], digits[p[i] & 15]};
    return s;
}

TEST(Records, LocalHeaderBytesFollowTheLayout) {
    LocalFileHeader h;
    // Each field gets a distinct value, so a swapped or misplaced field changes the hex; flags
    // 0x0800 encodes as 0008 and version 20 as 1400.
    h.versionneeded = 20, h.flags = 0x0800, h.method = 8, h.modtime = 0x1234, h.moddate = 0x5678;
    h.crc32 = 0xDEADBEEF, h.compressedsize = 0x01020304, h.uncompressedsize = 0x05060708;
    h.namelength = 3, h.extralength = 20;
    uint8_t raw[LocalFileHeader::kSize];
    h.encode(raw);
    // 30 bytes: the signature, then the fields in order from versionneeded to extralength, each in
    // little-endian order.
    EXPECT_EQ(hex(raw, sizeof raw),
              "504B0304"
              "1400"
              "0008"
              "0800"
              "3412"
              "7856"
              "EFBEADDE"
              "04030201"
              "08070605"
              "0300"
              "1400");
    // Decoding the same bytes must give back the values that were encoded.
    const LocalFileHeader back = LocalFileHeader::decode(raw);
    EXPECT_EQ(back.crc32, h.crc32);
    EXPECT_EQ(back.uncompressedsize, h.uncompressedsize);
    EXPECT_EQ(back.extralength, 20);
}

TEST(Records, CentralAndEndRecordsBytesFollowTheLayout) {
    CentralDirHeader c;
    // Fields left unset, such as the time, date and the three words after the extra length, come
    // out as zero bytes.
    c.versionmadeby = 0x0014, c.versionneeded = 45, c.flags = 0x0800, c.method = 0;
    c.crc32 = 0x11223344, c.compressedsize = 5, c.uncompressedsize = 5, c.namelength = 1;
    c.extralength = 12, c.externalattributes = 0x20, c.localheaderoffset = 0xFFFFFFFF;
    uint8_t raw[CentralDirHeader::kSize];
    c.encode(raw);
    // 46 bytes; versionneeded 45 encodes as 2D00, and the offset 0xFFFFFFFF, the 32-bit maximum,
    // survives the decode below.
    EXPECT_EQ(hex(raw, sizeof raw),
              "504B0102"
              "1400"
              "2D00"
              "0008"
              "0000"
              "0000"
              "0000"
              "44332211"
              "05000000"
              "05000000"
              "0100"
              "0C00"
              "0000"
              "0000"
              "0000"
              "20000000"
              "FFFFFFFF");
    EXPECT_EQ(CentralDirHeader::decode(raw).localheaderoffset, 0xFFFFFFFFu);

    EndOfCentralDir e;
    // The entry counts are at their 16-bit maximum, and the disk numbers and comment length stay
    // zero, giving 22 bytes in all.
    e.entriesthisdisk = e.totalentries = 0xFFFF, e.centraldirsize = 0x100,
    e.centraldiroffset = 0x200;
    uint8_t end[EndOfCentralDir::kSize];
    e.encode(end);
    EXPECT_EQ(hex(end, sizeof end),
              "504B0506"
              "0000"
              "0000"
              "FFFF"
              "FFFF"
              "00010000"
              "00020000"
              "0000");

    Zip64EndOfCentralDir z;
    z.versionmadeby = z.versionneeded = 45, z.entriesthisdisk = z.totalentries = 70000;
    z.centraldirsize = 0x1'0000'0000, z.centraldiroffset = 0x2'0000'0000;
    uint8_t z64[Zip64EndOfCentralDir::kSize];
    z.encode(z64);
    // Only the signature and the 8-byte record size are compared: the size field holds 44 (2C).
    // The wide counts and offsets are checked by decoding instead.
    EXPECT_EQ(hex(z64, 12), "504B06062C00000000000000");
    const auto zb = Zip64EndOfCentralDir::decode(z64);
    EXPECT_EQ(zb.totalentries, 70000u);
    EXPECT_EQ(zb.centraldiroffset, 0x2'0000'0000u);

    Zip64Locator l;
    l.zip64recordoffset = 0x1'2345'6789;
    uint8_t loc[Zip64Locator::kSize];
    l.encode(loc);
    // The offset 0x1'2345'6789 needs all 8 bytes; the disk fields on either side hold 0 and 1.
    EXPECT_EQ(hex(loc, sizeof loc),
              "504B0607"
              "00000000"
              "8967452301000000"
              "01000000");
}

TEST(Records, Zip64FieldHoldsOnlyTheNeededValuesInOrder) {
    // Each value is over 32 bits, so a narrowed copy would not match; the fourth value is zero.
    const Zip64Values v{0x1'0000'0001, 0x2'0000'0002, 0x3'0000'0003, 0};
    struct Case {
        Zip64Needs needs;
        size_t datasize;
        // The value expected right after the 4-byte header: the earliest needed one in the order
        // uncompressed, compressed, offset.
        uint64_t first;
    } cases[] = {
        {{.uncompressed = true}, 8, v.uncompressedsize},
        {{.compressed = true}, 8, v.compressedsize},
        {{.offset = true}, 8, v.localheaderoffset},
        {{.uncompressed = true, .compressed = true}, 16, v.uncompressedsize},
        {{.compressed = true, .offset = true}, 16, v.compressedsize},
        {{.uncompressed = true, .compressed = true, .offset = true}, 24, v.uncompressedsize},
    };
    for (const auto& c : cases) {
        std::string out;
        // The return is the number of bytes appended: 2 for the id, 2 for the size, plus 8 per
        // needed value, so two values give 4 + 16.
        EXPECT_EQ(appendzip64extra(out, v, c.needs), 4 + c.datasize);
        const auto* p = reinterpret_cast<const uint8_t*>(out.data());
        EXPECT_EQ(getle16(p), kZip64ExtraId);
        EXPECT_EQ(getle16(p + 2), c.datasize);
        EXPECT_EQ(getle64(p + 4), c.first);
        // The sentinels 1, 2 and 3 show that reading overwrites only the needed values and leaves
        // the others as they were.
        Zip64Values back{1, 2, 3, 0};
        ASSERT_TRUE(readzip64extra({p + 4, c.datasize}, c.needs, back));
        EXPECT_EQ(back.uncompressedsize, c.needs.uncompressed ? v.uncompressedsize : 1);
        EXPECT_EQ(back.compressedsize, c.needs.compressed ? v.compressedsize : 2);
        EXPECT_EQ(back.localheaderoffset, c.needs.offset ? v.localheaderoffset : 3);
    }
}

TEST(Records, Zip64FieldOfTwentyEightBytesIsTheFullOldBlock) {
    // The old form: all four values, zero where the header did not need one.
    uint8_t block[28] = {};
    // The uncompressed size sits at byte 0, a zero compressed size at byte 8, the offset at byte
    // 16, and four zero bytes follow.
    putle64(block, 0x1'0000'0000);
    putle64(block + 16, 0x5'0000'0000);
    Zip64Values v{10, 20, 30, 0};
    // Only the uncompressed size is needed, yet the offset is still taken from the block, while
    // the zero compressed size leaves 20 in place.
    ASSERT_TRUE(readzip64extra({block, 28}, {.uncompressed = true}, v));
    EXPECT_EQ(v.uncompressedsize, 0x1'0000'0000u);
    EXPECT_EQ(v.compressedsize, 20u);
    EXPECT_EQ(v.localheaderoffset, 0x5'0000'0000u);
}

TEST(Records, Zip64FieldTooShortForWhatTheHeaderNeedsIsRefused) {
    uint8_t block[8] = {1};
    Zip64Values v;
    // Eight bytes hold one value, not the two needed; four bytes hold none. Both reads are
    // refused.
    EXPECT_FALSE(readzip64extra({block, 8}, {.uncompressed = true, .compressed = true}, v));
    EXPECT_FALSE(readzip64extra({block, 4}, {.offset = true}, v));
}

TEST(Records, ExtraFieldWalkStaysInsideTheArea) {
    // A block, then a header whose size runs past the end.
    const uint8_t area[] = {0x75, 0x70, 2, 0, 'h', 'i', 0x01, 0, 40, 0, 1, 2};
    std::vector<uint16_t> ids;
    // The first block (id 0x7075, 2 data bytes) is reported. The second claims 40 bytes with only
    // 2 left, so the walk stops without a callback and returns false.
    EXPECT_FALSE(walkextrafields({area, sizeof area}, [&](uint16_t id, std::span<const uint8_t> d) {
        ids.push_back(id);
        EXPECT_EQ(d.size(), 2u);
    }));
    EXPECT_EQ(ids, std::vector<uint16_t>{0x7075});
    // A lone partial header is not walked into either.
    EXPECT_FALSE(walkextrafields({area, 3}, [&](uint16_t, std::span<const uint8_t>) { FAIL(); }));
    // Six bytes end exactly after the first block, so the walk succeeds.
    EXPECT_TRUE(walkextrafields({area, 6}, [](uint16_t, std::span<const uint8_t>) {}));
}

// Builds a platform time from calendar parts; parts not set here keep their defaults.
platform::TDateTime at(int y, int mo, int d, int h, int mi, int s) {
    platform::DateTimeParts p;
    p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s;
    return platform::encodedatetime(p);
}

TEST(Records, DosDateAndTime) {
    struct Case {
        platform::TDateTime value;
        uint16_t date, time;
    } cases[] = {
        {at(1979, 6, 15, 13, 45, 10), 0x0021, 0},  // before 1980: 1980-01-01 00:00:00
        {at(1980, 1, 1, 0, 0, 0), 0x0021, 0},
        {at(2024, 2, 29, 10, 15, 37), (44 << 9) | (2 << 5) | 29, (10 << 11) | (15 << 5) | 18},
        {at(2107, 12, 31, 23, 59, 58), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    };
    for (const auto& c : cases) {
        // The date packs years since 1980 in bits 9 to 15, the month in 5 to 8 and the day in 0 to
        // 4. The time packs the hour in 11 to 15, the minute in 5 to 10 and halved seconds in 0 to
        // 4. So 37 s becomes 18, and 0x0021 is 1980-01-01.
        const DosDateTime d = datetimetodos(c.value);
        EXPECT_EQ(d.date, c.date);
        EXPECT_EQ(d.time, c.time);
    }
    // 10:15:37 comes back as 10:15:36; milliseconds are dropped.
    const auto p = platform::decodedatetime(
        dostodatetime((44 << 9) | (2 << 5) | 29, (10 << 11) | (15 << 5) | 18));
    EXPECT_EQ(p.year, 2024);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.second, 36);
    EXPECT_EQ(p.millisecond, 0);
    // Past the last year the field can hold, the latest date is kept, not a wrapped one.
    EXPECT_EQ(datetimetodos(at(2150, 5, 5, 5, 5, 5)).date >> 9, 127);
}

TEST(Records, DosMonthOrDayZeroReadsAsOne) {
    // 10 << 9 is year 1990 with a month and day of zero.
    const auto p = platform::decodedatetime(dostodatetime(10 << 9, 0));
    EXPECT_EQ(p.year, 1990);
    EXPECT_EQ(p.month, 1);
    EXPECT_EQ(p.day, 1);
    const auto q = platform::decodedatetime(dostodatetime(0x0021, 0));
    EXPECT_EQ(q.year, 1980);
    EXPECT_EQ(q.month, 1);
    EXPECT_EQ(q.day, 1);
    EXPECT_EQ(q.hour, 0);
    // Out-of-range fields of a damaged header still give a date, not undefined values.
    const auto r = platform::decodedatetime(dostodatetime(0xFFFF, 0xFFFF));
    // 0xFFFF gives a year field of 127, that is 2107, and an hour field of 31, which must be
    // brought into range.
    EXPECT_EQ(r.year, 2107);
    EXPECT_LE(r.hour, 23);
}

TEST(Records, UnixModeToAttributes) {
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t attrs;
    } cases[] = {
        {"a.txt", 0100644, 0x20}, {"ro.txt", 0100444, 0x21}, {".hidden", 0100644, 0x22},
        {"..", 0040755, 0x30},    {"dir", 0040755, 0x30},    {"link", 0120777, 0x420},
        {"fifo", 0010644, 0x24},  {"chr", 0020644, 0x24},    {"blk", 0060644, 0x24},
        {"sock", 0140644, 0x24},
    };
    // The expected values are DOS attribute bits. 0x20 is archive and 0x01 read-only when no write
    // bit is set. 0x02 is hidden for a leading dot, but not for "..". 0x10 marks a directory,
    // 0x400 a link, and 0x04 is set for fifos, devices and sockets.
    for (const auto& c : cases) EXPECT_EQ(unixmodetoattributes(c.name, c.mode), c.attrs) << c.name;
}

}  // namespace
}  // namespace morvalen::engine
