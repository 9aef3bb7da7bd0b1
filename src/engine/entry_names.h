#pragma once
// How an entry's stored name bytes become the name it is listed and extracted under.
// Flagged names are UTF-8. Without the flag, names from DOS-like hosts are in an OEM
// code page (code page 437 unless the user chose another) and use "\" between parts;
// names from every other host are the bytes the file system had, "\" included.

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace morvalen::engine {

inline constexpr const char* kDefaultNameEncoding = "CP437";

// Hosts whose names follow MS-DOS: FAT, HPFS, NTFS (10, and 11 as Info-ZIP numbers
// it), VFAT.
bool isdoslikehost(uint8_t host);

// Whether iconv knows a code page name (CP850, CP866, CP932, ...).
bool isknownnameencoding(const std::string& name);

class TNameDecoder {
  public:
    // Raises EZipError for a code page iconv does not know.
    explicit TNameDecoder(const std::string& oemencoding = kDefaultNameEncoding);
    ~TNameDecoder();
    TNameDecoder(const TNameDecoder&) = delete;
    TNameDecoder& operator=(const TNameDecoder&) = delete;

    // The name with "/" between its parts.
    std::string decode(std::string_view bytes, bool utf8flag, uint8_t host);

  private:
    std::string fromoem(std::string_view bytes);

    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);  // -1: the built-in code page 437
};

}  // namespace morvalen::engine
