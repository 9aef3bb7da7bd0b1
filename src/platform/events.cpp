/*
 * Implements the event as a signalled and a cancelled flag under a mutex with a condition
 * variable, plus a process-wide registry of weak references by name. set wakes one waiter, and the
 * next successful wait consumes the signal. cancel wakes all waiters and fails every later wait,
 * even with a signal pending. createevent returns the live event for a name, or stores a new one
 * once all holders have dropped the old.
 */
#include "platform/events.h"

#include <map>

namespace morvalen::platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<AutoResetEvent>> events;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void AutoResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

bool AutoResetEvent::wait(int milliseconds) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return signalled_ || cancelled_; };
    if (milliseconds < 0) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return false;
    }
    if (cancelled_) return false;
    signalled_ = false;
    return true;
}

void AutoResetEvent::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    cv_.notify_all();
}

bool AutoResetEvent::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

std::shared_ptr<AutoResetEvent> createevent(const std::string& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.events[name];
    if (auto existing = slot.lock()) return existing;
    auto event = std::make_shared<AutoResetEvent>();
    slot = event;
    return event;
}

}  // namespace morvalen::platform
