#include "support/names.h"

#include <algorithm>
#include <cctype>

#include "support/time_texts.h"

namespace morvalen::support {

std::string lastfoldername(const std::string& path) {
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "root";
    const size_t slash = path.rfind('/', end);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

std::string stampedname(const std::string& folder, platform::TDateTime when,
                        const std::string& suffix) {
    std::string stem = lastfoldername(folder);
    std::replace(stem.begin(), stem.end(), ' ', '_');
    return stem + "_" + timestamptext(when) + "_" + suffix;
}

bool haszipextension(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ending = name.substr(name.size() - 4);
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".zip";
}

}  // namespace morvalen::support
