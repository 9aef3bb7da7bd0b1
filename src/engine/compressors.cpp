#include "engine/compressors.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/crc32.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {
namespace {

constexpr int kRawWindowBits = -15;  // raw deflate: no zlib header or trailer
constexpr int kMemLevel = 8;

std::string zlibtext(const char* what, const z_stream& zs, int code) {
    return std::string(what) + ": " + (zs.msg ? zs.msg : zError(code));
}

// Owns a zlib stream and ends it on every way out.
struct DeflateStream {
    z_stream zs{};
    bool open = false;
    explicit DeflateStream(int level) {
        const int rc =
            deflateInit2(&zs, level, Z_DEFLATED, kRawWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
        if (rc != Z_OK)
            throw ECompressionError(zlibtext("Could not open compression stream", zs, rc));
        open = true;
    }
    ~DeflateStream() {
        if (open) deflateEnd(&zs);
    }
};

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

}  // namespace

int zliblevel(TCompressionLevel level) {
    switch (level) {
        case TCompressionLevel::clnone:
            return 0;
        case TCompressionLevel::clfastest:
            return 1;
        case TCompressionLevel::clmax:
            return 9;
        case TCompressionLevel::cldefault:
            break;
    }
    return Z_DEFAULT_COMPRESSION;
}

uint16_t levelflagbits(TCompressionLevel level) {
    switch (level) {
        case TCompressionLevel::clnone:
            return 0x0006;
        case TCompressionLevel::clfastest:
            return 0x0004;
        case TCompressionLevel::clmax:
            return 0x0002;
        case TCompressionLevel::cldefault:
            break;
    }
    return 0;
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
    auto inbuf = std::make_unique_for_overwrite<uint8_t[]>(BufferSize);
    auto outbuf = std::make_unique_for_overwrite<uint8_t[]>(BufferSize);
    DeflateStream ds(zliblevel(CompressionLevel));
    z_stream& zs = ds.zs;

    // Runs zlib over what it holds, writing every full output block.
    auto pump = [&](int flush) {
        int rc;
        do {
            zs.next_out = outbuf.get();
            zs.avail_out = BufferSize;
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR)
                throw ECompressionError(zlibtext("Compression error", zs, rc));
            if (const uInt have = BufferSize - zs.avail_out) output_.write(outbuf.get(), have);
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };

    for (;;) {
        const size_t got = input_.read(inbuf.get(), BufferSize);
        if (got == 0) break;
        crc = crc32update(crc, inbuf.get(), got);
        bytesread += static_cast<int64_t>(got);
        zs.next_in = inbuf.get();
        zs.avail_in = static_cast<uInt>(got);
        pump(Z_NO_FLUSH);
        if (Terminated || (StopRequested && StopRequested())) break;
    }
    pump(Z_FINISH);
    crc = ~crc;
}

TDeCompressor::TDeCompressor(TStream& input, TStream& output, uint32_t buffersize)
    : BufferSize(std::max<uint32_t>(buffersize, 1)), input_(input), output_(output) {}

void TInflater::inflatestream() {
    crc = 0xFFFFFFFF;
    byteswritten = 0;
    auto inbuf = std::make_unique_for_overwrite<uint8_t[]>(BufferSize);
    auto outbuf = std::make_unique_for_overwrite<uint8_t[]>(BufferSize);
    InflateStream is;
    z_stream& zs = is.zs;
    int64_t remaining = inputlimit;
    bool inputended = false;

    int rc = Z_OK;
    while (rc != Z_STREAM_END && !Terminated && !(StopRequested && StopRequested())) {
        if (zs.avail_in == 0 && !inputended) {
            size_t want = BufferSize;
            if (remaining >= 0) want = static_cast<size_t>(std::min<int64_t>(want, remaining));
            const size_t got = want ? input_.read(inbuf.get(), want) : 0;
            if (remaining >= 0) remaining -= static_cast<int64_t>(got);
            inputended = got < want || remaining == 0;
            zs.next_in = inbuf.get();
            zs.avail_in = static_cast<uInt>(got);
        }
        zs.next_out = outbuf.get();
        zs.avail_out = BufferSize;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
            throw ECompressionError(zlibtext("Decompression error", zs, rc));
        }
        const uInt have = BufferSize - zs.avail_out;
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
    totaldone += byteswritten;
    crc = ~crc;
}

}  // namespace morvalen::engine
