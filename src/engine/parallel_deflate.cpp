#include "engine/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "engine/crc32.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {
namespace {

constexpr size_t kDictionarySize = 32 * 1024;  // the deflate window

// One piece: its input, the 32 KiB before it (primed pieces only) and whether it
// ends the stream.
struct Piece {
    std::vector<uint8_t> input;
    std::vector<uint8_t> dictionary;
    bool last = false;
};

struct PieceOutput {
    std::vector<uint8_t> data;
    uint32_t crc = 0;
    size_t size = 0;
};

// zlib, primed with the dictionary. A non-final piece ends with a sync flush: an empty stored block
// that brings the stream to a byte boundary without ending it, so the next piece's blocks follow
// directly. The last one ends with the final block.
PieceOutput deflatepieceprimed(const Piece& piece, int level) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ECompressionError("Could not open compression stream");
    struct Ender {
        z_stream* zs;
        ~Ender() { deflateEnd(zs); }
    } ender{&zs};
    if (!piece.dictionary.empty() &&
        deflateSetDictionary(&zs, piece.dictionary.data(),
                             static_cast<uInt>(piece.dictionary.size())) != Z_OK) {
        throw ECompressionError("Compression error: dictionary refused");
    }
    PieceOutput out;
    // deflateBound covers a finished stream, the flush marker a few bytes more; more
    // room is made should a level need it.
    out.data.resize(deflateBound(&zs, static_cast<uLong>(piece.input.size())) + 16);
    zs.next_in = const_cast<uint8_t*>(piece.input.data());
    zs.avail_in = static_cast<uInt>(piece.input.size());
    zs.next_out = out.data.data();
    zs.avail_out = static_cast<uInt>(out.data.size());
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        const int rc = deflate(&zs, flush);
        if (rc == Z_STREAM_ERROR) throw ECompressionError("Compression error");
        // A flush is complete only when it left output room unused.
        if (piece.last ? rc == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out != 0) break;
        const size_t used = out.data.size() - zs.avail_out;
        out.data.resize(2 * out.data.size());
        zs.next_out = out.data.data() + used;
        zs.avail_out = static_cast<uInt>(out.data.size() - used);
    }
    out.data.resize(out.data.size() - zs.avail_out);
    out.crc = crc32of({reinterpret_cast<const char*>(piece.input.data()), piece.input.size()});
    out.size = piece.input.size();
    return out;
}

// Where libdeflate's stream of one piece has its final block and where it ends,
// found by walking its blocks with zlib's inflate, which can stop at each block
// boundary and tells how many bits of the last byte it took.
struct BlockWalk {
    uint64_t finalheaderbit = 0;  // the BFINAL bit of the last block
    uint64_t endbit = 0;          // just after the last block's end code
};

BlockWalk walkblocks(const std::vector<uint8_t>& stream, size_t plainsize) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK)
        throw ECompressionError("Could not open decompression stream");
    struct Ender {
        z_stream* zs;
        ~Ender() { inflateEnd(zs); }
    } ender{&zs};
    const size_t sinksize = plainsize + 64;
    auto sink = std::make_unique_for_overwrite<uint8_t[]>(sinksize);
    zs.next_in = const_cast<uint8_t*>(stream.data());
    zs.avail_in = static_cast<uInt>(stream.size());
    zs.next_out = sink.get();
    zs.avail_out = static_cast<uInt>(sinksize);
    // inflate stops at every block boundary, the one after the final block too
    // (then flagged 64, "in the last block"), before it drops the padding bits.
    BlockWalk walk;
    bool ended = false;
    for (;;) {
        const int rc = inflate(&zs, Z_BLOCK);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) throw ECompressionError("Compression error: a piece does not inflate");
        if (!(zs.data_type & 128)) continue;
        const uint64_t bit = static_cast<uint64_t>(zs.total_in) * 8 - (zs.data_type & 7);
        if (zs.data_type & 64) {
            walk.endbit = bit;
            ended = true;
        } else {
            walk.finalheaderbit = bit;  // a header follows; the last such is the final one
        }
    }
    if (!ended || zs.total_in != stream.size() || zs.total_out != plainsize)
        throw ECompressionError("Compression error: a piece does not inflate to its input");
    return walk;
}

// Turns a complete stream into the start of a longer one: its final block becomes
// an ordinary one, and an empty stored block brings it to a byte boundary.
void makenonfinal(std::vector<uint8_t>& stream, size_t plainsize) {
    const BlockWalk walk = walkblocks(stream, plainsize);
    uint8_t& header = stream[walk.finalheaderbit >> 3];
    const auto finalbit = static_cast<uint8_t>(1u << (walk.finalheaderbit & 7));
    if (!(header & finalbit)) throw ECompressionError("Compression error: final block not found");
    header &= static_cast<uint8_t>(~finalbit);
    stream.resize(static_cast<size_t>((walk.endbit + 7) / 8));
    const unsigned used = walk.endbit & 7;
    if (used) stream.back() &= static_cast<uint8_t>((1u << used) - 1);
    // The stored block's three header bits are zeros: they fit in what is left of
    // the last byte, or take one more; the rest of that byte is padding.
    if (used == 0 || used > 5) stream.push_back(0);
    stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});  // length 0 and its complement
}

// libdeflate, about twice zlib's speed with smaller output, knows no dictionary and
// always ends its stream: each piece is deflated alone, then made non-final.
PieceOutput deflatepiecealone(const Piece& piece, TCompressionLevel level) {
    PieceOutput out;
    deflatebuffer(piece.input.data(), piece.input.size(), level, out.data);
    if (!piece.last) makenonfinal(out.data, piece.input.size());
    out.crc = crc32of({reinterpret_cast<const char*>(piece.input.data()), piece.input.size()});
    out.size = piece.input.size();
    return out;
}

}  // namespace

namespace {
std::atomic<unsigned> jobssetting{0};
}

unsigned defaultjobs() {
    const unsigned set = jobssetting.load(std::memory_order_relaxed);
    return set ? set : std::max(1u, std::thread::hardware_concurrency());
}

void setdefaultjobs(unsigned jobs) {
    jobssetting.store(jobs, std::memory_order_relaxed);
}

// ---- the pool

struct TJobPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool closing = false;
    std::vector<std::thread> threads;
    platform::ThreadTimes times;  // summed as each thread ends

    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return closing || !queue.empty(); });
                if (queue.empty()) break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            job();  // posted work reports its own errors (through a future)
        }
        const platform::ThreadTimes t = platform::currentthreadtimes();
        std::lock_guard lock(mutex);
        times.kernel100ns += t.kernel100ns;
        times.user100ns += t.user100ns;
    }
};

TJobPool::TJobPool(unsigned jobs) : jobs_(std::max(1u, jobs)), state_(std::make_shared<State>()) {
    if (jobs_ < 2) return;
    for (unsigned i = 0; i < jobs_; ++i) state_->threads.emplace_back([s = state_] { s->work(); });
}

TJobPool::~TJobPool() {
    finish();
}

void TJobPool::finish() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_all();
    for (auto& t : state_->threads) t.join();
    state_->threads.clear();
}

void TJobPool::post(std::function<void()> work) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->threads.empty() && !state_->closing) {
            state_->queue.push_back(std::move(work));
            state_->wake.notify_one();
            return;
        }
    }
    work();
}

platform::ThreadTimes TJobPool::times() const {
    std::lock_guard lock(state_->mutex);
    return state_->times;
}

// ---- whole entries

TOrderedDeflater::TOrderedDeflater(unsigned jobs) : pool_(jobs) {}

TOrderedDeflater::~TOrderedDeflater() {
    pool_.finish();
}

void TOrderedDeflater::submit(std::vector<uint8_t> input, TCompressionLevel level) {
    auto task =
        std::make_shared<std::packaged_task<DeflatedEntry()>>([input = std::move(input), level] {
            DeflatedEntry e;
            deflatebuffer(input.data(), input.size(), level, e.data);
            e.crc = crc32of({reinterpret_cast<const char*>(input.data()), input.size()});
            e.size = static_cast<int64_t>(input.size());
            return e;
        });
    pending_.push_back(task->get_future());
    pool_.post([task] { (*task)(); });
}

DeflatedEntry TOrderedDeflater::next() {
    std::future<DeflatedEntry> f = std::move(pending_.front());
    pending_.pop_front();
    return f.get();
}

// ---- one stream in pieces

PiecesResult deflatepieces(TStream& input, TStream& output, const PieceOptions& options) {
    const size_t piecesize = std::max<size_t>(options.piecesize, 1);
    const unsigned jobs = std::max(1u, options.jobs);
    // Beyond 16 pieces in flight more threads add memory, not speed worth having.
    const size_t window = options.window ? options.window : std::min<size_t>(2 * jobs, 16);
    const int zlevel = zliblevel(options.level);

    PiecesResult result;
    result.crc = 0;
    std::deque<std::future<PieceOutput>> inflight;
    bool stopped = false;
    {
        TJobPool pool(jobs);
        // Writes the oldest piece: the joins happen in input order whatever the timing.
        auto writeoldest = [&] {
            PieceOutput out = inflight.front().get();
            inflight.pop_front();
            output.write(out.data.data(), out.data.size());
            result.byteswritten += static_cast<int64_t>(out.data.size());
            result.crc = crc32combine(result.crc, out.crc, static_cast<int64_t>(out.size));
        };
        auto readpiece = [&] {
            std::vector<uint8_t> buffer(piecesize);
            buffer.resize(input.read(buffer.data(), piecesize));
            return buffer;
        };

        try {
            // One piece is read ahead: a piece is the last when nothing follows it.
            std::vector<uint8_t> current = readpiece();
            std::vector<uint8_t> dictionary;
            for (;;) {
                if (options.stoprequested && options.stoprequested()) {
                    stopped = true;
                    break;
                }
                std::vector<uint8_t> following;
                if (current.size() == piecesize) following = readpiece();
                auto piece = std::make_shared<Piece>();
                piece->last = following.empty();
                if (options.primed) {
                    piece->dictionary = dictionary;
                    // The next piece's dictionary: the last 32 KiB of input so far.
                    const size_t keep = std::min(current.size(), kDictionarySize);
                    if (keep < kDictionarySize) {
                        const size_t carried = std::min(dictionary.size(), kDictionarySize - keep);
                        dictionary.erase(dictionary.begin(),
                                         dictionary.end() - static_cast<ptrdiff_t>(carried));
                    } else {
                        dictionary.clear();
                    }
                    dictionary.insert(dictionary.end(),
                                      current.end() - static_cast<ptrdiff_t>(keep), current.end());
                }
                result.bytesread += static_cast<int64_t>(current.size());
                piece->input = std::move(current);

                auto task = std::make_shared<std::packaged_task<PieceOutput()>>(
                    [piece, zlevel, primed = options.primed, level = options.level] {
                        return primed ? deflatepieceprimed(*piece, zlevel)
                                      : deflatepiecealone(*piece, level);
                    });
                inflight.push_back(task->get_future());
                pool.post([task] { (*task)(); });
                while (inflight.size() >= window) writeoldest();
                if (piece->last) break;
                current = std::move(following);
            }
            while (!inflight.empty()) writeoldest();
            if (stopped) {
                // Every piece written ended on a byte boundary without ending the
                // stream: an empty final block closes it over what was read.
                static constexpr uint8_t kEmptyFinalBlock[] = {0x03, 0x00};
                output.write(kEmptyFinalBlock, sizeof kEmptyFinalBlock);
                result.byteswritten += sizeof kEmptyFinalBlock;
            }
        } catch (...) {
            pool.finish();  // no work may outlive what it refers to
            throw;
        }
        pool.finish();
        result.times = pool.times();
    }
    result.stopped = stopped;
    return result;
}

}  // namespace morvalen::engine
