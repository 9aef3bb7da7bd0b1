#pragma once
// Decompressors for the methods beyond deflate that other archivers write: bzip2,
// LZMA, Zstandard and XZ, each through its own library. Like the inflater they take at
// most inputlimit bytes, write to the output stream and keep the CRC-32 of what they
// wrote.

#include <cstdint>
#include <string>

#include "engine/compressors.h"

namespace morvalen::engine {

inline constexpr uint16_t kMethodBzip2 = 12;
inline constexpr uint16_t kMethodLzma = 14;
inline constexpr uint16_t kMethodZstdOld = 20;
inline constexpr uint16_t kMethodZstd = 93;
inline constexpr uint16_t kMethodXz = 95;
// General purpose flag bit 1 of an LZMA entry: the data ends with an end marker.
inline constexpr uint16_t kFlagLzmaEndMarker = 0x0002;

class TBzip2Decompressor : public TDeCompressor {
  public:
    using TDeCompressor::TDeCompressor;
    void inflatestream() override;
    uint16_t methodnumber() const override { return kMethodBzip2; }
};

// ZIP's LZMA: a 4-byte header (version, size of the properties), the 5 properties
// bytes, then the LZMA data.
class TLzmaDecompressor : public TDeCompressor {
  public:
    using TDeCompressor::TDeCompressor;
    void inflatestream() override;
    uint16_t methodnumber() const override { return kMethodLzma; }

    // The declared uncompressed size, which ends data written without an end marker.
    int64_t uncompressedsize = 0;
    bool endmarker = false;
};

class TZstdDecompressor : public TDeCompressor {
  public:
    TZstdDecompressor(TStream& input, TStream& output, uint32_t buffersize, uint16_t method)
        : TDeCompressor(input, output, buffersize), method_(method) {}
    void inflatestream() override;
    uint16_t methodnumber() const override { return method_; }

  private:
    uint16_t method_;
};

class TXzDecompressor : public TDeCompressor {
  public:
    using TDeCompressor::TDeCompressor;
    void inflatestream() override;
    uint16_t methodnumber() const override { return kMethodXz; }
};

// Whether the reader can extract entries of a method.
bool isextractablemethod(uint16_t method);

// "compression method 9 (Deflate64) is not supported", or without the name for a
// method number the format does not define.
std::string unsupportedmethodtext(uint16_t method);

}  // namespace morvalen::engine
