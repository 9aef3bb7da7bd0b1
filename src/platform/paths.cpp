/*
 * Plain string helpers for the path rules described in the header; only absolutepath builds a
 * std::filesystem path. trimmed and afterslash are shared by several of the public functions.
 */
#include "platform/paths.h"

#include <filesystem>

#include "platform/files.h"

namespace morvalen::platform {
namespace {

// Stops at one character, so "///" becomes "/" and the root is never emptied; "" stays "".
std::string_view trimmed(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    return path;
}

std::string_view afterslash(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string joinpath(std::string_view folder, std::string_view name) {
    if (folder.empty() || name.starts_with('/')) return std::string(name);
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!folder.ends_with('/')) path.push_back('/');
    path.append(name);
    return path;
}

std::string withslash(std::string_view folder) {
    return folder.empty() ? std::string() : joinpath(folder, {});
}

std::string withoutslash(std::string_view path) {
    return std::string(trimmed(path));
}

std::string filenamepart(std::string_view path) {
    return std::string(afterslash(path));
}

// "a//b" finds the slash at 2 and walks back over the doubled slash to "a"; for "/b" the walk
// reaches 0, which gives "/"; a path made only of slashes, such as "//", is returned unchanged.
std::string parentfolder(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // Nothing but the root: it is its own parent.
    if (path.find_first_not_of('/') == std::string_view::npos) return std::string(path);
    size_t end = slash;
    while (end > 0 && path[end - 1] == '/') --end;
    return end == 0 ? std::string("/") : std::string(path.substr(0, end));
}

std::string parentorcurrent(std::string_view path) {
    std::string folder = parentfolder(path);
    return folder.empty() ? std::string(".") : folder;
}

// "/a/b/" is trimmed to "/a/b" and gives "b"; "" gives "".
std::string lastname(std::string_view path) {
    path = trimmed(path);
    return std::string(path == "/" ? path : afterslash(path));
}

std::string lastfoldername(std::string_view path) {
    std::string name = lastname(path);
    return name.empty() || name == "/" ? std::string("root") : name;
}

// With sourcefolder "/src", "/src/d/f" loses the prefix "/src/" and gives "d/f"; "/other/f" does
// not match, and only its leading "/" is stripped, giving "other/f". The match is byte-wise, so
// "/srcx/f" does not match either.
std::string archivename(std::string_view path, std::string_view sourcefolder, bool fullpath) {
    const std::string base = fullpath ? std::string("/") : withslash(sourcefolder);
    if (path.starts_with(base)) path.remove_prefix(base.size());
    // Archive names are relative in any case.
    const size_t first = path.find_first_not_of('/');
    path.remove_prefix(first == std::string_view::npos ? path.size() : first);
    return std::string(path);
}

std::string absolutepath(const std::string& path) {
    namespace fs = std::filesystem;
    // An absolute path needs no working directory: the "/" operator keeps it whole.
    const fs::path full =
        path.starts_with('/') ? fs::path(path) : fs::path(currentdirectory()) / path;
    // lexically_normal can leave a trailing "/" ("/x/y/.." gives "/x/"), which withoutslash
    // removes to give "/x".
    return withoutslash(full.lexically_normal().native());
}

}  // namespace morvalen::platform
