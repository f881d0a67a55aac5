// A process that returns from main while pool jobs still run, for the exit
// tests in TasksTests.cpp. Its exit code says what it saw:
//   0  every job that ran ended before the statics it read were destroyed
//   3  a static was destroyed while a job was still reading it
//   4  a queued job ran after the pools were told to stop
//   5  a running job never saw the stop
//
//   qf_tasks_exit_child static   a job mid-flight reads a static of its own
//   qf_tasks_exit_child cancel   a long job waits for the stop; another waits behind it
//   qf_tasks_exit_child stuck    a job blocks for 30 s and never looks at the stop
#include "Tasks/Tasks.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

std::atomic<bool> g_started{false};
std::atomic<bool> g_jobDone{false};
std::atomic<bool> g_sawStop{false};
std::atomic<bool> g_queuedRan{false};

// Made by the job itself, so after the pools: destroyed before anything the
// pools set up at exit.
struct ReadByTheJob {
    ~ReadByTheJob() {
        if (!g_jobDone.load()) _exit(3);
    }
    int value = 7;
};

// Made before main: checked after every other static of this file is gone.
struct Verdict {
    bool cancelMode = false;
    ~Verdict() {
        if (!cancelMode) return;
        if (g_queuedRan.load()) _exit(4);
        // On a loaded machine the low-priority job may get the processor only
        // after quit stopped waiting for it; it must still see the stop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!g_sawStop.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!g_sawStop.load()) _exit(5);
    }
} g_verdict;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool cancel = argc > 1 && std::strcmp(argv[1], "cancel") == 0;
    if (argc > 1 && std::strcmp(argv[1], "stuck") == 0) {
        qf::Tasks::submit(qf::TaskPool::Import, [] {
            g_started = true;
            std::this_thread::sleep_for(std::chrono::seconds(30));
        });
    } else if (cancel) {
        g_verdict.cancelMode = true;
        qf::Tasks::setProcessorCountForTesting(1);
        qf::Tasks::submit(qf::TaskPool::Utility, [] {
            g_started = true;
            // Long work that checks for the stop; gives up well past any exit.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!qf::Tasks::isStopping() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            g_sawStop = qf::Tasks::isStopping();
        });
        qf::Tasks::submit(qf::TaskPool::Utility, [] { g_queuedRan = true; });
    } else {
        qf::Tasks::submit(qf::TaskPool::Utility, [] {
            static ReadByTheJob data;
            g_started = true;
            // Still reading it while main returns.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            volatile int v = data.value;
            (void)v;
            g_jobDone = true;
        });
    }
    while (!g_started) std::this_thread::yield();
    return 0;
}
