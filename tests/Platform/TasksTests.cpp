#include "Core/HostClock.h"
#include "Core/MainQueue.h"
#include "Desktop/Modifiers.h"
#include "Tasks/Clock.h"
#include "Tasks/RepeatingPass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qf;

TEST(Clock, UptimeIsTheHostClockInSecondsSinceBoot) {
    const double before = HostClock::toSeconds(HostClock::systemNow());
    const double up = Uptime::now();
    EXPECT_GE(up, before);
    EXPECT_GT(up, 0.0); // since boot, not since this process began
}

TEST(Clock, ManualClocksHoldAndAdvance) {
    {
        ManualUptime uptime(50.0);
        EXPECT_EQ(Uptime::now(), 50.0);
        EXPECT_EQ(HostClock::now(), HostClock::fromSeconds(50.0));
        uptime.advance(0.25);
        EXPECT_DOUBLE_EQ(Uptime::now(), 50.25);
    }
    EXPECT_NE(Uptime::now(), 50.25);

    const QDateTime start = QDateTime::fromString("2026-03-01T22:00:00Z", Qt::ISODate);
    {
        ManualWallClock wall(start);
        EXPECT_EQ(WallClock::now(), start);
        wall.advance(3 * 3600 + 0.5);
        EXPECT_EQ(WallClock::now(), start.addMSecs(3 * 3600 * 1000 + 500));
        EXPECT_DOUBLE_EQ(WallClock::secondsSinceEpoch(), double(start.toSecsSinceEpoch()) + 3 * 3600 + 0.5);
    }
    EXPECT_GT(WallClock::now().date().year(), 2020);
}

TEST(Modifiers, AltQueryIsInjectable) {
    EXPECT_FALSE(desktop::isAltHeld()); // no input has arrived in a test
    desktop::setAltQueryForTesting([] { return true; });
    EXPECT_TRUE(desktop::isAltHeld());
    desktop::setAltQueryForTesting({});
    EXPECT_FALSE(desktop::isAltHeld());
}

namespace {

// Records every arm and cancel, and fires only when the test says so.
struct RecordingTimer final : RepeatingPass::Timer {
    std::vector<std::string>* events;
    std::function<void()>* armed;
    void arm(double seconds, std::function<void()> fire) override {
        events->push_back("arm " + std::to_string(int(seconds * 1000 + 0.5)));
        *armed = std::move(fire);
    }
    void cancel() override {
        events->push_back("cancel");
        *armed = nullptr;
    }
};

} // namespace

TEST(RepeatingPass, ArmsTheNextPassOnlyAfterThePassReturns) {
    std::vector<std::string> events;
    std::function<void()> armed;
    auto timer = std::make_unique<RecordingTimer>();
    timer->events = &events;
    timer->armed = &armed;
    int passes = 0;
    RepeatingPass pass(0.033, [&] {
        ++passes;
        events.push_back(armed ? "pass while armed" : "pass");
    }, std::move(timer));

    pass.start();
    EXPECT_EQ(events, (std::vector<std::string>{"arm 0"}));
    events.clear();
    auto fire = std::move(armed);
    fire();
    EXPECT_EQ(events, (std::vector<std::string>{"pass", "arm 33"}));
    events.clear();
    fire = std::move(armed);
    fire();
    EXPECT_EQ(events, (std::vector<std::string>{"pass", "arm 33"}));
    EXPECT_EQ(passes, 2);

    pass.stop();
    EXPECT_FALSE(armed);
    events.clear();
    pass.runOnce(); // stopped: one pass, nothing armed after it
    EXPECT_EQ(events, (std::vector<std::string>{"cancel", "pass"}));
    EXPECT_EQ(passes, 3);
}

TEST(RepeatingPass, DefaultTimerWaitsTheIntervalAfterEachPass) {
    int passes = 0;
    RepeatingPass pass(0.033, [&] { ++passes; });
    pass.start();
    MainQueue::drain();
    EXPECT_EQ(passes, 1); // the first pass runs at once
    MainQueue::advance(0.032);
    EXPECT_EQ(passes, 1);
    MainQueue::advance(0.0011);
    EXPECT_EQ(passes, 2);
    MainQueue::advance(0.033 * 10 + 0.001);
    EXPECT_EQ(passes, 12);
    pass.stop();
    MainQueue::advance(1);
    EXPECT_EQ(passes, 12);
}

TEST(RepeatingPass, StopInsideAPassEndsTheLoop) {
    int passes = 0;
    RepeatingPass* self = nullptr;
    RepeatingPass pass(0.033, [&] {
        if (++passes == 2) self->stop();
    });
    self = &pass;
    pass.start();
    MainQueue::advance(1);
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(pass.isRunning());
}
