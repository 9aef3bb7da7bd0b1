#pragma once
// Threads as the program needs them: a 4 MiB stack, a priority step, a wait for
// the end, and the processor times the body used, read by the thread itself as the
// last act of its body (a finished thread cannot be asked).

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace morvalen::platform {

inline constexpr size_t kThreadStackSize = 4 * 1024 * 1024;

enum class ThreadPriority { lowest, lower, normal, higher };

// Kernel and user processor time of one thread, in 100-nanosecond units.
struct ThreadTimes {
    int64_t kernel100ns = 0;
    int64_t user100ns = 0;
    ThreadTimes& operator+=(const ThreadTimes& more) {
        kernel100ns += more.kernel100ns;
        user100ns += more.user100ns;
        return *this;
    }
};

// The calling thread's processor times so far: none when the system cannot tell,
// zero for the plain form.
std::optional<ThreadTimes> measuredthreadtimes();
ThreadTimes currentthreadtimes();

// Listeners called by every thread of this class as its last act, once it counts
// as finished: a thread that watches several others sleeps until one of them ends
// instead of looking again and again. A listener must be quick and must not start
// or wait for threads; removal waits for a call in progress.
int addthreadendlistener(std::function<void()> listener);
void removethreadendlistener(int id);

class PlatformThread {
  public:
    PlatformThread() = default;
    ~PlatformThread();  // joins a thread still running
    PlatformThread(const PlatformThread&) = delete;
    PlatformThread& operator=(const PlatformThread&) = delete;

    // Starts body on a new thread. False when the thread cannot be created.
    bool start(std::function<void()> body, ThreadPriority priority = ThreadPriority::normal);

    // Waits for the body's end; false when it has not ended within the time
    // (a negative time waits without limit).
    bool waitfor(int milliseconds = -1);
    bool finished() const { return finished_.load(); }
    bool started() const { return started_; }

    // Final once the body has ended.
    ThreadTimes times() const;

  private:
    static void* trampoline(void* self);

    pthread_t handle_{};
    bool started_ = false;
    bool joined_ = false;
    std::function<void()> body_;
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    ThreadTimes times_;
};

}  // namespace morvalen::platform
