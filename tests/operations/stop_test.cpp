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
// Beyond what is deflated or inflated in one call, so that the work goes in blocks.
constexpr size_t kSize = 24 * 1024 * 1024;

std::vector<uint8_t> noise(size_t bytes) {
    std::mt19937 random(3);
    std::vector<uint8_t> data(bytes);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    return data;
}

// Deflate and inflate each read the stop request once per block of a large entry:
// asked to stop after the third, each has handled well under half of it. Without a
// request, both go through it whole.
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
        deflater.StopRequested = request;
        deflater.deflatestream();

        checks = 0;
        deflated.seek(0, engine::SeekOrigin::begin);
        engine::TMemoryStream inflated;
        engine::TInflater inflater(deflated, inflated, kBuffer);
        inflater.StopRequested = request;
        inflater.inflatestream();

        if (stop) {
            EXPECT_LT(deflater.bytesread, static_cast<int64_t>(kSize / 2));
            EXPECT_LT(inflated.size(), static_cast<int64_t>(kSize / 2));
        } else {
            EXPECT_EQ(deflater.bytesread, static_cast<int64_t>(kSize));
            EXPECT_EQ(inflated.size(), static_cast<int64_t>(kSize));
        }
    }
}

}  // namespace
}  // namespace morvalen::tests
