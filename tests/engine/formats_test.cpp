// Formats and damage other archivers produce: Deflate64, split sets, legacy names,
// times past 2038, and damaged archives the peers still read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/recording_host.h"
#include "common/temp_workdir.h"
#include "common/zip_testkit.h"
#include "engine/deflate64.h"
#include "engine/entry_names.h"
#include "engine/xipper_reader.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {
namespace {

using tests::le;
using tests::RawEntry;
using tests::RecordingHost;
using tests::TempDir;
namespace fs = std::filesystem;

// Bits least significant first; Huffman codes most significant bit first, as deflate
// packs them.
struct BitWriter {
    // Finished bytes go to out; acc holds the n bits that do not yet make a whole byte.
    std::string out;
    uint64_t acc = 0;
    int n = 0;
    // v is shifted above the n pending bits, and each full byte is moved out lowest first, so n
    // stays below 8 between calls.
    void put(uint32_t v, int bits) {
        acc |= static_cast<uint64_t>(v) << n;
        n += bits;
        for (; n >= 8; n -= 8, acc >>= 8) out += static_cast<char>(acc & 255);
    }
    // Reverses the len bits, so code(0b110, 3) puts 0b011, which sends the code's top bit first.
    void code(uint32_t c, int len) {
        uint32_t r = 0;
        for (int i = 0; i < len; ++i) r |= ((c >> i) & 1u) << (len - 1 - i);
        put(r, len);
    }
    // Fixed literal codes: bytes 0 to 143 take 8-bit codes from 0x30, and bytes 144 to 255 take
    // 9-bit codes from 0x190, so byte 200 becomes 0x190 + 56.
    void literal(uint8_t b) { b < 144 ? code(0x30 + b, 8) : code(0x190 + b - 144, 9); }
    // A partial last byte is written padded with zero bits.
    std::string done() {
        if (n > 0) out += static_cast<char>(acc & 255);
        return out;
    }
};

// A fixed-code Deflate64 block that only Deflate64 can read: 50,000 literals, a match
// of 65,538 bytes (length code 285 with its 16 extra bits) from 40,000 back (distance
// code 30), then 3 bytes from 65,536 back (distance code 31, the whole window).
struct Deflate64Sample {
    std::string stream, expected;
    Deflate64Sample() {
        BitWriter w;
        // One bit marks the last block, then two bits give block type 1, the fixed codes.
        w.put(1, 1), w.put(1, 2);
        const std::string literals = tests::randombytes(50000, 7);
        for (const char c : literals) w.literal(static_cast<uint8_t>(c));
        expected = literals;
        // Copies one byte at a time, so a copy longer than its distance repeats bytes it has just
        // written, as the decoder must.
        auto match = [&](uint32_t length, uint32_t distance) {
            for (uint32_t i = 0; i < length; ++i) expected += expected[expected.size() - distance];
        };
        // 0xC5 is 0xC0 plus 5, the fixed 8-bit code of symbol 285, since symbols 280 to 287 take
        // 8-bit codes from 0xC0.
        w.code(0xC5, 8), w.put(65535, 16);  // length 3 + 65535
        // Distance code 30 has base 32769 and 14 extra bits, so 7231 extra gives 40000.
        w.code(30, 5), w.put(40000 - 32769, 14);
        match(65538, 40000);
        w.code(1, 7);  // length 3
        // Distance code 31 has base 49153, so 16383 extra gives 65536.
        w.code(31, 5), w.put(65536 - 49153, 14);
        match(3, 65536);
        w.code(0, 7);  // end of block
        // The expected output is 50000 + 65538 + 3 = 115541 bytes.
        stream = w.done();
    }
};

std::string decode64(const std::string& stream) {
    TMemoryStream in, out;
    in.write(stream.data(), stream.size());
    // The input is rewound after it is written; otherwise the decoder would start reading at its
    // end.
    in.seek(0, SeekOrigin::begin);
    TDeflate64Decompressor d(in, out, 16384);
    d.inflatestream();
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.size()));
}

TEST(Deflate64Test, LongLengthsAndFarDistancesDecode) {
    const Deflate64Sample sample;
    EXPECT_EQ(decode64(sample.stream), sample.expected);
}

TEST(Deflate64Test, DamagedDataIsRefusedNeverOverrun) {
    const Deflate64Sample sample;
    // Cut anywhere before its end, the data is refused.
    for (size_t len = 0; len + 1 < sample.stream.size(); len += 997) {
        // The prefixes have lengths 0, 997, 1994 and so on, always shorter than the whole stream.
        EXPECT_THROW(decode64(sample.stream.substr(0, len)), ECompressionError) << len;
    }
    struct Case {
        const char* what;
        std::string stream;
    } cases[] = {
        {"block type 3", std::string(1, '\x07')},
        {"stored block length", std::string("\x01\x05\x00\x05\x00hello", 10)},
        {"distance before the start",
         [] {
             BitWriter w;
             w.put(1, 1), w.put(1, 2), w.literal('a');
             w.code(1, 7), w.code(1, 5);  // 3 bytes from 2 back, 1 written
             w.code(0, 7);
             return w.done();
         }()},
        {"length code 286",
         [] {
             BitWriter w;
             // 0xC6 is the fixed 8-bit code of symbol 286, a length symbol no valid stream uses.
             w.put(1, 1), w.put(1, 2), w.code(0xC6, 8);
             return w.done();
         }()},
    };
    // The first byte 0x07 reads, lowest bit first, as a last block of type 3. In the stored case,
    // LEN and NLEN are both 5 rather than complements of each other.
    for (const auto& c : cases) EXPECT_THROW(decode64(c.stream), ECompressionError) << c.what;
    // Flipped bytes: refused or decoded to something, never a crash or an overrun.
    for (size_t at = 0; at < sample.stream.size(); at += 4099) {
        std::string bad = sample.stream;
        // Every 4099th byte is flipped with 0x5A; any exception other than ECompressionError fails
        // the test.
        bad[at] = static_cast<char>(bad[at] ^ 0x5A);
        try {
            decode64(bad);
        } catch (const ECompressionError&) {
        }
    }
}

class FormatsTest : public ::testing::Test {
  protected:
    TempDir dir;
    RecordingHost host;
    std::string archive = dir / "a.zip";
    std::string out = dir / "out";

    void unzip(const std::string& path, const std::string& encoding = kDefaultNameEncoding) {
        TUnXipper reader(host, false);
        reader.NameEncoding = encoding;
        reader.setfilename(path);
        reader.setoutputpath(out);
        reader.unzipallfiles();
    }
    std::vector<std::string> outnames() { return tests::namesunder(out); }
};

using tests::stored;

// The entry is built from the decoded bytes, then given method 9 and the Deflate64 stream as its
// data, so only a Deflate64 reader writes big.bin back.
TEST_F(FormatsTest, Deflate64EntryIsExtracted) {
    const Deflate64Sample sample;
    RawEntry e = stored("big.bin", sample.expected);
    e.method = 9;
    e.data = sample.stream;
    tests::writefile(archive, tests::buildzip({e}));
    unzip(archive);
    EXPECT_FALSE(host.errorflag);
    EXPECT_EQ(tests::slurp(fs::path(out) / "big.bin"), sample.expected);
}

// Hosts 3 and 19 keep the stored bytes, backslash included, whatever the flag. The other hosts
// here decode with the named code page and read a backslash as a separator only as a character of
// its own, not as the second byte of a double-byte character. When the code page lacks a byte,
// that row's name is decoded as code page 437 throughout.
TEST(NameDecoderTest, NamesFollowTheirHost) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
        uint8_t host;
        const char* encoding;
        std::string expected;
    } cases[] = {
        {"Unix, Latin-1 bytes kept", "caf\xE9.txt", false, 3, "CP437", "caf\xE9.txt"},
        {"Unix, UTF-8 bytes kept", "caf\xC3\xA9.txt", false, 3, "CP437", "caf\xC3\xA9.txt"},
        {"Unix, backslash is part of the name", "back\\slash.txt", false, 3, "CP437",
         "back\\slash.txt"},
        {"Unix, flagged, backslash kept", "a\\b", true, 3, "CP437", "a\\b"},
        {"OS X, raw bytes", "x\x82", false, 19, "CP437", "x\x82"},
        {"FAT, code page 437", "caf\x82.txt", false, 0, "CP437", "caf\xC3\xA9.txt"},
        {"FAT, backslash separates", "dir\\a.txt", false, 0, "CP437", "dir/a.txt"},
        {"FAT, flagged UTF-8, backslash separates", "d\xC3\xA9\\a", true, 0, "CP437",
         "d\xC3\xA9/a"},
        {"NTFS (10), code page 850", "\x90t\x82", false, 10, "CP850", "\xC3\x89t\xC3\xA9"},
        {"NTFS as Info-ZIP numbers it (11)", "a\\b", false, 11, "CP437", "a/b"},
        {"HPFS (6), code page 866", "\x8F\xE0\xA8", false, 6, "CP866", "\xD0\x9F\xD1\x80\xD0\xB8"},
        // 表 is 0x95 0x5C in Shift-JIS: its second byte is no separator.
        {"VFAT, code page 932", "\x95\x5C.txt", false, 14, "CP932", "\xE8\xA1\xA8.txt"},
        {"VFAT, code page 932, a real separator", "\x95\x5C\\x", false, 14, "CP932",
         "\xE8\xA1\xA8/x"},
        {"a byte the code page lacks: code page 437 instead", "\x80\xFF", false, 0, "CP932",
         "\xC3\x87\xC2\xA0"},
    };
    for (const auto& c : cases) {
        TNameDecoder decoder(c.encoding);
        EXPECT_EQ(decoder.decode(c.bytes, c.utf8, c.host), c.expected) << c.what;
    }
    // An unknown code page is refused when the decoder is built, while isknownnameencoding reports
    // it without throwing.
    EXPECT_THROW(TNameDecoder("NO-SUCH-CODE-PAGE"), EZipError);
    EXPECT_FALSE(isknownnameencoding("NO-SUCH-CODE-PAGE"));
    EXPECT_TRUE(isknownnameencoding("CP932"));
}

// Flags are cleared, so no name is taken as flagged UTF-8. With host 3 the backslash stays in the
// name, the default host splits dir\a.txt into a folder dir/ and a file, and the double-byte name
// keeps its 0x5C byte.
TEST_F(FormatsTest, BackslashSeparatesOnlyInNamesFromDosHosts) {
    RawEntry unixname = stored("back\\slash.txt", "unix");
    unixname.madeby = (3 << 8) | 20;
    unixname.external = 0100644u << 16;
    unixname.flags = 0;
    RawEntry dosname = stored("dir\\a.txt", "dos");
    dosname.flags = 0;
    RawEntry sjis = stored("\x95\x5C.txt", "sjis");
    sjis.flags = 0;
    tests::writefile(archive, tests::buildzip({unixname, dosname, sjis}));
    unzip(archive, "CP932");
    EXPECT_FALSE(host.errorflag);
    EXPECT_EQ(outnames(), (std::vector<std::string>{"back\\slash.txt", "dir/", "dir/a.txt",
                                                    "\xE8\xA1\xA8.txt"}));
}

TEST_F(FormatsTest, ExtendedTimesPast2038ComeBack) {
    // Each value lies above INT32_MAX, so it only comes back if the four-byte time is read as
    // unsigned.
    const uint32_t times[] = {2194560000u, 4260211200u, 4294967295u};  // 2039, 2105, 2106
    std::vector<RawEntry> entries;
    for (const uint32_t t : times) {
        RawEntry e = stored("t" + std::to_string(t), "x");
        std::string field = "\x01";
        le(field, t, 4);
        e.centralextra = e.localextra = tests::extrafield(0x5455, field);
        entries.push_back(e);
    }
    tests::writefile(archive, tests::buildzip(entries));
    unzip(archive);
    for (const uint32_t t : times) {
        struct stat st {};
        ASSERT_EQ(::stat((fs::path(out) / ("t" + std::to_string(t))).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, static_cast<time_t>(t));
    }
}

// The fields of a zip64 extended information block, as one string.
std::string zip64field(std::initializer_list<uint64_t> values) {
    std::string data;
    for (const uint64_t v : values) le(data, v, 8);
    return tests::extrafield(0x0001, data);
}

// Each case damages an archive in a way the reader is to get past. Extraction must not throw, set
// the error flag or leave an entry unopened, and b.txt, z.txt or dd.txt must hold the full text. A
// case with a log text must log it after "archive mended : ", and a case without one must log
// nothing.
TEST_F(FormatsTest, DamageThePeersReadPastIsReadAndLogged) {
    const std::string text = tests::compressibletext(3000, 3);
    auto plain = [&] {
        return std::vector<RawEntry>{stored("a.txt", "first"), stored("b.txt", text)};
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;  // nullptr: nothing to log
    };
    std::vector<Case> cases;
    {
        std::string zip = tests::buildzip(plain(), "a comment of some length");
        // Cutting five bytes off the end leaves the comment's stated length running past the file.
        zip.resize(zip.size() - 5);
        cases.push_back({"comment past the end", zip, "archive comment runs past the end"});
    }
    {
        auto entries = plain();
        // The name holds the zip64 locator signature and 16 bytes after it, so that signature
        // turns up inside the central directory, where no locator is.
        entries.push_back(
            stored("endsPK\x06\x07"
                   "AAAABBBBBBBBCCCC",
                   "locator-like name"));
        cases.push_back(
            {"locator signature in a name", tests::buildzip(entries), "look like a zip64 locator"});
    }
    {
        // Counted with 100 bytes in front that are then cut off: every offset 100 too far.
        const std::string zip = tests::buildzip(plain(), "", std::string(100, 'x'));
        cases.push_back({"offsets wrong by a constant", zip.substr(100),
                         "central directory lies 100 bytes before"});
    }
    {
        // The local field holds both sizes, as the format asks, though only the
        // compressed one overflowed; the central one holds only what overflowed.
        RawEntry e = stored("z.txt", text);
        e.method = 8;
        const std::string data = tests::rawdeflate(text);
        // Only the local compressed size is marked as overflowed, yet the local field holds both
        // sizes. The central record marks only the offset, and its field holds that one value, 0.
        e.localcompressed = 0xFFFFFFFF;
        e.localextra = zip64field({text.size(), data.size()});
        e.offset = 0xFFFFFFFF;
        e.centralextra = zip64field({0});
        cases.push_back({"zip64 fields of the needed values", tests::buildzip({e}), nullptr});
    }
    {
        // Stored with a data descriptor: the local header knows no size.
        RawEntry e = stored("dd.txt", text);
        // Bit 3 announces a data descriptor; the local CRC and sizes are zero, and the descriptor
        // with its signature follows the data.
        e.flags = 0x0808;
        e.localcrc = e.localcompressed = e.localuncompressed = 0;
        std::string descriptor;
        le(descriptor, 0x08074B50, 4), le(descriptor, tests::crcof(text), 4);
        le(descriptor, text.size(), 4), le(descriptor, text.size(), 4);
        e.data = text + descriptor;
        // The central size counts only the text, not the descriptor, and after.txt checks that
        // reading goes on past it.
        e.compressed = static_cast<uint32_t>(text.size());
        cases.push_back({"stored entry with a data descriptor",
                         tests::buildzip({e, stored("after.txt", "after")}), nullptr});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Host and output folder are reset, so each case is judged on its own run.
        host = RecordingHost{};
        fs::remove_all(out);
        tests::writefile(archive, c.bytes);
        ASSERT_NO_THROW(unzip(archive));
        EXPECT_FALSE(host.errorflag);
        EXPECT_EQ(host.unopened, 0);
        EXPECT_FALSE(outnames().empty());
        for (const auto& name : outnames()) {
            if (name == "b.txt" || name == "z.txt" || name == "dd.txt") {
                EXPECT_EQ(tests::slurp(fs::path(out) / name), text);
            }
        }
        if (c.logged) {
            EXPECT_TRUE(host.userlogged({"archive mended : ", c.logged}));
        } else {
            EXPECT_TRUE(host.userlines.empty());
        }
    }
}

// The empty name and the name holding a NUL are refused as invalid, not as reaching outside the
// output folder, and the NUL is logged as \x00; ok.txt is still written.
TEST_F(FormatsTest, InvalidNamesAndWrongCountsAreNamedForWhatTheyAre) {
    RawEntry nul = stored(std::string("nul\0.txt", 8), "x");
    tests::writefile(archive, tests::buildzip({stored("", "x"), nul, stored("ok.txt", "ok")}));
    unzip(archive);
    EXPECT_EQ(outnames(), std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(host.unopened, 2);
    EXPECT_TRUE(host.userlogged({"refused (invalid name) : "}));
    EXPECT_TRUE(host.userlogged({"refused (invalid name) : nul\\x00.txt"}));
    EXPECT_FALSE(host.userlogged({"outside the output folder"}));

    // Entries on this disk 1, in all 2.
    host = RecordingHost{};
    fs::remove_all(out);
    std::string zip = tests::buildzip({stored("a.txt", "a"), stored("b.txt", "b")});
    // With no comment, the end record is the last 22 bytes, and its byte 8 holds the low byte of
    // the count of entries on this disk.
    zip[zip.size() - 22 + 8] = 1;
    tests::writefile(archive, zip);
    ASSERT_NO_THROW(unzip(archive));
    EXPECT_EQ(outnames(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(
        host.userlogged({"the end record counts 1 entries, the central directory holds 2"}));
}

// A set as "zip -s" makes one: the marker, the entries and the central directory cut
// into parts of `partsize` bytes (data and headers run across parts), the end record
// in the last part; offsets count from the start of each part.
std::vector<std::string> splitset(const std::vector<std::pair<std::string, std::string>>& files,
                                  size_t partsize) {
    std::string all;
    le(all, 0x08074B50, 4);
    std::string central;
    for (const auto& [name, content] : files) {
        const size_t at = all.size();
        // Local header: version 20, no flags, method 0, and a zero time and date, then the CRC and
        // two equal sizes, since the data is stored.
        le(all, 0x04034B50, 4), le(all, 20, 2), le(all, 0, 2), le(all, 0, 2), le(all, 0, 4);
        le(all, tests::crcof(content), 4), le(all, content.size(), 4), le(all, content.size(), 4);
        le(all, name.size(), 2), le(all, 0, 2);
        all += name + content;
        le(central, 0x02014B50, 4), le(central, 0x0314, 2), le(central, 20, 2), le(central, 0, 2);
        le(central, 0, 2), le(central, 0, 4), le(central, tests::crcof(content), 4);
        le(central, content.size(), 4), le(central, content.size(), 4), le(central, name.size(), 2);
        // Each central record gets the part its local header starts in (at / partsize) and the
        // offset within that part (at % partsize). With partsize 256, a header at byte 300 is in
        // part 1 at offset 44.
        le(central, 0, 2), le(central, 0, 2), le(central, at / partsize, 2), le(central, 0, 2);
        le(central, 0100644u << 16, 4), le(central, at % partsize, 4);
        central += name;
    }
    const size_t cdat = all.size();
    all += central;
    std::vector<std::string> parts;
    // The last part may be shorter than partsize; the end record is appended to it, after all the
    // counted bytes.
    for (size_t at = 0; at < all.size(); at += partsize) parts.push_back(all.substr(at, partsize));
    std::string& last = parts.back();
    // The end record's disk number is the last part's index, counting from 0, and the central
    // directory's part and offset are found the same way as an entry's.
    le(last, 0x06054B50, 4), le(last, parts.size() - 1, 2), le(last, cdat / partsize, 2);
    le(last, 0, 2), le(last, files.size(), 2), le(last, central.size(), 4);
    le(last, cdat % partsize, 4), le(last, 0, 2);
    return parts;
}

TEST_F(FormatsTest, SplitSetsAreReadAndAMissingPartIsNamed) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"one.txt", tests::compressibletext(700, 1)}, {"two.bin", tests::randombytes(900, 2)}};
    const auto parts = splitset(files, 256);
    ASSERT_GE(parts.size(), 6u);
    const fs::path set = dir / "set";
    // Writes every part except index skip, so SIZE_MAX writes them all. The last part is named
    // s.zip, and each other part s.z with i+1 in two digits, so index 0 is s.z01.
    auto write = [&](size_t skip) {
        fs::remove_all(set);
        fs::create_directories(set);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i == skip) continue;
            char name[16];
            std::snprintf(name, sizeof name, i + 1 == parts.size() ? "s.zip" : "s.z%02zu", i + 1);
            tests::writefile(set / name, parts[i]);
        }
    };
    write(SIZE_MAX);
    unzip(set / "s.zip");
    EXPECT_FALSE(host.errorflag);
    for (const auto& [name, content] : files)
        EXPECT_EQ(tests::slurp(fs::path(out) / name), content);

    // The first, second and second-to-last parts are left out in turn. Each run must throw naming
    // the missing part and leave no one.txt behind.
    for (const size_t missing : {size_t{0}, size_t{1}, parts.size() - 2}) {
        write(missing);
        char name[16];
        std::snprintf(name, sizeof name, "s.z%02zu", missing + 1);
        fs::remove_all(out);
        try {
            unzip(set / "s.zip");
            ADD_FAILURE() << "no error with " << name << " missing";
        } catch (const EZipError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("part ") + name + " is missing");
        }
        EXPECT_FALSE(fs::exists(fs::path(out) / "one.txt"));
    }
}

// The pieces are plain 300-byte cuts of one archive whose offsets count from its start, and
// opening the first piece reads them all as one.
TEST_F(FormatsTest, NumberedPiecesAreOneArchive) {
    const std::string text = tests::compressibletext(5000, 4);
    RawEntry e = stored("t.txt", text);
    e.method = 8;
    const std::string zip = tests::buildzip({e, stored("s.txt", "small")});
    for (size_t at = 0, n = 1; at < zip.size(); at += 300, ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "p.zip.%03zu", n);
        tests::writefile(dir / name, zip.substr(at, 300));
    }
    unzip(dir / "p.zip.001");
    EXPECT_FALSE(host.errorflag);
    EXPECT_EQ(tests::slurp(fs::path(out) / "t.txt"), text);
    EXPECT_EQ(tests::slurp(fs::path(out) / "s.txt"), "small");
}

}  // namespace
}  // namespace morvalen::engine
