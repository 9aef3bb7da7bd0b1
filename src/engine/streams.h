#pragma once
// Byte streams the engine moves entry data through: an abstract stream, an
// in-memory one, and the errors every stream raises.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvalen::engine {

class EStreamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
  public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  public:
    explicit EWriteError(const std::string& text, int errnum = 0)
        : EStreamError(text), errnum_(errnum) {}
    // The system's error number when the system refused the write, else 0.
    int errnum() const { return errnum_; }

  private:
    int errnum_;
};

enum class SeekOrigin { begin, current, end };

class TStream {
  public:
    virtual ~TStream() = default;
    // Reads up to count bytes; fewer only at the end of the stream.
    virtual size_t read(void* buffer, size_t count) = 0;
    // Writes all count bytes or raises EWriteError.
    virtual void write(const void* buffer, size_t count) = 0;
    virtual int64_t seek(int64_t offset, SeekOrigin origin) = 0;
    virtual int64_t size() const = 0;

    int64_t position() { return seek(0, SeekOrigin::current); }
    // Reads exactly count bytes or raises EReadError.
    void readbuffer(void* buffer, size_t count);
};

class TMemoryStream : public TStream {
  public:
    size_t read(void* buffer, size_t count) override;
    void write(const void* buffer, size_t count) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override;
    int64_t size() const override { return static_cast<int64_t>(data_.size()); }

    const uint8_t* data() const { return data_.data(); }
    void clear();

  private:
    std::vector<uint8_t> data_;
    size_t position_ = 0;
};

// Copies up to count bytes from the current position of one stream to another in
// large blocks; stops early at the end of the source. When crcreg is given the copied
// bytes also run through that CRC-32 register. Returns the bytes copied.
int64_t copystream(TStream& from, TStream& to, int64_t count, uint32_t* crcreg = nullptr);

}  // namespace morvalen::engine
