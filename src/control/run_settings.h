#pragma once
// Settings the user keeps between operations, beside the switches and logs.

#include <array>
#include <atomic>
#include <cstdint>

#include "support/shared_text.h"

namespace morvalen::control {

struct RunSettings {
    // Bytes up to which an entry is compressed in memory; 0 means 262,144.
    std::atomic<uint64_t> InMemoryThreshold{0};
    support::SharedText messagelanguage{"fr"};
    // The code page of entry names from DOS-like hosts without the UTF-8 flag.
    support::SharedText nameencoding{"CP437"};
    // The deflate level of new archives, 0 to 9; -1 the writer's default.
    std::atomic<int> compressionlevel{-1};
    // The language the user chose (command line, the window's choice); empty: the
    // locale's.
    support::SharedText languagechoice;
    // The folder listing's six options, in the order of the options window.
    std::array<std::atomic<bool>, 6> listoptions{{false, false, false, false, true, true}};
};

}  // namespace morvalen::control
