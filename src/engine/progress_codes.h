#pragma once
// The codes of an operation's progress, as the progress tracker records, shows and
// logs them. The values index the tracker's name, status and percent tables: keep
// them as they are.

#include <cstdint>

namespace morvalen::engine {

enum class Phase : int32_t {
    none = 0,
    starting = 1,
    reading = 2,
    opening = 3,
    examining = 4,
    writing = 5,
    infoseeking = 6,
    zipping = 7,
    extracting = 8,
    saving = 9,
    unzipping = 10,
    writingtodisk = 11,
    directorybuilding = 12,  // the writer builds the central directory
    listarchivestart = 13,
    listarchivedone = 14,
    ending = 15,
    aborting = 16,
    terminating = 17,
};
inline constexpr int32_t kPhaseCount = 18;

// Where the engine is within an archive.
enum class SubPhase : int32_t {
    substarting = 0,
    subending = 1,
    archivestart = 2,  // the archive file is about to be created
    startentry = 3,
    endentry = 4,
};
inline constexpr int32_t kSubPhaseCount = 5;

constexpr int32_t code(Phase phase) {
    return static_cast<int32_t>(phase);
}
constexpr int32_t code(SubPhase subphase) {
    return static_cast<int32_t>(subphase);
}

}  // namespace morvalen::engine
