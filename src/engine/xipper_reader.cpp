#include "engine/xipper_reader.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "engine/crc32.h"
#include "engine/streams.h"
#include "engine/zip_errors.h"
#include "platform/files.h"

namespace morvalen::engine {
namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int64_t>::max();
constexpr uint64_t kMaxEntries = 2147483647;
constexpr size_t kEndSearchSize = 65536 + 22 + 128;

// Sequential reads of the central directory through one large buffer.
class BufferedReader {
  public:
    BufferedReader(TStream& stream, int64_t position) : stream_(stream), position_(position) {}

    bool read(void* out, size_t count) {
        auto* p = static_cast<uint8_t*>(out);
        while (count > 0) {
            if (head_ == buffer_.size()) {
                stream_.seek(position_, SeekOrigin::begin);
                buffer_.resize(kBlock);
                buffer_.resize(stream_.read(buffer_.data(), kBlock));
                position_ += static_cast<int64_t>(buffer_.size());
                head_ = 0;
                if (buffer_.empty()) return false;
            }
            const size_t n = std::min(count, buffer_.size() - head_);
            std::copy_n(buffer_.data() + head_, n, p);
            head_ += n;
            p += n;
            count -= n;
        }
        return true;
    }
    bool skip(size_t count) {
        uint8_t scratch[4096];
        while (count > 0) {
            const size_t n = std::min(count, sizeof scratch);
            if (!read(scratch, n)) return false;
            count -= n;
        }
        return true;
    }

  private:
    static constexpr size_t kBlock = 64 * 1024;
    TStream& stream_;
    int64_t position_;
    std::vector<uint8_t> buffer_;
    size_t head_ = 0;
};

std::span<const uint8_t> bytesof(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A Unicode path field: version 1, the CRC-32 of the header's name bytes, the name.
bool unicodepath(std::span<const uint8_t> data, const std::string& rawname, std::string& name) {
    if (data.size() < 5 || data[0] != 1) return false;
    if (getle32(data.data() + 1) != crc32of(rawname)) return false;
    name.assign(reinterpret_cast<const char*>(data.data() + 5), data.size() - 5);
    return true;
}

}  // namespace

bool isoutsidename(const std::string& name) {
    // A NUL would cut the path short where the system reads it.
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return true;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        return true;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

TUnXipper::TUnXipper(EngineHost& host, bool flat) : host_(host), flat_(flat) {}

TUnXipper::~TUnXipper() = default;

void TUnXipper::setfilename(const std::string& name) {
    if (unzipping_) raisezip(msg::serrfilechange);
    filename_ = name;
}

void TUnXipper::setoutputpath(const std::string& path) {
    if (unzipping_) raisezip(msg::serrfilechange);
    outputpath_ = path;
    if (!outputpath_.empty() && outputpath_.back() != '/') outputpath_ += '/';
}

void TUnXipper::raisecorrupt() const {
    raisezip(msg::serrcorruptzip, {filename_});
}

void TUnXipper::openzipinput() {
    if (archive_) return;
    archive_ = std::make_unique<TFileStream>(host_, filename_, fmOpenRead | fmShareDenyWrite);
    archivesize_ = archive_->size();
}

void TUnXipper::closezipinput() {
    archive_.reset();
}

void TUnXipper::examine() {
    if (filename_.empty()) raisezip(msg::serrnofilename);
    struct Close {
        TUnXipper& u;
        ~Close() { u.closezipinput(); }
    } close{*this};
    openzipinput();
    readcentraldir();
}

void TUnXipper::findendrecords() {
    comment_.clear();
    endrecord_ = {};
    endrecordpos_ = 0;
    zip64record_ = {};
    zip64recordpos_ = 0;
    TStream& in = *archive_;
    const int64_t size = archivesize_;
    if (size < static_cast<int64_t>(EndOfCentralDir::kSize)) return;

    bool found = false;
    uint8_t raw[EndOfCentralDir::kSize];
    in.seek(size - EndOfCentralDir::kSize, SeekOrigin::begin);
    in.readbuffer(raw, sizeof raw);
    const EndOfCentralDir last = EndOfCentralDir::decode(raw);
    if (last.signature == kEndRecordSignature && last.commentlength == 0) {
        endrecord_ = last;
        endrecordpos_ = size - EndOfCentralDir::kSize;
        found = true;
    } else {
        const size_t buffersize = static_cast<size_t>(std::min<int64_t>(kEndSearchSize, size));
        std::vector<uint8_t> buffer(buffersize);
        in.seek(size - static_cast<int64_t>(buffersize), SeekOrigin::begin);
        in.readbuffer(buffer.data(), buffersize);
        for (size_t i = buffersize - EndOfCentralDir::kSize + 1; i-- > 0;) {
            if (getle32(buffer.data() + i) != kEndRecordSignature) continue;
            const EndOfCentralDir candidate = EndOfCentralDir::decode(buffer.data() + i);
            if (i + EndOfCentralDir::kSize + candidate.commentlength > buffersize) continue;
            endrecord_ = candidate;
            endrecordpos_ = size - static_cast<int64_t>(buffersize) + static_cast<int64_t>(i);
            const auto* c =
                reinterpret_cast<const char*>(buffer.data() + i + EndOfCentralDir::kSize);
            comment_.assign(c, candidate.commentlength);
            found = true;
            break;
        }
    }
    if (!found || endrecordpos_ == 0) {
        endrecord_ = {};
        endrecordpos_ = 0;
        return;
    }

    if (endrecordpos_ < static_cast<int64_t>(Zip64Locator::kSize)) return;
    uint8_t rawlocator[Zip64Locator::kSize];
    in.seek(endrecordpos_ - Zip64Locator::kSize, SeekOrigin::begin);
    in.readbuffer(rawlocator, sizeof rawlocator);
    const Zip64Locator locator = Zip64Locator::decode(rawlocator);
    if (locator.signature != kZip64LocatorSignature) return;
    if (locator.zip64recordoffset > static_cast<uint64_t>(kMaxPosition)) {
        raisezip(msg::serrpostoolarge, {arg(locator.zip64recordoffset), arg(kMaxPosition)});
    }
    const auto recordpos = static_cast<int64_t>(locator.zip64recordoffset);
    uint8_t rawrecord[Zip64EndOfCentralDir::kSize];
    bool valid = recordpos + static_cast<int64_t>(sizeof rawrecord) <= size;
    if (valid) {
        in.seek(recordpos, SeekOrigin::begin);
        in.readbuffer(rawrecord, sizeof rawrecord);
        zip64record_ = Zip64EndOfCentralDir::decode(rawrecord);
        valid = zip64record_.signature == kZip64EndRecordSignature;
    }
    if (!valid) {
        endrecord_ = {};
        endrecordpos_ = 0;
        zip64record_ = {};
        return;
    }
    zip64recordpos_ = recordpos;
}

void TUnXipper::readcentraldir() {
    findendrecords();
    if (endrecordpos_ == 0) raisecorrupt();
    const bool zip64 = zip64recordpos_ != 0;

    uint64_t offset = endrecord_.centraldiroffset;
    if (zip64 && zip64record_.centraldiroffset != 0) offset = zip64record_.centraldiroffset;
    if (offset > static_cast<uint64_t>(kMaxPosition)) {
        raisezip(msg::serrpostoolarge, {arg(offset), arg(kMaxPosition)});
    }
    entries_.clear();

    uint64_t count = endrecord_.entriesthisdisk;
    uint64_t total = endrecord_.totalentries;
    if (zip64 && zip64record_.entriesthisdisk != 0) {
        count = zip64record_.entriesthisdisk;
        total = zip64record_.totalentries;
    }
    if (count != total) raisezip(msg::serrunsupportedmultiplediskscd);
    if (count > kMaxEntries) raisezip(msg::serrmaxentries, {arg(count), arg(kMaxEntries)});

    BufferedReader in(*archive_, static_cast<int64_t>(offset));
    std::string rawname, extra;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t raw[CentralDirHeader::kSize];
        if (!in.read(raw, sizeof raw)) raisecorrupt();
        const CentralDirHeader h = CentralDirHeader::decode(raw);
        if (h.signature != kCentralHeaderSignature) raisecorrupt();
        rawname.resize(h.namelength);
        extra.resize(h.extralength);
        if (!in.read(rawname.data(), rawname.size()) || !in.read(extra.data(), extra.size()) ||
            !in.skip(h.commentlength)) {
            raisecorrupt();
        }

        TFullZipFileEntry& e = entries_.add();
        e.GeneralPurposeFlags = h.flags;
        e.setArchiveFileName(decodeentryname(rawname, (h.flags & kFlagUtf8) != 0));
        e.OS = static_cast<uint8_t>(h.versionmadeby >> 8);
        // Unix-style hosts keep the file mode in the upper half.
        e.Attributes = (e.OS == kHostUnix || e.OS == kHostOsx) ? h.externalattributes >> 16
                                                               : h.externalattributes;
        e.DateTime = dostodatetime(h.moddate, h.modtime);
        e.CRC32 = h.crc32;

        Zip64Values values{h.uncompressedsize, h.compressedsize, h.localheaderoffset,
                           h.disknumberstart};
        const Zip64Needs needs{.uncompressed = h.uncompressedsize == kSentinel32,
                               .compressed = h.compressedsize == kSentinel32,
                               .offset = h.localheaderoffset == kSentinel32,
                               .disk = h.disknumberstart == kSentinel16};
        walkextrafields(bytesof(extra), [&](uint16_t id, std::span<const uint8_t> data) {
            std::string unicode;
            if (id == kZip64ExtraId) {
                readzip64extra(data, needs, values);
            } else if (id == kUnicodePathExtraId && unicodepath(data, rawname, unicode)) {
                e.setUTF8ArchiveFileName(unicode);
            }
        });
        if (values.localheaderoffset > static_cast<uint64_t>(kMaxPosition)) {
            raisezip(msg::serrpostoolarge, {arg(values.localheaderoffset), arg(kMaxPosition)});
        }
        if (values.uncompressedsize > static_cast<uint64_t>(kMaxPosition) ||
            values.compressedsize > static_cast<uint64_t>(kMaxPosition)) {
            raisecorrupt();
        }
        e.Size = static_cast<int64_t>(values.uncompressedsize);
        e.CompressedSize = static_cast<int64_t>(values.compressedsize);
        e.HdrPos = static_cast<int64_t>(values.localheaderoffset);
    }
}

TUnXipper::LocalInfo TUnXipper::readlocalhdr(TFullZipFileEntry& entry) {
    TStream& in = *archive_;
    uint8_t raw[LocalFileHeader::kSize];
    in.seek(entry.HdrPos, SeekOrigin::begin);
    if (in.read(raw, sizeof raw) != sizeof raw) raisecorrupt();
    const LocalFileHeader h = LocalFileHeader::decode(raw);
    // Whatever sits there is not this entry's header: extracting it would write garbage.
    if (h.signature != kLocalHeaderSignature) raisecorrupt();
    entry.GeneralPurposeFlags = h.flags;

    std::string rawname(h.namelength, '\0');
    std::string extra(h.extralength, '\0');
    if (in.read(rawname.data(), rawname.size()) != rawname.size() ||
        in.read(extra.data(), extra.size()) != extra.size()) {
        raisecorrupt();
    }
    const std::string name = decodeentryname(rawname, (h.flags & kFlagUtf8) != 0);
    entry.setArchiveFileName(name);
    entry.setDiskFileName(name);

    Zip64Values values{h.uncompressedsize, h.compressedsize, 0, 0};
    const Zip64Needs needs{.uncompressed = h.uncompressedsize == kSentinel32,
                           .compressed = h.compressedsize == kSentinel32};
    walkextrafields(bytesof(extra), [&](uint16_t id, std::span<const uint8_t> data) {
        std::string unicode;
        if (id == kZip64ExtraId) {
            readzip64extra(data, needs, values);
        } else if (id == kUnicodePathExtraId && unicodepath(data, rawname, unicode)) {
            entry.setUTF8ArchiveFileName(unicode);
            entry.setUTF8DiskFileName(unicode);
        }
    });

    LocalInfo info;
    info.method = h.method;
    info.dataposition =
        entry.HdrPos + static_cast<int64_t>(sizeof raw + rawname.size() + extra.size());
    entry.DateTime = dostodatetime(h.moddate, h.modtime);
    if (h.flags & kFlagDataDescriptor) {
        // Sizes and CRC follow the data: the central directory has them.
        info.compressedsize = entry.CompressedSize;
    } else {
        entry.Size =
            static_cast<int64_t>(std::min<uint64_t>(values.uncompressedsize, kMaxPosition));
        if (h.crc32 != 0) entry.CRC32 = h.crc32;
        info.compressedsize =
            static_cast<int64_t>(std::min<uint64_t>(values.compressedsize, kMaxPosition));
    }
    return info;
}

std::string TUnXipper::makeoutputname(const TFullZipFileEntry& entry) const {
    std::string name = utf8mode_ ? entry.UTF8DiskFileName() : entry.DiskFileName();
    std::replace(name.begin(), name.end(), '\\', '/');
    if (isoutsidename(name)) return {};
    if (flat_) {
        const size_t cut = name.find_last_of("/:");
        if (cut != std::string::npos) name.erase(0, cut + 1);
        if (name.empty()) return {};
    }
    return outputpath_ + name;
}

std::unique_ptr<TDeCompressor> TUnXipper::newdecompressor(TFullZipFileEntry&, uint16_t method,
                                                          TStream& input, TStream& output) {
    if (method != kMethodDeflate)
        raisezip(msg::serrunsupportedcompressionformat, {arg(int64_t{method})});
    return std::make_unique<TInflater>(input, output, BufferSize);
}

void TUnXipper::reportfailure(const std::string& line) {
    if (host_.userlogenabled()) host_.writeuserlog(line);
    host_.seterrorflag();
}

void TUnXipper::unziponefile(TFullZipFileEntry& entry) {
    const LocalInfo local = readlocalhdr(entry);
    if (entry.GeneralPurposeFlags & kFlagEncrypted) {
        raisezip(msg::serrencryptionnotsupported, {entry.ArchiveFileName()});
    }
    if (entry.GeneralPurposeFlags & kFlagPatchData) {
        raisezip(msg::serrpatchsetnotsupported, {entry.ArchiveFileName()});
    }
    utf8mode_ = entry.GeneralPurposeFlags == kFlagUtf8;
    const std::string outputname = makeoutputname(entry);
    if (outputname.empty()) {
        host_.addunopened();
        reportfailure("refused (outside the output folder) : " + entry.ArchiveFileName());
        return;
    }

    // Symbolic links are extracted as ordinary files holding the link text.
    if (entry.isdirectory() && !entry.islink()) {
        if (flat_) return;
        if (!platform::forcedirectories(outputname)) {
            host_.addunopened();
            reportfailure("unable to create : " + outputname);
            return;
        }
        pendingfolders_.push_back({outputname, entry.DateTime, entry.OS, entry.Attributes});
        return;
    }

    // An unknown method is refused before an empty file is left behind for it.
    if (local.method != kMethodStored && local.method != kMethodDeflate) {
        raisezip(msg::serrunsupportedcompressionformat, {arg(int64_t{local.method})});
    }
    auto output = createoutfile(outputname);
    if (!output) return;
    const std::string createdname = output->FileName();
    copyentrydata(entry, local, *output);
    output.reset();  // closeoutfile
    applyattributes(entry.DateTime, entry.OS, entry.Attributes, createdname);
}

std::unique_ptr<TFileStream> TUnXipper::createoutfile(const std::string& name) {
    try {
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos && slash > 0)
            platform::forcedirectories(name.substr(0, slash));
        return std::make_unique<TFileStream>(host_, name, fmCreate);
    } catch (const EFCreateError&) {
        host_.addunopened();
        reportfailure("unable to create : " + name);
    } catch (const std::exception& e) {
        reportfailure("unexpected error in archiver unit concerning : " + name + " ; " + e.what());
        if (host_.errorlogenabled())
            host_.writeerrorlog(std::string("unziponefile error : ") + e.what());
        if (host_.errordialogs())
            host_.showerror(std::string("unziponefile error (line 3060) : ") + e.what());
    }
    return nullptr;
}

void TUnXipper::copyentrydata(TFullZipFileEntry& entry, const LocalInfo& local, TStream& output) {
    TStream& in = *archive_;
    in.seek(local.dataposition, SeekOrigin::begin);
    uint32_t crc;
    if (local.method == kMethodStored) {
        uint32_t reg = 0xFFFFFFFF;
        if (copystream(in, output, local.compressedsize, &reg) != local.compressedsize)
            raisecorrupt();
        crc = ~reg;
    } else {
        auto decompressor = newdecompressor(entry, local.method, in, output);
        // The stored size bounds the input; without one, up to the end of the archive.
        if (local.compressedsize > 0) decompressor->inputlimit = local.compressedsize;
        decompressor->expectedsize = entry.Size;
        decompressor->inflatestream();
        crc = decompressor->crc;
    }
    if (crc != entry.CRC32) raisezip(msg::serrinvalidcrc, {entry.ArchiveFileName()});
}

void TUnXipper::applyattributes(TDateTime datetime, uint8_t os, uint32_t attributes,
                                const std::string& path) {
    platform::setfiledatetime(path, datetime);
    if (attributes == 0) return;
    switch (os) {
        case kHostFat:
        case kHostHpfs:
        case kHostNtfs:
        case kHostVfat:
            platform::setfileattributes(path, attributes);
            break;
        case kHostUnix:
        case kHostOsx:
            // The permission bits only: set-user-ID, set-group-ID and sticky bits from
            // an archive are not given to extracted files.
            platform::setunixpermissions(path, attributes & 0777);
            break;
        default:
            break;
    }
}

void TUnXipper::applyfolderattributes() {
    // Deepest first, so that setting a folder's time is not undone by its subfolders.
    for (auto it = pendingfolders_.rbegin(); it != pendingfolders_.rend(); ++it) {
        applyattributes(it->datetime, it->os, it->attributes, it->path);
    }
    pendingfolders_.clear();
}

void TUnXipper::unzipallfiles() {
    Terminated = false;
    unzipping_ = true;
    struct Finally {
        TUnXipper& u;
        ~Finally() {
            u.closezipinput();
            u.applyfolderattributes();
            u.unzipping_ = false;
        }
    } finally{*this};
    openzipinput();
    readcentraldir();
    const size_t count = entries_.count();
    host_.setfilecount(static_cast<int32_t>(count));

    for (size_t i = 0; i < count && !Terminated;) {
        host_.setsubphase(3);
        host_.setcurrentfile(static_cast<int32_t>(i));
        if (host_.progresslogenabled()) {
            host_.writeprogressline("13**pulsing start entry for file : " + std::to_string(i));
        }
        TFullZipFileEntry& entry = entries_[i];
        try {
            unziponefile(entry);
        } catch (const std::exception& e) {
            if (host_.errorlogenabled()) {
                host_.writeerrorlog(std::string("error in unzipallfiles (line 3132) : ") +
                                    e.what());
            }
            reportfailure("unable to extract : " + entry.ArchiveFileName() + " ; " + e.what());
        }
        host_.setsubphase(4);
        if (host_.progresslogenabled()) {
            host_.writeprogressline("14**pulsing end entry for file : " + std::to_string(i));
        }
        ++i;
        if (host_.abortrequested()) {
            if (host_.debuglogenabled()) host_.writedebuglog("break in unzipallfiles line 3159");
            break;
        }
    }
}

}  // namespace morvalen::engine
