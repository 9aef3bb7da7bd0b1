#pragma once
// The handlers of the "Gb RAM" group without its widgets: "go", "reset", the "-"
// warning, the two information buttons and the threshold list. The window shows
// what they return and routes their messages to the user.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "control/program_state_fwd.h"
#include "memory/heap_figures.h"
#include "memory/ram_object.h"

namespace morvalen::memory {

// Items of the block-size list (`lbramq`), the first selected at start.
inline constexpr std::string_view blocksizeitems[] = {"0.125", "0.25", "0.5",  "1",   "1.25", "1.5",
                                                      "1.75",  "2",    "2.25", "2.5", "2.75", "3"};
// Items of the threshold list (`lstinmemsize`), none selected at start.
inline constexpr std::string_view thresholditems[] = {"byt2p18", "byt2p19", "byt2p20", "byt2p29",
                                                      "byt2p30", "byt2p31", "byt2p32"};

// What the group shows after a "go".
struct GoOutcome {
    int32_t gocounter = 0;  // x of the graph points
    std::string totaltext;  // for `edttotbusy`
    bool resetenabled = false;
    HeapFigures heap;
};

class MemoryLoad {
  public:
    MemoryLoad(control::ProgramState& state, ShowMessage show);
    // Closes the memory log if a "go" opened it.
    ~MemoryLoad();
    MemoryLoad(const MemoryLoad&) = delete;
    MemoryLoad& operator=(const MemoryLoad&) = delete;

    // One "go" with the selected block-size item, adding a block when `plus` and
    // releasing the last one otherwise; writes the memory-log entry. The graph is
    // the caller's: it draws `heap` at `gocounter`.
    GoOutcome go(std::string_view blocksizeitem, bool plus);
    // Releases every block, last first; the group then shows "0" and disables
    // "reset".
    void reset();

    void minusclicked() const;                                   // `rbmClick`
    void info1() const;                                          // `btninfo1Click`
    void info2(std::optional<std::string_view> selected) const;  // `btninfo2Click`
    void thresholdclicked(std::string_view item);                // `lstinmemsizeClick`

    const TRamObject& ram() const { return ram_; }
    int32_t gocounter() const { return gocounter_; }

  private:
    void show(const std::string& text) const {
        if (show_) show_(text);
    }

    control::ProgramState& state_;
    ShowMessage show_;
    TRamObject ram_;
    int32_t gocounter_ = 0;
    bool memorylogopened_ = false;
};

// Reads a block-size item whichever decimal separator it carries; nothing when it
// is not a number.
std::optional<float> parseblocksize(std::string_view item);

// The exponent and the byte count of a threshold name: "byt2p32" -> 32, 4294967295.
// Nothing for a name the writer does not know.
struct ThresholdValue {
    int exponent = 0;
    uint64_t bytes = 0;
};
std::optional<ThresholdValue> thresholdvalue(std::string_view name);

}  // namespace morvalen::memory
