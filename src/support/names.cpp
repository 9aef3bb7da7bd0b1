#include "support/names.h"

#include <algorithm>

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

}  // namespace morvalen::support
