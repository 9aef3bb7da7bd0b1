#include "engine/extra_fields.h"

#include "engine/crc32.h"
#include "engine/zip_records.h"

namespace morvalen::engine {
namespace {

// Unix seconds of the Unix fields are read as signed, as Info-ZIP writes them, so
// that times before 1970 survive.
int64_t signed32(const uint8_t* p) {
    return static_cast<int32_t>(getle32(p));
}

// Seconds from 1601-01-01 (the NTFS epoch) to 1970-01-01.
constexpr int64_t kNtfsToUnixSeconds = 11644473600;

std::optional<int64_t> ntfsmtime(std::span<const uint8_t> data) {
    size_t pos = 4;  // reserved
    while (pos + 4 <= data.size()) {
        const uint16_t tag = getle16(data.data() + pos);
        const uint16_t size = getle16(data.data() + pos + 2);
        pos += 4;
        if (size > data.size() - pos) return std::nullopt;
        if (tag == 1 && size >= 8) {
            // 100-nanosecond ticks; dividing first keeps every value in range.
            const uint64_t ticks = getle64(data.data() + pos);
            return static_cast<int64_t>(ticks / 10000000) - kNtfsToUnixSeconds;
        }
        pos += size;
    }
    return std::nullopt;
}

int rankof(uint16_t id) {
    switch (id) {
        case kNtfsExtraId:
            return 4;
        case kExtendedTimestampExtraId:
            return 3;
        case kInfoZipUnixExtraId:
            return 2;
        case kPkwareUnixExtraId:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

std::optional<std::string> unicodepathname(std::span<const uint8_t> data,
                                           const std::string& rawname) {
    if (data.size() < 5 || data[0] != 1) return std::nullopt;
    if (getle32(data.data() + 1) != crc32of(rawname)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data.data() + 5), data.size() - 5);
}

std::optional<int64_t> extrafieldmtime(uint16_t id, std::span<const uint8_t> data) {
    switch (id) {
        case kExtendedTimestampExtraId:
            // Flags, then the times the flags name; the modification time comes first.
            // Unsigned, as every other reader takes it: 1970 to 2106.
            if (data.size() >= 5 && (data[0] & 1)) return int64_t{getle32(data.data() + 1)};
            return std::nullopt;
        case kNtfsExtraId:
            return ntfsmtime(data);
        case kInfoZipUnixExtraId:
        case kPkwareUnixExtraId:
            // Access time, then modification time.
            if (data.size() >= 8) return signed32(data.data() + 4);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

void ModTimeFinder::consider(uint16_t id, std::span<const uint8_t> data) {
    const int rank = rankof(id);
    if (rank <= rank_) return;
    if (const auto t = extrafieldmtime(id, data)) {
        best_ = t;
        rank_ = rank;
    }
}

}  // namespace morvalen::engine
