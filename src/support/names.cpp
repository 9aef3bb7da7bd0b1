/*
 * Builds names from a folder's last name and a time stamp, and tells whether a name ends in ".zip"
 * in any letter case; the two functions share no state.
 */
#include "support/names.h"

#include <algorithm>
#include <cctype>

#include "platform/paths.h"
#include "support/time_texts.h"

namespace morvalen::support {

std::string stampedname(const std::string& folder, platform::TDateTime when,
                        const std::string& suffix) {
    std::string stem = platform::lastfoldername(folder);
    std::replace(stem.begin(), stem.end(), ' ', '_');
    return stem + "_" + timestamptext(when) + "_" + suffix;
}

bool haszipextension(const std::string& name) {
    // Fewer than four characters cannot end in ".zip", and substr below needs at least four.
    if (name.size() < 4) return false;
    std::string ending = name.substr(name.size() - 4);
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".zip";
}

}  // namespace morvalen::support
