#pragma once
// The writer's read-ahead state, shared by the writer and the read-ahead only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/parallel_deflate.h"
#include "engine/xipper_writer.h"

namespace morvalen::engine {

// Entries read ahead per job, at most; refilled when half of them are written.
constexpr size_t kReadAheadPerJob = 32;

// Small files after the entry being written, read and deflated on the pool in
// batches, taken back in walk order.
struct TXipper::Ahead {
    struct Work {
        std::string path;
        TCompressionLevel level;
        int64_t limit;
        // Nothing when the file could not be read here: it takes the usual way in
        // its turn, which reports what is wrong with it.
        std::optional<std::vector<uint8_t>> input;
        bool changed = false;
        uint32_t crc = 0;  // of the very bytes that are compressed or stored
        std::vector<uint8_t> deflated;
    };
    struct Batch {
        std::vector<Work> work;
        std::shared_future<void> done;
    };
    struct Item {
        size_t index;
        std::shared_ptr<Batch> batch;
        size_t slot;
        int64_t bytes;  // the looked-up size, counted against kAheadBytes
    };
    explicit Ahead(unsigned jobs) : pool(jobs), window(kReadAheadPerJob * jobs) {}
    std::deque<Item> items;  // ascending index
    int64_t bytes = 0;
    size_t next = 0;  // the first index not yet looked at
    TJobPool pool;    // after items: its threads end before the futures go
    size_t window;
};

}  // namespace morvalen::engine
