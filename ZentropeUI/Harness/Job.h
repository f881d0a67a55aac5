#pragma once
// Main-thread jobs written as coroutines: the tutorial director, the
// snapshot scenes and the automix render are sequential scripts with waits,
// and read as such.
//
//   harness::Job run() {
//       co_await harness::sleep(0.5);                         // main queue timer
//       bool ok = co_await harness::poll(isReady, 100, 0.1);  // test, sleep, test…
//       auto r = co_await harness::background(TaskPool::UserInitiated, [] { return work(); });
//   }
//   run().start(onFailure);
//
// Every resumption happens on the main thread through MainQueue, so with the
// queue in manual mode a test drives every wait in virtual time. A Job owns
// its frame until start(); afterwards the frame frees itself when it ends.
// An exception that leaves the coroutine goes to the job's handler (logged
// when there is none). Task<T> is a sub-coroutine a job awaits.
#include "Core/MainQueue.h"
#include "Tasks/Tasks.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qf::harness {

class Job {
public:
    using Handler = std::function<void(std::exception_ptr)>;

    struct promise_type {
        Handler onError;
        std::function<void()> onDone;
        Job get_return_object() { return Job(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {
            if (onDone) onDone();
        }
        void unhandled_exception();
    };

    Job(Job&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Job& operator=(Job&&) = delete;
    ~Job() {
        if (handle_) handle_.destroy();
    }

    // Main thread. Runs the coroutine up to its first wait; `onError` gets an
    // exception that leaves it, `onDone` runs when it returns normally.
    void start(Handler onError = {}, std::function<void()> onDone = {});

private:
    explicit Job(std::coroutine_handle<promise_type> h) : handle_(h) {}
    std::coroutine_handle<promise_type> handle_;
};

// A coroutine another coroutine awaits: lazy, resumes its awaiter when done,
// hands back its value or rethrows its exception there.
template <class T>
class Task {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    struct promise_base {
        std::coroutine_handle<> continuation;
        std::variant<std::monostate, Stored, std::exception_ptr> result;

        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Resume {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<>) noexcept { return next; }
                void await_resume() noexcept {}
                std::coroutine_handle<> next;
            };
            return Resume{continuation ? continuation : std::noop_coroutine()};
        }
        void unhandled_exception() { result.template emplace<2>(std::current_exception()); }
    };
    struct promise_void : promise_base {
        void return_void() { this->result.template emplace<1>(); }
    };
    struct promise_value : promise_base {
        template <class U>
        void return_value(U&& v) {
            this->result.template emplace<1>(std::forward<U>(v));
        }
    };
    struct promise_type : std::conditional_t<std::is_void_v<T>, promise_void, promise_value> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() {
        auto& r = handle_.promise().result;
        if (r.index() == 2) std::rethrow_exception(std::get<2>(r));
        if constexpr (!std::is_void_v<T>) return std::move(std::get<1>(r));
    }

private:
    explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
    std::coroutine_handle<promise_type> handle_;
};

// Resumes after `seconds` on the main queue's timer.
struct SleepAwaiter {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        MainQueue::postAfter(seconds, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};
inline SleepAwaiter sleep(double seconds) { return {seconds}; }

// Tests the condition; while false, up to `maxSleeps` sleeps of `interval`,
// each followed by a test. The last test's answer is the result.
class PollAwaiter {
public:
    PollAwaiter(std::function<bool()> condition, int maxSleeps, double interval)
        : state_(std::make_shared<State>(State{std::move(condition), maxSleeps, interval})) {}

    bool await_ready() {
        state_->answer = state_->condition();
        return state_->answer || state_->maxSleeps <= 0;
    }
    void await_suspend(std::coroutine_handle<> h) { schedule(state_, h); }
    bool await_resume() const { return state_->answer; }

private:
    struct State {
        std::function<bool()> condition;
        int maxSleeps;
        double interval;
        int slept = 0;
        bool answer = false;
    };
    static void schedule(std::shared_ptr<State> s, std::coroutine_handle<> h) {
        MainQueue::postAfter(s->interval, [s, h] {
            ++s->slept;
            s->answer = s->condition();
            if (s->answer || s->slept >= s->maxSleeps)
                h.resume();
            else
                schedule(s, h);
        });
    }
    std::shared_ptr<State> state_;
};
inline PollAwaiter poll(std::function<bool()> condition, int maxSleeps, double interval) {
    return {std::move(condition), maxSleeps, interval};
}

// Runs `fn` on a task pool; the coroutine resumes on the main thread with its
// result, or with its exception rethrown at the co_await.
template <class T>
class BackgroundAwaiter {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    BackgroundAwaiter(TaskPool pool, std::function<T()> fn)
        : pool_(pool), fn_(std::move(fn)), state_(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto s = state_;
        Tasks::run(pool_, [s, fn = std::move(fn_)] {
            try {
                if constexpr (std::is_void_v<T>) {
                    fn();
                    s->value.emplace();
                } else {
                    s->value.emplace(fn());
                }
            } catch (...) {
                s->error = std::current_exception();
            }
        }).then(nullptr, [s, h](TaskResult<void>) { h.resume(); });
    }
    T await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state_->value);
    }

private:
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    TaskPool pool_;
    std::function<T()> fn_;
    std::shared_ptr<State> state_;
};

template <class F>
auto background(TaskPool pool, F fn) -> BackgroundAwaiter<std::invoke_result_t<F>> {
    return BackgroundAwaiter<std::invoke_result_t<F>>(pool, std::function<std::invoke_result_t<F>()>(std::move(fn)));
}

} // namespace qf::harness
