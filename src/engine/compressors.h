#pragma once
// Moving one entry's bytes between two streams through zlib's raw deflate format,
// with the CRC-32 of the uncompressed bytes.

#include <cstdint>
#include <functional>

#include "engine/streams.h"

namespace morvalen::engine {

enum class TCompressionLevel { clnone, clfastest, cldefault, clmax };

class TCompressor {
  public:
    TCompressor(TStream& input, TStream& output, uint32_t buffersize);
    virtual ~TCompressor() = default;

    virtual void deflatestream() = 0;
    virtual uint16_t methodnumber() const = 0;
    virtual uint16_t versionneeded() const = 0;
    virtual uint16_t flagbits() const = 0;

    bool Terminated = false;
    // Read once per buffer: a stop request ends the stream early.
    std::function<bool()> StopRequested;
    uint32_t crc = 0xFFFFFFFF;
    uint32_t BufferSize;
    // Bytes taken from the input by the last run: the entry's real size, even when
    // the file changed since its size was looked up.
    int64_t bytesread = 0;

  protected:
    TStream& input_;
    TStream& output_;
};

class TDeflater : public TCompressor {
  public:
    TDeflater(TStream& input, TStream& output, uint32_t buffersize);

    void deflatestream() override;
    uint16_t methodnumber() const override { return 8; }
    uint16_t versionneeded() const override { return 20; }
    uint16_t flagbits() const override;

    TCompressionLevel CompressionLevel = TCompressionLevel::cldefault;
};

class TDeCompressor {
  public:
    TDeCompressor(TStream& input, TStream& output, uint32_t buffersize);
    virtual ~TDeCompressor() = default;

    virtual void inflatestream() = 0;
    virtual uint16_t methodnumber() const = 0;

    uint32_t crc = 0xFFFFFFFF;
    uint32_t BufferSize;
    int64_t totaldone = 0;   // bytes written by earlier runs, kept by the caller
    int64_t totalbytes = 0;  // bytes expected over all entries
    bool Terminated = false;
    // Read once per buffer: a stop request ends the stream early.
    std::function<bool()> StopRequested;
    // At most this many bytes are taken from the input (the entry's stored size), so
    // damaged data cannot run on into the next entry; negative means no limit.
    int64_t inputlimit = -1;
    int64_t byteswritten = 0;

  protected:
    TStream& input_;
    TStream& output_;
};

class TInflater : public TDeCompressor {
  public:
    using TDeCompressor::TDeCompressor;
    void inflatestream() override;
    uint16_t methodnumber() const override { return 8; }
};

// The zlib level and the general purpose flag bits of a compression level.
int zliblevel(TCompressionLevel level);
uint16_t levelflagbits(TCompressionLevel level);

}  // namespace morvalen::engine
