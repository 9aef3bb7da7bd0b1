#pragma once
// An archive in one file or split into parts, read as one byte stream. Parts of a
// set made by "zip -s" (name.z01, name.z02, ..., name.zip) are disks: the offsets in
// their records count from the start of their own part. A numbered series
// (name.zip.001, name.zip.002, ...) is one archive cut into pieces: one disk.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/streams.h"

namespace morvalen::engine {

class TArchiveParts {
  public:
    // The archive alone, through a descriptor its owner keeps open.
    TArchiveParts(int fd, int64_t size);
    ~TArchiveParts();
    TArchiveParts(const TArchiveParts&) = delete;
    TArchiveParts& operator=(const TArchiveParts&) = delete;

    // The set whose last part is the file of lastfd (name.zip), with disks parts in
    // all: name.z01 ... before it. Raises EZipError naming the first part that is
    // missing or cannot be read ("part name.z02 is missing").
    static std::unique_ptr<TArchiveParts> openset(const std::string& lastpath, int lastfd,
                                                  int64_t lastsize, uint32_t disks);
    // A numbered series from its first piece (a name ending in ".001") and the pieces
    // that follow it; nothing when the name is not of that form.
    static std::unique_ptr<TArchiveParts> openseries(const std::string& firstpath, int firstfd,
                                                     int64_t firstsize);

    uint32_t disks() const { return onedisk_ ? 1 : static_cast<uint32_t>(parts_.size()); }
    // A numbered series: pieces of one file, not disks.
    bool series() const { return onedisk_; }
    // Where a disk's offsets start in the whole; nothing for a disk the set lacks.
    std::optional<int64_t> diskstart(uint32_t disk) const;
    int64_t size() const { return size_; }
    // Reads at a position of the whole, across parts; safe from several threads.
    // Raises EReadError.
    size_t pread(void* buffer, size_t count, int64_t position) const;

  private:
    TArchiveParts() = default;
    void add(int fd, int64_t size, bool owned);

    struct Part {
        int fd;
        int64_t start;
        int64_t size;
        bool owned;
    };
    std::vector<Part> parts_;
    int64_t size_ = 0;
    bool onedisk_ = false;
};

// A reading position of its own over the parts, so that threads can read side by side.
class TPartStream : public TStream {
  public:
    explicit TPartStream(const TArchiveParts& parts) : parts_(parts) {}
    size_t read(void* buffer, size_t count) override;
    void write(const void* buffer, size_t count) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override;
    int64_t size() const override { return parts_.size(); }

  private:
    const TArchiveParts& parts_;
    int64_t position_ = 0;
};

}  // namespace morvalen::engine
