#include "engine/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/zip_testkit.h"

namespace morvalen::engine {
namespace {

TEST(Crc32, KnownVectors) {
    EXPECT_EQ(crc32of(""), 0u);
    EXPECT_EQ(crc32of("a"), 0xE8B7BE43u);
    EXPECT_EQ(crc32of("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, EqualsZlibOnRandomDataAtAnyLengthAndSplit) {
    const std::string data = tests::randombytes(100000, 7);
    for (size_t len : {1u, 7u, 8u, 9u, 15u, 63u, 4096u, 99999u, 100000u}) {
        for (size_t offset : {0u, 1u, 3u}) {
            const std::string_view part(data.data() + offset, len - (len > offset ? offset : 0));
            const auto expected = static_cast<uint32_t>(::crc32(
                0, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(part.size())));
            EXPECT_EQ(crc32of(part), expected) << len << "+" << offset;
            // Fed in two uneven pieces the register gives the same result.
            const size_t cut = part.size() / 3;
            uint32_t reg = crc32update(0xFFFFFFFF, part.data(), cut);
            reg = crc32update(reg, part.data() + cut, part.size() - cut);
            EXPECT_EQ(~reg, expected);
        }
    }
}

}  // namespace
}  // namespace morvalen::engine
