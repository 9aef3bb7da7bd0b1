#pragma once
// The main thread's queue of calls for a program without an event loop (the
// console, the tests): other threads post a call and wait until the main thread
// has run it; the main thread runs the queue whenever it waits for them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace morvalen::control {

class MainThreadDispatcher {
  public:
    // The constructing thread is the main thread.
    MainThreadDispatcher() : main_(std::this_thread::get_id()) {}
    MainThreadDispatcher(const MainThreadDispatcher&) = delete;
    MainThreadDispatcher& operator=(const MainThreadDispatcher&) = delete;

    bool onmainthread() const { return std::this_thread::get_id() == main_; }

    // From the main thread: runs call at once. From another thread: queues it and
    // waits until the main thread has run it; an exception it raised comes back here.
    void run(const std::function<void()>& call);

    // Main thread: runs every queued call, also those queued meanwhile. True when
    // at least one ran.
    bool pump();

    // Main thread: sleeps until a call is queued, wake() is called (also before this
    // wait began, since the last wait) or the time runs out (negative: no limit).
    // Runs nothing itself.
    void waitforcall(int milliseconds);
    // Any thread: ends the main thread's current or next waitforcall.
    void wake();

    // Main thread: pumps until done holds or the time ran out (a negative time
    // waits without limit). True when done holds.
    bool pumpuntil(const std::function<bool()>& done, int milliseconds = -1);

  private:
    struct Pending {
        const std::function<void()>* call;
        bool done = false;
        std::exception_ptr error;
    };

    const std::thread::id main_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Pending>> queue_;
    bool woken_ = false;
};

}  // namespace morvalen::control
