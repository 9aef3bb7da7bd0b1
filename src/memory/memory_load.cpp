/*
 * Backs the RAM group. go parses the selected block size and asks the TRamObject to reserve or
 * release one block, keeping its total and count in step, then reads the heap and logs both. reset
 * releases every block from the last, and thresholdclicked turns a threshold name into the
 * writer's byte count and stores it in the settings. The first go opens the memory log, and the
 * destructor closes it.
 */
#include "memory/memory_load.h"

#include <charconv>
#include <exception>
#include <stdexcept>

#include "control/program_state.h"
#include "engine/xipper_writer.h"
#include "platform/datetime.h"

namespace morvalen::memory {
namespace {

constexpr std::string_view thresholdprefix = "byt2p";

// Every name the writer accepts, in increasing exponent, written without separators.
std::string allthresholdnames() {
    // The writer alone decides which exponents qualify; only 0 to 32 are tried here.
    std::string names;
    for (int exponent = 0; exponent <= 32; ++exponent) {
        const std::string name = std::string(thresholdprefix) + std::to_string(exponent);
        if (engine::thresholdfromname(name)) names += name;
    }
    return names;
}

}  // namespace

std::optional<float> parseblocksize(std::string_view item) {
    std::string text(item);
    // "1,5" becomes "1.5"; from_chars must then consume every character, so "1.5x" or an empty
    // item gives nothing.
    for (char& c : text) {
        if (c == ',') c = '.';
    }
    float value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<ThresholdValue> thresholdvalue(std::string_view name) {
    // After the prefix check the exponent is read from the digits after it, so "byt2p18" gives 18
    // with the bytes the writer reports for that name.
    if (!name.starts_with(thresholdprefix)) return std::nullopt;
    const std::optional<int64_t> bytes = engine::thresholdfromname(name);
    if (!bytes) return std::nullopt;
    const std::string_view digits = name.substr(thresholdprefix.size());
    int exponent = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return ThresholdValue{exponent, static_cast<uint64_t>(*bytes)};
}

MemoryLoad::MemoryLoad(control::ProgramState& state, ShowMessage show)
    : state_(state), show_(std::move(show)), ram_(show_) {}

MemoryLoad::~MemoryLoad() {
    if (memorylogopened_) state_.logs.closememorylog();
}

GoOutcome MemoryLoad::go(std::string_view blocksizeitem, bool plus) {
    // When no block is held, the graph's x restarts at 1 with this go.
    if (ram_.total() == 0) gocounter_ = 0;
    ++gocounter_;
    if (!memorylogopened_) {
        state_.logs.openmemorylog();
        memorylogopened_ = true;
    }

    if (plus) {
        try {
            // maxblocks caps the count before the size is even parsed.
            if (ram_.count() < maxblocks) {
                const std::optional<float> size = parseblocksize(blocksizeitem);
                // A size that does not parse ends in the same "Out of memory" message as a failed
                // reservation.
                if (!size) throw std::invalid_argument("block size");
                // The total and the count change only when the reservation reports success.
                if (ram_.reserveblock(ram_.count(), *size)) {
                    ram_.addtotal(*size);
                    ram_.incrementcount();
                }
            } else {
                show("Maximum number of blocks reached : click reset and choose bigger blocks");
            }
        } catch (const std::exception&) {
            show("Out of memory");
        }
    } else if (ram_.count() >= 1) {
        try {
            const int last = ram_.count() - 1;
            // The last block's size is read before its slot is reserved at 0, and that size is
            // subtracted from the total.
            ram_.subtracttotal(ram_.blocksize(last));
            ram_.reserveblock(last, 0);
            ram_.decrementcount();
        } catch (const std::exception&) {
            show("Unknown error");
        }
    }

    GoOutcome outcome;
    outcome.gocounter = gocounter_;
    outcome.totaltext = localefloattext(ram_.total());
    // Reset stays enabled while any size is still counted.
    outcome.resetenabled = ram_.total() != 0;
    outcome.heap = readheapfigures();
    // Entries are written only while the memory log's channel is open, the date text directly
    // followed by the total.
    if (state_.logs.channel(support::LogId::memory).isopen()) {
        state_.logs.writememorylog(platform::datetimetext(state_.now()) + outcome.totaltext);
        state_.logs.writememorylog(heapfigurestext(outcome.heap));
    }
    return outcome;
}

void MemoryLoad::reset() {
    // Slots are released from the highest down, in the same LIFO order as a go without plus.
    for (int slot = ram_.count() - 1; slot >= 0; --slot) {
        ram_.subtracttotal(ram_.blocksize(slot));
        ram_.reserveblock(slot, 0);
        ram_.decrementcount();
    }
}

void MemoryLoad::minusclicked() const {
    show("RAM can only be stacked or unstacked in the LIFO order");
}

void MemoryLoad::info1() const {
    show("Reservation of the program's memory in Gb");
}

void MemoryLoad::info2(std::optional<std::string_view> selected) const {
    // With no selection "n/a" is looked up, which lacks the prefix, so the name and figures fall
    // back to "byt2pnil" and zeros.
    const std::optional<ThresholdValue> value = thresholdvalue(selected.value_or("n/a"));
    const std::string name = value ? std::string(*selected) : "byt2pnil";
    const ThresholdValue shown = value.value_or(ThresholdValue{});
    show(name + " : 2 power " + std::to_string(shown.exponent) + " bytes");
    show(
        "Maximum threshold for memory use (instead of tmp file on hard drive) when "
        "compressing each file content : " +
        std::to_string(shown.bytes) + " bytes");
}

void MemoryLoad::thresholdclicked(std::string_view item) {
    std::optional<ThresholdValue> value;
    try {
        value = thresholdvalue(item);
    } catch (const std::exception&) {
        show("error 1");
        return;
    }
    if (!value) {
        show("Your value is not accepted : only the following chains are possible : \n" +
             allthresholdnames());
        return;
    }
    // The setting takes the writer's byte count, not the exponent.
    state_.settings.InMemoryThreshold = value->bytes;
    show("The threshold for using hard drive is now (in bytes) : " + std::to_string(value->bytes));
}

}  // namespace morvalen::memory
