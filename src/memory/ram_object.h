#pragma once
// Blocks of memory held on purpose to put the machine under load. Blocks are
// stacked and unstacked in last-in, first-out order by the caller; every byte of a
// reserved block is written so the system really commits it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace morvalen::memory {

// Shows one message to the user.
using ShowMessage = std::function<void(const std::string& text)>;

// One "Gb" of the reservation counts 1024 x 1024 x 1024 bytes.
inline constexpr double bytespergb = 1024.0 * 1024.0 * 1024.0;
inline constexpr int slotcount = 11;  // slot 10 is never filled
inline constexpr int maxblocks = 10;

class TRamObject {
  public:
    explicit TRamObject(ShowMessage show);
    TRamObject(const TRamObject&) = delete;
    TRamObject& operator=(const TRamObject&) = delete;

    // Gives the slot a block of `size` Gb, or releases it for 0. On failure shows
    // "Allocation of <size> Gb failed  ", leaves the slot as it was and returns
    // false; a block must stay below 2^31 bytes.
    bool reserveblock(int slot, float size);
    // The size recorded for the slot; throws std::out_of_range above slot 10.
    float blocksize(int slot) const;
    // Bytes actually held by the slot.
    size_t blockbytes(int slot) const;

    void addtotal(float size) { total_ += size; }
    void subtracttotal(float size) { total_ -= size; }
    // Throw std::range_error past 255 or below 0.
    void incrementcount();
    void decrementcount();

    float total() const { return total_; }
    uint8_t count() const { return count_; }

  private:
    ShowMessage show_;
    float total_ = 0;
    uint8_t count_ = 0;
    std::array<std::vector<uint8_t>, slotcount> blocks_;
    std::array<float, slotcount> sizes_{};
};

// A float as the user's locale writes it, shortest form: 0.375 -> "0.375" or "0,375".
std::string localefloattext(float value);

}  // namespace morvalen::memory
