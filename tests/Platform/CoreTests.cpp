/*
 * Checks the services that the rest of the program builds on: deferred work, logging, time, error
 * results and allocation counting. The queue and the clock are reached through static calls, so
 * their state is shared by the whole process. Tests therefore run what they post and put the real
 * clock back. Queue time is virtual and moves only when a test advances it, which makes the delays
 * exact.
 */
#include "AllocCounter.h"
#include "Core/Error.h"
#include "Core/HostClock.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace qf;

TEST(MainQueue, RunsPostedWorkInOrderOnlyWhenDrained) {
    std::vector<int> order;
    MainQueue::post([&] { order.push_back(1); });
    // The thread is joined before the check, so the order of the two posts is certain and the work
    // has still not run on either thread.
    std::thread([&] { MainQueue::post([&] { order.push_back(2); }); }).join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(MainQueue::drain(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainQueue, PostAfterWaitsForVirtualTime) {
    std::vector<int> order;
    MainQueue::postAfter(0.2, [&] { order.push_back(2); });
    MainQueue::postAfter(0.1, [&] {
        order.push_back(1);
        MainQueue::postAfter(0.05, [&] { order.push_back(3); }); // due at 0.15, before 0.2
    });
    // Draining does not move virtual time, so delayed work stays queued.
    MainQueue::drain();
    EXPECT_TRUE(order.empty());
    MainQueue::advance(0.099);
    EXPECT_TRUE(order.empty());
    // Time goes from 0.099 to 0.299. The nested delay counts from 0.1, when its parent was due,
    // and so falls at 0.15; counted from 0.299 it would not run at all.
    MainQueue::advance(0.2);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
}

TEST(Log, TestSinkCapturesCategoryLevelAndText) {
    log::TestSink sink;
    log::error(log::Category::Engine, std::string("Audio output unavailable: x"));
    log::info(log::Category::Decoder, QStringLiteral("Headphone cue on outputs 3–4 (4 channels)"));
    EXPECT_TRUE(sink.contains("Engine", "Audio output unavailable: x"));
    EXPECT_TRUE(sink.contains("Decoder", "Headphone cue on outputs 3–4 (4 channels)"));
    // Category and text must match on the same line, so text logged under another category is not
    // found.
    EXPECT_FALSE(sink.contains("Engine", "Headphone cue on outputs 3–4 (4 channels)"));
    ASSERT_EQ(sink.lines().size(), 2u);
    EXPECT_EQ(sink.lines()[0].level, log::Level::Error);
}

namespace {
std::uint64_t fixedTicks() { return 1'500'000'000ull; }
} // namespace

TEST(HostClock, IsMonotonicAndInjectable) {
    const auto a = HostClock::now();
    const auto b = HostClock::now();
    EXPECT_LE(a, b);
    HostClock::setSourceForTesting(&fixedTicks);
    EXPECT_DOUBLE_EQ(HostClock::toSeconds(HostClock::now()), 1.5);
    // A null source restores the real clock. Without this, later users in the process would see
    // time standing still.
    HostClock::setSourceForTesting(nullptr);
    EXPECT_GE(HostClock::now(), b);
    EXPECT_EQ(HostClock::fromSeconds(0.25), 250'000'000ull);
}

TEST(Error, CarriesCodeAndDescription) {
    Result<int> r = makeError(-50, "Couldn’t switch the audio output (error -50).");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, -50);
    EXPECT_EQ(r.error().description(), "Couldn’t switch the audio output (error -50).");
}

TEST(AllocCounter, SeesAllocationsOnWatchedThreadOnly) {
    QF_SKIP_WITHOUT_ALLOC_COUNTER();
    // The stages force an overlap: at 1 the scope is open and the other thread allocates, and at 2
    // it has finished. Its allocation thus falls inside the scope and must still not be counted.
    std::atomic<int> stage{0};
    std::thread other([&] {
        while (stage.load() != 1) std::this_thread::yield();
        std::vector<int> notWatched(100);
        stage.store(2);
    });
    std::uint64_t allocs = 0, frees = 0;
    {
        qf::test::AllocCounter::Scope scope;
        stage.store(1);
        while (stage.load() != 2) std::this_thread::yield();
        auto* p = new std::vector<int>(100);
        delete p;
        // The counts are copied inside the scope, before the join and the test macros can allocate
        // or free anything on this thread.
        allocs = scope.allocations();
        frees = scope.frees();
    }
    other.join();
    EXPECT_EQ(allocs, 2u); // the vector object and its storage
    EXPECT_EQ(frees, 2u);
}
