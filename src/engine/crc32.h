#pragma once
// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvalen::engine {

// Runs bytes through the register. The register starts at 0xFFFFFFFF and the
// final CRC is its complement; the result equals a byte-at-a-time table update.
// Uses the processor's carry-less multiply where it has one (through libdeflate).
uint32_t crc32update(uint32_t reg, const void* data, size_t size);

// The same update by tables alone: cheap for a single byte (the traditional
// cipher's keys take one at a time), and the reference the fast one is checked
// against.
uint32_t crc32updatetable(uint32_t reg, const void* data, size_t size);

// CRC-32 of a whole byte string; an empty string gives 0.
uint32_t crc32of(std::string_view bytes);

// The CRC-32 of two byte strings joined, from the CRC-32 of each and the length of
// the second; lets pieces be checked apart and the whole known after.
uint32_t crc32combine(uint32_t crc1, uint32_t crc2, int64_t length2);

}  // namespace morvalen::engine
