#pragma once
// The numbered user messages in French, English and German.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvalen::support {

// The language every message is shown in.
inline constexpr std::string_view defaultmessagelanguage = "fr";

// 33 for "fr", 44 for "en", 49 for "de" (exact, case-sensitive); nothing otherwise.
std::optional<int32_t> languagecode(std::string_view tag);

// Sets text to the message of that number in that language; an unknown language or
// number leaves text as it was.
void getmessage(std::string_view language, int16_t number, std::string& text);

struct MessageEntry {
    int16_t number;
    const char* fr;
    const char* en;
    const char* de;
};

// The whole table, in number order.
std::span<const MessageEntry> messagetable();

}  // namespace morvalen::support
