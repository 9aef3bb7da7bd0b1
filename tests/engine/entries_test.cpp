/*
 * Checks how archive entries read what they hold: TZipFileEntry naming and attribute rules,
 * copying a TZipFileEntries list, the helpers that decode entry names, and the compact
 * TFullZipFileEntries directory. Each test builds entries in memory, sets fields directly and
 * compares the getters with a table or with an entry built the long way. No archive file is read
 * or written.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/zip_entries.h"
#include "engine/zip_records.h"

namespace morvalen::engine {
namespace {

// setArchiveFileName turns backslashes into slashes while setDiskFileName keeps the name as given,
// and the UTF-8 getters return the plain names when no UTF-8 name was set.
TEST(Entries, NamingRules) {
    TZipFileEntry e;
    e.setArchiveFileName("dir\\sub\\a.txt");
    EXPECT_EQ(e.ArchiveFileName(), "dir/sub/a.txt");
    e.setDiskFileName("/x/y\\z.txt");  // a "\" is part of a Linux file name
    EXPECT_EQ(e.DiskFileName(), "/x/y\\z.txt");
    EXPECT_EQ(e.UTF8DiskFileName(), "/x/y\\z.txt");
    EXPECT_EQ(e.UTF8ArchiveFileName(), "dir/sub/a.txt");

    // With only a disk name set, the archive name falls back to it unchanged, leading slash
    // included.
    TZipFileEntry only;
    only.setDiskFileName("/home/u/f.txt");
    EXPECT_EQ(only.ArchiveFileName(), "/home/u/f.txt");

    // On an empty entry the UTF-8 setters fill the plain names too, so ArchiveFileName and
    // DiskFileName return the same bytes.
    TZipFileEntry fromutf8;
    fromutf8.setUTF8ArchiveFileName("caf\xC3\xA9/a.txt");
    EXPECT_EQ(fromutf8.ArchiveFileName(), "caf\xC3\xA9/a.txt");
    fromutf8.setUTF8DiskFileName("d\xC3\xA9.txt");
    EXPECT_EQ(fromutf8.DiskFileName(), "d\xC3\xA9.txt");
    // An existing archive name is kept; the UTF-8 one is read through its own getter.
    TZipFileEntry both;
    both.setArchiveFileName("plain.txt");
    both.setUTF8ArchiveFileName("\xC3\xA9.txt");
    EXPECT_EQ(both.ArchiveFileName(), "plain.txt");
    EXPECT_EQ(both.UTF8ArchiveFileName(), "\xC3\xA9.txt");
}

// Each row gives a disk name, a host byte and the attributes, then whether the entry is a folder
// and whether it is a link. In these rows a trailing slash always means a folder, hosts 3 and 19
// read the attributes as a Unix mode whose type bits decide, host 0 takes 0x10 as a folder and
// 0x400 as a link, and host 10 looks only at a Unix mode in the upper half.
TEST(Entries, DirectoryAndLinkTests) {
    struct Case {
        const char* disk;
        uint8_t os;
        uint32_t attrs;
        bool dir, link;
    } cases[] = {
        {"a/b/", 0, 0, true, false},  // no attributes: the name decides
        {"a/b", 0, 0, false, false},
        {"a/b", 0, 0x10, true, false},
        {"a/b/", 0, 0x20, true, false},  // a trailing "/" is a folder whatever the bits
        {"a/b/", 3, 0x81A4, true, false},
        {"a/b", 0, 0x420, false, true},
        {"a/b", 3, 0x41ED, true, false},  // directory mode 0755
        {"a/b", 3, 0xA1FF, false, true},  // symbolic link
        {"a/b", 3, 0x81A4, false, false},
        {"a/b", 19, 0x41ED, true, false},  // OS X carries Unix modes as well
        {"a/b", 19, 0xA1FF, false, true},
        {"a/b/", 10, 0x10, true, false},  // other hosts: the name decides
        {"a/b", 10, 0x10, false, false},
        {"a/b", 10, 0x400, false, false},
        // DOS hosts with a Unix mode in the upper half, as some writers put it.
        {"a/b", 0, 0x41ED0010, true, false},
        {"a/b", 0, 0xA1FF0020, false, true},
        {"a/b", 10, 0x41ED0010, true, false},
        {"a/b", 0, 0x81A40010, true, false},   // a file mode on a folder: not a mode
        {"a/b", 0, 0x12340020, false, false},  // not a kind of file: left alone
    };
    // A fresh entry per row, so nothing set by an earlier row carries over; the streamed values
    // name the failing row.
    for (const auto& c : cases) {
        TZipFileEntry e;
        e.setDiskFileName(c.disk);
        e.OS = c.os;
        e.Attributes = c.attrs;
        EXPECT_EQ(e.isdirectory(), c.dir) << c.disk << " " << int(c.os) << " " << c.attrs;
        EXPECT_EQ(e.islink(), c.link) << c.disk << " " << int(c.os) << " " << c.attrs;
    }
}

// unixmode gives the attributes whole on hosts 3 and 19 unless they are zero. On hosts 0 and 14 it
// gives the upper 16 bits only when they carry a file type and the low bits do not mark a folder:
// 0x81A40020 yields 0x81A4, but 0x81A40010 and 0x01A40020 yield nothing, and host 7 yields nothing
// even with the same upper half.
TEST(Entries, UnixModeWhereTheHostCarriesOne) {
    struct Case {
        uint8_t os;
        uint32_t attrs;
        std::optional<uint32_t> mode;
    } cases[] = {
        {3, 0x81ED, 0x81ED},           {19, 0x41C0, 0x41C0},          {3, 0, std::nullopt},
        {0, 0x81A40020, 0x81A4},       {14, 0xA1FF0020, 0xA1FF},      {0, 0x81A40010, std::nullopt},
        {0, 0x00000020, std::nullopt}, {0, 0x01A40020, std::nullopt}, {7, 0x81A40000, std::nullopt},
    };
    for (const auto& c : cases) {
        TZipFileEntry e;
        e.OS = c.os;
        e.Attributes = c.attrs;
        EXPECT_EQ(e.unixmode(), c.mode) << int(c.os) << " " << std::hex << c.attrs;
    }
}

// assign replaces the whole list, so the entry added before it is gone. It copies names, size,
// time, host and attributes, but it leaves the compression level at cldefault and drops the UTF-8
// archive name, whose getter then falls back to the plain archive name.
TEST(Entries, CopyKeepsNamesAndFactsButNotLevelNorUtf8Names) {
    TZipFileEntries source;
    TZipFileEntry& a = source.add("/src/a.txt", "x/a.txt");
    a.Size = 42, a.DateTime = 45000.5, a.OS = 3, a.Attributes = 0x81A4;
    a.CompressionLevel = TCompressionLevel::clmax;
    a.setUTF8ArchiveFileName("u.txt");
    // Added with a disk name only, so its archive name is that disk path, as the last check shows.
    source.add("/src/b.txt");

    TZipFileEntries copy;
    copy.add("stale");
    copy.assign(source);
    ASSERT_EQ(copy.count(), 2u);
    EXPECT_EQ(copy[0].ArchiveFileName(), "x/a.txt");
    EXPECT_EQ(copy[0].DiskFileName(), "/src/a.txt");
    EXPECT_EQ(copy[0].Size, 42);
    EXPECT_EQ(copy[0].DateTime, 45000.5);
    EXPECT_EQ(copy[0].OS, 3);
    EXPECT_EQ(copy[0].Attributes, 0x81A4u);
    EXPECT_EQ(copy[0].CompressionLevel, TCompressionLevel::cldefault);
    EXPECT_EQ(copy[0].UTF8ArchiveFileName(), "x/a.txt");
    EXPECT_EQ(copy[1].ArchiveFileName(), "/src/b.txt");
}

// Without the UTF-8 flag, a name that is valid UTF-8 is kept and any other name is read byte by
// byte as code page 437. With the flag, the bytes come back as stored, even when they are invalid.
TEST(Entries, NamesWithoutTheUtf8FlagAreUtf8OrCodePage437) {
    EXPECT_EQ(decodeentryname("caf\xC3\xA9", false), "caf\xC3\xA9");
    EXPECT_EQ(decodeentryname("caf\x82", false), "caf\xC3\xA9");  // 0x82 is é in 437
    EXPECT_EQ(decodeentryname("\x80\xE1\xFF", false), "\xC3\x87\xC3\x9F\xC2\xA0");  // Ç ß nbsp
    EXPECT_EQ(decodeentryname("\xB3", false), "\xE2\x94\x82");  // box drawing │
    EXPECT_EQ(decodeentryname("caf\x82", true), "caf\x82");     // flagged: as stored
    EXPECT_FALSE(isvalidutf8("\xC0\xAF"));                      // overlong "/"
    EXPECT_FALSE(isvalidutf8("\xED\xA0\x80"));                  // surrogate
    EXPECT_FALSE(isvalidutf8("\xE4\xB8"));                      // cut short
    EXPECT_TRUE(isvalidutf8("\xE4\xB8\xAD\xF0\x9F\x98\x80"));
    EXPECT_EQ(latin1toutf8("caf\xE9"), "caf\xC3\xA9");
}

// The compact directory gives back each entry as it was read, names included, and
// holds no more per entry than its fixed fields and the names' bytes.
TEST(Entries, CompactDirectoryRebuildsEntriesAndHoldsOnlyTheirNames) {
    struct Case {
        const char* raw;
        const char* name;                    // decoded
        std::optional<std::string> unicode;  // from a Unicode path field
        std::optional<int64_t> mtime;
        uint8_t os;
        int64_t size;
    };
    // The rows mix a missing time, a negative time, times of 32 bits and more, INT64_MAX as a
    // size, an empty raw name with a Unicode name, and a decoding that changes the name's bytes.
    const Case cases[] = {
        {"plain.txt", "plain.txt", std::nullopt, 1700000000, 3, 5},
        {"caf\x82.txt", "caf\xC3\xA9.txt", std::nullopt, std::nullopt, 0, 0},
        {"bad.txt", "bad.txt",
         std::string("b\xC3\xA9"
                     "d.txt"),
         -12345678901, 0, INT64_MAX},
        {"", "", std::string("u.txt"), 4294967295, 3, 1},
        {"d/", "d/", std::string(), (int64_t{1} << 46), 19, 0},
    };
    TFullZipFileEntries entries;
    entries.reserve(8, 256);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Each field varies with the row index, so entries swapped on the way back would show.
        // hdrpos adds 2^33, so it survives only if it is kept in more than 32 bits.
        TFullZipFileEntries::Fixed f{.size = c.size,
                                     .compressedsize = c.size / 2,
                                     .hdrpos = static_cast<int64_t>(i) * 1000 + (int64_t{1} << 33),
                                     .modtimeutc = c.mtime,
                                     .crc32 = 0xDEADBEEF + static_cast<uint32_t>(i),
                                     .attributes = 0x81A4 + static_cast<uint32_t>(i),
                                     .flags = static_cast<uint16_t>(0x0800 | i),
                                     .method = static_cast<uint16_t>(8 + i),
                                     .dosdate = 0x5A21,
                                     .dostime = 0x6000,
                                     .os = c.os};
        entries.add(f, c.raw, c.name, c.unicode);
    }
    ASSERT_EQ(entries.count(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Built as the reader built each entry before.
        TFullZipFileEntry expected;
        expected.setstoredname(c.name);
        if (c.unicode) expected.setUTF8ArchiveFileName(*c.unicode);
        expected.setDiskFileName(c.unicode ? *c.unicode : std::string(c.name));
        const TFullZipFileEntry e = entries[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(e.RawName, c.raw);
        EXPECT_EQ(e.ArchiveFileName(), expected.ArchiveFileName());
        EXPECT_EQ(e.UTF8ArchiveFileName(), expected.UTF8ArchiveFileName());
        EXPECT_EQ(e.DiskFileName(), expected.DiskFileName());
        EXPECT_EQ(e.ModTimeUtc, c.mtime);
        EXPECT_EQ(e.OS, c.os);
        EXPECT_EQ(e.Size, c.size);
        EXPECT_EQ(e.CompressedSize, c.size / 2);
        EXPECT_EQ(e.HdrPos, static_cast<int64_t>(i) * 1000 + (int64_t{1} << 33));
        EXPECT_EQ(e.CRC32, 0xDEADBEEF + i);
        EXPECT_EQ(e.Attributes, 0x81A4 + i);
        EXPECT_EQ(e.GeneralPurposeFlags, 0x0800 | i);
        EXPECT_EQ(e.Method, 8 + i);
        EXPECT_EQ(e.DateTime, dostodatetime(0x5A21, 0x6000));
        EXPECT_EQ(entries.hdrpos(i), e.HdrPos);
    }

    // Names that need no decoding are held once: nothing else grows per entry.
    TFullZipFileEntries many;
    size_t namebytes = 0;
    // Names run from "d0/f0.txt" (9 bytes) to "d9/f999.txt" (11 bytes). Raw and decoded names
    // agree, so namebytes equals the sum of the raw lengths only if each name is held once.
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt";
        many.add({}, name, name, std::nullopt);
        namebytes += name.size();
    }
    EXPECT_EQ(many.namebytes(), namebytes);
    // The fixed part of each entry is capped at 56 bytes, so the directory's size is bounded by
    // that per-entry cost plus the name bytes.
    EXPECT_LE(TFullZipFileEntries::kFixedBytes, 56u);
}

}  // namespace
}  // namespace morvalen::engine
