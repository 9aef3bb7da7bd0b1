#pragma once
// The engine's exceptions and its message table.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvalen::engine {

class EZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An operation that cannot go on at all (the archive or a temporary file cannot be
// created); carries no text, operation control turns it into the aborting phase.
class EUsageError : public std::runtime_error {
  public:
    EUsageError() : std::runtime_error("") {}
};

// Raised by the compressors when zlib refuses a stream or finds damaged data.
class ECompressionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace msg {
inline constexpr std::string_view serrfilechange =
    "Changing output file name is not allowed while (un)zipping.";
inline constexpr std::string_view serrmissingfilename = "Missing filename in entry %d.";
inline constexpr std::string_view serrmissingarchivename =
    "Missing archive filename in streamed entry %d.";
inline constexpr std::string_view serrfiledoesnotexist = "File \"%s\" does not exist.";
inline constexpr std::string_view serrmaxentries =
    "Encountered %d file entries; maximum supported is %d.";
inline constexpr std::string_view serrinvalidcrc = "Invalid CRC checksum while unzipping %s.";
inline constexpr std::string_view serrcorruptzip = "Corrupt ZIP file %s.";
inline constexpr std::string_view serrunsupportedcompressionformat =
    "Unsupported compression format %d";
inline constexpr std::string_view serrunsupportedmultiplediskscd =
    "A central directory split over multiple disks is unsupported.";
inline constexpr std::string_view serrpostoolarge =
    "Position/offset %d is larger than maximum supported %d.";
inline constexpr std::string_view serrnofilename = "No archive filename for examine operation.";
inline constexpr std::string_view serrnostream = "No stream is opened.";
inline constexpr std::string_view serrencryptionnotsupported =
    "Cannot unzip item \"%s\" : encryption is not supported.";
inline constexpr std::string_view serrpatchsetnotsupported =
    "Cannot unzip item \"%s\" : Patch sets are not supported.";
inline constexpr std::string_view serrsplitarchive =
    "Split or spanned archive %s: archives made of several parts are not supported.";
inline constexpr std::string_view serroverlapped =
    "Overlapped components in ZIP file %s (possible zip bomb): %s.";
inline constexpr std::string_view serrbeyonddeclaredsize =
    "Entry %s holds more data than its declared size of %d bytes.";
inline constexpr std::string_view serrnotenoughspace =
    "Not enough free space to extract %s : %d bytes needed, %d bytes available.";
inline constexpr std::string_view serroutputfolder = "Unable to open the output folder %s : %s";
}  // namespace msg

// Puts the arguments, in order, in place of the %d and %s of a message.
std::string formatmessage(std::string_view text, std::initializer_list<std::string> args);

inline std::string arg(int64_t value) {
    return std::to_string(value);
}
inline std::string arg(uint64_t value) {
    return std::to_string(value);
}

[[noreturn]] void raisezip(std::string_view text, std::initializer_list<std::string> args = {});

}  // namespace morvalen::engine
