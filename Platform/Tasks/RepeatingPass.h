#pragma once
// A loop that runs a pass, then waits a fixed time, then runs the next: a
// single-shot timer re-armed only when a pass has returned, so passes never
// overlap and a slow pass delays the next one instead of being caught up.
// The first pass runs at once (on the next turn of the main queue).
//
// The default timer rides on the main queue (virtual time in tests that put
// it in manual mode); tests may inject their own.
//
// Main thread only.
#include <functional>
#include <memory>

namespace qf {

class RepeatingPass {
public:
    // The one-shot timer behind the loop. arm() replaces any armed shot.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void arm(double seconds, std::function<void()> fire) = 0;
        virtual void cancel() = 0;
    };

    RepeatingPass(double intervalSeconds, std::function<void()> pass, std::unique_ptr<Timer> timer = nullptr);
    ~RepeatingPass();
    RepeatingPass(const RepeatingPass&) = delete;
    RepeatingPass& operator=(const RepeatingPass&) = delete;

    void start();
    void stop(); // also from inside a pass: no next pass is armed
    bool isRunning() const { return running_; }
    double interval() const { return interval_; }

    // Testing: runs one pass now, then re-arms when running.
    void runOnce();

private:
    void fire();

    double interval_;
    std::function<void()> pass_;
    std::unique_ptr<Timer> timer_;
    bool running_ = false;
    bool inPass_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // a pass may destroy its loop
};

} // namespace qf
