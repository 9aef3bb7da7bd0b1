// The reader's output: one entry decoded, checked and written as a file, link or
// folder with its times and rights, or only checked when testing.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "engine/deflate64.h"
#include "engine/more_decompressors.h"
#include "engine/parallel_deflate.h"
#include "engine/xipper_reader.h"
#include "platform/files.h"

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

// Archive bytes already read, at their place in the archive: reads stop where they end.
class HeldStream : public TStream {
  public:
    HeldStream(const std::vector<uint8_t>& bytes, int64_t start) : bytes_(bytes), start_(start) {}
    size_t read(void* buffer, size_t count) override {
        const int64_t into = position_ - start_;
        if (into < 0 || into >= static_cast<int64_t>(bytes_.size())) return 0;
        const size_t n = std::min(count, bytes_.size() - static_cast<size_t>(into));
        std::memcpy(buffer, bytes_.data() + into, n);
        position_ += static_cast<int64_t>(n);
        return n;
    }
    void write(const void*, size_t) override { throw EWriteError("Stream write error", EBADF); }
    int64_t seek(int64_t offset, SeekOrigin origin) override {
        const int64_t base = origin == SeekOrigin::current ? position_
                             : origin == SeekOrigin::end   ? size()
                                                           : 0;
        if (base + offset < 0) throw EStreamError("Seek before the start of a stream");
        return position_ = base + offset;
    }
    int64_t size() const override { return start_ + static_cast<int64_t>(bytes_.size()); }

  private:
    const std::vector<uint8_t>& bytes_;
    int64_t start_;
    int64_t position_ = 0;
};

}  // namespace

std::string TUnXipper::makeoutputname(const TFullZipFileEntry& entry) const {
    std::string name(entry.DiskFileName());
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
    if (isinvalidname(std::string(entry.DiskFileName()))) {
        tell([this, name = std::string(entry.ArchiveFileName())] {
            host_.note(Outcome::unopened);
            reportfailure("refused (invalid name) : " + printablename(name));
        });
        return;
    }
    const std::string outputname = makeoutputname(entry);
    if (outputname.empty()) {
        tell([this, name = std::string(entry.ArchiveFileName())] {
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
    job->held = heldbytes(local.dataposition, local.compressedsize);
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
    TPartStream archive(*parts_);
    HeldStream held(job.held, job.local.dataposition);
    TStream& in = job.held.empty() ? static_cast<TStream&>(archive) : held;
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
        reportfailure("refused (through a symbolic link) : " +
                      std::string(entry.ArchiveFileName()));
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
        tell([this, why, name, entryname = std::string(entry.ArchiveFileName())] {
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
        password_ = host_.password(std::string(entry.ArchiveFileName()), false);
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
        Password again = host_.password(std::string(entry.ArchiveFileName()), true);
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

}  // namespace morvalen::engine
