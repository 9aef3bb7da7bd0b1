/*
 * Runs bodies on pthreads with a fixed stack size and lets each thread record its own processor
 * times just before it ends. start hands a heap StartArgs to trampoline, which sets the nice
 * value, runs the body, stores the times, marks the thread finished under mutex_, wakes waiters
 * and then calls every end listener. waitfor waits on the condition and joins at most once. The
 * destructor waits without limit, so destroying a started PlatformThread blocks until its body
 * returns.
 */
#include "platform/threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace morvalen::platform {
namespace {

// 1 second and 5 microseconds gives 10,000,050.
int64_t to100ns(const timeval& tv) {
    return static_cast<int64_t>(tv.tv_sec) * 10'000'000 + static_cast<int64_t>(tv.tv_usec) * 10;
}

// Under the normal scheduler only the nice value can move; lowering it (higher
// priority) needs privileges, so failure is expected and ignored.
void applypriority(ThreadPriority priority) {
    int nice = 0;
    switch (priority) {
        case ThreadPriority::lowest:
            nice = 19;
            break;
        case ThreadPriority::lower:
            nice = 1;
            break;
        case ThreadPriority::higher:
            nice = -1;
            break;
        case ThreadPriority::normal:
            return;
    }
    // On Linux setpriority with a thread id changes the nice value of that thread only.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, nice);
}

struct EndListeners {
    std::mutex mutex;
    int nextid = 1;
    std::vector<std::pair<int, std::function<void()>>> listeners;
};

// A function-local static is built on first use, so the registry is ready for any caller.
EndListeners& endlisteners() {
    static EndListeners registry;
    return registry;
}

// The mutex stays held during the calls, which is why removal waits for a call in progress; a
// listener that added or removed a listener would block on this same mutex.
void notifythreadend() {
    EndListeners& r = endlisteners();
    std::lock_guard lock(r.mutex);
    for (auto& [id, listener] : r.listeners) listener();
}

struct StartArgs {
    PlatformThread* thread;
    ThreadPriority priority;
};

}  // namespace

int addthreadendlistener(std::function<void()> listener) {
    EndListeners& r = endlisteners();
    std::lock_guard lock(r.mutex);
    // Ids start at 1 and only grow, so an id is never given out twice.
    r.listeners.emplace_back(r.nextid, std::move(listener));
    return r.nextid++;
}

void removethreadendlistener(int id) {
    EndListeners& r = endlisteners();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.listeners, [id](const auto& entry) { return entry.first == id; });
}

std::optional<ThreadTimes> measuredthreadtimes() {
    rusage usage{};
    if (::getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    return ThreadTimes{to100ns(usage.ru_stime), to100ns(usage.ru_utime)};
}

ThreadTimes currentthreadtimes() {
    return measuredthreadtimes().value_or(ThreadTimes{});
}

PlatformThread::~PlatformThread() { waitfor(-1); }

// started_ is set only on success, so a second start returns false even after the first body has
// ended. The object must outlive the body, because trampoline reaches body_ through it.
bool PlatformThread::start(std::function<void()> body, ThreadPriority priority) {
    if (started_) return false;
    body_ = std::move(body);
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    ::pthread_attr_setstacksize(&attr, kThreadStackSize);
    // If pthread_create fails, args frees the block; on success ownership passes to the new
    // thread.
    auto args = std::make_unique<StartArgs>(StartArgs{this, priority});
    const int rc = ::pthread_create(&handle_, &attr, &PlatformThread::trampoline, args.get());
    ::pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    args.release();  // the new thread owns it now
    started_ = true;
    return true;
}

void* PlatformThread::trampoline(void* raw) {
    // The arguments are copied and their block freed right away.
    const StartArgs args = *std::unique_ptr<StartArgs>(static_cast<StartArgs*>(raw));
    PlatformThread* self = args.thread;
    applypriority(args.priority);
    try {
        self->body_();
    } catch (...) {
        // A body must not take the process down; its owner sees it finished.
    }
    // RUSAGE_THREAD measures only the calling thread, so the times must be read here, before the
    // thread is gone.
    const ThreadTimes t = currentthreadtimes();
    {
        // finished_ is set under mutex_ so that a waiter testing the predicate under the same lock
        // cannot miss the notification.
        std::lock_guard lock(self->mutex_);
        self->times_ = t;
        self->finished_.store(true);
    }
    self->ended_.notify_all();
    notifythreadend();
    return nullptr;
}

bool PlatformThread::waitfor(int milliseconds) {
    if (!started_) return true;
    {
        std::unique_lock lock(mutex_);
        if (milliseconds < 0) {
            ended_.wait(lock, [this] { return finished_.load(); });
        } else if (!ended_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [this] { return finished_.load(); })) {
            return false;
        }
    }
    // Taking the lock again makes pthread_join run only once when several threads call waitfor; an
    // unstarted thread counts as ended.
    std::lock_guard lock(mutex_);
    if (!joined_) {
        ::pthread_join(handle_, nullptr);
        joined_ = true;
    }
    return true;
}

// Zero until the body has ended.
ThreadTimes PlatformThread::times() const {
    std::lock_guard lock(mutex_);
    return times_;
}

}  // namespace morvalen::platform
