// The zip's central directory: a record for each local header written, held in
// memory or past a size in an unnamed file beside the archive, then the end records.
#include <algorithm>

#include "engine/pending_archive.h"
#include "engine/xipper_writer.h"
#include "engine/zip_records.h"
#include "platform/paths.h"

namespace morvalen::engine {
namespace {

// Central records held in memory up to this size at a time.
constexpr size_t kCentralFlushSize = 256 * 1024;

}  // namespace

// Looks up the volume holding the archive only once, keeping the answer in fatvolume_. On a FAT
// volume it reports both fat32volume and error to the host. It is called only when an entry needs
// zip64 values.
void TXipper::checkfatvolume() {
    if (fatvolume_) return;
    fatvolume_ = platform::isfatvolume(platform::parentorcurrent(filename_));
    if (*fatvolume_) {
        host_.note(Outcome::fat32volume);
        host_.note(Outcome::error);
    }
}

// Turns each local header buffered in headers_ (found at written.at) into a central record
// appended to central_, then empties both buffers. Once central_ reaches kCentralFlushSize, it is
// moved to a scratch stream taken from pending_.
void TXipper::movetocentral() {
    for (const WrittenHeader& written : written_) {
        const auto* raw = reinterpret_cast<const uint8_t*>(headers_.data() + written.at);
        const LocalFileHeader local = LocalFileHeader::decode(raw);
        const uint8_t* bytes = raw + LocalFileHeader::kSize;  // name, then extra field

        // Sizes start from the 32-bit local fields. The zip64 extra replaces only the fields that
        // hold kSentinel32, so a local compressedsize of 0xFFFFFFFF is read from that extra
        // instead.
        Zip64Values sizes{local.uncompressedsize, local.compressedsize, 0, 0};
        const Zip64Needs localneeds{.uncompressed = local.uncompressedsize == kSentinel32,
                                    .compressed = local.compressedsize == kSentinel32};
        if (localneeds.any()) {
            walkextrafields({bytes + local.namelength, local.extralength},
                            [&](uint16_t id, std::span<const uint8_t> data) {
                                if (id == kZip64ExtraId) readzip64extra(data, localneeds, sizes);
                            });
        }
        const auto offset = static_cast<uint64_t>(written.offset);
        // The test is >= because a value of exactly 0xFFFFFFFF would read as the sentinel in a
        // 32-bit field, so it too goes to the zip64 extra.
        const Zip64Needs needs{.uncompressed = sizes.uncompressedsize >= kSentinel32,
                               .compressed = sizes.compressedsize >= kSentinel32,
                               .offset = offset >= kSentinel32};
        if (needs.any()) checkfatvolume();
        // Only the offset sets NeedsZip64 here. That flag later makes buildzipdirectory write the
        // zip64 end record and locator.
        if (needs.offset) NeedsZip64 = true;

        CentralDirHeader c;
        c.versionneeded = local.versionneeded;
        if (needs.any()) c.versionneeded = std::max(c.versionneeded, kVersion45);
        // The high byte is the host, and the low byte repeats the version needed, so 45 gives
        // (kHostUnix << 8) | 45.
        c.versionmadeby = static_cast<uint16_t>((kHostUnix << 8) | (c.versionneeded & 0xFF));
        // The highest version among entries becomes the zip64 end record's version, raised to at
        // least 45.
        highestversion_ = std::max(highestversion_, c.versionneeded);
        c.flags = local.flags;
        c.method = local.method;
        c.modtime = local.modtime;
        c.moddate = local.moddate;
        c.crc32 = local.crc32;
        c.uncompressedsize =
            needs.uncompressed ? kSentinel32 : static_cast<uint32_t>(sizes.uncompressedsize);
        c.compressedsize =
            needs.compressed ? kSentinel32 : static_cast<uint32_t>(sizes.compressedsize);
        c.namelength = local.namelength;
        c.externalattributes = written.attributes;
        c.localheaderoffset = needs.offset ? kSentinel32 : static_cast<uint32_t>(offset);
        std::string extra;
        if (needs.any()) {
            // The zip64 block is placed first in extra, ahead of any block copied from the local
            // header.
            appendzip64extra(extra, {sizes.uncompressedsize, sizes.compressedsize, offset, 0},
                             needs);
        }
        walkextrafields(
            {bytes + local.namelength, local.extralength},
            [&](uint16_t id, std::span<const uint8_t> data) {
                // Our time field holds the modification time only, which
                // is what the central header carries too.
                if (id != kUnicodePathExtraId && id != kExtendedTimeExtraId && id != kAesExtraId) {
                    return;
                }
                // data starts after each block's 4-byte id and length, so stepping back 4 bytes
                // copies the whole block. Blocks with other ids are dropped.
                const auto* block = reinterpret_cast<const char*>(data.data()) - 4;
                extra.append(block, data.size() + 4);
            });
        c.extralength = static_cast<uint16_t>(extra.size());

        // The record layout is the fixed header encoded in place, then the name bytes taken from
        // the local header, then extra.
        const size_t at = central_.size();
        central_.resize(at + CentralDirHeader::kSize);
        c.encode(reinterpret_cast<uint8_t*>(central_.data() + at));
        central_.append(reinterpret_cast<const char*>(bytes), local.namelength);
        central_ += extra;
        ++centralcount_;
    }
    written_.clear();
    headers_.clear();
    // The scratch stream is opened once and reused. If it cannot be opened, pending_ is cleared so
    // no further spill is tried, and records keep growing in memory.
    if (central_.size() < kCentralFlushSize || !pending_) return;
    if (!centralspill_ && !(centralspill_ = pending_->scratch())) {
        pending_ = nullptr;  // no unnamed file here: kept in memory, not asked again
        return;
    }
    centralspill_->write(central_.data(), central_.size());
    central_.clear();
}

// Flushes the last buffered headers, then writes any spilled records followed by those still in
// memory, starting at the current output position. The end records come after them.
void TXipper::buildzipdirectory() {
    movetocentral();
    TStream& out = *output_;
    const int64_t centralstart = out.position();
    if (centralspill_) {
        centralspill_->seek(0, SeekOrigin::begin);
        copystream(*centralspill_, out, centralspill_->size());
        centralspill_.reset();
    }
    out.write(central_.data(), central_.size());
    // Swapping with an empty string releases central_'s memory, which clear() would keep.
    std::string().swap(central_);
    const int64_t centralend = out.position();
    // On a stop request the directory is written but no end records follow, and completed_ stays
    // false.
    if (host_.stoprequested()) return;
    const uint64_t k = centralcount_;
    const uint16_t highestversion = highestversion_;

    const uint64_t centralsize = static_cast<uint64_t>(centralend - centralstart);
    const auto centraloffset = static_cast<uint64_t>(centralstart);
    EndOfCentralDir end;
    // A count above 0xFFFF is stored as kSentinel16 and forces the zip64 records below.
    end.entriesthisdisk = end.totalentries = k > 0xFFFF ? kSentinel16 : static_cast<uint16_t>(k);
    end.centraldirsize =
        centralsize >= kSentinel32 ? kSentinel32 : static_cast<uint32_t>(centralsize);
    end.centraldiroffset =
        centraloffset >= kSentinel32 ? kSentinel32 : static_cast<uint32_t>(centraloffset);
    if (k > 0xFFFF || centralsize >= kSentinel32 || centraloffset >= kSentinel32) NeedsZip64 = true;
    // The comment is clipped to 65535 bytes, and the same length is appended at the end of the
    // tail.
    end.commentlength = static_cast<uint16_t>(std::min<size_t>(Comment.size(), 0xFFFF));

    std::string tail;
    if (NeedsZip64) {
        Zip64EndOfCentralDir z;
        z.versionmadeby = z.versionneeded = std::max(highestversion, kVersion45);
        z.entriesthisdisk = z.totalentries = k;
        z.centraldirsize = centralsize;
        z.centraldiroffset = centraloffset;
        Zip64Locator loc;
        loc.zip64recordoffset = static_cast<uint64_t>(centralend);
        tail.resize(Zip64EndOfCentralDir::kSize + Zip64Locator::kSize);
        z.encode(reinterpret_cast<uint8_t*>(tail.data()));
        loc.encode(reinterpret_cast<uint8_t*>(tail.data() + Zip64EndOfCentralDir::kSize));
    }
    const size_t at = tail.size();
    tail.resize(at + EndOfCentralDir::kSize);
    end.encode(reinterpret_cast<uint8_t*>(tail.data() + at));
    tail.append(Comment, 0, end.commentlength);
    // The tail starts exactly at centralend, which is where the locator says the zip64 end record
    // lies.
    out.seek(centralend, SeekOrigin::begin);
    out.write(tail.data(), tail.size());
    completed_ = true;
}

}  // namespace morvalen::engine
