#include "engine/crc32.h"

#include <libdeflate.h>
#include <zlib.h>

#include <array>

#include "engine/zip_records.h"

namespace morvalen::engine {
namespace {

// Slicing-by-8: table k advances the register over a byte followed by k zero bytes,
// so eight bytes are folded with eight lookups and no dependency between them.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables maketables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}

constexpr Tables kTables = maketables();

}  // namespace

uint32_t crc32updatetable(uint32_t reg, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    const auto& t = kTables;
    while (size >= 8) {
        const uint32_t lo = getle32(p) ^ reg;
        const uint32_t hi = getle32(p + 4);
        reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size--) reg = (reg >> 8) ^ t[0][(reg ^ *p++) & 0xFF];
    return reg;
}

uint32_t crc32update(uint32_t reg, const void* data, size_t size) {
    // libdeflate takes and gives the complemented register.
    return ~libdeflate_crc32(~reg, data, size);
}

uint32_t crc32combine(uint32_t crc1, uint32_t crc2, int64_t length2) {
    return static_cast<uint32_t>(::crc32_combine(crc1, crc2, static_cast<z_off_t>(length2)));
}

uint32_t crc32of(std::string_view bytes) {
    return ~crc32update(0xFFFFFFFFu, bytes.data(), bytes.size());
}

}  // namespace morvalen::engine
