/*
 * Keeps the main thread's call queue with one mutex and one condition variable that every wait
 * shares. run queues a Pending that points at the caller's function and blocks until pump marks it
 * done. waitforcall and pumpuntil sleep on the same variable until a call is queued or wake sets
 * the flag.
 */
#include "control/main_thread_dispatcher.h"

namespace morvalen::control {

void MainThreadDispatcher::run(const std::function<void()>& call) {
    if (onmainthread()) {
        call();
        return;
    }
    auto pending = std::make_shared<Pending>();
    // A pointer is enough here: the caller stays blocked in this frame until done is set, so the
    // function outlives its use.
    pending->call = &call;
    std::unique_lock lock(mutex_);
    queue_.push_back(pending);
    changed_.notify_all();
    changed_.wait(lock, [&] { return pending->done; });
    if (pending->error) std::rethrow_exception(pending->error);
}

bool MainThreadDispatcher::pump() {
    bool ran = false;
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
        std::shared_ptr<Pending> pending = queue_.front();
        queue_.pop_front();
        // The lock is released while the call runs, so other threads can queue calls meanwhile and
        // the call may use the dispatcher itself.
        lock.unlock();
        try {
            (*pending->call)();
        } catch (...) {
            pending->error = std::current_exception();
        }
        ran = true;
        lock.lock();
        pending->done = true;
        changed_.notify_all();
    }
    return ran;
}

void MainThreadDispatcher::waitforcall(int milliseconds) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return woken_ || !queue_.empty(); };
    if (milliseconds < 0) {
        changed_.wait(lock, ready);
    } else {
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
    }
    // Clearing the flag here lets one wake end exactly one wait, whether it came before that wait
    // or during it.
    woken_ = false;
}

void MainThreadDispatcher::wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
}

bool MainThreadDispatcher::pumpuntil(const std::function<bool()>& done, int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        pump();
        if (done()) return true;
        if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        // A queued call wakes the wait at once; done() is looked at again every
        // millisecond, since it depends on other threads' values.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return !queue_.empty(); });
    }
}

}  // namespace morvalen::control
