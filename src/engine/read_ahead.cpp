// The zip's read-ahead: small files after the one being written, read and deflated
// on a pool of jobs in batches, and taken back in walk order.
#include "engine/read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/crc32.h"
#include "engine/zip_records.h"

namespace morvalen::engine {
namespace {

// The opener of the thread that reads ahead, kept for the folder of its next file.
platform::TreeOpener& threadopener(const std::string& base) {
    thread_local std::unique_ptr<platform::TreeOpener> opener;
    if (!opener || opener->base() != base) opener = std::make_unique<platform::TreeOpener>(base);
    return *opener;
}

struct SmallFile {
    std::vector<uint8_t> data;
    bool changed = false;  // its size or time changed while it was read
};

// The whole content of a regular file of at most limit bytes, or nothing when it
// cannot be read here or has grown beyond limit: such a file then takes the usual
// way, which reports what is wrong with it in its turn.
std::optional<SmallFile> readsmallfile(const std::string& base, const std::string& path,
                                       int64_t limit) {
    // Not blocking: a file turned into a pipe since the look-up must not hang here.
    const platform::FileHandle fd = threadopener(base).open(path, O_RDONLY | O_NONBLOCK);
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Sized by the file's size now, one byte more to see it end; grown while it grows.
    const auto most = static_cast<size_t>(limit) + 1;
    SmallFile file;
    std::vector<uint8_t>& data = file.data;
    data.resize(std::min(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1, most));
    size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() == most) break;
            data.resize(std::min(2 * data.size(), most));
        }
        const size_t want = data.size() - got;
        const ssize_t n = ::read(fd.get(), data.data() + got, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        got += static_cast<size_t>(n);
        // Short of what was asked: the end of the file, no need to ask again.
        if (static_cast<size_t>(n) < want) break;
    }
    if (got > static_cast<size_t>(limit)) return std::nullopt;
    data.resize(got);
    struct stat after {};
    file.changed = ::fstat(fd.get(), &after) != 0 || !platform::sameversion(st, after) ||
                   static_cast<off_t>(got) != after.st_size;
    return file;
}

// Input bytes of entries read ahead, at most (and at least one entry).
constexpr int64_t kAheadBytes = 32 * 1024 * 1024;
// One job of the pool reads and deflates consecutive small files up to these
// bounds, so that a tiny file does not pay for a hand-over of its own.
constexpr size_t kBatchEntries = 16;
constexpr int64_t kBatchBytes = 256 * 1024;

}  // namespace

void TXipper::startahead(unsigned jobs) {
    if (jobs > 1) ahead_ = std::make_unique<Ahead>(jobs);
}

void TXipper::endahead() {
    if (!ahead_) return;
    ahead_->pool.finish();
    HelperTimes += ahead_->pool.times();
    ahead_.reset();
}

void TXipper::compressahead(size_t current) {
    if (!ahead_) return;
    Ahead& a = *ahead_;
    const int64_t limit = std::min(InMemorySize, kWholeEntryLimit);
    a.next = std::max(a.next, current + 1);
    // Refilled by halves, so that the batches are full ones.
    if (a.next > current + a.window / 2 && !a.items.empty()) return;
    std::shared_ptr<Ahead::Batch> batch;
    int64_t batchbytes = 0;
    auto submit = [&] {
        if (!batch) return;
        // Held weakly: the batch holds the task's future, which holds the task.
        auto task = std::make_shared<std::packaged_task<void()>>(
            [weak = std::weak_ptr(batch), base = opener_->base()] {
                const std::shared_ptr<Ahead::Batch> held = weak.lock();
                if (!held) return;
                for (Ahead::Work& w : held->work) {
                    std::optional<SmallFile> file = readsmallfile(base, w.path, w.limit);
                    if (!file) continue;
                    w.changed = file->changed;
                    w.input = std::move(file->data);
                    const std::vector<uint8_t>& in = *w.input;
                    w.crc = crc32of({reinterpret_cast<const char*>(in.data()), in.size()});
                    deflatebuffer(in.data(), in.size(), w.level, w.deflated);
                }
            });
        batch->done = task->get_future().share();
        a.pool.post([task] { (*task)(); });
        batch.reset();
        batchbytes = 0;
    };
    while (a.next < Entries.count() && a.next <= current + a.window &&
           (a.items.empty() || a.bytes < kAheadBytes)) {
        TZipFileEntry& entry = Entries[a.next];
        const size_t index = a.next++;
        if (entry.Stream || entry.OS != kHostUnix || !S_ISREG(entry.Attributes) ||
            leftout_[index]) {
            continue;
        }
        if (entry.Size < 0 || entry.Size > limit) continue;
        if (!batch) batch = std::make_shared<Ahead::Batch>();
        batch->work.push_back(
            {std::string(entry.DiskFileName()), entry.CompressionLevel, limit, {}, false, 0, {}});
        a.items.push_back({index, batch, batch->work.size() - 1, entry.Size});
        a.bytes += entry.Size;
        batchbytes += entry.Size;
        if (batch->work.size() >= kBatchEntries || batchbytes >= kBatchBytes) submit();
    }
    submit();
}

bool TXipper::writeahead(size_t index) {
    if (!ahead_ || ahead_->items.empty() || ahead_->items.front().index != index) return false;
    Ahead::Item item = std::move(ahead_->items.front());
    ahead_->items.pop_front();
    ahead_->bytes -= item.bytes;
    item.batch->done.get();
    Ahead::Work& work = item.batch->work[item.slot];
    if (!work.input) return false;
    const std::vector<uint8_t> input = std::move(*work.input);
    const std::vector<uint8_t> deflated = std::move(work.deflated);
    work.input.reset();

    TZipFileEntry& entry = Entries[index];
    const auto size = static_cast<int64_t>(input.size());
    const int64_t lookedup = entry.Size;
    entry.Size = size;
    if (size != lookedup || work.changed) reportchangedfile(entry);
    Compressed facts;
    facts.size = static_cast<int64_t>(deflated.size());
    facts.crc = work.crc;
    facts.method = kMethodDeflate;
    facts.flags = levelflagbits(entry.CompressionLevel);
    facts.version = kVersion20;
    writeheader(makelocalheader(entry, facts, size) ? std::span<const uint8_t>(deflated)
                                                    : std::span<const uint8_t>(input));
    return true;
}

}  // namespace morvalen::engine
