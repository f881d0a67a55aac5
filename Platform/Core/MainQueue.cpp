/*
 * Queues tasks in one of two places: Qt's event loop or, in manual mode or without an application
 * object, a list with a virtual clock. Each post chooses anew, and drain() makes the same choice.
 * Both drain() and advance() run listed tasks through runDue(), on the calling thread. One mutex
 * guards the list, its clock and its counter.
 */
#include "Core/MainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qf::MainQueue {
namespace {

struct Pending {
    double due;       // virtual seconds
    std::uint64_t seq; // keeps posting order among equal due times
    Task task;
};

struct Manual {
    std::mutex mutex;
    std::vector<Pending> tasks;
    double now = 0;
    std::uint64_t seq = 0;
};

std::atomic<bool> g_manual{false};

Manual& manual() {
    // Never destroyed: worker threads may still post while the process exits.
    static Manual* m = new Manual;
    return *m;
}

void enqueueManual(double delay, Task task) {
    auto& m = manual();
    std::lock_guard lock(m.mutex);
    m.tasks.push_back({m.now + std::max(0.0, delay), m.seq++, std::move(task)});
}

int runDue() {
    auto& m = manual();
    int ran = 0;
    for (;;) {
        Task task;
        {
            // The lock is dropped before the task runs, since a task may post and the mutex is not
            // recursive. A task posted as already due runs in the same call, so one that keeps
            // reposting itself without delay would never let the loop end.
            std::lock_guard lock(m.mutex);
            auto it = std::min_element(m.tasks.begin(), m.tasks.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
            if (it == m.tasks.end() || it->due > m.now) break;
            task = std::move(it->task);
            m.tasks.erase(it);
        }
        task();
        ++ran;
    }
    return ran;
}

bool useManual() { return g_manual.load() || QCoreApplication::instance() == nullptr; }

} // namespace

void post(Task task) {
    if (useManual()) return enqueueManual(0, std::move(task));
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void postAfter(double seconds, Task task) {
    if (useManual()) return enqueueManual(seconds, std::move(task));
    const int ms = int(std::max(0.0, seconds) * 1000.0 + 0.5);
    // The hop through post() starts the timer on the main thread, whose event loop it needs; the
    // delay counts from there.
    post([ms, task = std::move(task)]() mutable {
        QTimer::singleShot(ms, QCoreApplication::instance(), std::move(task));
    });
}

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    // Fixed at the first call from any thread; without an application, that thread counts as the
    // main one.
    static const std::thread::id firstCaller = std::this_thread::get_id();
    if (app) return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == firstCaller;
}

void setManualForTesting(bool on) { g_manual.store(on); }
bool isManual() { return useManual(); }

int drain() {
    if (useManual()) return runDue();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 0;
}

// With tasks due at 1 and 3, advance(2) from 0 stops at 1 to run the first, then at 2, and leaves
// the other waiting.
int advance(double seconds) {
    auto& m = manual();
    int ran = runDue();
    // Step through each due time so tasks posted while draining see the clock they expect.
    const double target = [&] { std::lock_guard lock(m.mutex); return m.now + std::max(0.0, seconds); }();
    for (;;) {
        double next;
        {
            std::lock_guard lock(m.mutex);
            next = target;
            for (auto& p : m.tasks) next = std::min(next, p.due);
            // The clock must not step back when a listed task is overdue.
            m.now = std::max(m.now, next);
        }
        ran += runDue();
        std::lock_guard lock(m.mutex);
        if (m.now >= target) break;
    }
    return ran;
}

int queuedForTesting() {
    auto& m = manual();
    std::lock_guard lock(m.mutex);
    return int(m.tasks.size());
}

static unsigned g_resets = 0;
unsigned resetCount() { return g_resets; }

void resetForTesting() {
    ++g_resets;
    auto& m = manual();
    std::lock_guard lock(m.mutex);
    m.tasks.clear();
    // Every test starts on the same clock: due times summed onto a large
    // carried-over clock round differently than onto a small one.
    m.now = 0;
}

} // namespace qf::MainQueue
