/*
 * Repeats a pass by arming a one-shot timer after each one returns. Starting, the timer and manual
 * runs all go through fire(), which refuses nested calls and re-arms only while the loop is
 * running.
 */
#include "Tasks/RepeatingPass.h"

#include "Core/MainQueue.h"

namespace qf {
namespace {

// A shot on the main queue; a generation number disarms shots already posted.
class MainQueueTimer final : public RepeatingPass::Timer {
public:
    MainQueueTimer() : generation_(std::make_shared<unsigned>(0)) {}
    ~MainQueueTimer() override { cancel(); }
    void arm(double seconds, std::function<void()> fire) override {
        const unsigned armed = ++*generation_;
        // The weak pointer makes a shot outliving its timer do nothing; a later arm or cancel
        // changes the number, so an older shot no longer matches.
        MainQueue::postAfter(seconds, [weak = std::weak_ptr<unsigned>(generation_), armed, fire = std::move(fire)] {
            auto g = weak.lock();
            if (g && *g == armed) fire();
        });
    }
    void cancel() override { ++*generation_; }

private:
    std::shared_ptr<unsigned> generation_;
};

} // namespace

RepeatingPass::RepeatingPass(double intervalSeconds, std::function<void()> pass, std::unique_ptr<Timer> timer)
    : interval_(intervalSeconds), pass_(std::move(pass)), timer_(timer ? std::move(timer) : std::make_unique<MainQueueTimer>()) {}

RepeatingPass::~RepeatingPass() {
    *alive_ = false;
    timer_->cancel();
}

void RepeatingPass::start() {
    if (running_) return;
    running_ = true;
    // Inside a pass nothing is armed here: fire() does it when the pass returns, after the full
    // interval.
    if (!inPass_) timer_->arm(0.0, [this] { fire(); });
}

void RepeatingPass::stop() {
    running_ = false;
    timer_->cancel();
}

void RepeatingPass::runOnce() {
    // Drops the waiting shot, which would otherwise run an extra pass.
    timer_->cancel();
    fire();
}

void RepeatingPass::fire() {
    if (inPass_) return;
    inPass_ = true;
    // A local copy, because the pass may destroy this object; after that no member may be touched.
    const auto alive = alive_;
    pass_();
    if (!*alive) return;
    inPass_ = false;
    if (running_) timer_->arm(interval_, [this] { fire(); });
}

} // namespace qf
