// The zip's run: the entries looked up, then each compressed and written after its
// local header, with the archive published once whole.
#include "engine/xipper_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/pending_archive.h"
#include "engine/read_ahead.h"
#include "engine/zip_records.h"
#include "platform/paths.h"

namespace morvalen::engine {
namespace {

// Data up to this size is written together with its local header.
constexpr size_t kJoinedWriteSize = 256 * 1024;

struct ThresholdName {
    std::string_view name;
    int64_t bytes;
};

constexpr ThresholdName kThresholds[] = {
    {"", 262144},
    {"byt2p0", 262144},
    {"byt2p18", 262144},
    {"byt2p19", 524288},
    {"byt2p20", 1048576},
    {"byt2p22", 4194304},
    {"byt2p24", 16777216},
    {"byt2p26", 67108864},
    {"byt2p27", 134217728},
    {"byt2p28", 268435456},
    {"byt2p29", 536870912},
    {"byt2p30", 1073741824},
    {"byt2p31", 2147483648LL},
    {"byt2p32", 4294967295LL},
};

// The Unix mode an entry is written with. Entries from the disk carry theirs; others
// (streams) get one from their DOS bits.
uint32_t unixmodeof(const TZipFileEntry& entry) {
    if (entry.OS == kHostUnix) return entry.Attributes;
    const uint32_t dos = entry.Attributes;
    uint32_t mode = (dos & platform::faDirectory) ? 0040755
                    : (dos & platform::faSymLink) ? 0120777
                                                  : 0100644;
    if (dos & platform::faReadOnly) mode &= ~0222u;
    return mode;
}

// Unix type and permission bits above, the DOS bits (read-only, hidden, folder,
// archive) below, as archives made on Linux carry them.
uint32_t externalattributes(const TZipFileEntry& entry) {
    const uint32_t mode = unixmodeof(entry);
    constexpr uint32_t dosbits =
        platform::faReadOnly | platform::faHidden | platform::faDirectory | platform::faArchive;
    const uint32_t dos = platform::attributesof(platform::lastname(entry.ArchiveFileName()), mode);
    return ((mode & 0xFFFF) << 16) | (dos & dosbits);
}

// Copies a temporary file into the archive in the kernel, without passing the bytes
// through this process; what the kernel cannot copy (another volume, a stream that is
// not a file) goes through memory.
void copyintoarchive(TStream& from, TStream& to, int64_t count) {
    auto* in = dynamic_cast<TFileStream*>(&from);
    auto* out = dynamic_cast<TFileStream*>(&to);
    if (in && out) {
        loff_t inpos = in->position();
        loff_t outpos = out->position();
        while (count > 0) {
            const ssize_t n = ::copy_file_range(in->handle(), &inpos, out->handle(), &outpos,
                                                static_cast<size_t>(count), 0);
            if (n < 0 && errno == EINTR) continue;
            // A refusal or a failure: the rest is copied through memory, where a write
            // failure raises as usual.
            if (n <= 0) break;
            count -= n;
        }
        in->seek(inpos, SeekOrigin::begin);
        out->seek(outpos, SeekOrigin::begin);
    }
    if (count > 0) copystream(from, to, count);
}

// An entry's input that reads as ended once a stop is requested, so that a stop does
// not wait for a large file to be compressed to its end.
class StoppableInput : public TStream {
  public:
    StoppableInput(TStream& input, EngineHost& host, const std::string& path)
        : input_(input), host_(host), path_(path) {}
    size_t read(void* buffer, size_t count) override {
        if (host_.stoprequested()) return 0;
        try {
            return input_.read(buffer, count);
        } catch (const EReadError& e) {
            // Named here: the failure concerns this file, not the archive.
            host_.failed(path_);
            throw EReadError(std::string(e.what()) + " : " + path_);
        }
    }
    void write(const void*, size_t) override { throw EWriteError("Stream write error"); }
    int64_t seek(int64_t offset, SeekOrigin origin) override { return input_.seek(offset, origin); }
    int64_t size() const override { return input_.size(); }

  private:
    TStream& input_;
    EngineHost& host_;
    const std::string& path_;
};

// Removes the temporary file of an entry on every way out of it.
class TemporaryFile {
  public:
    ~TemporaryFile() {
        stream.reset();
        if (!path.empty()) ::unlink(path.c_str());
    }
    std::unique_ptr<TFileStream> stream;
    std::string path;  // the hidden name, where it has one
};

}  // namespace

std::optional<int64_t> thresholdfromname(std::string_view name) {
    for (const auto& t : kThresholds) {
        if (t.name == name) return t.bytes;
    }
    return std::nullopt;
}

TXipper::TXipper(EngineHost& host, int64_t thresholdbytes)
    : InMemorySize(thresholdbytes != 0 ? thresholdbytes : kDefaultInMemorySize), host_(host) {}

TXipper::~TXipper() = default;

void TXipper::setfilename(const std::string& path) {
    if (zipping_) raisezip(msg::serrfilechange);
    filename_ = path;
}

void TXipper::zipallfiles() {
    writearchivefile(filename_);
}

void TXipper::zipfiles(const TZipFileEntries& entries) {
    Entries.assign(entries);
    try {
        zipallfiles();
    } catch (const EFCreateError&) {
        host_.log(LogChannel::user, "unable to handle (2248) : " + host_.failedfile());
        throw EUsageError();
    } catch (const EFOpenError&) {
        host_.log(LogChannel::user, "unable to open (2253) : " + host_.failedfile());
    } catch (const std::exception& e) {
        host_.log(LogChannel::user, "unexpected error in archiver unit concerning : " +
                                        host_.failedfile() + " ; " + e.what());
        host_.note(Outcome::error);
        host_.showerror(std::string("zipallfiles error (line 2212) : ") + e.what());
    }
}

void TXipper::writearchivefile(const std::string& path) {
    setfilename(path);
    committed_ = false;
    host_.progress(SubPhase::archivestart);
    PendingArchive archive(host_, filename_, ReplaceExisting);
    host_.archiveopened();
    pending_ = &archive;
    struct Forget {
        TXipper& x;
        ~Forget() { x.pending_ = nullptr; }
    } forget{*this};
    writearchivestream(archive.stream());
    if (!completed_) return;
    archive.commit();
    committed_ = true;
    host_.archivecommitted();
}

void TXipper::writearchivestream(TStream& stream) {
    Terminated = false;
    output_ = &stream;
    archivestart_ = stream.position();
    written_.clear();
    headers_.clear();
    central_.clear();
    centralspill_.reset();
    centralcount_ = 0;
    highestversion_ = 0;
    fatvolume_.reset();
    completed_ = false;
    opener_ = std::make_unique<platform::TreeOpener>(SourceFolder);

    const size_t fromfiles = Files.size();
    for (const auto& name : Files) Entries.add(name);
    struct Finally {
        TXipper& x;
        size_t added;
        ~Finally() {
            x.zipping_ = false;
            x.Entries.removelast(added);
            x.output_ = nullptr;
            x.opener_.reset();
            std::vector<WrittenHeader>().swap(x.written_);
            std::string().swap(x.headers_);
            std::string().swap(x.header_);
            std::string().swap(x.central_);
            x.centralspill_.reset();
        }
    } finally{*this, fromfiles};

    NeedsZip64 = Entries.count() >= 0xFFFF;
    if (Level != TCompressionLevel::cldefault) {
        for (size_t i = 0; i < Entries.count(); ++i) {
            if (Entries[i].CompressionLevel == TCompressionLevel::cldefault)
                Entries[i].CompressionLevel = Level;
        }
    }
    if (Entries.count() == 0) {
        completed_ = true;  // an empty list makes an empty archive file
        return;
    }
    zipping_ = true;
    readfileinfo();
    HelperTimes = {};
    startahead(Jobs ? Jobs : defaultjobs());
    struct EndAhead {
        TXipper& x;
        ~EndAhead() { x.endahead(); }
    } endahead{*this};

    const size_t count = Entries.count();
    for (size_t i = 0; i < count && !Terminated; ++i) {
        host_.progress(SubPhase::startentry);
        host_.currentfile(static_cast<int32_t>(i));
        updatecurrentfolder(Entries[i]);
        if (i + 1 == count && LastEntryPauseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(LastEntryPauseMs));
        }
        compressahead(i);
        if (leftout_[i]) {
            leaveoutchanged(Entries[i]);
        } else if (!writeahead(i)) {
            ziponefile(Entries[i]);
        }
        host_.progress(SubPhase::endentry);
        if (host_.stoprequested()) break;
        movetocentral();  // the entry's header is final now
    }
    if (!Terminated && !host_.stoprequested()) {
        host_.progress(Phase::directorybuilding);
        buildzipdirectory();
    }
}

void TXipper::readfileinfo() {
    leftout_.assign(Entries.count(), false);
    for (size_t i = 0; i < Entries.count() && !host_.stoprequested(); ++i) {
        TZipFileEntry& entry = Entries[i];
        const int64_t index = static_cast<int64_t>(i);
        if (entry.Stream) {
            if (entry.ArchiveFileName().empty())
                raisezip(msg::serrmissingarchivename, {arg(index)});
            entry.Size = entry.Stream->size();
            if (entry.Attributes == 0) entry.Attributes = 0x20;
            continue;
        }
        const std::string diskname(entry.DiskFileName());
        if (diskname.empty()) raisezip(msg::serrmissingfilename, {arg(index)});
        const auto info = opener_->find(diskname);
        if (!info && (errno == ELOOP || errno == ENOTDIR)) {
            // A folder on its way is a link now: never followed, the entry is left out.
            leftout_[i] = true;
            continue;
        }
        if (!info) raisezip(msg::serrfiledoesnotexist, {diskname});
        // The walk lists folders, and only them, with a "/" at the end: anything else
        // there now was put in their place meanwhile.
        if (!SourceFolder.empty() && info->isdirectory() != diskname.ends_with('/')) {
            leftout_[i] = true;
            continue;
        }
        entry.Size = info->size;  // 0 but for regular files; a link's comes with its target
        entry.DateTime = info->modified;
        entry.ModTimeUtc = info->mtime;
        // As the reader has it for Unix-made entries: the mode itself.
        entry.OS = kHostUnix;
        entry.Attributes = info->mode;
    }
}

void TXipper::updatecurrentfolder(const TZipFileEntry& entry) {
    const std::string_view name = entry.UTF8ArchiveFileName();
    const size_t sep = name.find_last_of("/\\");
    const std::string folder(sep == std::string::npos ? std::string_view()
                                                      : name.substr(0, sep + 1));
    const size_t files = folder.find("_files");
    if (files != std::string::npos && files + 7 == folder.size()) return;
    host_.currentfolder(folder);
}

std::unique_ptr<TCompressor> TXipper::makecompressor(TZipFileEntry& entry, TStream& input,
                                                     TStream& output) {
    auto deflater = std::make_unique<TDeflater>(input, output, BufferSize);
    deflater->CompressionLevel = entry.CompressionLevel;
    deflater->StopRequested = [this] { return host_.stoprequested(); };
    return deflater;
}

void TXipper::ziponefile(TZipFileEntry& entry) {
    const std::string diskname(entry.DiskFileName());
    try {
        TMemoryStream smallinput;
        std::unique_ptr<TFileStream> fileinput;
        struct stat atopen {};
        TStream* source = entry.Stream;
        if (source) {
            source->seek(0, SeekOrigin::begin);
        } else if (entry.islink()) {
            // Never followed: the link itself is the entry, its target text the data.
            const std::optional<std::string> target = opener_->linktarget(diskname);
            if (!target) {
                if (errno == EINVAL || errno == ELOOP || errno == ENOTDIR) {
                    leaveoutchanged(entry);
                    return;
                }
                const int err = errno;
                host_.failed(diskname);
                throw EFOpenError("Unable to open file \"" + diskname + "\"", err);
            }
            smallinput.write(target->data(), target->size());
            smallinput.seek(0, SeekOrigin::begin);
            source = &smallinput;
        } else if (entry.isdirectory()) {
            source = &smallinput;
        } else {
            // O_NONBLOCK: a file turned into a pipe meanwhile must not hang the open.
            platform::FileHandle fd = opener_->open(diskname, O_RDONLY | O_NONBLOCK | O_NOCTTY);
            if (!fd || ::fstat(fd.get(), &atopen) != 0) {
                // A link now where the walk saw a file or a folder: never followed.
                if (errno == ELOOP || errno == ENOTDIR) {
                    leaveoutchanged(entry);
                    return;
                }
                const int err = errno;
                host_.failed(diskname);
                throw EFOpenError("Unable to open file \"" + diskname + "\"", err);
            }
            if (entry.OS == kHostUnix && (atopen.st_mode & S_IFMT) != (entry.Attributes & S_IFMT)) {
                leaveoutchanged(entry);
                return;
            }
            if (!S_ISREG(atopen.st_mode)) {
                host_.failed(diskname);
                throw EFOpenError("Unable to open file \"" + diskname + "\"", EINVAL);
            }
            fileinput = std::make_unique<TFileStream>(fd.release(), diskname,
                                                      static_cast<int64_t>(atopen.st_size));
            source = fileinput.get();
        }
        StoppableInput input(*source, host_, diskname);

        TMemoryStream inmemory;
        TemporaryFile temporary;
        TStream* compressed = &inmemory;
        const int64_t insize = fileinput ? fileinput->sizeatopen() : input.size();
        if (insize > InMemorySize) {
            // Unnamed, or hidden under a fresh name: never a file of the user's. Named
            // by its folder in messages.
            const std::string folder = platform::parentorcurrent(filename_);
            temporary.stream =
                createtemporary(host_, folder, platform::lastname(filename_).substr(0, 200), folder,
                                temporary.path);
            compressed = temporary.stream.get();
        }

        const int64_t lookedup = entry.Size;
        auto compressor = makecompressor(entry, input, *compressed);
        compressor->deflatestream();
        auto* deflater = dynamic_cast<TDeflater*>(compressor.get());
        if (deflater) HelperTimes += deflater->helpertimes;
        // Data found not to compress is stored at once, its CRC taken as it is copied.
        const bool crcknown = !(deflater && deflater->incompressible);
        const int64_t size = compressor->bytesread;
        entry.Size = size;
        bool changed = size != lookedup && !entry.Stream && !entry.islink();
        if (fileinput && !host_.stoprequested()) {
            struct stat after {};
            changed |= ::fstat(fileinput->handle(), &after) != 0 ||
                       !platform::sameversion(atopen, after) || after.st_size != size;
        }

        Compressed facts;
        facts.size = crcknown ? compressed->size() : size;
        facts.crc = compressor->crc;
        facts.method = compressor->methodnumber();
        facts.flags = compressor->flagbits();
        facts.version = compressor->versionneeded();
        if (!makelocalheader(entry, facts, size)) {
            output_->write(header_.data(), header_.size());
            changed |= copystored(entry, input, compressor->crc, size, crcknown);
        } else if (compressed == &inmemory) {
            writeheader({inmemory.data(), static_cast<size_t>(inmemory.size())});
        } else {
            output_->write(header_.data(), header_.size());
            compressed->seek(0, SeekOrigin::begin);
            copydata(*compressed, compressed->size());
        }
        if (changed) reportchangedfile(entry);
    } catch (const EFCreateError&) {
        host_.log(LogChannel::user, "unable to handle : " + host_.failedfile());
        host_.note(Outcome::unopened);
        throw EUsageError();
    } catch (const EFOpenError& e) {
        reportunopenedinput(host_, e);
    }
}

void reportunopenedinput(EngineHost& host, const std::exception& error) {
    // Counted whether or not the log is on: the count is part of the result.
    host.note(Outcome::unopened);
    if (host.wants(LogChannel::user)) {
        host.log(LogChannel::user, "unable to open : " + host.failedfile());
    } else {
        host.note(Outcome::error);
        host.showerror(std::string("zipallfiles error (line 2166) : ") + error.what());
    }
}

void TXipper::reportchangedfile(const TZipFileEntry& entry) {
    if (host_.stoprequested()) return;  // a stop cuts the data short on purpose
    host_.note(Outcome::changed);
    host_.log(LogChannel::user,
              "file changed while it was archived : " + std::string(entry.DiskFileName()));
}

void TXipper::leaveoutchanged(const TZipFileEntry& entry) {
    host_.note(Outcome::unopened);
    host_.log(LogChannel::user,
              "changed while it was archived : " + std::string(entry.DiskFileName()));
}

bool TXipper::copystored(TZipFileEntry& entry, TStream& input, uint32_t crc, int64_t size,
                         bool crcknown) {
    // The CRC is taken over exactly the bytes copied, so that the header always covers
    // what the archive holds; when the deflater took one, a difference means a change.
    // Without one, a byte beyond the size read before is the sign.
    input.seek(0, SeekOrigin::begin);
    uint32_t reg = 0xFFFFFFFF;
    const int64_t copied = copydata(input, size, &reg);
    reg = ~reg;
    uint8_t more = 0;
    const bool changed = copied != size || (crcknown ? reg != crc : input.read(&more, 1) != 0);
    if (!changed && reg == crc) return false;
    // Encrypted data is followed by its cipher's own bytes; AE-2 keeps no CRC.
    const int64_t stored = copied + (encrypting_ ? static_cast<int64_t>(aesoverhead(kAes256)) : 0);

    // The kept copy of the header is mended first, then written over the old one.
    const int64_t end = output_->position();
    const WrittenHeader& written = written_.back();
    auto* raw = reinterpret_cast<uint8_t*>(headers_.data() + written.at);
    LocalFileHeader h = LocalFileHeader::decode(raw);
    if (!encrypting_) h.crc32 = reg;
    if (h.uncompressedsize == kSentinel32) {
        // Our zip64 field comes first after the name: both sizes, in that order.
        uint8_t* sizes = raw + LocalFileHeader::kSize + h.namelength + 4;
        putle64(sizes, static_cast<uint64_t>(copied));
        putle64(sizes + 8, static_cast<uint64_t>(stored));
    } else {
        h.uncompressedsize = static_cast<uint32_t>(copied);
        h.compressedsize = static_cast<uint32_t>(stored);
    }
    h.encode(raw);
    output_->seek(written.offset, SeekOrigin::begin);
    output_->write(raw, LocalFileHeader::kSize + h.namelength + h.extralength);
    output_->seek(end, SeekOrigin::begin);
    entry.Size = copied;
    return changed;
}

bool TXipper::makelocalheader(TZipFileEntry& entry, const Compressed& compressed,
                              int64_t uncompressedsize) {
    std::string name(entry.ArchiveFileName());
    LocalFileHeader h;
    // A name that is not UTF-8 keeps its bytes, unflagged, as other archivers write
    // them here: re-encoded, two names could become one.
    const bool utf8 = UseUtf8Names && isvalidutf8(name);
    if (utf8) h.flags |= kFlagUtf8;
    const int64_t compressedsize = compressed.size;
    // A link's target is kept as plain text, as other archivers read it back.
    const bool usecompressed = compressedsize < uncompressedsize &&
                               entry.CompressionLevel != TCompressionLevel::clnone &&
                               !entry.islink();
    encrypting_ = EncryptPassword && !entry.isdirectory();
    const int64_t datasize = (usecompressed ? compressedsize : uncompressedsize) +
                             (encrypting_ ? static_cast<int64_t>(aesoverhead(kAes256)) : 0);

    const DosDateTime dos = datetimetodos(entry.DateTime);
    h.versionneeded = kVersion20;
    h.modtime = dos.time;
    h.moddate = dos.date;
    h.crc32 = compressed.crc;
    h.namelength = static_cast<uint16_t>(std::min<size_t>(name.size(), 0xFFFF));
    name.resize(h.namelength);
    if (usecompressed) {
        h.method = compressed.method;
        h.flags |= compressed.flags;
        h.versionneeded = std::max(kVersion20, compressed.version);
    } else {
        h.method = kMethodStored;
    }
    std::string extra;
    if (encrypting_) {
        // AE-2: the CRC is left out, the authentication code covers the data.
        appendaesfield(extra, {.version = 2, .strength = kAes256, .method = h.method});
        h.method = kMethodAes;
        h.flags |= kFlagEncrypted;
        h.crc32 = 0;
        h.versionneeded = std::max(h.versionneeded, kVersionAes);
    }

    const bool zip64 = uncompressedsize >= kSentinel32 || datasize >= kSentinel32;
    if (zip64) {
        // A local zip64 field carries both sizes, and both header fields point to it.
        h.uncompressedsize = h.compressedsize = kSentinel32;
        Zip64Values values;
        values.uncompressedsize = static_cast<uint64_t>(uncompressedsize);
        values.compressedsize = static_cast<uint64_t>(datasize);
        appendzip64extra(extra, values, {.uncompressed = true, .compressed = true});
        h.versionneeded = std::max(h.versionneeded, kVersion45);
    } else {
        h.uncompressedsize = static_cast<uint32_t>(uncompressedsize);
        h.compressedsize = static_cast<uint32_t>(datasize);
    }
    if (entry.ModTimeUtc) appendextendedtime(extra, *entry.ModTimeUtc);
    if (utf8 && std::any_of(name.begin(), name.end(), [](char c) { return c & 0x80; })) {
        // Info-ZIP's unzip reads names of MS-DOS-made entries in the OEM code page
        // despite the UTF-8 flag, but takes a Unicode path field when there is one.
        appendunicodepath(extra, name);
    }
    h.extralength = static_cast<uint16_t>(extra.size());

    header_.assign(LocalFileHeader::kSize, '\0');
    h.encode(reinterpret_cast<uint8_t*>(header_.data()));
    header_ += name;
    header_ += extra;
    written_.push_back({output_->position(), headers_.size(), externalattributes(entry)});
    headers_ += header_;
    return usecompressed;
}

void TXipper::writeheader(std::span<const uint8_t> data) {
    TMemoryStream encrypted;
    if (encrypting_) {
        TEncryptingStream cipher(encrypted, *EncryptPassword);
        cipher.write(data.data(), data.size());
        cipher.finish();
        data = {encrypted.data(), static_cast<size_t>(encrypted.size())};
    }
    // Small entries go in with their header: one system call instead of two.
    if (data.size() <= kJoinedWriteSize) {
        header_.append(reinterpret_cast<const char*>(data.data()), data.size());
        data = {};
    }
    output_->write(header_.data(), header_.size());
    if (!data.empty()) output_->write(data.data(), data.size());
}

int64_t TXipper::copydata(TStream& from, int64_t count, uint32_t* crcreg) {
    if (!encrypting_) {
        if (crcreg) return copystream(from, *output_, count, crcreg);
        copyintoarchive(from, *output_, count);
        return count;
    }
    TEncryptingStream cipher(*output_, *EncryptPassword);
    const int64_t copied = copystream(from, cipher, count, crcreg);
    cipher.finish();
    return copied;
}

}  // namespace morvalen::engine
