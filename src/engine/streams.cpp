/*
 * Carries out the stream operations: exact reads built on read, a memory stream that grows as it
 * is written past its end, and a block copy between any two streams that can also run a CRC-32
 * over what it moves.
 */
#include "engine/streams.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/crc32.h"

namespace morvalen::engine {

void TStream::readbuffer(void* buffer, size_t count) {
    if (read(buffer, count) != count) throw EReadError("Stream read error");
}

size_t TMemoryStream::read(void* buffer, size_t count) {
    // A seek may leave the position past the data, so a read there gives nothing rather than
    // failing.
    if (position_ >= data_.size()) return 0;
    const size_t n = std::min(count, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
}

void TMemoryStream::write(const void* buffer, size_t count) {
    if (count == 0) return;
    // Writing past the end grows the data; any gap left by an earlier seek is zero-filled by
    // resize.
    if (position_ + count > data_.size()) data_.resize(position_ + count);
    std::memcpy(data_.data() + position_, buffer, count);
    position_ += count;
}

int64_t TMemoryStream::seek(int64_t offset, SeekOrigin origin) {
    int64_t base = 0;
    if (origin == SeekOrigin::current) base = static_cast<int64_t>(position_);
    if (origin == SeekOrigin::end) base = size();
    const int64_t target = base + offset;
    if (target < 0) throw EStreamError("Seek before the start of a stream");
    position_ = static_cast<size_t>(target);
    return target;
}

void TMemoryStream::clear() {
    data_.clear();
    position_ = 0;
}

int64_t copystream(TStream& from, TStream& to, int64_t count, uint32_t* crcreg) {
    constexpr size_t kBlock = 256 * 1024;
    // The buffer is never bigger than needed: a count of 10 gives 10 bytes, a count of 0 or less
    // gives 1 byte and no loop turn.
    const size_t blocksize = static_cast<size_t>(std::clamp<int64_t>(count, 1, kBlock));
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(blocksize);
    int64_t done = 0;
    while (done < count) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(count - done, blocksize));
        const size_t got = from.read(buffer.get(), want);
        if (got == 0) break;
        if (crcreg) *crcreg = crc32update(*crcreg, buffer.get(), got);
        to.write(buffer.get(), got);
        done += static_cast<int64_t>(got);
        // A short read means the source has ended.
        if (got < want) break;
    }
    return done;
}

}  // namespace morvalen::engine
