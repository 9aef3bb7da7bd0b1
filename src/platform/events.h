#pragma once
// Named auto-reset events shared by name within the process: creating an event
// under a name that is still held gives the same event.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace morvalen::platform {

class AutoResetEvent {
  public:
    void set();
    // Waits until set, then resets it; false when the time ran out or the event was
    // cancelled (a negative time waits without limit).
    bool wait(int milliseconds = -1);
    // Releases every waiter now and later, so that no thread stays blocked when an
    // operation is abandoned.
    void cancel();
    bool cancelled() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
    bool cancelled_ = false;
};

// Creates the event or returns the one already held under the name. The registry
// keeps only weak references: the event lives while someone holds it.
std::shared_ptr<AutoResetEvent> createevent(const std::string& name);

}  // namespace morvalen::platform
