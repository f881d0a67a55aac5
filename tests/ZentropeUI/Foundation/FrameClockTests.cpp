/*
 * Tests how one frame counter serves targets at full, half and quarter rate. Targets append a
 * letter to a shared string and the half-frame hook appends H, so one comparison shows who ran in
 * a tick and in what order. Most tests fire the ticks by hand; the last one runs a real timer
 * through the event loop.
 */
#include "ZentropeUI/Foundation/FrameClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace qf;
using Rate = FrameClock::Rate;

// Being a QObject matters here: the tests destroy recorders that are still registered and expect
// the clock to notice.
class Recorder : public QObject, public FrameTickTarget {
public:
    Recorder(std::string name, std::string& log) : name_(std::move(name)), log_(log) {}
    void frameTick() override { log_ += name_; }

private:
    std::string name_;
    std::string& log_;
};

struct ManualClock {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    ManualTickSource* source = new ManualTickSource;
    FrameClock clock{std::unique_ptr<TickSource>(source), defaults.get()};
    std::string log;
    ManualClock() {
        // The hook captures this, so a ManualClock has to stay where it was built.
        clock.onHalfFrame = [this] { log += "H"; };
    }
    // The log of one tick.
    std::string tick() {
        // Cleared first, so the result holds this tick alone.
        log.clear();
        source->tick();
        return log;
    }
};

TEST(FrameClock, RatesShareOneCounterAndTheHookRunsFirst) {
    ManualClock m;
    Recorder every("E", m.log), half("2", m.log), quarter("4", m.log);
    m.clock.add(&every, Rate::everyFrame);
    m.clock.add(&half, Rate::halfRate);
    m.clock.add(&quarter, Rate::quarterRate);
    m.clock.setRunning(true);
    EXPECT_EQ(m.source->rate(), 60);
    // The counter rises before targets are called, so the first tick is frame 1 and runs full-rate
    // targets alone. Frame 2 adds the hook and the half rate, and frame 4 adds the quarter rate.
    EXPECT_EQ(m.tick(), "E");
    EXPECT_EQ(m.tick(), "HE2");
    EXPECT_EQ(m.tick(), "E");
    EXPECT_EQ(m.tick(), "HE24");
    EXPECT_EQ(m.clock.frame(), 4);
}

TEST(FrameClock, StoppingAndStartingKeepThePhase) {
    ManualClock m;
    Recorder quarter("4", m.log);
    m.clock.add(&quarter, Rate::quarterRate);
    m.clock.setRunning(true);
    m.tick();
    m.tick();
    m.clock.setRunning(false);
    // This tick must not advance the counter. Two frames are done, so the restart goes on with
    // frame 3, which is silent, and frame 4, which fires. A counter reset to 0 would give H alone
    // on the second tick.
    EXPECT_EQ(m.tick(), ""); // a stopped source delivers nothing
    m.clock.setRunning(true);
    m.clock.setRunning(true); // no second start
    EXPECT_EQ(m.source->starts(), 2);
    EXPECT_EQ(m.tick(), "");
    EXPECT_EQ(m.tick(), "H4");
    EXPECT_EQ(m.clock.frame(), 4);
}

TEST(FrameClock, AddingTwiceLeavesOneEntryAtTheEndWithTheLaterRate) {
    ManualClock m;
    Recorder a("A", m.log), b("B", m.log);
    m.clock.add(&a, Rate::everyFrame);
    m.clock.add(&b, Rate::everyFrame);
    // Adding A again moves it behind B and replaces its rate: it is silent in frame 1 and runs
    // after B in frame 2.
    m.clock.add(&a, Rate::halfRate);
    EXPECT_EQ(m.clock.targetCount(), 2u);
    m.clock.setRunning(true);
    EXPECT_EQ(m.tick(), "B");
    EXPECT_EQ(m.tick(), "HBA");
    m.clock.remove(&b);
    EXPECT_EQ(m.clock.targetCount(), 1u);
}

TEST(FrameClock, ADestroyedTargetIsSkippedAndDroppedAtTheNextAdd) {
    ManualClock m;
    Recorder keep("K", m.log);
    auto* gone = new Recorder("G", m.log);
    m.clock.add(gone, Rate::everyFrame);
    m.clock.add(&keep, Rate::everyFrame);
    delete gone;
    m.clock.setRunning(true);
    EXPECT_EQ(m.tick(), "K");
    // The dead entry is skipped but still counted. The next add drops it and brings in the new
    // one, so the count stays 2.
    EXPECT_EQ(m.clock.targetCount(), 2u);
    Recorder other("O", m.log);
    m.clock.add(&other, Rate::everyFrame);
    EXPECT_EQ(m.clock.targetCount(), 2u);
    EXPECT_EQ(m.tick(), "HKO");
}

TEST(FrameClock, ATargetDestroyedDuringATickIsNotCalled) {
    ManualClock m;
    auto* later = new Recorder("L", m.log);
    // Registered before its victim, so the victim dies while its own call in the same tick is
    // still to come. Send one tick only, since a second would delete the same pointer again.
    struct Killer : QObject, FrameTickTarget {
        QObject* victim;
        void frameTick() override { delete victim; }
    } killer;
    killer.victim = later;
    m.clock.add(&killer, Rate::everyFrame);
    m.clock.add(later, Rate::everyFrame);
    m.clock.setRunning(true);
    EXPECT_EQ(m.tick(), "");
}

TEST(FrameClock, TheLowRateFlagRestartsARunningSource) {
    ManualClock m;
    // Setting the flag while stopped just stores it. The later start picks it up and runs at 30.
    m.clock.setLowFrameRate(true); // stopped: nothing starts
    EXPECT_EQ(m.source->starts(), 0);
    m.clock.setRunning(true);
    EXPECT_EQ(m.source->rate(), 30);
    m.clock.setLowFrameRate(false);
    // A running source is started again to take on the new rate: one start from setRunning and one
    // from the change.
    EXPECT_EQ(m.source->starts(), 2);
    EXPECT_EQ(m.source->rate(), 60);
    EXPECT_TRUE(m.source->isRunning());
    m.clock.setLowFrameRate(true);
    EXPECT_EQ(m.source->rate(), 30);
    EXPECT_TRUE(m.clock.lowFrameRate());
    EXPECT_EQ(m.defaults->boolValue("display.lowFrameRate"), true);
    // Read on every access: a value written behind the clock's back counts.
    m.defaults->setBool("display.lowFrameRate", false);
    EXPECT_FALSE(m.clock.lowFrameRate());
}

TEST(FrameClock, RatesFromRawValues) {
    EXPECT_EQ(FrameClock::rateFromRaw(1), Rate::everyFrame);
    EXPECT_EQ(FrameClock::rateFromRaw(2), Rate::halfRate);
    EXPECT_EQ(FrameClock::rateFromRaw(4), Rate::quarterRate);
    for (int bad : {0, 3, 8, -1}) EXPECT_FALSE(FrameClock::rateFromRaw(bad));
}

// Runs the event loop until pred holds or the bound passes.
template <class Pred>
bool spinUntil(Pred pred, int boundMs) {
    QDeadlineTimer deadline(boundMs);
    while (!pred() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more, so a condition met just as the time ran out still counts.
    return pred();
}

TEST(FrameClock, TheTimerSourceTicksUntilStopped) {
    FrameClock clock(std::make_unique<TimerTickSource>());
    std::string log;
    Recorder r("T", log);
    clock.add(&r, Rate::everyFrame);
    clock.setRunning(true);
    // Ten seconds is only the limit for a slow machine; the loop ends as soon as three ticks have
    // arrived.
    EXPECT_TRUE(spinUntil([&] { return log.size() >= 3; }, 10000));
    clock.setRunning(false);
    const auto seen = log.size();
    QElapsedTimer idle;
    // At 30 or 60 ticks a second, 100 ms would bring several more if the timer were still running.
    idle.start();
    while (idle.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(log.size(), seen);
}

} // namespace
