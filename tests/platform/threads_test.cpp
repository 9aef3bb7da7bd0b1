/*
 * Exercises the named events, PlatformThread and the heap counters. Events are created by name and
 * shared while any holder keeps a reference. An event resets itself after one successful wait, and
 * once cancelled it makes every wait return false. A thread runs its body at a chosen priority on
 * a stack of at least kThreadStackSize and reports its CPU times once waitfor has seen it finish.
 */
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/held_event.h"
#include "platform/events.h"
#include "platform/heap.h"

namespace morvalen::platform {
namespace {

TEST(Events, SameNameGivesSameEventWhileHeld) {
    auto a = createevent("mv-test-shared");
    auto b = createevent("mv-test-shared");
    // A second createevent with a held name returns the same object, and tests::eventheld stays
    // true until the last of the two references is reset.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(tests::eventheld("mv-test-shared"));
    a.reset();
    EXPECT_TRUE(tests::eventheld("mv-test-shared"));
    b.reset();
    EXPECT_FALSE(tests::eventheld("mv-test-shared"));
}

TEST(Events, AutoResetReleasesOneWait) {
    auto e = createevent("mv-test-auto");
    EXPECT_FALSE(e->wait(0));
    e->set();
    EXPECT_TRUE(e->wait(0));
    EXPECT_FALSE(e->wait(0));  // reset by the first wait
}

TEST(Events, CancelEndsEveryWait) {
    auto e = createevent("mv-test-cancel");
    std::atomic<int> released{0};
    std::thread waiter([&] {
        // wait(-1) has no time limit, so only cancel can make it return. cancel may run before the
        // thread begins waiting, yet the expected count of 1 requires the wait to end anyway.
        if (!e->wait(-1)) ++released;
    });
    e->cancel();
    waiter.join();
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(e->wait(-1));
}

TEST(Threads, BodyRunsWithLargeStackAndReportsTimes) {
    PlatformThread t;
    std::atomic<size_t> stack{0};
    ASSERT_TRUE(t.start(
        [&] {
            pthread_attr_t attr;
            // pthread_getattr_np reads the attributes of the running thread, so the size checked
            // is the stack the body actually got.
            pthread_getattr_np(pthread_self(), &attr);
            size_t size = 0;
            pthread_attr_getstacksize(&attr, &size);
            pthread_attr_destroy(&attr);
            stack = size;
            volatile uint64_t x = 0;
            // The volatile sum keeps the loop from being optimized away, so the thread spends
            // enough CPU time for the reported times to be positive.
            for (int i = 0; i < 20'000'000; ++i) x = x + i;
        },
        ThreadPriority::higher));
    EXPECT_TRUE(t.waitfor(-1));
    EXPECT_TRUE(t.finished());
    EXPECT_GE(stack.load(), kThreadStackSize);
    EXPECT_GT(t.times().user100ns + t.times().kernel100ns, 0);
}

TEST(Threads, WaitWithTimeLimit) {
    PlatformThread t;
    auto go = createevent("mv-test-go");
    // The lambda holds its own copy of go, which keeps the event alive while the thread blocks on
    // it; waitfor(20) therefore times out with false.
    ASSERT_TRUE(t.start([go] { go->wait(-1); }));
    EXPECT_FALSE(t.waitfor(20));
    go->set();
    EXPECT_TRUE(t.waitfor(-1));
}

TEST(Heap, UsedGrowsWithAllocationAndPeakStays) {
    const HeapStatus before = heapstatus();
    // 64 << 20 is 67,108,864 bytes, and used must grow by at least that much once the first byte
    // is written.
    auto block = std::make_unique<char[]>(64 << 20);
    block[0] = 1;
    const HeapStatus during = heapstatus();
    EXPECT_GE(during.used, before.used + (64u << 20));
    block.reset();
    // After the block is released the peak must still cover the level seen during the allocation.
    EXPECT_GE(heapstatus().peakused, during.used);
}

}  // namespace
}  // namespace morvalen::platform
