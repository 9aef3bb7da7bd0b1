#include "engine/compressors.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "engine/crc32.h"
#include "engine/parallel_deflate.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {
namespace {

constexpr int kRawWindowBits = -15;  // raw deflate: no zlib header or trailer
// Blocks of the streamed inflate: large enough that system calls and zlib's call
// overhead do not count.
constexpr uint32_t kStreamBlock = 256 * 1024;

std::string zlibtext(const char* what, const z_stream& zs, int code) {
    return std::string(what) + ": " + (zs.msg ? zs.msg : zError(code));
}

// Owns a zlib stream and ends it on every way out.
struct InflateStream {
    z_stream zs{};
    bool open = false;
    InflateStream() {
        const int rc = inflateInit2(&zs, kRawWindowBits);
        if (rc != Z_OK)
            throw ECompressionError(zlibtext("Could not open decompression stream", zs, rc));
        open = true;
    }
    ~InflateStream() {
        if (open) inflateEnd(&zs);
    }
};

// What the one-call inflate hands to the output at a time.
constexpr size_t kWriteChunk = 256 * 1024;
// Below this, pages are left to fault in one by one.
constexpr size_t kPrefaultSize = 256 * 1024;

// Memory for a buffer; a large one can be asked to sit in 2 MiB pages where the
// system offers them. The first touch of each 4 KiB page is what a large fresh buffer
// costs, in a virtual machine above all (16 MiB: 37 to 65 ms in small pages, 2 ms in
// large ones on the benchmark machine); but a large page is cleared whole on its
// first touch, which a buffer only partly written does not repay.
class Block {
  public:
    static constexpr size_t kLargePage = 2 * 1024 * 1024;

    Block() = default;
    // A large one is taken from the allocator with room to start on a large-page
    // boundary: the allocator's reuse of freed memory is kept.
    explicit Block(size_t size)
        : memory_(std::make_unique_for_overwrite<uint8_t[]>(size < kLargePage ? size
                                                                               : size + kLargePage)),
          data_(memory_.get()) {
        if (size < kLargePage) return;
        const auto begin = reinterpret_cast<uintptr_t>(data_);
        const uintptr_t start = (begin + kLargePage - 1) & ~(kLargePage - 1);
        data_ = reinterpret_cast<uint8_t*>(start);
        largesize_ = (begin + size + kLargePage - start) & ~(kLargePage - 1);
    }
    // For a buffer about to be written over at least a large page.
    void preferlargepages() {
#ifdef MADV_HUGEPAGE
        if (largesize_) ::madvise(data_, largesize_, MADV_HUGEPAGE);
#endif
        largesize_ = 0;  // once is enough
    }
    uint8_t* get() const { return data_; }

  private:
    std::unique_ptr<uint8_t[]> memory_;
    uint8_t* data_ = nullptr;
    size_t largesize_ = 0;  // whole large pages from data_, while not yet advised
};

// A buffer that is neither zeroed nor copied when it grows: its pages become
// resident only as they are written.
struct Buffer {
    Block data;
    size_t capacity = 0;
    size_t used = 0;  // the most written since the last trim

    uint8_t* get(size_t size) {
        if (capacity < size) {
            data = Block();
            data = Block(size);
            capacity = size;
        }
        used = std::max(used, size);
        return data.get();
    }
    void note(size_t size) { used = std::max(used, size); }
    // Makes the first size bytes resident in one call: a fault for each page costs
    // far more, in a virtual machine above all. The pages it cannot reach (the
    // unaligned ends, a kernel without the call) fault in as usual.
    void prefault(size_t size) {
        if (size >= Block::kLargePage) data.preferlargepages();
#ifdef MADV_POPULATE_WRITE
        if (size < kPrefaultSize) return;
        static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto base = reinterpret_cast<uintptr_t>(data.get());
        const uintptr_t start = (base + page - 1) & ~(page - 1);
        const uintptr_t end = (base + size) & ~(page - 1);
        if (end > start) {
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
        }
#else
        (void)size;
#endif
    }
    // An outsized entry does not keep its memory for the rest of the run.
    void trim() {
        if (used > 1024 * 1024) {
            data = Block();
            capacity = 0;
        }
        used = 0;
    }
};

// What one thread reuses from entry to entry: libdeflate's compressors (one per
// level, costly to set up) and decompressor, and the buffers of the one-call path.
struct WholeState {
    std::array<libdeflate_compressor*, 11> compressors{};  // by level + 1
    libdeflate_decompressor* decompressor = nullptr;
    Buffer in;
    Buffer out;

    ~WholeState() {
        for (auto* c : compressors)
            if (c) libdeflate_free_compressor(c);
        if (decompressor) libdeflate_free_decompressor(decompressor);
    }
    libdeflate_compressor* compressor(TCompressionLevel level) {
        auto*& c = compressors[static_cast<size_t>(static_cast<int>(level) + 1)];
        if (!c) c = libdeflate_alloc_compressor(libdeflatelevel(level));
        if (!c) throw ECompressionError("Could not open compression stream: out of memory");
        return c;
    }
    libdeflate_decompressor* inflater() {
        if (!decompressor) decompressor = libdeflate_alloc_decompressor();
        if (!decompressor)
            throw ECompressionError("Could not open decompression stream: out of memory");
        return decompressor;
    }
    void trim() {
        in.trim();
        out.trim();
    }
};

WholeState& wholestate() {
    thread_local WholeState state;
    return state;
}

}  // namespace

// Both libraries number their levels alike but for the default: zlib's is -1 (its
// level 6), libdeflate's is given as 5, which still makes archives smaller than
// zlib's level 6 (Info-ZIP's) for an eighth less processor time than its own 6.
int libdeflatelevel(TCompressionLevel level) {
    return level == TCompressionLevel::cldefault ? 5 : zliblevel(level);
}

void deflatebuffer(const void* data, size_t size, TCompressionLevel level,
                   std::vector<uint8_t>& out) {
    libdeflate_compressor* c = wholestate().compressor(level);
    out.resize(libdeflate_deflate_compress_bound(c, size));
    const size_t n = libdeflate_deflate_compress(c, data, size, out.data(), out.size());
    if (n == 0) throw ECompressionError("Compression error: output buffer too small");
    out.resize(n);
}

std::optional<TCompressionLevel> compressionlevel(int number) {
    if (number < 0 || number > 9) return std::nullopt;
    return static_cast<TCompressionLevel>(number);
}

int zliblevel(TCompressionLevel level) {
    return level == TCompressionLevel::cldefault ? Z_DEFAULT_COMPRESSION : static_cast<int>(level);
}

// The deflate option bits of the general purpose flags: super fast, fast, normal,
// maximum.
uint16_t levelflagbits(TCompressionLevel level) {
    switch (static_cast<int>(level)) {
        case 0:
            return 0x0006;
        case 1:
        case 2:
            return 0x0004;
        case 8:
        case 9:
            return 0x0002;
        default:
            return 0;
    }
}

TCompressor::TCompressor(TStream& input, TStream& output, uint32_t buffersize)
    : BufferSize(std::max<uint32_t>(buffersize, 1)), input_(input), output_(output) {}

TDeflater::TDeflater(TStream& input, TStream& output, uint32_t buffersize)
    : TCompressor(input, output, buffersize) {}

uint16_t TDeflater::flagbits() const {
    return levelflagbits(CompressionLevel);
}

void TDeflater::deflatestream() {
    crc = 0xFFFFFFFF;
    bytesread = 0;
    incompressible = false;
    WholeState& whole = wholestate();
    // One read more than the limit tells whether the entry fits.
    whole.in.get(kWholeEntryLimit + 1);
    uint8_t* in = whole.in.data.get();
    whole.in.used = 0;
    const size_t got = input_.read(in, kWholeEntryLimit + 1);
    whole.in.note(got);
    if (got <= static_cast<size_t>(kWholeEntryLimit)) {
        libdeflate_compressor* c = whole.compressor(CompressionLevel);
        const size_t bound = libdeflate_deflate_compress_bound(c, got);
        uint8_t* out = whole.out.get(bound);
        const size_t size = libdeflate_deflate_compress(c, in, got, out, bound);
        if (size == 0) throw ECompressionError("Compression error: output buffer too small");
        crc = ~crc32update(crc, in, got);
        bytesread = static_cast<int64_t>(got);
        output_.write(out, size);
        whole.trim();
        return;
    }
    whole.trim();
    deflaterest(got);
}

namespace {

// Samples spread over the rest of the input, each deflated: when together they shrink
// by less than 1 %, the data is taken for one that does not compress (media, archives,
// random bytes), and the work of deflating it all is not spent. A compressible
// stretch shorter than the gap between samples may be missed; storing it costs little.
bool looksincompressible(TStream& input, TCompressionLevel level) {
    constexpr size_t kSample = 16 * 1024;
    constexpr int64_t kSamples = 16;
    const int64_t start = input.position();
    const int64_t span = std::max<int64_t>(input.size() - start - kSample, 0);
    std::vector<uint8_t> sample(kSample), out;
    size_t taken = 0, compressed = 0;
    for (int64_t i = 0; i < kSamples; ++i) {
        input.seek(start + span * i / (kSamples - 1), SeekOrigin::begin);
        const size_t got = input.read(sample.data(), kSample);
        deflatebuffer(sample.data(), got, level, out);
        taken += got;
        compressed += out.size();
    }
    input.seek(start, SeekOrigin::begin);
    return taken > 0 && compressed * 100 >= taken * 99;
}

}  // namespace

// An entry larger than the one-call limit: pieces deflated on several threads and
// joined, the same bytes whatever the number of threads. What was read to learn
// the entry's size is read again.
void TDeflater::deflaterest(size_t firstsize) {
    input_.seek(-static_cast<int64_t>(firstsize), SeekOrigin::current);
    if (looksincompressible(input_, CompressionLevel)) {
        incompressible = true;
        bytesread = input_.size() - input_.position();
        return;
    }
    PieceOptions options;
    options.jobs = Jobs ? Jobs : defaultjobs();
    options.level = CompressionLevel;
    options.stoprequested = [this] { return Terminated || (StopRequested && StopRequested()); };
    const PiecesResult r = deflatepieces(input_, output_, options);
    crc = r.crc;
    bytesread = r.bytesread;
    helpertimes = r.times;
}

TDeCompressor::TDeCompressor(TStream& input, TStream& output, uint32_t buffersize)
    : BufferSize(std::max<uint32_t>(buffersize, 1)), input_(input), output_(output) {}

void TInflater::inflatestream() {
    crc = 0xFFFFFFFF;
    byteswritten = 0;
    // A stop already requested cuts the entry before its first buffer, as the
    // streamed path does; the one-call path would not look at it.
    const bool stopping = Terminated || (StopRequested && StopRequested());
    if (!stopping && inputlimit >= 0 && inputlimit <= kWholeEntryLimit &&
        expectedsize <= kWholeOutputLimit && inflatewhole()) {
        totaldone += byteswritten;
        return;
    }
    inflaterest();
    totaldone += byteswritten;
    crc = ~crc;
}

// The one-call path: false, with the input back where it was, when the data
// inflates to more than the declared (or guessed) size allows.
bool TInflater::inflatewhole() {
    WholeState& whole = wholestate();
    const int64_t start = input_.position();
    const auto insize = static_cast<size_t>(inputlimit);
    uint8_t* in = whole.in.get(std::max<size_t>(insize, 1));
    whole.in.prefault(insize);
    const size_t got = input_.read(in, insize);
    // Without a declared size, a first guess from the usual ratios, grown on demand.
    size_t outsize = expectedsize >= 0 ? static_cast<size_t>(expectedsize)
                                       : std::min<size_t>(std::max<size_t>(4 * got, 64 * 1024),
                                                          kWholeOutputLimit);
    for (;;) {
        uint8_t* out = whole.out.get(std::max<size_t>(outsize, 1));
        whole.out.prefault(outsize);
        size_t inused = 0, produced = 0;
        const libdeflate_result rc = libdeflate_deflate_decompress_ex(
            whole.inflater(), in, got, out, outsize, &inused, &produced);
        if (rc == LIBDEFLATE_SUCCESS) {
            // Checked, then written from one small buffer used for every write: the
            // system's copy out of a large buffer it has not read before cost ten
            // times ours into the small one on the benchmark machine (a virtual
            // machine, where its first read of a page is dear).
            thread_local std::unique_ptr<uint8_t[]> chunk =
                std::make_unique_for_overwrite<uint8_t[]>(kWriteChunk);
            for (size_t at = 0; at < produced; at += kWriteChunk) {
                const size_t n = std::min(kWriteChunk, produced - at);
                crc = crc32update(crc, out + at, n);
                std::memcpy(chunk.get(), out + at, n);
                output_.write(chunk.get(), n);
            }
            crc = ~crc;
            byteswritten = static_cast<int64_t>(produced);
            whole.trim();
            return true;
        }
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) {
            whole.trim();
            throw ECompressionError("Decompression error: invalid or truncated deflate data");
        }
        if (expectedsize >= 0 || outsize >= static_cast<size_t>(kWholeOutputLimit)) break;
        outsize = std::min<size_t>(2 * outsize, kWholeOutputLimit);
    }
    whole.trim();
    input_.seek(start, SeekOrigin::begin);
    return false;
}

void TInflater::inflaterest() {
    const uint32_t block = std::max(BufferSize, kStreamBlock);
    auto inbuf = std::make_unique_for_overwrite<uint8_t[]>(block);
    auto outbuf = std::make_unique_for_overwrite<uint8_t[]>(block);
    InflateStream is;
    z_stream& zs = is.zs;
    int64_t remaining = inputlimit;
    bool inputended = false;

    int rc = Z_OK;
    while (rc != Z_STREAM_END && !Terminated && !(StopRequested && StopRequested())) {
        if (zs.avail_in == 0 && !inputended) {
            size_t want = block;
            if (remaining >= 0) want = static_cast<size_t>(std::min<int64_t>(want, remaining));
            const size_t got = want ? input_.read(inbuf.get(), want) : 0;
            if (remaining >= 0) remaining -= static_cast<int64_t>(got);
            inputended = got < want || remaining == 0;
            zs.next_in = inbuf.get();
            zs.avail_in = static_cast<uInt>(got);
        }
        zs.next_out = outbuf.get();
        zs.avail_out = block;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
            throw ECompressionError(zlibtext("Decompression error", zs, rc));
        }
        const uInt have = block - zs.avail_out;
        if (have) {
            crc = crc32update(crc, outbuf.get(), have);
            output_.write(outbuf.get(), have);
            byteswritten += have;
        }
        // No progress with all input given: the data ends before its final block.
        if (rc == Z_BUF_ERROR) {
            throw ECompressionError("Decompression error: unexpected end of compressed data");
        }
    }
}

}  // namespace morvalen::engine
