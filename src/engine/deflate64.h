#pragma once
// Deflate64 (method 9): deflate with a 64 KiB window, a length code 285 of 16 extra
// bits and two more distance codes. No maintained library reads it, so the decoder is
// our own; it never reads or writes outside its buffers, whatever the input.

#include <cstdint>

#include "engine/compressors.h"

namespace morvalen::engine {

inline constexpr uint16_t kMethodDeflate64 = 9;

class TDeflate64Decompressor : public TDeCompressor {
  public:
    using TDeCompressor::TDeCompressor;
    // Raises ECompressionError for damaged or truncated data.
    void inflatestream() override;
    uint16_t methodnumber() const override { return kMethodDeflate64; }
};

}  // namespace morvalen::engine
