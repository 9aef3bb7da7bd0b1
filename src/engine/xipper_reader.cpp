#include "engine/xipper_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <deque>
#include <limits>

#include "engine/crc32.h"
#include "engine/deflate64.h"
#include "engine/entry_names.h"
#include "engine/extra_fields.h"
#include "engine/more_decompressors.h"
#include "engine/parallel_deflate.h"
#include "engine/streams.h"
#include "engine/zip_errors.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace morvalen::engine {
namespace {

// The DOS read-only bit, for hosts whose attributes carry DOS bits.
bool dosreadonly(const TFullZipFileEntry& entry) {
    switch (entry.OS) {
        case kHostFat:
        case kHostHpfs:
        case kHostNtfs:
        case kHostVfat:
            return (entry.Attributes & platform::faReadOnly) != 0;
        default:
            return false;
    }
}

constexpr int64_t kMaxPosition = std::numeric_limits<int64_t>::max();
constexpr uint64_t kMaxEntries = 2147483647;
constexpr size_t kEndSearchSize = 65536 + 22 + 128;
// The first part of a split archive starts with this marker.
constexpr uint32_t kSplitMarker = 0x08074B50;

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
    // Archive position of the next byte read.
    int64_t position() const {
        return position_ - static_cast<int64_t>(buffer_.size()) + static_cast<int64_t>(head_);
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

// Passes writes on up to a number of bytes; a write beyond raises, after the bytes
// that still fit, so that no entry's output outgrows its declared size.
class SizeBoundStream : public TStream {
  public:
    SizeBoundStream(TStream& inner, int64_t room, std::string overflowtext)
        : inner_(inner), room_(room), overflowtext_(std::move(overflowtext)) {}
    size_t read(void*, size_t) override { return 0; }
    void write(const void* buffer, size_t count) override {
        if (static_cast<uint64_t>(count) > static_cast<uint64_t>(room_)) {
            if (room_ > 0) inner_.write(buffer, static_cast<size_t>(room_));
            room_ = 0;
            throw EZipError(overflowtext_);
        }
        inner_.write(buffer, count);
        room_ -= static_cast<int64_t>(count);
    }
    int64_t seek(int64_t offset, SeekOrigin origin) override { return inner_.seek(offset, origin); }
    int64_t size() const override { return inner_.size(); }

  private:
    TStream& inner_;
    int64_t room_;
    std::string overflowtext_;
};

// Entries made ready ahead of the one being finished, per job.
constexpr size_t kExtractAheadPerJob = 8;
// Below these, in all or on average per entry, the files are written by one thread.
constexpr int64_t kParallelBytes = 8 << 20;
constexpr int64_t kParallelFileBytes = 64 << 10;

}  // namespace

bool isinvalidname(const std::string& name) {
    return name.empty() || name.find('\0') != std::string::npos;
}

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
    outputpath_ = platform::withslash(path);
}

void TUnXipper::raisecorrupt() const {
    raisezip(msg::serrcorruptzip, {filename_});
}

void TUnXipper::openzipinput() {
    if (archive_) return;
    archive_ = std::make_unique<TFileStream>(host_, filename_, fmOpenRead | fmShareDenyWrite);
    const int64_t size = archive_->size();
    parts_ = TArchiveParts::openseries(filename_, archive_->handle(), size);
    if (!parts_) parts_ = std::make_unique<TArchiveParts>(archive_->handle(), size);
    input_ = std::make_unique<TPartStream>(*parts_);
    archivesize_ = parts_->size();
}

void TUnXipper::closezipinput() {
    input_.reset();
    parts_.reset();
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
    endrecordpos_ = -1;
    zip64record_ = {};
    zip64recordpos_ = 0;
    TStream& in = *input_;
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
        // The record nearest the end whose comment runs past the end of the file: taken
        // when no other fits, as the peers take it, with the comment that is there.
        std::optional<size_t> cutshort;
        for (size_t i = buffersize - EndOfCentralDir::kSize + 1; i-- > 0;) {
            if (getle32(buffer.data() + i) != kEndRecordSignature) continue;
            const EndOfCentralDir candidate = EndOfCentralDir::decode(buffer.data() + i);
            if (i + EndOfCentralDir::kSize + candidate.commentlength > buffersize) {
                if (!cutshort) cutshort = i;
                continue;
            }
            endrecord_ = candidate;
            endrecordpos_ = size - static_cast<int64_t>(buffersize) + static_cast<int64_t>(i);
            const auto* c =
                reinterpret_cast<const char*>(buffer.data() + i + EndOfCentralDir::kSize);
            comment_.assign(c, candidate.commentlength);
            found = true;
            break;
        }
        if (!found && cutshort) {
            const size_t i = *cutshort;
            endrecord_ = EndOfCentralDir::decode(buffer.data() + i);
            endrecordpos_ = size - static_cast<int64_t>(buffersize) + static_cast<int64_t>(i);
            const auto* c =
                reinterpret_cast<const char*>(buffer.data() + i + EndOfCentralDir::kSize);
            comment_.assign(c, buffersize - i - EndOfCentralDir::kSize);
            found = true;
            mended("the archive comment runs past the end of the file; read as far as it goes");
        }
    }
    // An end record at offset 0 is the whole of an empty archive: found all the same.
    if (!found) {
        endrecord_ = {};
        endrecordpos_ = -1;
        return;
    }

    if (endrecordpos_ < static_cast<int64_t>(Zip64Locator::kSize)) return;
    uint8_t rawlocator[Zip64Locator::kSize];
    const int64_t locatorpos = endrecordpos_ - static_cast<int64_t>(Zip64Locator::kSize);
    in.seek(locatorpos, SeekOrigin::begin);
    in.readbuffer(rawlocator, sizeof rawlocator);
    const Zip64Locator locator = Zip64Locator::decode(rawlocator);
    if (locator.signature != kZip64LocatorSignature) return;
    // The same four bytes can end the last name of the central directory: when the
    // end record needs no zip64 value and its central directory, counted back from
    // it, runs up to it, those bytes are part of that name.
    const bool needszip64 =
        endrecord_.disknumber == kSentinel16 || endrecord_.centraldirdisk == kSentinel16 ||
        endrecord_.entriesthisdisk == kSentinel16 || endrecord_.totalentries == kSentinel16 ||
        endrecord_.centraldirsize == kSentinel32 || endrecord_.centraldiroffset == kSentinel32;
    if (!needszip64 && endrecord_.centraldirsize >= Zip64Locator::kSize &&
        endrecord_.centraldirsize <= static_cast<uint64_t>(endrecordpos_)) {
        uint8_t sig[4];
        in.seek(endrecordpos_ - static_cast<int64_t>(endrecord_.centraldirsize), SeekOrigin::begin);
        if (in.read(sig, 4) == 4 && getle32(sig) == kCentralHeaderSignature) {
            mended(
                "the bytes before the end record look like a zip64 locator but belong to "
                "the last name of the central directory; read without it");
            return;
        }
    }
    if (locator.totaldisks > parts_->disks()) {
        // The record lies in a part not opened yet: the set is opened, then read again.
        disksneeded_ = locator.totaldisks;
        return;
    }
    const std::optional<int64_t> recorddisk = parts_->diskstart(locator.zip64disk);
    if (!recorddisk) raisezip(msg::serrsplitarchive, {filename_});
    if (locator.zip64recordoffset > static_cast<uint64_t>(kMaxPosition - *recorddisk)) {
        raisezip(msg::serrpostoolarge, {arg(locator.zip64recordoffset), arg(kMaxPosition)});
    }
    auto readrecord = [&](int64_t pos) {
        uint8_t rawrecord[Zip64EndOfCentralDir::kSize];
        if (pos < 0 || pos > locatorpos - static_cast<int64_t>(sizeof rawrecord)) return false;
        in.seek(pos, SeekOrigin::begin);
        in.readbuffer(rawrecord, sizeof rawrecord);
        zip64record_ = Zip64EndOfCentralDir::decode(rawrecord);
        if (zip64record_.signature != kZip64EndRecordSignature) return false;
        zip64recordpos_ = pos;
        return true;
    };
    // With bytes in front of the archive the locator's offset falls short by their
    // number; the record then sits right before the locator.
    if (readrecord(*recorddisk + static_cast<int64_t>(locator.zip64recordoffset)) ||
        readrecord(locatorpos - static_cast<int64_t>(Zip64EndOfCentralDir::kSize))) {
        return;
    }
    endrecord_ = {};
    endrecordpos_ = -1;
    zip64record_ = {};
}

void TUnXipper::readcentraldir() {
    names_ = std::make_unique<TNameDecoder>(NameEncoding);
    entries_.clear();
    declaredcount_ = 0;
    shift_ = 0;
    mended_.clear();
    disksneeded_ = 0;
    findendrecords();
    if (endrecordpos_ >= 0 && opensplitset()) findendrecords();
    if (endrecordpos_ < 0) {
        // The first part of a split archive has no end record of its own.
        uint8_t head[4];
        input_->seek(0, SeekOrigin::begin);
        if (input_->read(head, 4) == 4 && getle32(head) == kSplitMarker && parts_->disks() == 1) {
            raisezip(msg::serrsplitarchive, {filename_});
        }
        raisecorrupt();
    }
    const bool zip64 = zip64recordpos_ != 0;
    // zip64 archives may put the sentinel here and the real numbers in their record.
    const uint32_t cddisk = zip64 ? zip64record_.centraldirdisk : endrecord_.centraldirdisk;
    const uint32_t lastdisk = zip64 ? zip64record_.disknumber : endrecord_.disknumber;
    const std::optional<int64_t> cdbase = parts_->diskstart(cddisk);
    if (!cdbase || lastdisk + 1 != parts_->disks()) raisezip(msg::serrsplitarchive, {filename_});

    uint64_t offset = endrecord_.centraldiroffset;
    uint64_t cdsize = endrecord_.centraldirsize;
    if (zip64 && zip64record_.centraldiroffset != 0) offset = zip64record_.centraldiroffset;
    if (zip64 && zip64record_.centraldirsize != 0) cdsize = zip64record_.centraldirsize;
    if (offset > static_cast<uint64_t>(kMaxPosition - *cdbase)) {
        raisezip(msg::serrpostoolarge, {arg(offset), arg(kMaxPosition)});
    }
    offset += static_cast<uint64_t>(*cdbase);

    uint64_t count = endrecord_.entriesthisdisk;
    uint64_t total = endrecord_.totalentries;
    if (zip64 && zip64record_.entriesthisdisk != 0) {
        count = zip64record_.entriesthisdisk;
        total = zip64record_.totalentries;
    }
    // In a set, the first count is of the last part only.
    if (parts_->disks() > 1) count = total;
    if (count > kMaxEntries) raisezip(msg::serrmaxentries, {arg(count), arg(kMaxEntries)});
    declaredcount_ = count;

    // The central directory ends where the record after it begins. When it is not at
    // its stated offset but its size before that end, every offset in the archive is
    // wrong by as much: further when a stub was put in front of the archive after it
    // was made, less when bytes were cut from its front.
    const int64_t cdend = zip64 ? zip64recordpos_ : endrecordpos_;
    auto centralat = [&](int64_t pos) {
        uint8_t sig[4];
        if (pos < 0 || pos > cdend - 4) return false;
        input_->seek(pos, SeekOrigin::begin);
        return input_->read(sig, 4) == 4 && getle32(sig) == kCentralHeaderSignature;
    };
    const auto start = static_cast<int64_t>(offset);
    if (cdsize <= static_cast<uint64_t>(cdend) && !centralat(start) && parts_->disks() == 1) {
        const int64_t shift = cdend - static_cast<int64_t>(cdsize) - start;
        if (shift != 0 && centralat(start + shift)) {
            shift_ = shift;
            // Data in front of the archive is a self-extractor's stub, nothing mended.
            if (shift < 0) {
                mended("the central directory lies " + std::to_string(-shift) +
                       " bytes before where the end record puts it; every offset is read "
                       "that much lower");
            }
        }
    }
    centraldirpos_ = start + shift_;

    // The entries' names fit in the central directory's bytes and each record takes 46
    // at least: the room asked for cannot be too small, and what stays unused is never
    // touched.
    const auto cdbytes = static_cast<uint64_t>(std::max<int64_t>(cdend - centraldirpos_, 0));
    entries_.reserve(
        static_cast<size_t>(std::min<uint64_t>(count, cdbytes / CentralDirHeader::kSize)),
        static_cast<size_t>(cdbytes));
    BufferedReader in(*input_, centraldirpos_);
    std::string rawname, extra;
    for (uint64_t i = 0;; ++i) {
        // Past the counted entries, further headers are read as long as they follow
        // (the count was wrong); before it, a directory that simply ends early is
        // short of entries rather than damaged.
        const int64_t here = in.position();
        if (i >= count && here > cdend - static_cast<int64_t>(CentralDirHeader::kSize)) break;
        uint8_t raw[CentralDirHeader::kSize];
        const bool got = in.read(raw, 4);
        if (!got || getle32(raw) != kCentralHeaderSignature) {
            const uint32_t sig = got ? getle32(raw) : 0;
            if (i >= count || here == cdend || sig == kZip64EndRecordSignature ||
                sig == kEndRecordSignature) {
                break;
            }
            raisecorrupt();
        }
        if (i >= kMaxEntries) raisezip(msg::serrmaxentries, {arg(i + 1), arg(kMaxEntries)});
        if (!in.read(raw + 4, sizeof raw - 4)) raisecorrupt();
        const CentralDirHeader h = CentralDirHeader::decode(raw);
        rawname.resize(h.namelength);
        extra.resize(h.extralength);
        if (!in.read(rawname.data(), rawname.size()) || !in.read(extra.data(), extra.size()) ||
            !in.skip(h.commentlength)) {
            raisecorrupt();
        }

        TFullZipFileEntries::Fixed e;
        e.flags = h.flags;
        e.os = static_cast<uint8_t>(h.versionmadeby >> 8);
        const std::string name = names_->decode(rawname, (h.flags & kFlagUtf8) != 0, e.os);
        // Unix-style hosts keep the file mode in the upper half.
        e.attributes = (e.os == kHostUnix || e.os == kHostOsx) ? h.externalattributes >> 16
                                                               : h.externalattributes;
        e.dosdate = h.moddate;
        e.dostime = h.modtime;
        e.crc32 = h.crc32;
        e.method = h.method;

        Zip64Values values = zip64values(h);
        const Zip64Needs needs = zip64sentinels(h);
        std::optional<std::string> unicode;
        ModTimeFinder mtime;
        walkextrafields(bytesof(extra), [&](uint16_t id, std::span<const uint8_t> data) {
            if (id == kZip64ExtraId) {
                readzip64extra(data, needs, values);
            } else if (id == kUnicodePathExtraId) {
                // Trusted whatever the flags say: its CRC ties it to this very name.
                if (auto u = unicodepathname(data, rawname)) unicode = std::move(u);
            } else {
                mtime.consider(id, data);
            }
        });
        // The name to extract under is the central one, Unicode path applied.
        if (unicode && isdoslikehost(e.os))
            std::replace(unicode->begin(), unicode->end(), '\\', '/');
        e.modtimeutc = mtime.result();
        // In a set, offsets count from the start of the entry's own part.
        int64_t base = shift_;
        if (parts_->disks() > 1) {
            const std::optional<int64_t> disk = parts_->diskstart(values.disknumber);
            if (!disk) raisecorrupt();
            base = *disk;
        }
        if (values.localheaderoffset >
            static_cast<uint64_t>(kMaxPosition - std::max<int64_t>(base, 0))) {
            raisezip(msg::serrpostoolarge, {arg(values.localheaderoffset), arg(kMaxPosition)});
        }
        if (values.uncompressedsize > static_cast<uint64_t>(kMaxPosition) ||
            values.compressedsize > static_cast<uint64_t>(kMaxPosition)) {
            raisecorrupt();
        }
        e.size = static_cast<int64_t>(values.uncompressedsize);
        e.compressedsize = static_cast<int64_t>(values.compressedsize);
        e.hdrpos = static_cast<int64_t>(values.localheaderoffset) + base;
        entries_.add(e, rawname, name, unicode);
    }
    // The two counts of the end record disagree: the one that is wrong is reported.
    if (declaredcount_ == entries_.count() && total != count) declaredcount_ = total;
}

bool TUnXipper::opensplitset() {
    uint32_t disks = disksneeded_;
    if (disks == 0 && endrecord_.disknumber != kSentinel16) disks = endrecord_.disknumber + 1u;
    if (disks <= parts_->disks() || parts_->series()) return false;
    parts_ = TArchiveParts::openset(filename_, archive_->handle(), archive_->sizeatopen(), disks);
    input_ = std::make_unique<TPartStream>(*parts_);
    archivesize_ = parts_->size();
    disksneeded_ = 0;
    return true;
}

void TUnXipper::mended(const std::string& what) {
    mended_.push_back(what);
}

bool TUnXipper::readlocalrecord(int64_t position, LocalRecord& record) {
    TStream& in = *input_;
    constexpr auto kHeader = static_cast<int64_t>(LocalFileHeader::kSize);
    if (position < 0 || position > archivesize_ - kHeader) return false;
    // Header, name and extra field in one read as a rule: most fit in the first 1 KiB.
    uint8_t raw[1024];
    const auto first = static_cast<size_t>(std::min<int64_t>(sizeof raw, archivesize_ - position));
    in.seek(position, SeekOrigin::begin);
    const size_t got = in.read(raw, first);
    if (got < LocalFileHeader::kSize) return false;
    record.header = LocalFileHeader::decode(raw);
    if (record.header.signature != kLocalHeaderSignature) return false;
    const size_t namelength = record.header.namelength;
    const size_t extralength = record.header.extralength;
    const size_t wanted = LocalFileHeader::kSize + namelength + extralength;
    if (wanted <= got) {
        const auto* name = reinterpret_cast<const char*>(raw + LocalFileHeader::kSize);
        record.rawname.assign(name, namelength);
        record.extra.assign(name + namelength, extralength);
        return true;
    }
    std::string rest(wanted, '\0');
    std::copy_n(raw, got, rest.data());
    if (in.read(rest.data() + got, wanted - got) != wanted - got) return false;
    record.rawname = rest.substr(LocalFileHeader::kSize, namelength);
    record.extra = rest.substr(LocalFileHeader::kSize + namelength);
    return true;
}

TUnXipper::LocalInfo TUnXipper::localinfo(int64_t hdrpos, int64_t centralcompressed,
                                          const LocalRecord& record) const {
    const LocalFileHeader& h = record.header;
    LocalInfo info;
    info.method = h.method;
    info.modtime = h.modtime;
    info.dataposition =
        hdrpos + static_cast<int64_t>(LocalFileHeader::kSize) + h.namelength + h.extralength;
    if (h.method == kMethodAes && (h.flags & kFlagEncrypted)) {
        walkextrafields(bytesof(record.extra), [&](uint16_t id, std::span<const uint8_t> data) {
            if (id == kAesExtraId) info.aes = readaesfield(data);
        });
        if (info.aes) info.method = info.aes->method;
    }
    if (h.flags & kFlagDataDescriptor) {
        // Sizes and CRC follow the data: the central directory has them.
        info.compressedsize = centralcompressed;
        return info;
    }
    Zip64Values values{h.uncompressedsize, h.compressedsize, 0, 0};
    const Zip64Needs needs{.uncompressed = h.uncompressedsize == kSentinel32,
                           .compressed = h.compressedsize == kSentinel32};
    walkextrafields(bytesof(record.extra), [&](uint16_t id, std::span<const uint8_t> data) {
        if (id != kZip64ExtraId) return;
        // In a local header the field holds both sizes whichever overflowed, as the
        // format asks; taken one by one, a compressed size alone would be read from
        // the place of the uncompressed one.
        if (data.size() == 16 || data.size() == 24) {
            if (needs.uncompressed) values.uncompressedsize = getle64(data.data());
            if (needs.compressed) values.compressedsize = getle64(data.data() + 8);
            return;
        }
        readzip64extra(data, needs, values);
    });
    info.compressedsize =
        static_cast<int64_t>(std::min<uint64_t>(values.compressedsize, kMaxPosition));
    return info;
}

TUnXipper::LocalInfo TUnXipper::readlocalhdr(TFullZipFileEntry& entry) {
    LocalRecord record;
    if (preparingindex_ < localrecords_.size() && localrecords_[preparingindex_].read) {
        record = std::move(localrecords_[preparingindex_]);
        localrecords_[preparingindex_] = {};
    } else if (!readlocalrecord(entry.HdrPos, record)) {
        // Whatever sits there is not this entry's header: extracting it would write garbage.
        raisecorrupt();
    }
    const LocalFileHeader& h = record.header;
    entry.GeneralPurposeFlags = h.flags;
    // The central directory names the entry, as the listing shows it.
    if (record.rawname != entry.RawName) {
        const std::string localname =
            names_->decode(record.rawname, (h.flags & kFlagUtf8) != 0, entry.OS);
        tell([this, localname, diskname = entry.DiskFileName()] {
            host_.log(LogChannel::user, "local header name differs from the central directory : " +
                                            printablename(localname) +
                                            " ; extracted as : " + printablename(diskname));
        });
    }
    entry.DateTime = dostodatetime(h.moddate, h.modtime);
    if (!entry.ModTimeUtc) {
        ModTimeFinder mtime;
        walkextrafields(bytesof(record.extra), [&](uint16_t id, std::span<const uint8_t> data) {
            mtime.consider(id, data);
        });
        entry.ModTimeUtc = mtime.result();
    }
    if (!(h.flags & kFlagDataDescriptor) && h.crc32 != 0) entry.CRC32 = h.crc32;
    return localinfo(entry.HdrPos, entry.CompressedSize, record);
}

void TUnXipper::checkentryranges() {
    const size_t count = entries_.count();
    localrecords_.clear();
    localrecords_.resize(std::min(count, kCachedLocalRecords));
    auto describe = [&](size_t i) { return printablename(entries_[i].ArchiveFileName()); };
    // The end of each entry's bytes, in entry order; 8 bytes an entry, the least that
    // the check can hold.
    std::vector<int64_t> ends(count);
    bool inorder = true;
    for (size_t i = 0; i < count; ++i) {
        const int64_t begin = entries_.hdrpos(i);
        if (i > 0 && begin < entries_.hdrpos(i - 1)) inorder = false;
        if (begin > centraldirpos_ - static_cast<int64_t>(LocalFileHeader::kSize)) {
            raisezip(msg::serroverlapped,
                     {filename_, describe(i) + " reaches past the entries' data area"});
        }
        int64_t end = begin + static_cast<int64_t>(LocalFileHeader::kSize);
        // An unreadable local header fails its own entry later; its header bytes still
        // count here.
        LocalRecord record;
        if (readlocalrecord(begin, record)) {
            const LocalInfo info = localinfo(begin, entries_.compressedsize(i), record);
            end = info.dataposition > centraldirpos_ - info.compressedsize
                      ? kMaxPosition
                      : info.dataposition + info.compressedsize;
            if (i < localrecords_.size()) {
                record.read = true;
                localrecords_[i] = std::move(record);
            }
        }
        if (end > centraldirpos_) {
            raisezip(msg::serroverlapped,
                     {filename_, describe(i) + " reaches past the entries' data area"});
        }
        ends[i] = end;
    }
    // Entries lie in the order of the directory as a rule; otherwise they are taken
    // by position through a run of 4-byte indices.
    std::vector<uint32_t> order;
    if (!inorder) {
        order.resize(count);
        for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return entries_.hdrpos(a) < entries_.hdrpos(b);
        });
    }
    auto at = [&](size_t k) -> size_t { return inorder ? k : order[k]; };
    for (size_t k = 1; k < count; ++k) {
        const size_t here = at(k), before = at(k - 1);
        if (entries_.hdrpos(here) < ends[before]) {
            raisezip(msg::serroverlapped,
                     {filename_, describe(here) + " overlaps " + describe(before)});
        }
    }
}

std::string TUnXipper::makeoutputname(const TFullZipFileEntry& entry) const {
    std::string name = entry.DiskFileName();
    if (flat_) {
        // The last part alone cannot leave the output folder: "../x" becomes "x".
        const size_t cut = name.find_last_of("/:");
        if (cut != std::string::npos) name.erase(0, cut + 1);
        if (name == ".") return {};
    }
    if (isoutsidename(name)) return {};
    return outputpath_ + name;
}

std::unique_ptr<TDeCompressor> TUnXipper::newdecompressor(TFullZipFileEntry& entry, uint16_t method,
                                                          TStream& input, TStream& output) {
    std::unique_ptr<TDeCompressor> decompressor;
    switch (method) {
        case kMethodDeflate:
            decompressor = std::make_unique<TInflater>(input, output, BufferSize);
            break;
        case kMethodDeflate64:
            decompressor = std::make_unique<TDeflate64Decompressor>(input, output, BufferSize);
            break;
        case kMethodBzip2:
            decompressor = std::make_unique<TBzip2Decompressor>(input, output, BufferSize);
            break;
        case kMethodLzma: {
            auto lzma = std::make_unique<TLzmaDecompressor>(input, output, BufferSize);
            lzma->uncompressedsize = entry.Size;
            lzma->endmarker = (entry.GeneralPurposeFlags & kFlagLzmaEndMarker) != 0;
            decompressor = std::move(lzma);
            break;
        }
        case kMethodZstd:
        case kMethodZstdOld:
            decompressor = std::make_unique<TZstdDecompressor>(input, output, BufferSize, method);
            break;
        case kMethodXz:
            decompressor = std::make_unique<TXzDecompressor>(input, output, BufferSize);
            break;
        default:
            throw EZipError(unsupportedmethodtext(method));
    }
    decompressor->StopRequested = [this] { return host_.stoprequested(); };
    return decompressor;
}

void TUnXipper::reportfailure(const std::string& line) {
    host_.log(LogChannel::user, line);
    host_.note(Outcome::error);
}

void TUnXipper::unziponefile(TFullZipFileEntry& entry) {
    LocalInfo local = readlocalhdr(entry);
    if (entry.GeneralPurposeFlags & kFlagPatchData) {
        raisezip(msg::serrpatchsetnotsupported, {printablename(entry.ArchiveFileName())});
    }
    if (TestOnly) {
        testentry(entry, local);
        return;
    }
    // Flat output has no folders: their entries have nothing to give.
    if (flat_ && entry.isdirectory() && !entry.islink()) return;
    if (isinvalidname(entry.DiskFileName())) {
        tell([this, name = entry.ArchiveFileName()] {
            host_.note(Outcome::unopened);
            reportfailure("refused (invalid name) : " + printablename(name));
        });
        return;
    }
    const std::string outputname = makeoutputname(entry);
    if (outputname.empty()) {
        tell([this, name = entry.ArchiveFileName()] {
            host_.note(Outcome::unopened);
            reportfailure("refused (outside the output folder) : " + printablename(name));
        });
        return;
    }
    const std::string rel = outputname.substr(outputpath_.size());

    if ((entry.isdirectory() && !entry.islink()) || (!rel.empty() && rel.back() == '/')) {
        if (flat_) return;
        platform::OutputError error;
        if (!outfolder_.openfolder(rel, true, error)) {
            tell([this, &entry, outputname, error] {
                reportoutputfailure(entry, outputname, error);
            });
            return;
        }
        tell([this, folder = PendingFolder{rel, entry.DateTime, entry.ModTimeUtc, entry.unixmode(),
                                           dosreadonly(entry)}] {
            pendingfolders_.push_back(folder);
        });
        return;
    }

    if ((entry.GeneralPurposeFlags & kFlagEncrypted) && !openencrypted(entry, local)) return;
    // An unknown method is refused before an empty file is left behind for it.
    if (!isextractablemethod(local.method)) throw EZipError(unsupportedmethodtext(local.method));
    if (entry.islink()) {
        extractlink(entry, local, rel, outputname);
        return;
    }
    auto created = createoutfile(entry, rel, outputname);
    if (!created) return;
    if (created->name != rel) tell([this] { ++renamedfiles_; });
    auto job = std::make_shared<OutputJob>();
    job->entry = &entry;
    job->local = local;
    job->name = outputpath_ + created->name;
    job->created = std::move(*created);
    job->ondisk = true;
    if (!preparing_) {
        writeoutput(*job);
        reportoutput(*job);
        return;
    }
    preparing_->job = job;
    if (pool_->jobs() < 2) {
        writeoutput(*job);
        return;
    }
    auto task = std::make_shared<std::packaged_task<void()>>([this, job] { writeoutput(*job); });
    preparing_->done = task->get_future();
    pool_->post([task] { (*task)(); });
}

namespace {

// Takes what it is given and keeps nothing.
class DiscardStream : public TStream {
  public:
    size_t read(void*, size_t) override { return 0; }
    void write(const void*, size_t count) override { position_ += static_cast<int64_t>(count); }
    int64_t seek(int64_t offset, SeekOrigin origin) override {
        if (origin == SeekOrigin::begin) position_ = offset;
        if (origin == SeekOrigin::current) position_ += offset;
        return position_;
    }
    int64_t size() const override { return position_; }

  private:
    int64_t position_ = 0;
};

}  // namespace

void TUnXipper::testentry(TFullZipFileEntry& entry, LocalInfo local) {
    if (entry.isdirectory() && !entry.islink()) {
        tell([this] { ++extractedfiles_; });
        return;
    }
    if ((entry.GeneralPurposeFlags & kFlagEncrypted) && !openencrypted(entry, local)) return;
    if (!isextractablemethod(local.method)) throw EZipError(unsupportedmethodtext(local.method));
    DiscardStream nowhere;
    copyentrydata(*archive_, entry, local, nowhere);
    tell([this, size = entry.Size] {
        ++extractedfiles_;
        extractedbytes_ += size;
    });
}

// Runs on the job pool: it makes no host call but the stop request's.
void TUnXipper::writeoutput(OutputJob& job) {
    platform::OutputFolder::Created& created = job.created;
    const auto remove = [&] {
        ::unlinkat(created.parent->get(), created.leaf.c_str(), 0);
        job.ondisk = false;
    };
    if (cancelled_.load(std::memory_order_relaxed)) {
        remove();
        job.cut = true;
        return;
    }
    TPartStream in(*parts_);
    TFileStream output(created.file.release(), job.name);
    try {
        copyentrydata(in, *job.entry, job.local, output);
        applyattributes(output.handle(), *job.entry);
        output.close();  // closeoutfile
        job.written = output.position();
    } catch (const EWriteError& e) {
        // A partial file is not left behind as if it were the entry.
        remove();
        job.writefailed = true;
        job.errnum = e.errnum();
        job.failure = e.what();
    } catch (const EAuthenticationError&) {
        // Data that changed since it was authenticated keeps no file of its own.
        remove();
        job.error = std::current_exception();
    } catch (...) {
        if (!host_.stoprequested()) {
            job.error = std::current_exception();
            return;
        }
        // Cut short by a stop: no partial file is left behind.
        remove();
        job.cut = true;
    }
}

void TUnXipper::reportoutput(OutputJob& job) {
    if (job.writefailed) {
        reportwritefailure(job.name, job.errnum, job.failure);
        return;
    }
    if (job.error) std::rethrow_exception(job.error);
    if (job.cut) return;
    if (outfolder_.removed()) {
        // Written into a folder that no longer exists: nothing of it is on disk.
        reportwritefailure(job.name, ENOENT, platform::errortext(ENOENT));
        return;
    }
    ++extractedfiles_;
    extractedbytes_ += job.written;
}

namespace {

// A local date and time as seconds since the epoch. mktime looks at the time-zone
// file on every call: the items of one hour share its offset, so each hour is
// converted once per thread.
std::time_t localunixtime(TDateTime datetime) {
    platform::DateTimeParts parts = platform::decodedatetime(datetime);
    const int intohour = parts.minute * 60 + parts.second;
    parts.minute = parts.second = parts.millisecond = 0;
    const TDateTime hour = platform::encodedatetime(parts);
    thread_local TDateTime cachedhour = -1;
    thread_local std::time_t cachedstart = 0;
    if (hour != cachedhour) {
        cachedstart = platform::unixfromdatetime(hour);
        cachedhour = hour;
    }
    return cachedstart + intohour;
}

// Access and modification time of an extracted item: the UTC time when the archive
// gives one, else the DOS date and time read as local time.
std::array<struct timespec, 2> entrytimes(TDateTime datetime,
                                          const std::optional<int64_t>& modtimeutc) {
    struct timespec t {};
    t.tv_sec = modtimeutc ? *modtimeutc : localunixtime(datetime);
    return {t, t};
}

}  // namespace

void TUnXipper::extractlink(TFullZipFileEntry& entry, const LocalInfo& local,
                            const std::string& rel, const std::string& name) {
    std::string target;
    try {
        target = readlinktarget(entry, local);
    } catch (const EWriteError& e) {
        host_.note(Outcome::unopened);
        reportfailure("unable to create : " + name + " ; " + e.what());
        return;
    }
    if (target.empty() || target.find('\0') != std::string::npos) {
        host_.note(Outcome::unopened);
        reportfailure("unable to create : " + name + " ; " + platform::errortext(EINVAL));
        return;
    }
    platform::OutputError error;
    const platform::OutputFolder::Created created = outfolder_.createlink(rel, target, error);
    if (!created.parent || !*created.parent || created.leaf.empty()) {
        reportoutputfailure(entry, name, error);
        return;
    }
    // The link's own time; links have no rights of their own.
    const auto times = entrytimes(entry.DateTime, entry.ModTimeUtc);
    ::utimensat(created.parent->get(), created.leaf.c_str(), times.data(), AT_SYMLINK_NOFOLLOW);
    ++extractedfiles_;
    extractedbytes_ += static_cast<int64_t>(target.size());
}

std::optional<platform::OutputFolder::Created> TUnXipper::createoutfile(
    const TFullZipFileEntry& entry, const std::string& rel, const std::string& name) {
    platform::OutputError error;
    platform::OutputFolder::Created created = outfolder_.createfile(rel, error);
    if (!created.file) {
        tell([this, &entry, name, error] { reportoutputfailure(entry, name, error); });
        return std::nullopt;
    }
    return created;
}

void TUnXipper::reportoutputfailure(const TFullZipFileEntry& entry, const std::string& name,
                                    const platform::OutputError& error) {
    host_.note(Outcome::unopened);
    if (error.throughlink) {
        reportfailure("refused (through a symbolic link) : " + entry.ArchiveFileName());
        return;
    }
    host_.failed(name);
    reportfailure("unable to create : " + name + " ; " + platform::errortext(error.errnum));
    stopwhenoutputlost(error.errnum);
}

void TUnXipper::reportwritefailure(const std::string& name, int errnum, const std::string& text) {
    host_.note(Outcome::unopened);
    host_.failed(name);
    reportfailure("unable to write : " + name + " ; " + text);
    stopwhenoutputlost(errnum);
}

void TUnXipper::stopwhenoutputlost(int errnum) {
    const bool removed = outfolder_.removed();
    const bool lost = removed || errnum == ENOSPC || errnum == EDQUOT || errnum == EROFS ||
                      ((errnum == EACCES || errnum == EPERM) && !outfolder_.writable());
    if (!lost) return;
    if (removed) errnum = ENOENT;
    // Every later entry would fail the same way, or leave an empty file.
    stopped_ = true;
    Terminated = true;
    reportfailure("extraction stopped, the output folder can take no more : " + outputpath_ +
                  " ; " + platform::errortext(errnum));
}

bool TUnXipper::openencrypted(const TFullZipFileEntry& entry, LocalInfo& local) {
    const std::string name = printablename(entry.ArchiveFileName());
    const uint16_t flags = entry.GeneralPurposeFlags;
    if ((flags & kFlagStrongEncryption) || local.method == kMethodAes ||
        (local.aes && aessaltsize(local.aes->strength) == 0)) {
        raisezip(msg::serrencryptionnotsupported, {name});
    }
    const auto skip = [&](const std::string& why) {
        tell([this, why, name, entryname = entry.ArchiveFileName()] {
            host_.note(Outcome::unopened);
            reportfailure(why + " : " + name);
            failedentries_.push_back({entryname, why});
        });
        return false;
    };
    const size_t head =
        local.aes ? aessaltsize(local.aes->strength) + kAesVerifierSize : kZipCryptoHeaderSize;
    const size_t tail = local.aes ? kAesTagSize : 0;
    if (!password_ && !nopassword_) {
        password_ = host_.password(entry.ArchiveFileName(), false);
        nopassword_ = !password_;
    }
    if (!password_) return skip("skipped (no password)");
    if (local.compressedsize < static_cast<int64_t>(head + tail)) raisecorrupt();
    std::array<uint8_t, 16 + kAesVerifierSize> header{};
    archive_->seek(local.dataposition, SeekOrigin::begin);
    archive_->readbuffer(header.data(), head);
    // The traditional header's last byte: the CRC's high byte, or the time's when the
    // CRC comes after the data.
    const auto check = static_cast<uint8_t>((flags & kFlagDataDescriptor) ? local.modtime >> 8
                                                                          : entry.CRC32 >> 24);
    const auto open = [&](const SecretText& password) -> EntryKeysPtr {
        if (local.aes) return openaes(password, local.aes->strength, {header.data(), head});
        return openzipcrypto(
            password,
            std::span<const uint8_t, kZipCryptoHeaderSize>(header.data(), kZipCryptoHeaderSize),
            check);
    };

    EntryKeysPtr keys;
    while (!(keys = open(*password_))) {
        Password again = host_.password(entry.ArchiveFileName(), true);
        if (!again) return skip("wrong password");
        password_ = std::move(again);
    }
    // AES data is authenticated before a file is made for it.
    if (local.aes) {
        const auto payload = local.compressedsize - static_cast<int64_t>(head + tail);
        archive_->seek(local.dataposition + static_cast<int64_t>(head), SeekOrigin::begin);
        if (!aesauthentic(*archive_, payload, *keys)) return skip("authentication failed");
    }
    local.keys = std::move(keys);
    return true;
}

void TUnXipper::copyentrydata(TStream& in, TFullZipFileEntry& entry, const LocalInfo& local,
                              TStream& destination) {
    in.seek(local.dataposition, SeekOrigin::begin);
    // Encrypted data is read through its cipher: the header before it is passed over,
    // the tag after it checked once it is read.
    std::unique_ptr<TDecryptingStream> decrypting;
    int64_t datasize = local.compressedsize;
    if (local.keys) {
        const auto head = static_cast<int64_t>(headersize(*local.keys));
        const auto tail = static_cast<int64_t>(trailersize(*local.keys));
        datasize = std::max<int64_t>(local.compressedsize - head - tail, 0);
        in.seek(local.dataposition + head, SeekOrigin::begin);
        decrypting = std::make_unique<TDecryptingStream>(in, datasize, local.keys);
    }
    TStream& source = decrypting ? *decrypting : in;
    SizeBoundStream output(
        destination, entry.Size,
        formatmessage(msg::serrbeyonddeclaredsize,
                      {printablename(entry.ArchiveFileName()), arg(entry.Size)}));
    uint32_t crc;
    if (local.method == kMethodStored) {
        uint32_t reg = 0xFFFFFFFF;
        if (copystream(source, output, datasize, &reg) != datasize) raisecorrupt();
        crc = ~reg;
    } else {
        auto decompressor = newdecompressor(entry, local.method, source, output);
        // The stored size bounds the input; without one, up to the end of the archive.
        if (datasize > 0 || decrypting) decompressor->inputlimit = datasize;
        decompressor->expectedsize = entry.Size;
        decompressor->inflatestream();
        crc = decompressor->crc;
    }
    if (decrypting) decrypting->finish();
    // AE-2 leaves the CRC out (0): the authentication code stands for it.
    const bool crcgiven = !(local.aes && local.aes->version == 2);
    if (crcgiven && crc != entry.CRC32)
        raisezip(msg::serrinvalidcrc, {printablename(entry.ArchiveFileName())});
}

std::string TUnXipper::readlinktarget(TFullZipFileEntry& entry, const LocalInfo& local) {
    // PATH_MAX counts the terminating NUL; the output is bound to the declared size.
    if (entry.Size >= PATH_MAX) throw EWriteError(platform::errortext(ENAMETOOLONG), ENAMETOOLONG);
    TMemoryStream target;
    copyentrydata(*input_, entry, local, target);
    return std::string(reinterpret_cast<const char*>(target.data()),
                       static_cast<size_t>(target.size()));
}

void TUnXipper::applyattributes(int fd, const TFullZipFileEntry& entry) {
    applyattributes(fd, entry.DateTime, entry.ModTimeUtc, entry.unixmode(), dosreadonly(entry));
}

void TUnXipper::applyattributes(int fd, TDateTime datetime,
                                const std::optional<int64_t>& modtimeutc,
                                std::optional<uint32_t> mode, bool readonly) {
    // Failures to set a time or rights are not failures of the entry.
    ::futimens(fd, entrytimes(datetime, modtimeutc).data());
    struct stat st {};
    if (mode) {
        // The permission bits only: set-user-ID, set-group-ID and sticky bits from
        // an archive are not given to extracted files.
        ::fchmod(fd, *mode & 0777);
    } else if (readonly && ::fstat(fd, &st) == 0) {
        ::fchmod(fd, st.st_mode & 0555);
    }
}

void TUnXipper::applyfolderattributes() {
    // Deepest first, so that setting a folder's time is not undone by its subfolders.
    for (auto it = pendingfolders_.rbegin(); it != pendingfolders_.rend(); ++it) {
        platform::OutputError error;
        const platform::FileHandle folder = outfolder_.openfolder(it->path, false, error);
        if (folder)
            applyattributes(folder.get(), it->datetime, it->modtimeutc, it->mode, it->readonly);
    }
    pendingfolders_.clear();
}

void TUnXipper::checkfreespace() {
    uint64_t needed = 0;
    for (size_t i = 0; i < entries_.count(); ++i) {
        const TFullZipFileEntry& e = entries_[i];
        if (e.isdirectory() || e.Size <= 0 || !selected(e)) continue;
        const auto size = static_cast<uint64_t>(e.Size);
        needed = size > UINT64_MAX - needed ? UINT64_MAX : needed + size;
    }
    const std::optional<uint64_t> available = outfolder_.freebytes();
    if (available && needed > *available) {
        raisezip(msg::serrnotenoughspace, {filename_, arg(needed), arg(*available)});
    }
}

unsigned TUnXipper::jobsthatpay(unsigned most) const {
    // A second thread pays for itself only on enough data, and in files large enough
    // that writing them outweighs handing them over: many small files are written
    // faster, for less processor time, by one.
    int64_t bytes = 0;
    for (size_t i = 0; i < entries_.count(); ++i) bytes = addsaturated(bytes, entries_.size(i));
    const auto count = static_cast<int64_t>(std::max<size_t>(entries_.count(), 1));
    if (entries_.count() < 2 || bytes < kParallelBytes || bytes / count < kParallelFileBytes)
        return 1;
    return most;
}

void TUnXipper::unzipallfiles() {
    Terminated = false;
    unzipping_ = true;
    struct Finally {
        TUnXipper& u;
        ~Finally() {
            std::vector<LocalRecord>().swap(u.localrecords_);
            u.closezipinput();
            u.applyfolderattributes();
            u.unzipping_ = false;
        }
    } finally{*this};
    stopped_ = false;
    extractedfiles_ = 0;
    extractedbytes_ = 0;
    renamedfiles_ = 0;
    failedentries_.clear();
    pendingfolders_.clear();
    openzipinput();
    readcentraldir();
    // Nothing is written for an archive whose entries share their bytes.
    checkentryranges();
    for (const std::string& what : mended_) host_.log(LogChannel::user, "archive mended : " + what);
    if (inconsistentcount()) {
        reportfailure("inconsistent archive : the end record counts " +
                      std::to_string(declaredcount_) + " entries, the central directory holds " +
                      std::to_string(entries_.count()));
    }
    if (!TestOnly) {
        if (const int err = outfolder_.open(outputpath_); err != 0) {
            raisezip(msg::serroutputfolder, {outputpath_, platform::errortext(err)});
        }
        // Refused whole rather than ending in a full volume halfway.
        checkfreespace();
    }
    const size_t count = entries_.count();
    host_.filecount(static_cast<int32_t>(count));

    // Files are written on the job pool while the entries after them are made ready
    // (local header read, file created, in entry order); each entry's outcomes are
    // told when its turn comes, so that logs and progress read as for one thread.
    const unsigned jobs = Jobs ? Jobs : jobsthatpay(defaultjobs());
    pool_ = std::make_unique<TJobPool>(jobs);
    cancelled_ = false;
    const size_t ahead = jobs > 1 ? kExtractAheadPerJob * jobs : 1;
    std::deque<Prepared> slots;  // entries made ready from index i on
    size_t prepared = 0;
    struct EndJobs {
        TUnXipper& u;
        std::deque<Prepared>& slots;
        ~EndJobs() {
            u.cancelled_ = true;
            for (Prepared& slot : slots) u.discard(slot);
            u.pool_->finish();
            u.HelperTimes = u.pool_->times();
            u.pool_.reset();
        }
    } endjobs{*this, slots};

    for (size_t i = 0; i < count && !Terminated;) {
        host_.progress(SubPhase::startentry);
        host_.currentfile(static_cast<int32_t>(i));
        if (host_.wants(LogChannel::progress)) {
            host_.log(LogChannel::progress,
                      "13**pulsing start entry for file : " + std::to_string(i));
        }
        const bool stopbefore = host_.stoprequested();
        // A link is made only in its turn: nothing after it is made ready before it,
        // so that taken names are numbered as in entry order.
        while (prepared < count && prepared < i + ahead) {
            slots.emplace_back();
            slots.back().entry = entries_[prepared];
            if (prepared != i && slots.back().entry.islink()) {
                slots.pop_back();
                break;
            }
            prepare(prepared, slots.back(), prepared > i);
            ++prepared;
        }
        const TFullZipFileEntry& entry = slots.front().entry;
        try {
            finish(slots.front(), stopbefore);
        } catch (const std::exception& e) {
            host_.log(LogChannel::error,
                      std::string("error in unzipallfiles (line 3132) : ") + e.what());
            reportfailure("unable to extract : " + printablename(entry.ArchiveFileName()) + " ; " +
                          e.what());
            failedentries_.push_back({entry.ArchiveFileName(), e.what()});
        }
        slots.pop_front();
        host_.progress(SubPhase::endentry);
        if (host_.wants(LogChannel::progress)) {
            host_.log(LogChannel::progress,
                      "14**pulsing end entry for file : " + std::to_string(i));
        }
        ++i;
        if (host_.stoprequested()) {
            host_.log(LogChannel::debug, "break in unzipallfiles line 3159");
            break;
        }
    }
}

void TUnXipper::tell(std::function<void()> call) {
    if (told_) {
        told_->push_back(std::move(call));
    } else {
        call();
    }
}

void TUnXipper::prepare(size_t index, Prepared& slot, bool ahead) {
    if (!selected(slot.entry)) return;
    preparing_ = &slot;
    preparingindex_ = index;
    told_ = ahead ? &slot.told : nullptr;
    try {
        unziponefile(slot.entry);
    } catch (...) {
        slot.error = std::current_exception();
    }
    preparing_ = nullptr;
    preparingindex_ = SIZE_MAX;
    told_ = nullptr;
}

void TUnXipper::finish(Prepared& slot, bool stopbefore) {
    for (auto& call : slot.told) call();
    slot.told.clear();
    if (slot.error) std::rethrow_exception(slot.error);
    if (!slot.job) return;
    if (slot.done.valid()) slot.done.wait();
    OutputJob& job = *slot.job;
    // Written ahead, before a stop that came before its turn: one thread would have
    // cut it (stored data excepted, copied whole), so it goes.
    if (stopbefore && !job.cut && !job.writefailed && job.local.method != kMethodStored) {
        if (job.ondisk) ::unlinkat(job.created.parent->get(), job.created.leaf.c_str(), 0);
        job.ondisk = false;
        job.cut = true;
        job.error = nullptr;
    }
    reportoutput(job);
}

void TUnXipper::discard(Prepared& slot) {
    if (!slot.job) return;
    if (slot.done.valid()) slot.done.wait();
    OutputJob& job = *slot.job;
    if (job.ondisk) ::unlinkat(job.created.parent->get(), job.created.leaf.c_str(), 0);
    job.ondisk = false;
}

}  // namespace morvalen::engine
