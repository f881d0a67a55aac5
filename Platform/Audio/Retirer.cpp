/*
 * Parks shared references stamped with the epoch at retirement, then lets a delayed main-queue
 * task split them into kept and released, re-arming itself while some are kept.
 */
#include "Audio/Retirer.h"

#include "Core/MainQueue.h"

#include <utility>
#include <vector>

namespace qf::audio {

struct Retirer::State {
    struct Entry {
        std::shared_ptr<const void> object;
        std::uint64_t epoch;
    };
    EpochSource epoch;
    RunningQuery running;
    double interval;
    std::vector<Entry> entries;
    bool drainScheduled = false;

    static void schedule(const std::shared_ptr<State>& self) {
        if (self->drainScheduled) return;
        self->drainScheduled = true;
        // Held weakly: a drain that outlives its retirer does nothing.
        MainQueue::postAfter(self->interval, [weak = std::weak_ptr<State>(self)] {
            if (auto s = weak.lock()) drain(s);
        });
    }

    static std::size_t drain(const std::shared_ptr<State>& self) {
        // Cleared first, or schedule() below would return early and leave the kept entries without
        // a drain.
        self->drainScheduled = false;
        // An empty running query counts as stopped.
        const bool stopped = !self->running || !self->running();
        const std::uint64_t now = self->epoch();
        std::vector<Entry> keep;
        // Destroyed at return, after entries is whole again, so a destructor that retires
        // something else finds a usable list.
        std::vector<Entry> release;
        // While running, an entry stamped 7 stays while now is 7 and goes at 8.
        for (auto& e : self->entries) (stopped || e.epoch < now ? release : keep).push_back(std::move(e));
        self->entries = std::move(keep);
        if (!self->entries.empty()) schedule(self);
        return release.size(); // released here, on the main thread
    }
};

Retirer::Retirer(EpochSource epoch, RunningQuery running, double interval)
    : state_(std::make_shared<State>()) {
    state_->epoch = std::move(epoch);
    state_->running = std::move(running);
    state_->interval = interval;
}

Retirer::~Retirer() = default;

void Retirer::retire(std::shared_ptr<const void> object) {
    if (!object) return;
    // Unlike running, epoch must be callable: an empty std::function throws here.
    state_->entries.push_back({std::move(object), state_->epoch()});
    State::schedule(state_);
}

std::size_t Retirer::drain() { return State::drain(state_); }

std::size_t Retirer::pending() const { return state_->entries.size(); }

} // namespace qf::audio
