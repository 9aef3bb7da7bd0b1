#pragma once
// Deflate on several threads with output that does not depend on their number or
// their timing: whole entries handed back in the order they were given, and one
// large stream cut into pieces deflated side by side and joined into one raw
// deflate stream.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "engine/compressors.h"
#include "engine/streams.h"
#include "platform/threads.h"

namespace morvalen::engine {

// The program-wide number of jobs: the processor count (at least 1) unless set.
unsigned defaultjobs();
// Sets it for the whole program; 0 goes back to the processor count.
void setdefaultjobs(unsigned jobs);

// A fixed set of threads running posted work in the order it was posted. With one
// job or fewer there is no thread: post runs the work at once on the caller.
class TJobPool {
  public:
    // Whether the posting thread counts as one of the jobs: it then takes queued
    // work with runqueued while it would otherwise wait, and one thread fewer is
    // started, so that the jobs never outnumber the processors they were sized for.
    enum class Caller { waits, works };

    explicit TJobPool(unsigned jobs, Caller caller = Caller::waits);
    ~TJobPool();  // runs what is queued, then joins
    TJobPool(const TJobPool&) = delete;
    TJobPool& operator=(const TJobPool&) = delete;

    void post(std::function<void()> work);
    // Runs the oldest work not yet taken on the caller: false when there is none.
    bool runqueued();
    unsigned jobs() const { return jobs_; }
    // Processor time of the pool's threads that have ended (all of them after
    // finish), so that an operation's time counts every thread that worked for it.
    platform::ThreadTimes times() const;
    // Runs what is queued and joins the threads; later posts run on the caller.
    void finish();

  private:
    struct State;
    unsigned jobs_;
    std::shared_ptr<State> state_;
};

struct DeflatedEntry {
    std::vector<uint8_t> data;  // raw deflate stream
    uint32_t crc = 0;           // CRC-32 of the input
    int64_t size = 0;           // bytes of input
};

// Whole in-memory entries deflated in parallel (libdeflate), results taken back in
// the order of submission. The caller bounds the memory: it takes a result with
// next() before submitting more once inflight() reaches its window.
class TOrderedDeflater {
  public:
    explicit TOrderedDeflater(unsigned jobs);
    ~TOrderedDeflater();

    void submit(std::vector<uint8_t> input, TCompressionLevel level);
    size_t inflight() const { return pending_.size(); }
    // The oldest submitted entry's result, waiting for it; an error of its
    // compression is raised here. Only with inflight() > 0.
    DeflatedEntry next();
    platform::ThreadTimes times() const { return pool_.times(); }

  private:
    std::deque<std::future<DeflatedEntry>> pending_;  // oldest first
    TJobPool pool_;                                   // last: its threads end before the futures go
};

struct PieceOptions {
    unsigned jobs = 1;
    size_t piecesize = 1024 * 1024;
    // Pieces read but not yet written, at most; 0 means two per job, at most 16.
    size_t window = 0;
    TCompressionLevel level = TCompressionLevel::cldefault;
    // false: each piece deflated alone by libdeflate (the default: on the corpora
    // measured, 2 × zlib's speed and still 1 % smaller than zlib primed).
    // true: by zlib, each primed with the previous 32 KiB of input as dictionary.
    bool primed = false;
    // Looked at between pieces; true stops the run.
    std::function<bool()> stoprequested;
};

struct PiecesResult {
    uint32_t crc = 0;  // CRC-32 of all input read
    int64_t bytesread = 0;
    int64_t byteswritten = 0;
    // Stopped before the end of the input: the output is then a complete stream of
    // the bytesread bytes taken so far.
    bool stopped = false;
    platform::ThreadTimes times;  // of the pool's threads
};

// Reads input to its end in pieces, deflates them in parallel, each ended on a byte
// boundary (an empty stored block) but the last, and writes them in order to
// output: one raw deflate stream, the same bytes for any number of jobs. Memory
// stays within about window × 3 pieces plus the compressors' state.
PiecesResult deflatepieces(TStream& input, TStream& output, const PieceOptions& options);

}  // namespace morvalen::engine
