/*
 * Checks crc32of, crc32update, crc32updatetable and crc32combine against fixed check values and
 * zlib's crc32. crc32update works on a raw register that starts at 0xFFFFFFFF and is inverted at
 * the end, while crc32of returns the finished value. The tests cover split feeding, every start
 * offset in a cache line, and combining the CRCs of two parts.
 */
#include "engine/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "common/zip_testkit.h"

namespace morvalen::engine {
namespace {

TEST(Crc32, KnownVectors) {
    EXPECT_EQ(crc32of(""), 0u);
    EXPECT_EQ(crc32of("a"), 0xE8B7BE43u);
    // "123456789" with 0xCBF43926 is the standard CRC-32 check value.
    EXPECT_EQ(crc32of("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, EqualsZlibOnRandomDataAtAnyLengthAndSplit) {
    const std::string data = tests::randombytes(100000, 7);
    for (size_t len : {1u, 7u, 8u, 9u, 15u, 63u, 4096u, 99999u, 100000u}) {
        for (size_t offset : {0u, 1u, 3u}) {
            // Trims the view so it stays inside data, e.g. len 100000 at offset 3 gives 99997
            // bytes; when len is not above offset, all of len is kept.
            const std::string_view part(data.data() + offset, len - (len > offset ? offset : 0));
            const auto expected = static_cast<uint32_t>(::crc32(
                0, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(part.size())));
            EXPECT_EQ(crc32of(part), expected) << len << "+" << offset;
            // Fed in two uneven pieces the register gives the same result.
            const size_t cut = part.size() / 3;
            // The raw register starts at all ones and is inverted only at the end, which matches
            // what zlib's crc32 returns.
            uint32_t reg = crc32update(0xFFFFFFFF, part.data(), cut);
            reg = crc32update(reg, part.data() + cut, part.size() - cut);
            EXPECT_EQ(~reg, expected);
        }
    }
}

TEST(Crc32, FastUpdateEqualsTableAndZlibAtEveryAlignment) {
    // Lengths around the fast path's folding widths, at every start offset within
    // a cache line, fed whole and from a register that is not the initial one.
    const std::string data = tests::randombytes(1 << 20, 11);
    std::mt19937 gen(5);
    std::vector<size_t> lengths = {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128,
                                   129, 255, 256, 257, 1023, 4096, 65537, (1 << 20) - 64};
    for (int i = 0; i < 40; ++i) lengths.push_back(gen() % 200000);
    for (size_t len : lengths) {
        // Short lengths try all 64 offsets; lengths over 100000 try only 0, 21, 42 and 63 to keep
        // run time down.
        for (size_t offset = 0; offset < 64; offset += (len > 100000 ? 21 : 1)) {
            const char* p = data.data() + offset;
            // Clamps the length so a read starting at the offset never runs past the end of data.
            const size_t n = std::min(len, data.size() - offset);
            const uint32_t table = crc32updatetable(0xFFFFFFFF, p, n);
            ASSERT_EQ(crc32update(0xFFFFFFFF, p, n), table) << len << "+" << offset;
            ASSERT_EQ(~table, static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(p),
                                                            static_cast<uInt>(n))));
            // Starting from a register other than the initial one checks that the fast path
            // carries state the same way as the table path.
            ASSERT_EQ(crc32update(0x12345678, p, n), crc32updatetable(0x12345678, p, n));
        }
    }
}

TEST(Crc32, CombineGivesTheCrcOfTheJoinedBytes) {
    const std::string data = tests::randombytes(300000, 3);
    for (size_t cut : {0u, 1u, 1000u, 299999u, 300000u}) {
        const std::string_view a(data.data(), cut), b(data.data() + cut, data.size() - cut);
        // The combine step needs the second part's length; cuts at 0 and 300000 make one part
        // empty.
        EXPECT_EQ(crc32combine(crc32of(a), crc32of(b), static_cast<int64_t>(b.size())),
                  crc32of(data))
            << cut;
    }
}

}  // namespace
}  // namespace morvalen::engine
