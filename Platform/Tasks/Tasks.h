#pragma once
// Background work: three pools, futures with main-thread continuations bound
// to a context object, a bounded group and a cancellation token.
//
//   UserInitiated: work the user waits for (decoding, expanding folders).
//   Utility:       background work at low thread priority (analysis,
//                  waveform and loudness, stems).
//   Import:        the per-file work of imports; at least four threads
//                  whatever the processor count.
//
//   Tasks::run(TaskPool::Utility, [path] { return analyse(path); })
//       .then(this, [this](TaskResult<Analysis> r) { ... });  // main thread
//
// A continuation runs on the main thread (through the main queue) and is
// dropped when its context object is gone by then: that is how a job holds
// its model weakly. A job that throws is caught, logged and handed to its
// continuation as an error.
#include "Core/Error.h"
#include "Core/MainQueue.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace qf {

enum class TaskPool { UserInitiated, Utility, Import };

template <class T>
using TaskResult = std::expected<T, Error>;

// A flag shared by copies: the main thread cancels, a worker polls.
// Any thread.
class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true, std::memory_order_release); }
    bool isCancelled() const { return flag_->load(std::memory_order_acquire); }
    // Copies of one token are equal; separately made tokens never are.
    bool operator==(const CancellationToken& other) const { return flag_ == other.flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

namespace Tasks {

// Any thread. Queues `job` on the pool; it runs on one of its threads.
void submit(TaskPool pool, std::function<void()> job);

// The processor count the pools size themselves by: QThread::idealThreadCount()
// (which follows the affinity mask), or what a test injected.
int processorCount();
// The number of threads of a pool.
int threadCount(TaskPool pool);
// Testing: injects a processor count (0 = the system's) and rebuilds the
// pools, after waiting for the jobs they are running.
void setProcessorCountForTesting(int count);

// The end of background work, so that no job runs on into static
// destruction (the statics it reads die in an order it cannot follow):
// drops the jobs not yet started, raises isStopping() for the running ones
// and waits for them to return, at most 0.8 s in all: a job still running
// then is abandoned (its threads detached) so quitting never hangs. Runs by itself as the QCoreApplication is
// destroyed (at exit in a process without one). Afterwards jobs are dropped
// as they are submitted and their futures never finish. Main thread; once.
void shutdown();
// Any thread. Long jobs poll it, with their own token, to end early at exit.
bool isStopping();

// Logs a job's exception and turns it into the error its continuation gets.
Error failure(std::exception_ptr e);

} // namespace Tasks

namespace detail {

template <class T>
struct FutureState {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<TaskResult<T>> result;
    bool hasContinuation = false;
    // Main-thread side: written by then(), read by the delivery.
    bool hasContext = false;
    QPointer<QObject> context;
    std::function<void(TaskResult<T>)> continuation;

    static void deliver(const std::shared_ptr<FutureState>& s) {
        MainQueue::post([s] {
            if (s->hasContext && !s->context) return;
            s->continuation(std::move(*s->result));
        });
    }

    void finish(TaskResult<T> r, const std::shared_ptr<FutureState>& self) {
        bool post;
        {
            std::lock_guard lock(mutex);
            result = std::move(r);
            post = hasContinuation;
        }
        done.notify_all();
        if (post) deliver(self);
    }
};

} // namespace detail

template <class T>
class Future {
public:
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

    bool isFinished() const {
        std::lock_guard lock(state_->mutex);
        return state_->result.has_value();
    }

    // Blocks until the job is done (tests, benchmarks, shutdown). Not
    // together with then(): the continuation takes the result.
    const TaskResult<T>& wait() const {
        std::unique_lock lock(state_->mutex);
        state_->done.wait(lock, [&] { return state_->result.has_value(); });
        return *state_->result;
    }

    // Main thread. `fn(TaskResult<T>)` runs on the main thread once the job is
    // done, unless `context` (when given) has been deleted by then. Once per future.
    template <class F>
    void then(QObject* context, F fn) {
        bool finished;
        {
            std::lock_guard lock(state_->mutex);
            state_->hasContext = context != nullptr;
            state_->context = context;
            state_->continuation = std::move(fn);
            state_->hasContinuation = true;
            finished = state_->result.has_value();
        }
        if (finished) detail::FutureState<T>::deliver(state_);
    }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

// A future finished by hand: for work whose result comes from more than one
// job (a render off the main thread, then a store write on it), and for
// test doubles. Finish it once, from any thread.
template <class T>
class Promise {
public:
    Promise() : state_(std::make_shared<detail::FutureState<T>>()) {}
    Future<T> future() const { return Future<T>(state_); }
    void finish(TaskResult<T> result) const { state_->finish(std::move(result), state_); }

private:
    std::shared_ptr<detail::FutureState<T>> state_;
};

namespace Tasks {

template <class F>
auto run(TaskPool pool, F fn) -> Future<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto state = std::make_shared<detail::FutureState<T>>();
    submit(pool, [state, fn = std::move(fn)]() mutable {
        TaskResult<T> r = [&]() -> TaskResult<T> {
            try {
                if constexpr (std::is_void_v<T>) {
                    fn();
                    return {};
                } else {
                    return fn();
                }
            } catch (...) {
                return std::unexpected(failure(std::current_exception()));
            }
        }();
        state->finish(std::move(r), state);
    });
    return Future<T>(state);
}

} // namespace Tasks

// Runs jobs on a pool with at most `maxRunning` in flight. Each result is
// reported on the main thread in completion order, with the job's index in
// the order of add(); `onFinished` runs once after the last. Once the
// context object is gone nothing more starts and nothing is reported.
// The group keeps itself alive while it runs.
//
// Main thread.
template <class T>
class BoundedGroup {
public:
    using Job = std::function<T()>;
    using OnResult = std::function<void(std::size_t index, TaskResult<T> result)>;

    BoundedGroup(TaskPool pool, int maxRunning) : state_(std::make_shared<State>()) {
        state_->pool = pool;
        state_->limit = maxRunning < 1 ? 1 : maxRunning;
    }

    void add(Job job) { state_->pending.emplace_back(state_->added++, std::move(job)); }

    void start(QObject* context, OnResult onResult, std::function<void()> onFinished) {
        state_->hasContext = context != nullptr;
        state_->context = context;
        state_->onResult = std::move(onResult);
        state_->onFinished = std::move(onFinished);
        if (state_->pending.empty()) {
            MainQueue::post([s = state_] {
                if ((!s->hasContext || s->context) && s->onFinished) s->onFinished();
            });
            return;
        }
        launch(state_);
    }

    int inFlight() const { return state_->running; }

private:
    struct State {
        TaskPool pool = TaskPool::UserInitiated;
        int limit = 1;
        std::size_t added = 0;
        std::deque<std::pair<std::size_t, Job>> pending;
        int running = 0;
        bool hasContext = false;
        QPointer<QObject> context;
        OnResult onResult;
        std::function<void()> onFinished;
    };

    static void launch(const std::shared_ptr<State>& s) {
        while (s->running < s->limit && !s->pending.empty()) {
            auto [index, job] = std::move(s->pending.front());
            s->pending.pop_front();
            ++s->running;
            Tasks::run(s->pool, std::move(job)).then(s->context.data(), [s, index](TaskResult<T> r) {
                --s->running;
                if (s->onResult) s->onResult(index, std::move(r));
                if (s->hasContext && !s->context) return; // deleted by onResult
                launch(s);
                if (s->running == 0 && s->pending.empty() && s->onFinished) s->onFinished();
            });
        }
    }

    std::shared_ptr<State> state_;
};

} // namespace qf
