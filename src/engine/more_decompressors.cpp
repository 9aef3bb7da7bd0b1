#include "engine/more_decompressors.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "engine/crc32.h"
#include "engine/deflate64.h"
#include "engine/zip_errors.h"
#include "engine/zip_records.h"

namespace morvalen::engine {
namespace {

// The LZMA decoders' memory over the whole process, whatever the number of jobs:
// dictionaries beyond it are refused rather than allocated (a hostile header could
// otherwise ask for gigabytes), and an entry whose dictionary does not fit beside
// those being used waits for them.
constexpr uint64_t kLzmaMemoryLimit = uint64_t{1} << 30;

[[noreturn]] void fail(const std::string& what) {
    throw ECompressionError("Decompression error: " + what);
}

class MemoryBudget {
  public:
    void take(uint64_t bytes) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return free_ >= bytes; });
        free_ -= bytes;
    }
    void give(uint64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            free_ += bytes;
        }
        freed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    uint64_t free_ = kLzmaMemoryLimit;
};

MemoryBudget& lzmabudget() {
    static MemoryBudget budget;
    return budget;
}

// The compressed input, read block by block without passing the entry's stored size.
class Feed {
  public:
    Feed(TStream& in, int64_t limit, size_t block)
        : in_(in), remaining_(limit), block_(block), buf_(new uint8_t[block]) {}

    // Refills when all given bytes were used; afterwards avail() == 0 means the end.
    void refill() {
        if (avail_ > 0 || ended_) return;
        size_t want = block_;
        if (remaining_ >= 0) want = static_cast<size_t>(std::min<int64_t>(want, remaining_));
        const size_t got = want ? in_.read(buf_.get(), want) : 0;
        if (remaining_ >= 0) remaining_ -= static_cast<int64_t>(got);
        ended_ = got < want || remaining_ == 0;
        next_ = buf_.get();
        avail_ = got;
    }
    const uint8_t* next() const { return next_; }
    size_t avail() const { return avail_; }
    void consume(size_t n) { next_ += n, avail_ -= n; }
    // No byte is left to give after the current ones.
    bool ended() const { return ended_; }
    bool exhausted() const { return ended_ && avail_ == 0; }

  private:
    TStream& in_;
    int64_t remaining_;
    size_t block_;
    std::unique_ptr<uint8_t[]> buf_;
    const uint8_t* next_ = nullptr;
    size_t avail_ = 0;
    bool ended_ = false;
};

// Runs a decoder step by step: step(feed, out, capacity, produced) returns true once
// the compressed data has ended. Output goes through the CRC to the output stream.
template <class Step>
void rundecoder(TDeCompressor& d, TStream& in, TStream& out, Step step) {
    d.crc = 0xFFFFFFFF;
    d.byteswritten = 0;
    Feed feed(in, d.inputlimit, d.BufferSize);
    auto outbuf = std::make_unique_for_overwrite<uint8_t[]>(d.BufferSize);
    bool done = false;
    while (!done && !d.Terminated) {
        feed.refill();
        const size_t before = feed.avail();
        size_t produced = 0;
        done = step(feed, outbuf.get(), static_cast<size_t>(d.BufferSize), produced);
        if (produced) {
            d.crc = crc32update(d.crc, outbuf.get(), produced);
            out.write(outbuf.get(), produced);
            d.byteswritten += static_cast<int64_t>(produced);
        }
        // Nothing used, nothing made, nothing more to give: the data stops short.
        if (!done && produced == 0 && feed.avail() == before && feed.exhausted()) {
            fail("unexpected end of compressed data");
        }
    }
    d.totaldone += d.byteswritten;
    d.crc = ~d.crc;
}

struct Bzip2Stream {
    bz_stream bz{};
    Bzip2Stream() {
        if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) fail("cannot start bzip2");
    }
    ~Bzip2Stream() { BZ2_bzDecompressEnd(&bz); }
};

// A decoder starts with next to no memory allowed and asks the budget for what its
// headers call for.
constexpr uint64_t kNoMemory = 1;

struct LzmaStream {
    lzma_stream s = LZMA_STREAM_INIT;
    uint64_t granted = 0;  // taken from the budget
    ~LzmaStream() {
        lzma_end(&s);
        if (granted) lzmabudget().give(granted);
    }
    // After LZMA_MEMLIMIT_ERROR: waits until what the decoder needs is free. What it
    // held is given back first, so that two waiting decoders never hold each other up.
    void grant() {
        const uint64_t need = lzma_memusage(&s);
        if (need > kLzmaMemoryLimit) fail("the data needs too much memory");
        if (granted) lzmabudget().give(granted);
        granted = 0;
        lzmabudget().take(need);
        granted = need;
        if (lzma_memlimit_set(&s, need) != LZMA_OK) fail("the data needs too much memory");
    }
};

// One lzma_code step over the feed; true at the end of the stream.
bool lzmastep(LzmaStream& stream, Feed& feed, uint8_t* out, size_t capacity, size_t& produced) {
    lzma_stream& s = stream.s;
    s.next_in = feed.next();
    s.avail_in = feed.avail();
    s.next_out = out;
    s.avail_out = capacity;
    lzma_ret rc = lzma_code(&s, feed.ended() ? LZMA_FINISH : LZMA_RUN);
    while (rc == LZMA_MEMLIMIT_ERROR) {
        stream.grant();
        rc = lzma_code(&s, feed.ended() ? LZMA_FINISH : LZMA_RUN);
    }
    feed.consume(feed.avail() - s.avail_in);
    produced = capacity - s.avail_out;
    switch (rc) {
        case LZMA_OK:
            return false;
        case LZMA_STREAM_END:
            return true;
        case LZMA_BUF_ERROR:
            fail("unexpected end of compressed data");
        case LZMA_MEM_ERROR:
            fail("the data needs too much memory");
        default:
            fail("damaged LZMA data (code " + std::to_string(static_cast<int>(rc)) + ")");
    }
}

}  // namespace

void TBzip2Decompressor::inflatestream() {
    Bzip2Stream stream;
    bz_stream& bz = stream.bz;
    rundecoder(*this, input_, output_, [&](Feed& feed, uint8_t* out, size_t cap, size_t& made) {
        bz.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(feed.next()));
        bz.avail_in = static_cast<unsigned>(feed.avail());
        bz.next_out = reinterpret_cast<char*>(out);
        bz.avail_out = static_cast<unsigned>(cap);
        const int rc = BZ2_bzDecompress(&bz);
        feed.consume(feed.avail() - bz.avail_in);
        made = cap - bz.avail_out;
        if (rc == BZ_STREAM_END) return true;
        if (rc != BZ_OK) fail("damaged bzip2 data (code " + std::to_string(rc) + ")");
        return false;
    });
}

void TLzmaDecompressor::inflatestream() {
    // Version (2 bytes), size of the properties (2 bytes), the properties.
    constexpr int64_t headsize = 4 + 5;
    uint8_t head[headsize];
    if (inputlimit >= 0 && inputlimit < headsize) fail("LZMA header missing");
    if (input_.read(head, headsize) != static_cast<size_t>(headsize)) fail("LZMA header missing");
    if (getle16(head + 2) != 5) fail("unexpected LZMA properties size");
    if (inputlimit >= 0) inputlimit -= headsize;

    // The .lzma container's header is the same properties followed by the size, which
    // lets liblzma stop at the declared size when no end marker follows the data.
    uint8_t alone[13];
    std::copy_n(head + 4, 5, alone);
    putle64(alone + 5, endmarker ? UINT64_MAX : static_cast<uint64_t>(uncompressedsize));
    LzmaStream stream;
    if (lzma_alone_decoder(&stream.s, kNoMemory) != LZMA_OK) fail("cannot start LZMA");
    size_t headleft = sizeof alone;
    rundecoder(*this, input_, output_, [&](Feed& feed, uint8_t* out, size_t cap, size_t& made) {
        if (headleft == 0) return lzmastep(stream, feed, out, cap, made);
        // The made-up header goes in first.
        stream.s.next_in = alone + sizeof alone - headleft;
        stream.s.avail_in = headleft;
        stream.s.next_out = out;
        stream.s.avail_out = cap;
        lzma_ret rc = lzma_code(&stream.s, LZMA_RUN);
        while (rc == LZMA_MEMLIMIT_ERROR) {
            stream.grant();
            rc = lzma_code(&stream.s, LZMA_RUN);
        }
        headleft = stream.s.avail_in;
        made = cap - stream.s.avail_out;
        if (rc == LZMA_MEM_ERROR) fail("the data needs too much memory");
        if (rc != LZMA_OK) fail("bad LZMA properties");
        return false;
    });
}

void TXzDecompressor::inflatestream() {
    LzmaStream stream;
    if (lzma_stream_decoder(&stream.s, kNoMemory, LZMA_CONCATENATED) != LZMA_OK) {
        fail("cannot start XZ");
    }
    rundecoder(*this, input_, output_, [&](Feed& feed, uint8_t* out, size_t cap, size_t& made) {
        return lzmastep(stream, feed, out, cap, made);
    });
}

void TZstdDecompressor::inflatestream() {
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx) fail("cannot start Zstandard");
    size_t pending = 1;  // non-zero while a frame is not complete
    rundecoder(*this, input_, output_, [&](Feed& feed, uint8_t* out, size_t cap, size_t& made) {
        ZSTD_inBuffer in{feed.next(), feed.avail(), 0};
        ZSTD_outBuffer o{out, cap, 0};
        pending = ZSTD_decompressStream(ctx.get(), &o, &in);
        if (ZSTD_isError(pending))
            fail(std::string("damaged Zstandard data: ") + ZSTD_getErrorName(pending));
        feed.consume(in.pos);
        made = o.pos;
        // A frame is complete; more input would be a further frame.
        if (pending == 0 && feed.avail() == 0) {
            feed.refill();
            return feed.avail() == 0;
        }
        return false;
    });
}

bool isextractablemethod(uint16_t method) {
    switch (method) {
        case kMethodStored:
        case kMethodDeflate:
        case kMethodDeflate64:
        case kMethodBzip2:
        case kMethodLzma:
        case kMethodZstdOld:
        case kMethodZstd:
        case kMethodXz:
            return true;
        default:
            return false;
    }
}

std::string unsupportedmethodtext(uint16_t method) {
    const char* name = nullptr;
    switch (method) {
        case 1:
            name = "Shrink";
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            name = "Reduce";
            break;
        case 6:
            name = "Implode";
            break;
        case 7:
            name = "Tokenizing";
            break;
        case 9:
            name = "Deflate64";
            break;
        case 10:
            name = "PKWARE DCL Implode";
            break;
        case 16:
            name = "IBM z/OS CMPSC";
            break;
        case 18:
            name = "IBM TERSE";
            break;
        case 19:
            name = "IBM LZ77 z";
            break;
        case 94:
            name = "MP3";
            break;
        case 96:
            name = "JPEG";
            break;
        case 97:
            name = "WavPack";
            break;
        case 98:
            name = "PPMd";
            break;
        case 99:
            name = "AES encryption";
            break;
        default:
            break;
    }
    std::string text = "compression method " + std::to_string(method);
    if (name) text += std::string(" (") + name + ")";
    return text + " is not supported";
}

}  // namespace morvalen::engine
