#pragma once
// The engine's file stream: every archive, temporary and extracted file goes through
// it, so that failures name their path and extraction never replaces a file.

#include <cstdint>
#include <string>

#include "engine/engine_host.h"
#include "engine/streams.h"

namespace morvalen::engine {

// Open modes.
inline constexpr uint32_t fmOpenRead = 0x0000;
inline constexpr uint32_t fmOpenWrite = 0x0001;
inline constexpr uint32_t fmOpenReadWrite = 0x0002;
inline constexpr uint32_t fmShareDenyWrite =
    0x0020;  // no mandatory locks here: accepted, no effect
inline constexpr uint32_t fmCreate = 0xFF00;
// With fmCreate: fail when the name is taken instead of truncating, and never
// follow a symbolic link sitting at the path.
inline constexpr uint32_t fmExclusive = 0x10000;

// Raised when a file cannot be created or opened; errnum() tells why.
class EFileError : public EStreamError {
  public:
    EFileError(const std::string& text, int errnum) : EStreamError(text), errnum_(errnum) {}
    int errnum() const { return errnum_; }

  private:
    int errnum_;
};
class EFCreateError : public EFileError {
  public:
    using EFileError::EFileError;
};
class EFOpenError : public EFileError {
  public:
    using EFileError::EFileError;
};

class TFileStream : public TStream {
  public:
    // fmCreate creates the file (rights 0666 before the umask) or truncates it,
    // unless fmExclusive says otherwise; any other mode opens an
    // existing regular file. Raises EFCreateError or EFOpenError (errnum() tells why)
    // after telling the host the failed path.
    TFileStream(EngineHost& host, const std::string& path, uint32_t mode);
    // Takes over a file already opened (an extracted file made in its folder by
    // descriptor, an input opened below its source folder); path names it in
    // messages.
    TFileStream(int fd, const std::string& path, int64_t sizeatopen = 0);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // read raises EReadError, write EWriteError (a full disk among them), seek
    // EStreamError before the start, size EReadError.
    size_t read(void* buffer, size_t count) override;
    void write(const void* buffer, size_t count) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override;
    int64_t size() const override;

    // The size the file had when it was opened, without asking the system again.
    int64_t sizeatopen() const { return sizeatopen_; }
    const std::string& FileName() const { return filename_; }
    int handle() const { return fd_; }
    // Closes the file now; a failure the system reports only at closing (a full
    // disk on some file systems) raises EWriteError.
    void close();

  private:
    int fd_ = -1;
    int64_t position_ = 0;
    int64_t sizeatopen_ = 0;
    std::string filename_;
};

}  // namespace morvalen::engine
