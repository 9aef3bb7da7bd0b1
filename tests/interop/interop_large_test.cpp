/*
 * Builds a sparse 4 GiB + 1 byte file beside a small one, zips the folder with the engine, and
 * checks the archive three ways: through the engine's own reader, by decoding the raw local header
 * of the big entry, and through unzip -t and Python's zipfile.
 */
#include "engine/zip_records.h"
#include "interop_support.h"

namespace morvalen::tests {
namespace {

// An entry of 4 GiB + 1 bytes (a sparse file of zeros) is written with its zip64
// fields, and Info-ZIP checks every byte of it.
TEST(InteropLarge, EntryAboveFourGiBPassesUnzipTest) {
    ASSERT_TRUE(havetool("unzip"));
    TempDir dir;
    RecordingHost host;
    const fs::path big = dir.path() / "src/zeros.bin";
    // 2^32 + 1 = 4294967297 bytes, one byte past what a 32-bit size field can hold, so the entry
    // needs zip64 sizes.
    const auto size = static_cast<uintmax_t>((int64_t{1} << 32) + 1);
    fs::create_directories(big.parent_path());
    { std::ofstream touch(big); }
    fs::resize_file(big, size);
    writefile(dir.path() / "src/small.txt", "small");

    const std::string archive = dir / "big.zip";
    zipwithengine((dir.path() / "src").string(), archive, host);
    EXPECT_FALSE(host.errorflag);

    engine::TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    ASSERT_EQ(reader.entries().count(), 2u);
    EXPECT_EQ(reader.entries()[1].ArchiveFileName(), "zeros.bin");
    // Index 1 because small.txt comes first, as the Python output below also expects.
    EXPECT_EQ(static_cast<uintmax_t>(reader.entries()[1].Size), size);

    // The local header: both size fields point to a zip64 field with both sizes (beside
    // the extended timestamp field).
    std::ifstream in(archive, std::ios::binary);
    in.seekg(reader.entries()[1].HdrPos);
    // 30 fixed header bytes, 9 for the name zeros.bin, then room for up to 64 bytes of extra
    // fields, which start at offset 39.
    std::string raw(30 + 9 + 64, '\0');
    in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data());
    const auto local = engine::LocalFileHeader::decode(p);
    EXPECT_EQ(local.versionneeded, 45);
    EXPECT_EQ(local.compressedsize, 0xFFFFFFFFu);
    EXPECT_EQ(local.uncompressedsize, 0xFFFFFFFFu);
    ASSERT_LE(local.extralength, 64);
    const uint8_t* zip64 = nullptr;
    // Each extra field is a 2-byte id, a 2-byte data length and the data; the bound keeps each id
    // and length inside the bytes read.
    for (size_t at = 39; at + 4 <= 39u + local.extralength;
         at += 4 + engine::getle16(p + at + 2)) {
        if (engine::getle16(p + at) == 1) zip64 = p + at;
    }
    ASSERT_NE(zip64, nullptr);
    // Length 16 means the uncompressed and then the compressed size, 8 bytes each, with no offset,
    // as fits a local header.
    EXPECT_EQ(engine::getle16(zip64 + 2), 16);
    EXPECT_EQ(engine::getle64(zip64 + 4), size);
    EXPECT_EQ(engine::getle64(zip64 + 12),
              static_cast<uint64_t>(reader.entries()[1].CompressedSize));

    const CommandResult test = run("unzip -t " + quoted(archive));
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("testing: zeros.bin"), std::string::npos) << test.output;
    EXPECT_EQ(python(dir, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.file_size, i.compress_type)
)",
                     {archive}),
              "small.txt 5 0\nzeros.bin " + std::to_string(size) + " 8\n");
}

}  // namespace
}  // namespace morvalen::tests
