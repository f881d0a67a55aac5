/*
 * Checks the clocks, the Alt query, the repeating pass, the task pools and the way a process ends
 * while jobs still run. The tests play the main thread themselves: a continuation or a timed pass
 * reaches them when they drain or advance the main queue, so the locals those callbacks write need
 * no lock. Jobs on pool threads are mostly held by a gate, a condition variable or an atomic flag,
 * which makes the order of events known whatever the speed of the machine. The tests of the exit
 * start a child program and read its exit code, because the destruction of statics cannot be
 * watched from inside the process that is ending.
 */
#include "Core/HostClock.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Desktop/Modifiers.h"
#include "Tasks/Clock.h"
#include "Tasks/RepeatingPass.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace qf;

TEST(Clock, UptimeIsTheHostClockInSecondsSinceBoot) {
    // The host clock is read first, so the uptime read after it can only be equal or greater. With
    // the two reads swapped, the first check could fail.
    const double before = HostClock::toSeconds(HostClock::systemNow());
    const double up = Uptime::now();
    EXPECT_GE(up, before);
    EXPECT_GT(up, 0.0); // since boot, not since this process began
}

TEST(Clock, ManualClocksHoldAndAdvance) {
    {
        // While it lives, the manual clock stands behind both Uptime::now() and HostClock::now().
        // The braces end its life, so the check after them reads the real clock again.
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
        // Three hours and half a second are 10,800,500 ms, so the fraction must survive the
        // conversion. The start is a whole second, so toSecsSinceEpoch() drops nothing in the next
        // check.
        EXPECT_EQ(WallClock::now(), start.addMSecs(3 * 3600 * 1000 + 500));
        EXPECT_DOUBLE_EQ(WallClock::secondsSinceEpoch(), double(start.toSecsSinceEpoch()) + 3 * 3600 + 0.5);
    }
    EXPECT_GT(WallClock::now().date().year(), 2020);
}

TEST(Modifiers, AltQueryIsInjectable) {
    EXPECT_FALSE(desktop::isAltHeld()); // no input has arrived in a test
    desktop::setAltQueryForTesting([] { return true; });
    EXPECT_TRUE(desktop::isAltHeld());
    // An empty query takes the injected one away; left in place, it would go on answering in later
    // tests of this process.
    desktop::setAltQueryForTesting({});
    EXPECT_FALSE(desktop::isAltHeld());
}

namespace {

// Records every arm and cancel, and fires only when the test says so.
struct RecordingTimer final : RepeatingPass::Timer {
    // Both point at locals of the test. Those are declared before the pass that owns this timer,
    // so they are still there if the pass cancels while it is destroyed.
    std::vector<std::string>* events;
    std::function<void()>* armed;
    void arm(double seconds, std::function<void()> fire) override {
        // The half rounds to the nearest millisecond: 0.033 s gives 33.5, cut to 33. Without it, a
        // product a hair below 33 would be recorded as 32.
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
        // A callback still in the slot while the pass runs would mean that the next pass was armed
        // too early; the differing text makes the comparison below fail.
        events.push_back(armed ? "pass while armed" : "pass");
    }, std::move(timer));

    pass.start();
    // start() only arms, with no delay; the pass has not run yet.
    EXPECT_EQ(events, (std::vector<std::string>{"arm 0"}));
    events.clear();
    // The callback leaves the slot before it is called, because the call arms the next pass and so
    // assigns to the slot. Called in place, the function would be replaced while it runs.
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
    // The events were cleared after stop(), so this cancel comes from runOnce() itself: it drops a
    // pending timer before it runs the pass.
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
    // This brings the clock to 33.1 ms, just past the interval; at 32 ms the second pass was not
    // yet due.
    MainQueue::advance(0.0011);
    EXPECT_EQ(passes, 2);
    // Pass n is due at (n - 1) * 33 ms, so the twelfth falls at 363 ms and the thirteenth at 396
    // ms. The clock goes to about 364 ms, and the extra millisecond keeps rounding from deciding
    // the count.
    MainQueue::advance(0.033 * 10 + 0.001);
    EXPECT_EQ(passes, 12);
    pass.stop();
    MainQueue::advance(1);
    EXPECT_EQ(passes, 12);
}

TEST(RepeatingPass, APassMayDestroyItsLoop) {
    int passes = 0;
    std::unique_ptr<RepeatingPass> loop;
    loop = std::make_unique<RepeatingPass>(0.033, [&] {
        ++passes;
        // This destroys the object that is calling the lambda, so the count is raised first.
        // RepeatingPass must not touch its members once such a pass returns.
        loop.reset();
    });
    loop->start();
    // One second spans about thirty intervals, so a loop that armed itself again would show as
    // more than one pass.
    MainQueue::advance(1);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(loop, nullptr);
}

TEST(RepeatingPass, StopInsideAPassEndsTheLoop) {
    int passes = 0;
    // The lambda is made before the pass it has to stop, so it goes through a pointer that is set
    // before start().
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

// ---- Task pools ----

#include "Tasks/Tasks.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Runs the main queue until `done` or a generous bound passes.
template <class Pred>
bool pumpUntil(Pred done, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the time, so one that already holds returns true without
    // running the queue. Call this on the main thread, since it drains the main queue.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // It sleeps only when the drain had nothing to run, so a chain of continuations is
        // followed without delay.
        if (MainQueue::drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Blocks workers until released; counts how many are inside at once.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    int most = 0;
    bool open = false;
    void enter() {
        std::unique_lock lock(m);
        most = std::max(most, ++inside);
        // Workers waiting for the opening and the test waiting for a count share one condition
        // variable, so every notification must wake all of them.
        cv.notify_all();
        // The bound lets a worker leave even if the test fails before it releases the gate.
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return open; });
        --inside;
    }
    bool waitForInside(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return inside >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        // The gate stays open: a job that enters later is counted and passes straight through.
        open = true;
        cv.notify_all();
    }
};

} // namespace

TEST(Tasks, RunDeliversTheResultOnTheMainThread) {
    bool onMain = false;
    std::optional<int> got;
    QObject context;
    Tasks::run(TaskPool::UserInitiated, [] { return 6 * 7; }).then(&context, [&](TaskResult<int> r) {
        onMain = MainQueue::isMainThread();
        got = r.value_or(-1);
    });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, 42);
    EXPECT_TRUE(onMain);
}

TEST(Tasks, AContinuationWhoseContextWasDeletedDoesNotRun) {
    auto context = std::make_unique<QObject>();
    bool ran = false;
    auto future = Tasks::run(TaskPool::Utility, [] { return 1; });
    future.then(context.get(), [&](TaskResult<int>) { ran = true; });
    // wait() returns once the job has its result, while the continuation still needs the main
    // queue. Nothing drains the queue here, so the context is deleted in between every time.
    future.wait();
    context.reset(); // gone before the main thread gets to it
    MainQueue::drain();
    EXPECT_FALSE(ran);

    // Deleted while the job still runs, too.
    Gate gate;
    auto context2 = std::make_unique<QObject>();
    auto f2 = Tasks::run(TaskPool::Utility, [&] { gate.enter(); });
    f2.then(context2.get(), [&](TaskResult<void>) { ran = true; });
    // The job is known to be inside the gate, and so still running, when its context is deleted.
    ASSERT_TRUE(gate.waitForInside(1));
    context2.reset();
    gate.release();
    f2.wait();
    MainQueue::drain();
    EXPECT_FALSE(ran);
}

TEST(Tasks, APromiseFinishedOnAnotherThreadDeliversOnTheMainThread) {
    QObject context;
    std::vector<std::pair<bool, TaskResult<int>>> got; // (on the main thread, result)
    Promise<int> early, late, failed;
    early.finish(7); // before anyone listens
    early.future().then(&context, [&](TaskResult<int> r) { got.emplace_back(MainQueue::isMainThread(), r); });
    late.future().then(&context, [&](TaskResult<int> r) { got.emplace_back(MainQueue::isMainThread(), r); });
    failed.future().then(&context, [&](TaskResult<int> r) { got.emplace_back(MainQueue::isMainThread(), r); });
    // The thread works on copies of the promises, and a copy finishes the same future as the
    // original. The join puts both calls to finish() before the check that nothing has been
    // delivered yet.
    std::thread([late, failed] {
        late.finish(8);
        failed.finish(makeError(3, "no"));
    }).join();
    EXPECT_TRUE(got.empty()) << "nothing runs inside finish() or then()";
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 3; }));
    // Delivery follows the order in which results and listeners met: the early one at then(), the
    // other two in the order of their finish() calls.
    EXPECT_EQ(got[0], std::make_pair(true, TaskResult<int>(7)));
    EXPECT_EQ(got[1], std::make_pair(true, TaskResult<int>(8)));
    EXPECT_EQ(got[2], std::make_pair(true, TaskResult<int>(makeError(3, "no"))));
}

TEST(Tasks, AThrowingJobIsLoggedAndReportedAsAFailure) {
    log::TestSink sink;
    std::optional<TaskResult<int>> got;
    QObject context;
    // The return type is written out because a lambda that only throws would be deduced as void,
    // and the result would not be a TaskResult<int>.
    Tasks::run(TaskPool::Import, []() -> int { throw std::runtime_error("disk on fire"); })
        .then(&context, [&](TaskResult<int> r) { got = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); }));
    ASSERT_FALSE(got->has_value());
    EXPECT_NE(got->error().description().find("disk on fire"), std::string::npos);
    EXPECT_TRUE(sink.contains("App", "A background job failed: disk on fire"));

    auto f = Tasks::run(TaskPool::Import, [] { throw 7; });
    EXPECT_FALSE(f.wait().has_value()); // not a std::exception: still caught
}

TEST(Tasks, BoundedGroupKeepsAtMostKRunningAndReportsInCompletionOrder) {
    // Each job waits for its own release; the test finishes them one by one,
    // always the newest started, so completion order is known and differs
    // from the order of add().
    constexpr int kJobs = 12;
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> started;
    std::vector<bool> released(kJobs, false);
    int inFlight = 0;
    int most = 0;
    BoundedGroup<int> group(TaskPool::Import, 4);
    for (int i = 0; i < kJobs; ++i) {
        group.add([&, i] {
            std::unique_lock lock(m);
            started.push_back(i);
            most = std::max(most, ++inFlight);
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return released[i]; });
            --inFlight;
            return i * 10;
        });
    }
    std::vector<std::size_t> reported;
    int finished = 0;
    QObject context;
    group.start(&context, [&](std::size_t index, TaskResult<int> r) {
        EXPECT_LE(group.inFlight(), 4);
        EXPECT_EQ(r.value_or(-1), int(index) * 10);
        reported.push_back(index);
    }, [&] { ++finished; });
    // This is the group's own count of launched jobs; their bodies may not have begun yet.
    EXPECT_EQ(group.inFlight(), 4);

    std::vector<std::size_t> completionOrder;
    for (int done = 0; done < kJobs; ++done) {
        int next = -1;
        {
            // With up to eight jobs done, four others are running; after nine only three are left,
            // and the expected number falls with them.
            std::unique_lock lock(m);
            // Every job the group has launched is inside before one is finished.
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return inFlight == std::min(4, kJobs - done); }));
            // The highest index not yet released is the newest job. Launched in the order of
            // add(), jobs 0 to 3 start first and 3 is finished, then 4, 5 and so on to 11, and at
            // last 2, 1 and 0. The first report is therefore not job 0.
            for (int i : started)
                if (!released[i]) next = std::max(next, i);
            released[next] = true;
            cv.notify_all();
        }
        completionOrder.push_back(std::size_t(next));
        // A report shows that the released job has left and that the main thread has had its turn,
        // in which the group can launch the next one.
        ASSERT_TRUE(pumpUntil([&] { return reported.size() == std::size_t(done + 1); }));
    }
    // One more drain gives a second, wrong call of the finish callback the chance to show.
    MainQueue::drain();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(most, 4);
    EXPECT_EQ(reported, completionOrder);
    EXPECT_NE(reported.front(), 0u);
}

TEST(Tasks, AnEmptyGroupFinishesOnce) {
    BoundedGroup<int> group(TaskPool::Import, 4);
    int finished = 0;
    QObject context;
    // With no job there is nothing to report, so the report callback can be null.
    group.start(&context, nullptr, [&] { ++finished; });
    MainQueue::drain();
    EXPECT_EQ(finished, 1);
}

TEST(Tasks, AGroupWhoseContextIsGoneStartsNothingMore) {
    auto context = std::make_unique<QObject>();
    std::atomic<int> started{0};
    int reported = 0;
    bool finished = false;
    // With room for one job, the second could start only after the first has ended, so the context
    // is gone before its turn comes.
    BoundedGroup<int> group(TaskPool::Import, 1);
    for (int i = 0; i < 5; ++i) group.add([&] { return ++started; });
    group.start(context.get(), [&](std::size_t, TaskResult<int>) {
        ++reported;
        context.reset(); // the model goes away inside its first report
    }, [&] { finished = true; });
    ASSERT_TRUE(pumpUntil([&] { return reported > 0; }));
    // A job launched by mistake gets time to raise the count on its pool thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MainQueue::drain();
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(started.load(), 1);
    EXPECT_FALSE(finished);
}

TEST(Tasks, TheImportPoolRunsFourAtOnceOnTwoProcessors) {
    Tasks::setProcessorCountForTesting(2);
    EXPECT_EQ(Tasks::processorCount(), 2);
    EXPECT_EQ(Tasks::threadCount(TaskPool::UserInitiated), 2);
    EXPECT_EQ(Tasks::threadCount(TaskPool::Utility), 2);
    EXPECT_EQ(Tasks::threadCount(TaskPool::Import), 4);
    Gate gate;
    std::vector<Future<void>> futures;
    // Six jobs for four threads: two have to queue, so a pool that was too wide could show a count
    // above four.
    for (int i = 0; i < 6; ++i) futures.push_back(Tasks::run(TaskPool::Import, [&] { gate.enter(); }));
    EXPECT_TRUE(gate.waitForInside(4)) << "four imports at once on two processors";
    gate.release();
    // All six must have ended before the highest count is read without the lock and the gate
    // leaves the stack.
    for (auto& f : futures) f.wait();
    EXPECT_EQ(gate.most, 4);
    // Zero removes the override; otherwise later tests would run with two processors.
    Tasks::setProcessorCountForTesting(0);
    EXPECT_EQ(Tasks::processorCount(), std::max(1, QThread::idealThreadCount()));
}

TEST(Tasks, UtilityThreadsRunAtLowPriority) {
    // On Linux the nice value belongs to the thread, so the thread id asks about this worker
    // alone. A larger value means a lower priority, hence the greater-than below.
    auto f = Tasks::run(TaskPool::Utility, [] { return getpriority(PRIO_PROCESS, pid_t(gettid())); });
    EXPECT_GT(f.wait().value_or(0), getpriority(PRIO_PROCESS, pid_t(gettid())));
}

TEST(Tasks, AWorkerSeesACancellationMadeOnTheMainThread) {
    CancellationToken token;
    std::atomic<bool> started{false};
    // The token is captured by value, and the copy must see the cancel() made on the original.
    auto f = Tasks::run(TaskPool::Utility, [token, &started] {
        started = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!token.isCancelled()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
        return true;
    });
    while (!started) std::this_thread::yield();
    EXPECT_FALSE(token.isCancelled());
    token.cancel();
    EXPECT_EQ(f.wait().value_or(false), true);
}

// ---- the end of the process ----

namespace {
// Returns -1 for a child that ran out of time and -2 for one that crashed, neither of which is a
// code the child gives itself. The 120 s exceed the child's own limits of 60 s and 20 s, so a
// failing child can still say what it saw.
int exitCodeOfChild(const char* mode) {
    QProcess child;
    child.start(QStringLiteral(QF_TASKS_EXIT_CHILD), {QString::fromLatin1(mode)});
    if (!child.waitForFinished(120'000)) {
        child.kill();
        // Waits for the killed child to be gone before its QProcess is destroyed.
        child.waitForFinished();
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
}
} // namespace

TEST(TasksAtExit, AJobStillRunningWhenMainReturnsEndsBeforeTheStaticsItReads) {
    // The child's job reads its static for 300 ms after main may have returned; a 3 here would
    // mean that the static went first.
    EXPECT_EQ(exitCodeOfChild("static"), 0);
}

TEST(TasksAtExit, QueuedJobsAreDroppedAndRunningOnesSeeTheStop) {
    // A 4 would mean that the queued job ran after all, a 5 that the long one never noticed the
    // stop.
    EXPECT_EQ(exitCodeOfChild("cancel"), 0);
}

// A job that never returns in time is abandoned: the process still ends, in
// order and with its own status, long before the job would have.
TEST(TasksAtExit, AJobThatDoesNotReturnDoesNotHoldUpTheExit) {
    // The helper above would not do here: its 120 s would let an exit that waits out the 30 s job
    // pass with code 0.
    QProcess child;
    child.start(QStringLiteral(QF_TASKS_EXIT_CHILD), {QStringLiteral("stuck")});
    const bool ended = child.waitForFinished(20'000);
    if (!ended) child.kill();
    child.waitForFinished();
    ASSERT_TRUE(ended) << "still waiting for its 30 s job";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

