/*
 * Reserves byte blocks, sized in Gb, into a fixed array of slots, and writes each page so the
 * memory is really committed. It also keeps a running total and a one-byte block count, which the
 * caller adjusts separately from the slots. reserveblock converts the size to bytes and builds the
 * new block aside. It swaps the block in only on success, so a failed reservation reports through
 * the message callback and keeps the old block. localefloattext writes sizes for that message with
 * the locale's decimal point.
 */
#include "memory/ram_object.h"

#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

namespace morvalen::memory {
namespace {

void checkslot(int slot) {
    if (slot < 0 || slot >= slotcount) throw std::out_of_range("block slot out of range");
}

// Writes one byte per page: the zero fill alone may be folded into fresh pages that
// the system has not committed yet.
void touchpages(std::vector<uint8_t>& block) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when the page size is unknown; a 4096-byte step is used then.
    const size_t step = page > 0 ? static_cast<size_t>(page) : 4096;
    volatile uint8_t* bytes = block.data();
    for (size_t i = 0; i < block.size(); i += step) bytes[i] = 0;
}

}  // namespace

TRamObject::TRamObject(ShowMessage show) : show_(std::move(show)) {}

bool TRamObject::reserveblock(int slot, float size) {
    checkslot(slot);
    const auto fail = [&] {
        if (show_) show_("Allocation of " + localefloattext(size) + " Gb failed  ");
        return false;
    };
    // Example: 0.5 Gb gives round(0.5 × 1073741824) = 536870912 bytes, while 2.0 Gb gives
    // 2147483648, one above the int32 limit, so it fails.
    const double bytes = std::round(static_cast<double>(size) * bytespergb);
    // The negated comparison also rejects NaN, for which bytes >= 0 is false.
    if (!(bytes >= 0) || bytes > std::numeric_limits<int32_t>::max()) return fail();
    const auto count = static_cast<size_t>(bytes);
    if (count == 0) {
        // Swapping with an empty vector gives the storage back, which clear() alone would keep.
        std::vector<uint8_t>().swap(blocks_[slot]);
    } else {
        try {
            std::vector<uint8_t> block(count);
            touchpages(block);
            blocks_[slot].swap(block);
        } catch (const std::bad_alloc&) {
            return fail();
        } catch (const std::length_error&) {
            return fail();
        }
    }
    // The size is recorded only once the block is in place, so a failure leaves both the block and
    // its size unchanged.
    sizes_[slot] = size;
    return true;
}

float TRamObject::blocksize(int slot) const {
    checkslot(slot);
    return sizes_[slot];
}

size_t TRamObject::blockbytes(int slot) const {
    checkslot(slot);
    return blocks_[slot].size();
}

void TRamObject::incrementcount() {
    if (count_ == std::numeric_limits<uint8_t>::max()) throw std::range_error("block count");
    ++count_;
}

void TRamObject::decrementcount() {
    if (count_ == 0) throw std::range_error("block count");
    --count_;
}

std::string localefloattext(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    const char* point = std::localeconv()->decimal_point;
    // With a "." or empty locale point the text is left as to_chars wrote it.
    if (point != nullptr && point[0] != '\0' && point[0] != '.') {
        const size_t dot = text.find('.');
        if (dot != std::string::npos) text.replace(dot, 1, point);
    }
    return text;
}

}  // namespace morvalen::memory
