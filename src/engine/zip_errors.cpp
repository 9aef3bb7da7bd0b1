/*
 * Fills a message's placeholders and raises the text as EZipError.
 */
#include "engine/zip_errors.h"

namespace morvalen::engine {

std::string formatmessage(std::string_view text, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        // A %d or %s takes the next argument whatever its letter; placeholders beyond the
        // arguments stay as written, and extra arguments are dropped.
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'd' || text[i + 1] == 's') &&
            next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void raisezip(std::string_view text, std::initializer_list<std::string> args) {
    throw EZipError(formatmessage(text, args));
}

}  // namespace morvalen::engine
