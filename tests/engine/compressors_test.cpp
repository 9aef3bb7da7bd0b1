/*
 * Tests TDeflater and TInflater on in-memory streams: round trips, the one-call size boundary, the
 * incompressible shortcut, declared sizes that are wrong, compression level flag bits, damaged
 * input, and input limits. Data goes in through streamof, which rewinds after writing. It is
 * deflated into a second stream and read back through inflateall, and the result and its CRC are
 * compared with the testkit's CRC. Errors are expected as ECompressionError exceptions.
 */
#include "engine/compressors.h"

#include <gtest/gtest.h>

#include "common/zip_testkit.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {
namespace {

std::string contents(TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), static_cast<size_t>(s.size()));
}

TMemoryStream streamof(const std::string& data) {
    TMemoryStream s;
    s.write(data.data(), data.size());
    // Rewinds after writing so the compressor reads from the first byte.
    s.seek(0, SeekOrigin::begin);
    return s;
}

struct Inflated {
    std::string data;
    uint32_t crc;
};

// A limit or expected size of -1 leaves that setting unused, which is what most callers want.
Inflated inflateall(const std::string& deflated, int64_t limit = -1, int64_t expected = -1) {
    TMemoryStream in = streamof(deflated), out;
    TInflater inflater(in, out, 16384);
    inflater.inputlimit = limit;
    inflater.expectedsize = expected;
    inflater.inflatestream();
    return {contents(out), inflater.crc};
}

TEST(Compressors, DeflateInflateRoundTrip) {
    const std::string cases[] = {
        tests::compressibletext(200000, 1),             // many blocks, compresses well
        tests::randombytes(50000, 2),                   // does not compress
        std::string(1, 'x'), std::string(16384, '\0'),  // exactly one buffer
    };
    for (const auto& data : cases) {
        TMemoryStream in = streamof(data), out;
        TDeflater deflater(in, out, 16384);
        deflater.deflatestream();
        EXPECT_EQ(deflater.crc, tests::crcof(data));
        EXPECT_EQ(deflater.bytesread, static_cast<int64_t>(data.size()));
        const Inflated back = inflateall(contents(out));
        EXPECT_EQ(back.data, data);
        EXPECT_EQ(back.crc, deflater.crc);
    }
}

TEST(Compressors, EntriesEitherSideOfTheOneCallLimitRoundTrip) {
    // At the limit the entry is deflated in one call, one byte over it is streamed.
    for (int64_t size : {kWholeEntryLimit, kWholeEntryLimit + 1, 3 * kWholeEntryLimit / 2}) {
        const std::string data = tests::compressibletext(static_cast<size_t>(size), 8);
        std::string deflated;
        // The thread count of the pieces never shows in the bytes.
        for (unsigned jobs : {1u, 3u}) {
            TMemoryStream in = streamof(data), out;
            TDeflater deflater(in, out, 16384);
            deflater.Jobs = jobs;
            deflater.deflatestream();
            EXPECT_EQ(deflater.bytesread, size);
            EXPECT_EQ(deflater.crc, tests::crcof(data));
            // The single-job output is the reference, and every job count must produce exactly the
            // same bytes.
            if (jobs == 1) deflated = contents(out);
            EXPECT_TRUE(contents(out) == deflated) << jobs;
        }
        EXPECT_EQ(inflateall(deflated).data, data);
        // Inflates again with the exact input length as limit and the true size as expected size.
        EXPECT_EQ(inflateall(deflated, static_cast<int64_t>(deflated.size()), size).data, data);
    }
}

TEST(Compressors, LargeInputThatDoesNotCompressIsLeftToStoreUndeflated) {
    // Random bytes past the one-call limit, which cannot shrink.
    const std::string noise = tests::randombytes(kWholeEntryLimit + 100000, 3);
    TMemoryStream in = streamof(noise), out;
    TDeflater deflater(in, out, 16384);
    deflater.deflatestream();
    EXPECT_TRUE(deflater.incompressible);
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(deflater.bytesread, static_cast<int64_t>(noise.size()));
    // The input is rewound so the caller can copy it stored from the start.
    EXPECT_EQ(in.position(), 0);  // where the copy starts
    // The flag does not stay from one run to the next.
    TMemoryStream text = streamof(tests::compressibletext(kWholeEntryLimit + 100000, 4)), out2;
    TDeflater again(text, out2, 16384);
    // Set by hand before a run on compressible data, to show the run clears it.
    again.incompressible = true;
    again.deflatestream();
    EXPECT_FALSE(again.incompressible);
    EXPECT_GT(out2.size(), 0);
}

TEST(Compressors, WrongOrMissingDeclaredSizeStillInflatesEverything) {
    // Zeros inflate about a thousand times: a guess from the stored size falls short.
    const std::string small(3 << 20, '\0'), huge(kWholeOutputLimit + 5, '\0');
    struct Case {
        const std::string* data;
        int64_t expected;
    };
    const auto n = static_cast<int64_t>(small.size());
    // Expected sizes cover unknown, exact, one short, zero and too large, plus a far too small
    // guess for the huge input.
    const Case cases[] = {{&small, -1},    {&small, n},         {&small, n - 1},
                          {&small, 0},     {&small, n + 12345}, {&huge, -1},
                          {&huge, 1 << 20}};
    for (const Case& c : cases) {
        const std::string deflated = tests::rawdeflate(*c.data);
        const Inflated back = inflateall(deflated, static_cast<int64_t>(deflated.size()), c.expected);
        EXPECT_EQ(back.data.size(), c.data->size()) << c.expected;
        EXPECT_TRUE(back.data == *c.data) << c.expected;
        EXPECT_EQ(back.crc, tests::crcof(*c.data)) << c.expected;
    }
}

TEST(Compressors, EmptyInputGivesCrcZeroAndAFinalBlock) {
    TMemoryStream in, out;
    TDeflater deflater(in, out, 16384);
    deflater.deflatestream();
    EXPECT_EQ(deflater.crc, 0u);
    EXPECT_GT(out.size(), 0);
    // An empty stream still needs a final block, which fits in a few bytes.
    EXPECT_LE(out.size(), 8);
    EXPECT_EQ(inflateall(contents(out)).data, "");
}

TEST(Compressors, LevelsGiveTheirFlagBits) {
    TMemoryStream in, out;
    TDeflater d(in, out, 16384);
    // Method 8 and version 20 stay the same at every level; only the flag bits change.
    EXPECT_EQ(d.methodnumber(), 8);
    EXPECT_EQ(d.versionneeded(), 20);
    const std::pair<TCompressionLevel, uint16_t> cases[] = {{TCompressionLevel::clnone, 6},
                                                            {TCompressionLevel::clfastest, 4},
                                                            {TCompressionLevel::cldefault, 0},
                                                            {TCompressionLevel::clmax, 2}};
    for (auto [level, bits] : cases) {
        d.CompressionLevel = level;
        EXPECT_EQ(d.flagbits(), bits);
    }
    // Level 0 still writes a valid deflate stream.
    const std::string data = tests::compressibletext(40000, 3);
    TMemoryStream src = streamof(data), dst;
    TDeflater none(src, dst, 4096);
    none.CompressionLevel = TCompressionLevel::clnone;
    none.deflatestream();
    // The output is larger than the input yet still inflates back unchanged.
    EXPECT_GT(dst.size(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(inflateall(contents(dst)).data, data);
}

TEST(Compressors, DamagedOrTruncatedDataRaisesNotCrashes) {
    const std::string data = tests::compressibletext(100000, 4);
    const std::string deflated = tests::rawdeflate(data);
    // Half a stream, no input at all, a stream with every seventh byte from offset 10 inverted,
    // and four 0xFF bytes must each throw.
    EXPECT_THROW(inflateall(deflated.substr(0, deflated.size() / 2)), ECompressionError);
    EXPECT_THROW(inflateall(""), ECompressionError);
    std::string garbage = deflated;
    for (size_t i = 10; i < garbage.size(); i += 7) garbage[i] = static_cast<char>(~garbage[i]);
    EXPECT_THROW(inflateall(garbage), ECompressionError);
    EXPECT_THROW(inflateall(std::string("\xff\xff\xff\xff", 4)), ECompressionError);
}

TEST(Compressors, InflaterTakesNoMoreThanItsLimit) {
    const std::string data = tests::compressibletext(50000, 5);
    const std::string deflated = tests::rawdeflate(data);
    // The next entry's bytes follow; the inflater stops at the stream's end anyway.
    EXPECT_EQ(inflateall(deflated + "NEXTENTRY", static_cast<int64_t>(deflated.size())).data, data);
    // A limit that cuts the stream is the end of the data.
    EXPECT_THROW(inflateall(deflated, static_cast<int64_t>(deflated.size()) - 5),
                 ECompressionError);
    // Knowing the true output size does not turn a cut stream into a success.
    EXPECT_THROW(inflateall(deflated, static_cast<int64_t>(deflated.size()) - 5,
                            static_cast<int64_t>(data.size())),
                 ECompressionError);
}

}  // namespace
}  // namespace morvalen::engine
