#include "engine/entry_names.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>

#include "engine/zip_entries.h"
#include "engine/zip_errors.h"
#include "engine/zip_records.h"

namespace morvalen::engine {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool isbuiltincp437(const std::string& name) {
    return ::strcasecmp(name.c_str(), "CP437") == 0 || ::strcasecmp(name.c_str(), "IBM437") == 0;
}

}  // namespace

bool isdoslikehost(uint8_t host) {
    return host == kHostFat || host == kHostHpfs || host == kHostNtfs || host == 11 ||
           host == kHostVfat;
}

bool isknownnameencoding(const std::string& name) {
    if (isbuiltincp437(name)) return true;
    const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    if (cd == kNoConverter) return false;
    ::iconv_close(cd);
    return true;
}

TNameDecoder::TNameDecoder(const std::string& oemencoding) {
    if (isbuiltincp437(oemencoding)) return;
    converter_ = ::iconv_open("UTF-8", oemencoding.c_str());
    if (converter_ == kNoConverter) throw EZipError("unknown name encoding " + oemencoding);
}

TNameDecoder::~TNameDecoder() {
    if (converter_ != kNoConverter) ::iconv_close(converter_);
}

std::string TNameDecoder::fromoem(std::string_view bytes) {
    if (converter_ == kNoConverter) return cp437toutf8(bytes);
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inleft = bytes.size();
    char* next = out.data();
    size_t outleft = out.size();
    ::iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    // Four UTF-8 bytes per input byte always suffice; a byte the code page does not
    // define leaves the whole name in code page 437, which spells every byte.
    if (::iconv(converter_, &in, &inleft, &next, &outleft) == static_cast<size_t>(-1) ||
        ::iconv(converter_, nullptr, nullptr, &next, &outleft) == static_cast<size_t>(-1)) {
        return cp437toutf8(bytes);
    }
    out.resize(out.size() - outleft);
    return out;
}

std::string TNameDecoder::decode(std::string_view bytes, bool utf8flag, uint8_t host) {
    const bool dos = isdoslikehost(host);
    std::string name = utf8flag ? std::string(bytes) : dos ? fromoem(bytes) : std::string(bytes);
    // Only after decoding: in a multi-byte code page a 0x5C byte can be part of a
    // character, and it is then no longer a "\".
    if (dos) std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace morvalen::engine
