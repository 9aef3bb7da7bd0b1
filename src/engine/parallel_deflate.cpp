#include "engine/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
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

// Where libdeflate's stream of one piece has its final block and where it ends.
struct BlockWalk {
    uint64_t finalheaderbit = 0;  // the BFINAL bit of the last block
    uint64_t endbit = 0;          // just after the last block's end code
};

// Where a deflate stream's final block starts and where it ends, found by reading
// the block headers and skipping over the codes without producing any output: on
// data that compresses well this costs a small part of what inflating would.
class BlockWalker {
  public:
    explicit BlockWalker(const std::vector<uint8_t>& stream) : data_(stream) {}

    BlockWalk walk(size_t plainsize) {
        BlockWalk result;
        for (;;) {
            result.finalheaderbit = position();
            const bool final = take(1) != 0;
            switch (take(2)) {
                case 0:
                    skipstored();
                    break;
                case 1:
                    skipcodes(fixedtables());
                    break;
                case 2: {
                    Tables dynamic;
                    readtables(dynamic);
                    skipcodes(dynamic);
                    break;
                }
                default:
                    fail();
            }
            if (final) break;
        }
        result.endbit = position();
        if (result.endbit > data_.size() * 8 || (result.endbit + 7) / 8 != data_.size() ||
            produced_ != plainsize) {
            fail();
        }
        return result;
    }

  private:
    static constexpr unsigned kFastBits = 10;
    static constexpr unsigned kMaxBits = 15;

    // One alphabet's code: a table indexed by the next kFastBits input bits giving
    // symbol and length (length 0: a longer code, decoded the canonical way).
    struct Code {
        std::array<uint16_t, 1u << kFastBits> fast{};
        std::array<uint16_t, kMaxBits + 1> count{};
        std::array<uint16_t, 288> symbols{};
        void build(const uint8_t* lengths, unsigned n) {
            count.fill(0);
            for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
            count[0] = 0;
            int left = 1;
            std::array<uint16_t, kMaxBits + 2> offset{};
            for (unsigned len = 1; len <= kMaxBits; ++len) {
                left = 2 * left - count[len];
                if (left < 0) fail();  // more codes than the lengths allow
                offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
            }
            for (unsigned s = 0; s < n; ++s)
                if (lengths[s]) symbols[offset[lengths[s]]++] = static_cast<uint16_t>(s);
            // Canonical codes in order of length, then symbol; stored bit-reversed.
            fast.fill(0);
            unsigned code = 0, index = 0;
            for (unsigned len = 1; len <= kFastBits; ++len) {
                for (unsigned i = 0; i < count[len]; ++i, ++code, ++index) {
                    unsigned reversed = 0;
                    for (unsigned b = 0; b < len; ++b)
                        reversed |= ((code >> b) & 1u) << (len - 1 - b);
                    const auto entry = static_cast<uint16_t>(symbols[index] << 4 | len);
                    for (unsigned r = reversed; r < fast.size(); r += 1u << len) fast[r] = entry;
                }
                code <<= 1;
            }
        }
    };
    struct Tables {
        Code literals;
        Code distances;
    };

    [[noreturn]] static void fail() {
        throw ECompressionError("Compression error: a piece is not a valid deflate stream");
    }

    uint64_t position() const { return static_cast<uint64_t>(next_) * 8 - have_; }

    void refill() {
        if (next_ + 8 <= data_.size()) {
            // Whole bytes up to 56 bits or more, in one load.
            uint64_t word;
            std::memcpy(&word, data_.data() + next_, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            buffer_ |= word << have_;
            next_ += (63 - have_) >> 3;
            have_ |= 56;
            return;
        }
        while (have_ <= 56) {
            // Past the end zeros are read; the final position check catches an overrun.
            if (next_ > data_.size() + 8) fail();
            const uint64_t byte = next_ < data_.size() ? data_[next_] : 0;
            buffer_ |= byte << have_;
            have_ += 8;
            ++next_;
        }
    }
    unsigned take(unsigned n) {
        if (have_ < n) refill();
        const auto v = static_cast<unsigned>(buffer_ & ((uint64_t{1} << n) - 1));
        buffer_ >>= n;
        have_ -= n;
        return v;
    }

    // Needs kMaxBits bits in the buffer.
    unsigned decode(const Code& code) {
        const uint16_t entry = code.fast[buffer_ & ((1u << kFastBits) - 1)];
        if (entry & 15) {
            buffer_ >>= entry & 15;
            have_ -= entry & 15;
            return entry >> 4;
        }
        // A code longer than the table: one bit at a time, as the format defines it.
        int value = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            value |= static_cast<int>(take(1));
            const int count = code.count[len];
            if (value - count < first)
                return code.symbols[static_cast<size_t>(index + value - first)];
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        fail();
    }

    void skipstored() {
        take(have_ & 7);  // to the byte boundary
        const unsigned length = take(16);
        if ((take(16) ^ 0xFFFF) != length) fail();
        const uint64_t at = position() / 8 + length;
        if (at > data_.size()) fail();
        next_ = static_cast<size_t>(at);
        buffer_ = 0;
        have_ = 0;
        produced_ += length;
    }

    static const Tables& fixedtables() {
        static const Tables fixed = [] {
            Tables t;
            std::array<uint8_t, 288> lengths{};
            std::fill(lengths.begin(), lengths.begin() + 144, 8);
            std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
            std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
            std::fill(lengths.begin() + 280, lengths.end(), 8);
            t.literals.build(lengths.data(), 288);
            lengths.fill(5);
            t.distances.build(lengths.data(), 30);
            return t;
        }();
        return fixed;
    }

    void readtables(Tables& t) {
        static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
        const unsigned nlit = take(5) + 257, ndist = take(5) + 1, ncode = take(4) + 4;
        if (nlit > 286 || ndist > 30) fail();
        std::array<uint8_t, 19> codelengths{};
        for (unsigned i = 0; i < ncode; ++i) codelengths[kOrder[i]] = static_cast<uint8_t>(take(3));
        Code lengthcode;
        lengthcode.build(codelengths.data(), 19);
        std::array<uint8_t, 286 + 30> lengths{};
        for (unsigned i = 0; i < nlit + ndist;) {
            if (have_ < 24) refill();
            const unsigned symbol = decode(lengthcode);
            if (symbol < 16) {
                lengths[i++] = static_cast<uint8_t>(symbol);
                continue;
            }
            unsigned repeat = 0;
            uint8_t value = 0;
            if (symbol == 16) {
                if (i == 0) fail();
                value = lengths[i - 1];
                repeat = 3 + take(2);
            } else if (symbol == 17) {
                repeat = 3 + take(3);
            } else {
                repeat = 11 + take(7);
            }
            if (i + repeat > nlit + ndist) fail();
            while (repeat--) lengths[i++] = value;
        }
        if (lengths[256] == 0) fail();  // no end-of-block code
        t.literals.build(lengths.data(), nlit);
        t.distances.build(lengths.data() + nlit, ndist);
    }

    void skipcodes(const Tables& t) {
        static constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (;;) {
            // Enough bits for a length, its extra bits, a distance and its extra bits.
            if (have_ < 48) refill();
            const unsigned symbol = decode(t.literals);
            if (symbol < 256) {
                ++produced_;
                continue;
            }
            if (symbol == 256) return;
            if (symbol > 285) fail();
            produced_ += kLengthBase[symbol - 257] + take(kLengthExtra[symbol - 257]);
            const unsigned distance = decode(t.distances);
            if (distance > 29) fail();
            // Distance codes 0 to 3 have no extra bits, then two codes per count.
            if (distance >= 4) take((distance - 2) / 2);
        }
    }

    const std::vector<uint8_t>& data_;
    size_t next_ = 0;
    uint64_t buffer_ = 0;
    unsigned have_ = 0;
    uint64_t produced_ = 0;
};

BlockWalk walkblocks(const std::vector<uint8_t>& stream, size_t plainsize) {
    return BlockWalker(stream).walk(plainsize);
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

TJobPool::TJobPool(unsigned jobs, Caller caller)
    : jobs_(std::max(1u, jobs)), state_(std::make_shared<State>()) {
    if (jobs_ < 2) return;
    const unsigned threads = caller == Caller::works ? jobs_ - 1 : jobs_;
    for (unsigned i = 0; i < threads; ++i) state_->threads.emplace_back([s = state_] { s->work(); });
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

bool TJobPool::runqueued() {
    std::function<void()> job;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return false;
        job = std::move(state_->queue.front());
        state_->queue.pop_front();
    }
    job();
    return true;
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
