#pragma once
// Extra fields the reader understands beyond zip64: the Unicode path field and the
// fields other tools put modification times in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace morvalen::engine {

inline constexpr uint16_t kNtfsExtraId = 0x000A;
inline constexpr uint16_t kPkwareUnixExtraId = 0x000D;
inline constexpr uint16_t kExtendedTimestampExtraId = 0x5455;
inline constexpr uint16_t kInfoZipUnixExtraId = 0x5855;

// A Unicode path field (version 1, CRC-32 of the header's name bytes, the UTF-8 name):
// the name when the field is well formed and its CRC matches rawname.
std::optional<std::string> unicodepathname(std::span<const uint8_t> data,
                                           const std::string& rawname);

// The modification time, in Unix seconds (UTC), of one time-carrying extra field;
// nothing for other IDs or a field too short to hold it.
std::optional<int64_t> extrafieldmtime(uint16_t id, std::span<const uint8_t> data);

// Collects the modification time over an entry's extra fields. When several fields
// carry one, the most precise kind wins: extended timestamp, then NTFS, then the two
// Unix fields.
class ModTimeFinder {
  public:
    void consider(uint16_t id, std::span<const uint8_t> data);
    std::optional<int64_t> result() const { return best_; }

  private:
    std::optional<int64_t> best_;
    int rank_ = 0;
};

}  // namespace morvalen::engine
