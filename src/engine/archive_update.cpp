/*
 * Builds a replacement for an existing archive and moves its name over the old one only when the
 * whole file is written. Each old entry that no new entry replaces is copied as raw bytes, from
 * its local header through its data descriptor. Its central record is then rebuilt to point at the
 * new offset. The writer appends the new entries and its own central directory. Those central
 * records are read back and joined to the old ones, and the joined directory and fresh end records
 * are written over the writer's own. The function also turns disk paths into entries, walking
 * folders recursively.
 */
#include "engine/archive_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <span>

#include "engine/file_stream.h"
#include "engine/pending_archive.h"
#include "engine/streams.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"
#include "engine/zip_errors.h"
#include "engine/zip_records.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace morvalen::engine {

namespace {

// The optional signature that can open a data descriptor; with it the descriptor is 4 bytes
// longer.
constexpr uint32_t kDescriptorSignature = 0x08074B50;
// The largest data descriptor: signature, CRC and two 8-byte sizes.
constexpr int64_t kLargestDescriptor = 24;

std::span<const uint8_t> bytesof(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A short read means the archive ends before a record it declares, so it is reported as a corrupt
// archive rather than a read error.
void readexactly(TStream& in, int64_t position, void* buffer, size_t count,
                 const std::string& archive) {
    in.seek(position, SeekOrigin::begin);
    if (in.read(buffer, count) != count) raisezip(msg::serrcorruptzip, {archive});
}

// Each central record of the archive, as it lies there, in entry order.
std::vector<std::string> centralrecords(TStream& in, int64_t position, size_t count,
                                        const std::string& archive) {
    // The central directory and the end records after it, read in one go.
    std::string area(static_cast<size_t>(std::max<int64_t>(in.size() - position, 0)), '\0');
    // Everything from position to the end of the stream is read, so a position past the end gives
    // an empty area, and the first record then fails the size check below.
    readexactly(in, position, area.data(), area.size(), archive);
    std::vector<std::string> records;
    records.reserve(count);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        // Checked before decoding so the decoder never reads past the area; the subtraction cannot
        // wrap because at never passes area.size().
        if (area.size() - at < CentralDirHeader::kSize) raisezip(msg::serrcorruptzip, {archive});
        const auto h = CentralDirHeader::decode(reinterpret_cast<const uint8_t*>(area.data() + at));
        const size_t length =
            CentralDirHeader::kSize + h.namelength + h.extralength + h.commentlength;
        // The whole record, with name, extra field and comment, must lie in the area; a wrong
        // signature means the count or an earlier length is off.
        if (h.signature != kCentralHeaderSignature || area.size() - at < length)
            raisezip(msg::serrcorruptzip, {archive});
        records.push_back(area.substr(at, length));
        at += length;
    }
    return records;
}

// A central record pointing at its local header's new offset: the zip64 field is
// rebuilt with the values that overflow, every other field is kept.
std::string movedrecord(const std::string& record, uint64_t offset) {
    const auto* raw = reinterpret_cast<const uint8_t*>(record.data());
    CentralDirHeader h = CentralDirHeader::decode(raw);
    const std::string name = record.substr(CentralDirHeader::kSize, h.namelength);
    const std::string extra = record.substr(CentralDirHeader::kSize + h.namelength, h.extralength);
    const std::string comment =
        record.substr(CentralDirHeader::kSize + h.namelength + h.extralength);

    // The 32-bit values come first; had marks which of them are sentinels, so only those are taken
    // from the old zip64 field.
    Zip64Values values = zip64values(h);
    const Zip64Needs had = zip64sentinels(h);
    std::string others;
    walkextrafields(bytesof(extra), [&](uint16_t id, std::span<const uint8_t> data) {
        if (id == kZip64ExtraId) {
            readzip64extra(data, had, values);
            return;
        }
        // Steps back over the 4-byte id and length that precede data, so every other field is kept
        // whole, header included.
        others.append(reinterpret_cast<const char*>(data.data()) - 4, data.size() + 4);
    });
    // A value equal to the sentinel also needs zip64, or a reader would take it as the sentinel.
    // Example: offset 0x100000000 sets needs.offset, the header gets 0xFFFFFFFF and the real
    // offset goes into the new zip64 field.
    const Zip64Needs needs{.uncompressed = values.uncompressedsize >= kSentinel32,
                           .compressed = values.compressedsize >= kSentinel32,
                           .offset = offset >= kSentinel32};
    values.localheaderoffset = offset;
    // The new archive is a single file, so every entry starts on disk 0.
    values.disknumber = 0;
    std::string newextra;
    if (needs.any()) {
        appendzip64extra(newextra, values, needs);
        // The version needed is raised only when a zip64 field is written, and never lowered.
        h.versionneeded = std::max(h.versionneeded, kVersion45);
    }
    newextra += others;
    // The extra length is a 16-bit field in the header.
    if (newextra.size() > 0xFFFF) throw EZipError("extra field too long : " + printablename(name));
    h.uncompressedsize =
        needs.uncompressed ? kSentinel32 : static_cast<uint32_t>(values.uncompressedsize);
    h.compressedsize =
        needs.compressed ? kSentinel32 : static_cast<uint32_t>(values.compressedsize);
    h.localheaderoffset = needs.offset ? kSentinel32 : static_cast<uint32_t>(offset);
    h.disknumberstart = 0;
    h.extralength = static_cast<uint16_t>(newextra.size());

    std::string result(CentralDirHeader::kSize, '\0');
    h.encode(reinterpret_cast<uint8_t*>(result.data()));
    return result + name + newextra + comment;
}

// Where the local record of an entry ends: its header, name, extra field, data and
// data descriptor. next: where the next record (or the central directory) begins.
int64_t localrecordend(TStream& in, const TFullZipFileEntry& entry, int64_t next,
                       const std::string& archive) {
    uint8_t raw[LocalFileHeader::kSize];
    readexactly(in, entry.HdrPos, raw, sizeof raw, archive);
    const LocalFileHeader h = LocalFileHeader::decode(raw);
    if (h.signature != kLocalHeaderSignature) raisezip(msg::serrcorruptzip, {archive});
    // The data size comes from the central directory, because a local header written with a data
    // descriptor may hold zeros there.
    int64_t end = entry.HdrPos + static_cast<int64_t>(LocalFileHeader::kSize) + h.namelength +
                  h.extralength + entry.CompressedSize;
    if (end > next) raisezip(msg::serrcorruptzip, {archive});
    if (h.flags & kFlagDataDescriptor) {
        // The descriptor's length depends on its signature and on zip64 sizes: what
        // lies up to the next record, within the largest form, is taken with it.
        uint8_t sig[4];
        // The signature is read only when 4 bytes lie before the next record; the comma expression
        // runs the read and then tests its result.
        const bool signed_ = next - end >= 4 && (readexactly(in, end, sig, 4, archive), true) &&
                             getle32(sig) == kDescriptorSignature;
        // Example: end 1000, next 1016, signed: min(1016, 1024) gives 1016, a 16-byte descriptor
        // with 4-byte sizes. Unsigned, up to 20 bytes are taken; any gap bytes up to next travel
        // with the entry.
        end = std::min(next, end + (signed_ ? kLargestDescriptor : kLargestDescriptor - 4));
    }
    return end;
}

struct TailRecords {
    uint64_t centraloffset = 0;
    uint64_t count = 0;
};

// Where the writer put the central directory of what it wrote, from its end records.
TailRecords writtentail(TStream& in, int64_t size, const std::string& archive) {
    uint8_t raw[EndOfCentralDir::kSize];
    readexactly(in, size - static_cast<int64_t>(EndOfCentralDir::kSize), raw, sizeof raw, archive);
    const EndOfCentralDir end = EndOfCentralDir::decode(raw);
    TailRecords tail{end.centraldiroffset, end.totalentries};
    const int64_t locatorat =
        size - static_cast<int64_t>(EndOfCentralDir::kSize + Zip64Locator::kSize);
    uint8_t loc[Zip64Locator::kSize];
    // Skipped when the stream is too short to hold a locator before the end record.
    if (locatorat >= 0) {
        readexactly(in, locatorat, loc, sizeof loc, archive);
        const Zip64Locator locator = Zip64Locator::decode(loc);
        if (locator.signature == kZip64LocatorSignature) {
            uint8_t z[Zip64EndOfCentralDir::kSize];
            // The zip64 record's offset is used as a position in out, the same as the central
            // offset returned.
            readexactly(in, static_cast<int64_t>(locator.zip64recordoffset), z, sizeof z, archive);
            const Zip64EndOfCentralDir record = Zip64EndOfCentralDir::decode(z);
            tail = {record.centraldiroffset, record.totalentries};
        }
    }
    return tail;
}

std::string endrecords(uint64_t count, uint64_t cdoffset, uint64_t cdsize,
                       const std::string& comment) {
    // A count of 0xFFFF is itself the 16-bit sentinel, hence the >= tests.
    const bool zip64 = count >= 0xFFFF || cdoffset >= kSentinel32 || cdsize >= kSentinel32;
    std::string tail;
    if (zip64) {
        Zip64EndOfCentralDir z;
        z.versionmadeby = z.versionneeded = kVersion45;
        z.entriesthisdisk = z.totalentries = count;
        z.centraldirsize = cdsize;
        z.centraldiroffset = cdoffset;
        Zip64Locator loc;
        // The tail is written directly after the central directory, so the zip64 record begins at
        // its end.
        loc.zip64recordoffset = cdoffset + cdsize;
        tail.resize(Zip64EndOfCentralDir::kSize + Zip64Locator::kSize);
        z.encode(reinterpret_cast<uint8_t*>(tail.data()));
        loc.encode(reinterpret_cast<uint8_t*>(tail.data() + Zip64EndOfCentralDir::kSize));
    }
    EndOfCentralDir end;
    end.entriesthisdisk = end.totalentries =
        count >= 0xFFFF ? kSentinel16 : static_cast<uint16_t>(count);
    end.centraldirsize = cdsize >= kSentinel32 ? kSentinel32 : static_cast<uint32_t>(cdsize);
    end.centraldiroffset = cdoffset >= kSentinel32 ? kSentinel32 : static_cast<uint32_t>(cdoffset);
    // The comment is cut to what the 16-bit length can state.
    end.commentlength = static_cast<uint16_t>(std::min<size_t>(comment.size(), 0xFFFF));
    const size_t at = tail.size();
    tail.resize(at + EndOfCentralDir::kSize);
    end.encode(reinterpret_cast<uint8_t*>(tail.data() + at));
    tail.append(comment, 0, end.commentlength);
    return tail;
}

}  // namespace

AddResult addtoarchive(EngineHost& host, const std::string& archive, const TZipFileEntries& entries,
                       const AddOptions& options) {
    AddResult result;
    // examine closes its own input when it returns, so the old archive is opened again below for
    // copying.
    TUnXipper reader(host, false);
    reader.setfilename(archive);
    reader.examine();
    const TFullZipFileEntries& old = reader.entries();
    TFileStream in(host, archive, fmOpenRead);

    std::set<std::string, std::less<>> newnames;
    for (size_t i = 0; i < entries.count(); ++i) newnames.emplace(entries[i].ArchiveFileName());

    // Each old record ends where the next one begins, the last at the central directory.
    std::vector<size_t> order(old.count());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return old.hdrpos(a) < old.hdrpos(b); });
    // Example: header positions 0, 500, 120 sort as entries 0, 2, 1, giving next values of 120,
    // the central directory and 500. Two entries sharing one header would be copied twice, so they
    // are rejected.
    std::vector<int64_t> next(old.count(), reader.centraldirposition());
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        if (old.hdrpos(order[k]) == old.hdrpos(order[k + 1]))
            raisezip(msg::serrcorruptzip, {archive});
        next[order[k]] = old.hdrpos(order[k + 1]);
    }
    // records[i] is taken to be the central record of old[i]: both are in directory order.
    const std::vector<std::string> records =
        centralrecords(in, reader.centraldirposition(), old.count(), archive);

    // Kept from the old archive: its rights, and the old archive itself until the new
    // one is whole.
    PendingArchive replacement(host, archive, true);
    TFileStream& out = replacement.stream();
    struct stat st {};
    // Only the permission bits are copied; if fstat fails, the new file keeps the mode it was
    // created with.
    if (::fstat(in.handle(), &st) == 0) ::fchmod(out.handle(), st.st_mode & 07777);
    std::string central;
    for (size_t i = 0; i < old.count(); ++i) {
        // Returning before commit leaves the old archive under its name.
        if (host.stoprequested()) return {.stopped = true};
        const TFullZipFileEntry entry = old[i];  // rebuilt from the compact directory
        // Every old entry bearing a new name counts, even when the old archive holds that name
        // more than once.
        if (newnames.count(entry.ArchiveFileName()) != 0) {
            ++result.replaced;
            continue;
        }
        const int64_t end = localrecordend(in, entry, next[i], archive);
        // Taken before the copy: this is where the copied local header now starts.
        const auto offset = static_cast<uint64_t>(out.position());
        in.seek(entry.HdrPos, SeekOrigin::begin);
        if (copystream(in, out, end - entry.HdrPos) != end - entry.HdrPos)
            raisezip(msg::serrcorruptzip, {archive});
        central += movedrecord(records[i], offset);
        ++result.kept;
    }

    uint64_t count = static_cast<uint64_t>(result.kept);
    if (entries.count() > 0) {
        // The writer puts the new entries after the old ones, then a central directory
        // of its own whose records are kept after the old ones' and then overwritten.
        TXipper writer(host, options.thresholdbytes);
        writer.setfilename(archive);
        writer.UseUtf8Names = true;
        writer.Level = options.level;
        writer.Jobs = options.jobs;
        writer.LastEntryPauseMs = 0;
        for (size_t i = 0; i < entries.count(); ++i) {
            TZipFileEntry& e = writer.Entries.add();
            e.assign(entries[i]);
        }
        // The writer starts writing at the current position, right after the copied entries.
        const int64_t start = out.position();
        writer.writearchivestream(out);
        if (host.stoprequested() || writer.Terminated) return {.stopped = true};
        const int64_t size = out.seek(0, SeekOrigin::end);
        // A writer that wrote nothing is treated as stopped, so no archive without the new entries
        // takes the old one's name.
        if (size == start) return {.stopped = true};
        const TailRecords tail = writtentail(out, size, archive);
        const std::vector<std::string> newrecords =
            centralrecords(out, static_cast<int64_t>(tail.centraloffset), tail.count, archive);
        for (const std::string& record : newrecords) central += record;
        // The combined directory is written from here, over the writer's central directory.
        out.seek(static_cast<int64_t>(tail.centraloffset), SeekOrigin::begin);
        result.added = static_cast<int32_t>(tail.count);
        // Saturating addition: a huge total stays at its cap instead of wrapping.
        for (size_t i = 0; i < writer.Entries.count(); ++i)
            result.addedbytes = addsaturated(result.addedbytes, writer.Entries[i].Size);
        count += tail.count;
    }
    if (host.stoprequested()) return {.stopped = true};
    const auto cdoffset = static_cast<uint64_t>(out.position());
    out.write(central.data(), central.size());
    // The old archive's comment is carried over to the new end record.
    const std::string tail = endrecords(count, cdoffset, central.size(), reader.comment());
    out.write(tail.data(), tail.size());
    // The writer's own central directory lay further on.
    if (::ftruncate(out.handle(), out.position()) != 0) {
        throw EWriteError("Stream write error: " + platform::errortext(errno), errno);
    }
    replacement.commit();
    return result;
}

namespace {

// Recurses once for each nested folder. A folder whose listing fails is recorded as unreadable and
// skipped without stopping the walk.
void addfolder(TZipFileEntries& entries, const std::string& disk, const std::string& name,
               std::vector<std::string>& unreadable) {
    std::error_code ec;
    const std::vector<platform::FileInfo> items = platform::listfolder(disk, ec);
    if (ec) {
        unreadable.push_back(disk);
        return;
    }
    // An empty folder gets an entry of its own, with trailing slashes, so that it survives in the
    // archive.
    if (items.empty()) entries.add(platform::withslash(disk), platform::withslash(name));
    for (const platform::FileInfo& item : items) {
        if (item.attributes & platform::faSysFile) continue;
        const std::string path = platform::joinpath(disk, item.name);
        // A directory reached through a link is not descended into; it goes to entries.add like a
        // file.
        if (item.isdirectory() && !item.islink()) {
            addfolder(entries, path, platform::joinpath(name, item.name), unreadable);
        } else {
            entries.add(path, platform::joinpath(name, item.name));
        }
    }
}

}  // namespace

TZipFileEntries entriesforpaths(const std::vector<std::string>& paths,
                                std::vector<std::string>& unreadable) {
    TZipFileEntries entries;
    for (const std::string& given : paths) {
        // The trailing slash is dropped so that lastname yields the folder's own name.
        const std::string path = platform::withoutslash(given);
        const std::optional<platform::FileInfo> info = platform::findfile(path);
        // A path that cannot be found, or that is a system file, is reported and left out; the
        // other paths still go in.
        if (!info || (info->attributes & platform::faSysFile)) {
            unreadable.push_back(path);
            continue;
        }
        const std::string name = platform::lastname(path);
        if (info->isdirectory() && !info->islink()) {
            addfolder(entries, path, name, unreadable);
        } else {
            entries.add(path, name);
        }
    }
    return entries;
}

}  // namespace morvalen::engine
