/*
 * Checks the parallel deflate engine against zlib's own inflate. deflatepieces reads an input
 * stream in pieces, compresses them on one or more jobs and joins them into one raw deflate
 * stream. The tests require that stream, its CRC and its byte counts to be identical for every job
 * count, window and priming mode. The pieces helper drives one run from a string through memory
 * streams, and zlibinflate decodes the result without using the code under test. Further tests
 * cover stop requests between pieces, read errors thrown by the input, TOrderedDeflater handing
 * results back in submission order, and TJobPool's processor times and its caller-as-worker mode.
 */
#include "engine/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/zip_testkit.h"
#include "engine/crc32.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {
namespace {

// Copies the stream's whole buffer, whatever its current position, so a just-written output stream
// can be read without rewinding.
std::string contents(const TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), static_cast<size_t>(s.size()));
}

// zlib's inflate, independent of the code under test; fails on anything but one
// complete stream that uses all of its bytes.
std::string zlibinflate(const std::string& deflated) {
    // Value-initialised, so the allocator fields are null and zlib uses its default allocators.
    z_stream zs{};
    // A window-bits value of -15 selects raw deflate with the largest window, with no zlib header
    // or trailer. That is the form deflatepieces writes.
    EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    zs.avail_in = static_cast<uInt>(deflated.size());
    int rc = Z_OK;
    char buf[65536];
    // Each pass drains up to 64 KiB of output, so output of any length is gathered. Z_STREAM_END
    // ends the loop, and so does any error, including Z_BUF_ERROR on a truncated stream, which
    // then fails the check below.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(zs.avail_in, 0u) << "bytes after the final block";
    inflateEnd(&zs);
    return out;
}

// Result of one deflatepieces run: the joined stream's bytes and the reported CRC, byte counts and
// stop flag.
struct PieceRun {
    std::string deflated;
    PiecesResult result;
};

// The defaults, window 0, default level and no priming, are the settings of the single-job
// reference runs.
PieceRun pieces(const std::string& data, unsigned jobs, size_t piecesize, size_t window = 0,
               TCompressionLevel level = TCompressionLevel::cldefault, bool primed = false) {
    TMemoryStream in, out;
    in.write(data.data(), data.size());
    // Rewinds after filling the stream; otherwise deflatepieces would start at the end and see no
    // input.
    in.seek(0, SeekOrigin::begin);
    PieceOptions options;
    options.jobs = jobs;
    options.piecesize = piecesize;
    options.window = window;
    options.level = level;
    options.primed = primed;
    PieceRun run;
    run.result = deflatepieces(in, out, options);
    run.deflated = contents(out);
    return run;
}

// Each case is compressed once on one job as the reference, which must inflate to the input with
// the right CRC and counts. It is then compressed on 2 and 4 jobs with windows 0, 1 and 3, and
// every such run must reproduce the reference byte for byte, so scheduling must never show in the
// output.
TEST(ParallelDeflate, PiecesJoinIntoOneStreamWithTheSameBytesForAnyJobCount) {
    const std::string text = tests::compressibletext(700000, 1);
    // 200000 bytes of text, then 150000 random bytes that do not compress, then all 700000 bytes
    // of the same text, whose matches reach back across the random stretch.
    const std::string mixed = text.substr(0, 200000) + tests::randombytes(150000, 2) + text;
    struct Case {
        std::string data;
        size_t piecesize;
    };
    const Case cases[] = {
        {"", 4096},                                  // one empty final piece
        {"x", 4096},                                 // tiny
        {text.substr(0, 4096), 4096},                // exactly one piece
        {text.substr(0, 8192), 4096},                // exactly two: last is found by reading on
        {text.substr(0, 20000), 10000 - 1},          // pieces smaller than the window
        {mixed, 65536},                              // text and random bytes
        {mixed, 100000},                             // pieces larger than the dictionary
        {text.substr(0, 300000), 1000},              // joins at every bit offset
        {std::string(900000, '\0') + text.substr(0, 5000), 200000},  // long matches only
    };
    // Primed and unprimed output differ, so each parallel run is compared with a reference of the
    // same mode.
    for (bool primed : {false, true})
    for (const Case& c : cases) {
        const PieceRun one = pieces(c.data, 1, c.piecesize, 0, TCompressionLevel::cldefault, primed);
        EXPECT_EQ(zlibinflate(one.deflated), c.data) << c.data.size();
        EXPECT_EQ(one.result.crc, crc32of(c.data));
        // The counts hold for the empty case too: no bytes read, and the output is just the final
        // block that closes the stream.
        EXPECT_EQ(one.result.bytesread, static_cast<int64_t>(c.data.size()));
        EXPECT_EQ(one.result.byteswritten, static_cast<int64_t>(one.deflated.size()));
        EXPECT_FALSE(one.result.stopped);
        for (unsigned jobs : {2u, 4u}) {
            for (size_t window : {size_t{0}, size_t{1}, size_t{3}}) {
                const PieceRun many =
                    pieces(c.data, jobs, c.piecesize, window, TCompressionLevel::cldefault, primed);
                // EXPECT_TRUE keeps a failure message to the sizes and settings streamed below,
                // instead of printing both byte strings.
                EXPECT_TRUE(many.deflated == one.deflated)
                    << c.data.size() << " bytes, " << jobs << " jobs, window " << window
                    << (primed ? ", primed" : "");
                EXPECT_EQ(many.result.crc, one.result.crc);
            }
        }
    }
}

// Stored, fastest and maximum levels each go through the same join over text followed by random
// bytes: the one-job stream must inflate to the input and a three-job run must equal it.
TEST(ParallelDeflate, EveryLevelJoinsAndMatchesAcrossJobCounts) {
    const std::string data = tests::compressibletext(150000, 6) + tests::randombytes(150000, 7);
    for (bool primed : {false, true}) {
        for (auto level : {TCompressionLevel::clnone, TCompressionLevel::clfastest,
                           TCompressionLevel::clmax}) {
            const PieceRun one = pieces(data, 1, 65536, 0, level, primed);
            EXPECT_EQ(zlibinflate(one.deflated), data);
            EXPECT_TRUE(pieces(data, 3, 65536, 0, level, primed).deflated == one.deflated);
        }
    }
}

TEST(ParallelDeflate, PrimedPiecesUseThePreviousInputAsDictionary) {
    // A block of random bytes repeated: without the dictionary every piece would
    // cost its full size; with it, each repeat is one long match.
    const std::string block = tests::randombytes(16384, 9);
    std::string data;
    for (int i = 0; i < 16; ++i) data += block;
    // Sixteen 16384-byte pieces, each a copy of the previous one, on 2 jobs with priming.
    const PieceRun primed = pieces(data, 2, 16384, 0, TCompressionLevel::cldefault, true);
    EXPECT_EQ(zlibinflate(primed.deflated), data);
    // With priming the stream must stay under 16384 + 4096 = 20480 bytes. Without it, the next
    // check wants more than 262144 - 16384 = 245760 bytes.
    EXPECT_LT(primed.deflated.size(), block.size() + block.size() / 4);
    // Alone, each piece costs its own size.
    EXPECT_GT(pieces(data, 2, 16384).deflated.size(), data.size() - data.size() / 16);
}

// stoprequested answers false three times and true from the fourth call. Exactly three 50000-byte
// pieces are taken, the input is not read to its end, and the output is closed as a whole stream
// over those 150000 bytes. On 3 jobs any read-ahead must still stay out of bytesread, the CRC and
// the output.
TEST(ParallelDeflate, StopRequestBetweenPiecesClosesTheStreamOverWhatWasRead) {
    const std::string data = tests::compressibletext(500000, 4);
    for (unsigned jobs : {1u, 3u}) {
        TMemoryStream in, out;
        in.write(data.data(), data.size());
        in.seek(0, SeekOrigin::begin);
        std::atomic<int> asked{0};
        PieceOptions options;
        options.jobs = jobs;
        options.piecesize = 50000;
        options.stoprequested = [&] { return ++asked > 3; };
        const PiecesResult r = deflatepieces(in, out, options);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.bytesread, 3 * 50000);
        EXPECT_LT(in.position(), static_cast<int64_t>(data.size()));
        // What was taken is a complete stream of its own, with its CRC.
        EXPECT_EQ(zlibinflate(contents(out)), data.substr(0, 3 * 50000));
        EXPECT_EQ(r.crc, crc32of(data.substr(0, 3 * 50000)));
        EXPECT_EQ(r.byteswritten, out.size());
    }
}

TEST(ParallelDeflate, ReadErrorsReachTheCaller) {
    // The third read call throws and all other calls read normally. With 10000-byte pieces of
    // 100000 bytes, the throw comes while pieces are still to be read.
    struct Failing : TMemoryStream {
        int reads = 0;
        size_t read(void* b, size_t n) override {
            if (++reads == 3) throw EReadError("Stream read error");
            return TMemoryStream::read(b, n);
        }
    } in;
    const std::string data = tests::compressibletext(100000, 5);
    in.write(data.data(), data.size());
    in.seek(0, SeekOrigin::begin);
    TMemoryStream out;
    PieceOptions options;
    options.jobs = 2;
    options.piecesize = 10000;
    // The exception must reach the caller as EReadError, not swallowed or turned into another
    // type.
    EXPECT_THROW(deflatepieces(in, out, options), EReadError);
}

// Forty inputs: every fifth is 600000 bytes and the rest are i*37 bytes, random when i is a
// multiple of 3 and text otherwise. The large ones take longest, so later small ones may finish
// first, yet results must come back in submission order. They must also be identical on 1 and 4
// threads.
TEST(OrderedDeflater, ResultsComeBackInSubmissionOrderAndMatchOneThread) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 40; ++i) {
        // Large and small entries mixed, so later ones finish first.
        const size_t size = (i % 5 == 0) ? 600000 : static_cast<size_t>(i * 37);
        inputs.push_back(i % 3 ? tests::compressibletext(size, i) : tests::randombytes(size, i));
    }
    auto runall = [&](unsigned jobs) {
        TOrderedDeflater deflater(jobs);
        std::vector<DeflatedEntry> results;
        constexpr size_t kWindow = 6;
        for (const auto& s : inputs) {
            // At most six entries are pending: before a seventh is submitted, the oldest result is
            // taken out.
            if (deflater.inflight() >= kWindow) results.push_back(deflater.next());
            deflater.submit(std::vector<uint8_t>(s.begin(), s.end()), TCompressionLevel::cldefault);
        }
        while (deflater.inflight()) results.push_back(deflater.next());
        return results;
    };
    const auto one = runall(1);
    const auto four = runall(4);
    ASSERT_EQ(one.size(), inputs.size());
    ASSERT_EQ(four.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string deflated(one[i].data.begin(), one[i].data.end());
        EXPECT_EQ(zlibinflate(deflated), inputs[i]) << i;
        EXPECT_EQ(one[i].crc, crc32of(inputs[i]));
        EXPECT_EQ(one[i].size, static_cast<int64_t>(inputs[i].size()));
        EXPECT_TRUE(four[i].data == one[i].data) << i;
        EXPECT_EQ(four[i].crc, one[i].crc);
    }
}

// Four jobs of 20 million multiply-add steps run on 2 workers. sink keeps each loop's result in
// use, and the summed user and kernel time, in 100-nanosecond units, must be above zero.
TEST(JobPool, WorkersReportTheirProcessorTime) {
    TJobPool pool(2);
    std::atomic<uint64_t> sink{0};
    for (int j = 0; j < 4; ++j) {
        pool.post([&] {
            uint64_t x = 1;
            for (int i = 0; i < 20'000'000; ++i) x = x * 6364136223846793005ULL + 1;
            sink += x;
        });
    }
    // Waits for every posted job before the times are read.
    pool.finish();
    const auto t = pool.times();
    EXPECT_GT(t.user100ns + t.kernel100ns, 0);
    EXPECT_NE(sink.load(), 0u);
}

// The caller is the second job: one thread is started, and work it leaves queued
// runs on the caller when asked, oldest first.
TEST(JobPool, ACallerThatWorksTakesQueuedWorkBesideOneThread) {
    TJobPool pool(2, TJobPool::Caller::works);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, released = false;
    // The first job holds the single worker: it sets started, then waits for released. The five
    // jobs posted next therefore stay queued.
    pool.post([&] {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    std::vector<int> order;
    std::vector<std::thread::id> ranon;
    for (int i = 0; i < 5; ++i) {
        // order and ranon need no lock: with the worker held, only the caller runs these jobs.
        pool.post([&, i] {
            order.push_back(i);
            ranon.push_back(std::this_thread::get_id());
        });
    }
    {
        std::unique_lock lock(mutex);
        // Waits until the worker has taken the blocking job. Otherwise runqueued could run that
        // job on this thread and wait for released forever.
        changed.wait(lock, [&] { return started; });
    }
    // The one thread is held by the first work: nothing else can take the rest.
    int ran = 0;
    while (pool.runqueued()) ++ran;
    // runqueued returns true for each job it ran and false once the queue is empty. That gives
    // five runs, in posting order, all on the calling thread.
    EXPECT_EQ(ran, 5);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const auto& id : ranon) EXPECT_EQ(id, std::this_thread::get_id());
    {
        std::lock_guard lock(mutex);
        // released is set under the lock and then notified, so the worker's wait sees it and the
        // first job ends before finish() waits on the pool.
        released = true;
    }
    changed.notify_all();
    pool.finish();
    // After finish nothing is queued, so runqueued reports false.
    EXPECT_FALSE(pool.runqueued());
}

}  // namespace
}  // namespace morvalen::engine
