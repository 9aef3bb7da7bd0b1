#pragma once
// Paths as the whole program joins, splits and names them. A path is the system's
// bytes in a std::string: "/" is the only separator, "\" and bytes that are not UTF-8
// are ordinary characters of a name, and no locale converts anything. Where a function
// says "as std::filesystem", its answer is that of std::filesystem::path; the walk and
// the extraction call these once per file, so they are plain string work rather than
// a path object that splits every part when it is built.

#include <string>
#include <string_view>

namespace morvalen::platform {

// folder and name with a "/" between them unless folder ends with one, as
// std::filesystem's operator/: ("a", "b") and ("a/", "b") give "a/b", ("/", "b")
// gives "/b", ("", "b") gives "b", an absolute name is kept as it is, and ("a", "")
// gives "a/".
std::string joinpath(std::string_view folder, std::string_view name);

// folder with a "/" added unless it ends with one ("a" and "a/" give "a/"); "" stays
// "": prefixes of the paths below a folder, and the names of folder entries.
std::string withslash(std::string_view folder);

// path without its trailing "/", the root staying "/": "a//" gives "a".
std::string withoutslash(std::string_view path);

// The part after the last "/", as std::filesystem's filename(): "a/b" gives "b",
// "a/" and "/" give "".
std::string filenamepart(std::string_view path);

// The folder that holds path, as std::filesystem's parent_path(): "/a/b" gives "/a",
// "/b" gives "/", "b" gives "".
std::string parentfolder(std::string_view path);

// parentfolder, or "." (the working directory) where path names no folder: a folder
// the system can open.
std::string parentorcurrent(std::string_view path);

// The last name once trailing "/" are dropped: "/a/b/" gives "b"; "/" stays "/".
std::string lastname(std::string_view path);

// The last name of a folder, in the names this program makes of it (archives, logs,
// listings): lastname, but the root "/" (and "") is "root".
std::string lastfoldername(std::string_view path);

// The name a zip stores for the file at path: relative to sourcefolder, or with
// fullpath to the root (the path without its leading "/"). A path outside that folder
// is taken whole; the name never starts with "/". A folder's trailing "/" is kept.
std::string archivename(std::string_view path, std::string_view sourcefolder, bool fullpath);

// path made absolute against the working directory, its "." and ".." steps resolved
// by name (std::filesystem's lexically_normal) and without a trailing "/": the form
// the window's folder views give. "" is the working directory.
std::string absolutepath(const std::string& path);

}  // namespace morvalen::platform
