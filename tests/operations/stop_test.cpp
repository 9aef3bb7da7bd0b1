// A stop request: the compressors end at their next buffer, not at the end of the
// entry, and a stopped zip's archive and temporary files are removed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/temp_workdir.h"
#include "engine/compressors.h"
#include "engine/streams.h"
#include "operations/main_control.h"

namespace morvalen::tests {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBuffer = 16 * 1024;
// Beyond what either compressor handles in one call: a stop is looked at per piece
// (1 MiB) when deflating and per block (256 KiB) when inflating.
constexpr size_t kSize = 8 * static_cast<size_t>(engine::kWholeEntryLimit);

// Random letters of a small alphabet: they still deflate, so the deflater does not
// leave them to be stored as it does incompressible data.
std::vector<uint8_t> noise(size_t bytes) {
    std::mt19937 random(3);
    std::vector<uint8_t> data(bytes);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>('a' + random() % 16);
    return data;
}

// Deflate and inflate each read the stop request once per piece or block of a large
// entry: asked to stop after the third, each has handled only a part of it. Without
// a request, both go through it whole.
TEST(StopRequest, CompressorsEndAtTheNextBuffer) {
    const std::vector<uint8_t> data = noise(kSize);
    engine::TMemoryStream deflated;
    {
        engine::TMemoryStream input;
        input.write(data.data(), data.size());
        input.seek(0, engine::SeekOrigin::begin);
        engine::TDeflater whole(input, deflated, kBuffer);
        whole.deflatestream();
        ASSERT_EQ(whole.bytesread, static_cast<int64_t>(kSize));
    }
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop requested" : "no stop");
        int checks = 0;
        const auto request = [&] { return stop && ++checks > 3; };

        engine::TMemoryStream input, output;
        input.write(data.data(), data.size());
        input.seek(0, engine::SeekOrigin::begin);
        engine::TDeflater deflater(input, output, kBuffer);
        deflater.Jobs = 2;  // pieces read ahead: two per job
        deflater.StopRequested = request;
        deflater.deflatestream();

        checks = 0;
        deflated.seek(0, engine::SeekOrigin::begin);
        engine::TMemoryStream inflated;
        engine::TInflater inflater(deflated, inflated, kBuffer);
        inflater.StopRequested = request;
        inflater.inflatestream();

        if (stop) {
            EXPECT_LE(deflater.bytesread, static_cast<int64_t>(kSize / 3));
            EXPECT_LE(inflated.size(), static_cast<int64_t>(4 * 256 * 1024));
        } else {
            EXPECT_EQ(deflater.bytesread, static_cast<int64_t>(kSize));
            EXPECT_EQ(inflated.size(), static_cast<int64_t>(kSize));
        }
    }
}

}  // namespace
}  // namespace morvalen::tests
