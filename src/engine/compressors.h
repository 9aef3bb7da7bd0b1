#pragma once
// Moving one entry's bytes between two streams in the raw deflate format, with the
// CRC-32 of the uncompressed bytes. An entry that fits in memory goes through
// libdeflate in one call; a larger one is deflated by zlib in pieces on several
// threads, and inflated by zlib as a stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/streams.h"
#include "platform/threads.h"

namespace morvalen::engine {

// The named levels, and any deflate level 0 to 9 by its number.
enum class TCompressionLevel : int { cldefault = -1, clnone = 0, clfastest = 1, clmax = 9 };
// Level 0 to 9; nothing for any other number.
std::optional<TCompressionLevel> compressionlevel(int number);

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
    // Threads for an entry too large to deflate in one call; 0 means one per
    // processor. The output does not depend on it.
    unsigned Jobs = 0;
    // Processor time of the helper threads of the last run, for the caller to count
    // beside its own.
    platform::ThreadTimes helpertimes;
    // Set by a run that found the data does not compress: nothing was written and crc
    // was not taken; bytesread is what is left of the input. The caller stores the
    // entry, taking its CRC as it copies.
    bool incompressible = false;

  private:
    void deflaterest(size_t firstsize);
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
    // The uncompressed size the archive declares, when known (negative otherwise): it
    // sizes the buffer of the one-call path. A wrong value costs time, never data.
    int64_t expectedsize = -1;

  protected:
    TStream& input_;
    TStream& output_;
};

class TInflater : public TDeCompressor {
  public:
    using TDeCompressor::TDeCompressor;
    void inflatestream() override;
    uint16_t methodnumber() const override { return 8; }

  private:
    bool inflatewhole();
    void inflaterest();
};

// An entry of at most kWholeEntryLimit bytes is deflated in one call; stored data of
// at most that size inflating to at most kWholeOutputLimit bytes is inflated in one.
inline constexpr int64_t kWholeEntryLimit = 4 * 1024 * 1024;
inline constexpr int64_t kWholeOutputLimit = 16 * 1024 * 1024;

// Deflates a whole buffer in one call (libdeflate, the same output as the one-call
// path of TDeflater); out receives the raw deflate stream. Safe on any thread.
void deflatebuffer(const void* data, size_t size, TCompressionLevel level,
                   std::vector<uint8_t>& out);

// The zlib level, the libdeflate level and the general purpose flag bits of a
// compression level.
int zliblevel(TCompressionLevel level);
int libdeflatelevel(TCompressionLevel level);
uint16_t levelflagbits(TCompressionLevel level);

}  // namespace morvalen::engine
