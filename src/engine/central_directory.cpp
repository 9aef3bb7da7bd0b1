// The reader's look at an archive: its end records, its central directory and the
// checks on them, and the local header before each entry's data.
#include "engine/extra_fields.h"
#include "engine/xipper_reader.h"

namespace morvalen::engine {
namespace {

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

}  // namespace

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
    headerwindow_.clear();
    return true;
}

void TUnXipper::mended(const std::string& what) {
    mended_.push_back(what);
}

namespace {

// Headers this far apart at most are read together, up to a window of kHeaderWindow
// bytes: beyond, the bytes between them cost more to copy than a call.
constexpr int64_t kHeaderGap = 4 * 1024;
constexpr int64_t kHeaderWindow = 64 * 1024;
// Header, name and extra field are read at once as a rule: most fit in the first 1 KiB.
constexpr int64_t kHeaderRead = 1024;

}  // namespace

void TUnXipper::readheaderwindow(size_t index, bool runonly) {
    headerwindow_.clear();
    const int64_t start = entries_.hdrpos(index);
    if (start < 0 || start >= archivesize_) return;
    int64_t end = start + kHeaderRead;
    for (size_t j = index + 1; j < entries_.count(); ++j) {
        const int64_t previous = entries_.hdrpos(j - 1), next = entries_.hdrpos(j);
        if (next < previous || next - previous > kHeaderGap ||
            next + kHeaderRead - start > kHeaderWindow) {
            break;
        }
        end = next + kHeaderRead;
    }
    if (runonly && end == start + kHeaderRead) return;
    end = std::min(end, archivesize_);
    headerwindow_.resize(static_cast<size_t>(end - start));
    input_->seek(start, SeekOrigin::begin);
    headerwindow_.resize(input_->read(headerwindow_.data(), headerwindow_.size()));
    headerwindowstart_ = start;
}

std::vector<uint8_t> TUnXipper::heldbytes(int64_t position, int64_t count) const {
    if (count <= 0 || position < headerwindowstart_) return {};
    const int64_t into = position - headerwindowstart_;
    if (into > static_cast<int64_t>(headerwindow_.size()) - count) return {};
    const auto* first = headerwindow_.data() + into;
    return {first, first + count};
}

bool TUnXipper::inheaderwindow(int64_t position) const {
    return position >= headerwindowstart_ &&
           position - headerwindowstart_ <=
               static_cast<int64_t>(headerwindow_.size()) -
                   static_cast<int64_t>(LocalFileHeader::kSize);
}

bool TUnXipper::readlocalrecord(int64_t position, LocalRecord& record) {
    TStream& in = *input_;
    constexpr auto kHeader = static_cast<int64_t>(LocalFileHeader::kSize);
    if (position < 0 || position > archivesize_ - kHeader) return false;
    // Taken from the header window when it holds the whole header, else read here.
    uint8_t own[kHeaderRead];
    const uint8_t* raw = own;
    size_t got = 0;
    if (inheaderwindow(position)) {
        const auto intowindow = static_cast<size_t>(position - headerwindowstart_);
        raw = headerwindow_.data() + intowindow;
        got = headerwindow_.size() - intowindow;
    } else {
        const auto first = static_cast<size_t>(std::min<int64_t>(kHeaderRead, archivesize_ - position));
        in.seek(position, SeekOrigin::begin);
        got = in.read(own, first);
    }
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
    in.seek(position, SeekOrigin::begin);
    if (in.read(rest.data(), wanted) != wanted) return false;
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
    const bool cached =
        preparingindex_ < localrecords_.size() && localrecords_[preparingindex_].read;
    if (preparingindex_ < entries_.count() && !inheaderwindow(entry.HdrPos)) {
        readheaderwindow(preparingindex_, cached);
    }
    if (cached) {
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
        tell([this, localname, diskname = std::string(entry.DiskFileName())] {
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
        if (!inheaderwindow(begin)) readheaderwindow(i, false);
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

}  // namespace morvalen::engine
