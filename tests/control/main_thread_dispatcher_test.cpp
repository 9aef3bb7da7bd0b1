#include "control/main_thread_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/events.h"
#include "platform/threads.h"

namespace morvalen::control {
namespace {

// Each wait below has no time limit: a lost wake-up hangs the test (and ctest's
// time limit reports it) instead of passing late.
TEST(MainThreadDispatcher, WaitEndsOnQueuedCallOnWakeAndOnThreadEnd) {
    MainThreadDispatcher dispatcher;

    // A wake that comes before the wait is kept for it.
    dispatcher.wake();
    dispatcher.waitforcall(-1);

    // A call queued by another thread ends the wait; the main thread runs it.
    std::atomic<bool> ran{false};
    platform::PlatformThread poster;
    ASSERT_TRUE(poster.start([&] { dispatcher.run([&] { ran = true; }); }));
    while (!ran) {
        dispatcher.waitforcall(-1);
        dispatcher.pump();
    }
    EXPECT_TRUE(poster.waitfor(-1));

    // The end of a thread wakes the waiter through the listener, and the thread
    // already counts as finished when it does.
    std::atomic<int> woken{0};
    std::atomic<bool> finishedwhenwoken{true};
    platform::PlatformThread worker;
    const int id = platform::addthreadendlistener([&] {
        ++woken;
        if (!worker.finished()) finishedwhenwoken = false;
        dispatcher.wake();
    });
    auto go = platform::createevent("mv-test-dispatcher-go");
    ASSERT_TRUE(worker.start([go] { go->wait(-1); }));
    go->set();
    while (!worker.finished()) dispatcher.waitforcall(-1);
    EXPECT_TRUE(worker.waitfor(-1));
    EXPECT_GE(woken.load(), 1);
    EXPECT_TRUE(finishedwhenwoken.load());

    // A removed listener hears of no more ends.
    platform::removethreadendlistener(id);
    const int before = woken.load();
    platform::PlatformThread later;
    ASSERT_TRUE(later.start([] {}));
    EXPECT_TRUE(later.waitfor(-1));
    EXPECT_EQ(woken.load(), before);
}

}  // namespace
}  // namespace morvalen::control
