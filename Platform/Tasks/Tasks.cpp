#include "Tasks/Tasks.h"

#include "Core/Log.h"

#include <cerrno>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qf::Tasks {
namespace {

constexpr int kUtilityNice = 10; // below interactive work, above idle
constexpr int kMinImportThreads = 4;
// How long quitting waits for the jobs still running, all pools together.
constexpr auto kShutdownWait = std::chrono::milliseconds(800);

class ThreadPool {
public:
    ThreadPool(const char* name, int threads, int nice) : running_(threads) {
        for (int i = 0; i < threads; ++i) workers_.emplace_back([this, name, nice] { work(name, nice); });
    }
    ~ThreadPool() {
        stop(std::chrono::steady_clock::time_point::max());
    }
    // Tells the workers to end once the queue is drained and waits for them
    // until `deadline`. True when all returned (they are joined); false when
    // a job is still running: every worker is then detached, and the pool
    // must outlive them, so it is never deleted.
    bool stop(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        const bool ended = ended_.wait_until(lock, deadline, [&] { return running_ == 0; });
        lock.unlock();
        for (auto& t : workers_) {
            if (ended)
                t.join();
            else
                t.detach();
        }
        workers_.clear();
        return ended;
    }
    void submit(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }
    int size() const { return int(workers_.size()); }
    // Drops the jobs no thread has taken yet; their captures are released here.
    void discardQueued() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(jobs_);
        }
    }

private:
    void work(const char* name, int nice) {
        pthread_setname_np(pthread_self(), name);
        // Linux applies nice values per thread. Relative to the thread that
        // made the pool, so a program already started under nice still has
        // its utility work below its main thread.
        if (nice != 0) {
            const pid_t tid = pid_t(gettid());
            errno = 0;
            const int base = getpriority(PRIO_PROCESS, tid);
            if (errno == 0) setpriority(PRIO_PROCESS, tid, std::min(19, base + nice));
        }
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) { // stopping, and the queue is drained
                    if (--running_ == 0) ended_.notify_all();
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    int running_; // workers that have not returned
    std::vector<std::thread> workers_;
};

std::atomic<bool> g_stopping{false};

struct Pools {
    std::mutex mutex;
    int injectedProcessors = 0;
    bool stopped = false;       // shutdown() ran: nothing is built or queued again
    bool shutdownHooked = false;
    // Built on first use; shut down (not destroyed by static destruction,
    // whose order no job could follow) as the application object goes.
    ThreadPool* pools[3] = {nullptr, nullptr, nullptr};
};

Pools& pools() {
    static Pools* p = new Pools;
    return *p;
}

int processorsLocked(const Pools& p) {
    return p.injectedProcessors > 0 ? p.injectedProcessors : std::max(1, QThread::idealThreadCount());
}

int threadsFor(TaskPool pool, int processors) {
    return pool == TaskPool::Import ? std::max(kMinImportThreads, processors) : processors;
}

void shutdownHook() { shutdown(); }

// Null once the pools are shut down.
ThreadPool* poolFor(TaskPool pool) {
    auto& p = pools();
    std::lock_guard lock(p.mutex);
    if (p.stopped) return nullptr;
    if (!p.shutdownHooked) {
        // The application object goes before main returns, ahead of every
        // static a job might read; a process without one has only exit.
        p.shutdownHooked = true;
        if (QCoreApplication::instance())
            qAddPostRoutine(shutdownHook);
        else
            std::atexit(shutdownHook);
    }
    ThreadPool*& slot = p.pools[int(pool)];
    if (!slot) {
        static const char* names[] = {"qf-user", "qf-utility", "qf-import"};
        slot = new ThreadPool(names[int(pool)], threadsFor(pool, processorsLocked(p)), pool == TaskPool::Utility ? kUtilityNice : 0);
    }
    return slot;
}

} // namespace

void submit(TaskPool pool, std::function<void()> job) {
    if (ThreadPool* p = poolFor(pool)) p->submit(std::move(job));
}

void shutdown() {
    auto& p = pools();
    ThreadPool* old[3];
    {
        std::lock_guard lock(p.mutex);
        if (p.stopped) return;
        p.stopped = true;
        g_stopping.store(true, std::memory_order_release);
        for (int i = 0; i < 3; ++i) old[i] = std::exchange(p.pools[i], nullptr);
    }
    for (ThreadPool* pool : old)
        if (pool) pool->discardQueued();
    // Quit must not hang on a job that never returns (a read that blocks
    // forever): what has not ended by the deadline is left to the exit.
    const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
    for (ThreadPool* pool : old) {
        if (!pool) continue;
        if (pool->stop(deadline))
            delete pool;
        else
            log::error(log::Category::App, QStringLiteral("A background job did not end in time; quitting without it."));
    }
}

bool isStopping() { return g_stopping.load(std::memory_order_acquire); }

int processorCount() {
    auto& p = pools();
    std::lock_guard lock(p.mutex);
    return processorsLocked(p);
}

int threadCount(TaskPool pool) {
    ThreadPool* p = poolFor(pool);
    return p ? p->size() : 0;
}

void setProcessorCountForTesting(int count) {
    auto& p = pools();
    ThreadPool* old[3];
    {
        std::lock_guard lock(p.mutex);
        if (p.stopped) return;
        p.injectedProcessors = count;
        for (int i = 0; i < 3; ++i) {
            old[i] = p.pools[i];
            p.pools[i] = nullptr;
        }
    }
    for (ThreadPool* pool : old) delete pool; // waits for their queued jobs
}

Error failure(std::exception_ptr e) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        what = ex.what();
    } catch (...) {
    }
    log::error(log::Category::App, "A background job failed: " + what);
    return Error{-1, "The background job failed: " + what};
}

} // namespace qf::Tasks
