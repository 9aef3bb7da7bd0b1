#pragma once
// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvalen::engine {

// Runs bytes through the register. The register starts at 0xFFFFFFFF and the
// final CRC is its complement; the result equals a byte-at-a-time table update.
uint32_t crc32update(uint32_t reg, const void* data, size_t size);

// CRC-32 of a whole byte string; an empty string gives 0.
uint32_t crc32of(std::string_view bytes);

}  // namespace morvalen::engine
