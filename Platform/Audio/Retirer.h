#pragma once
// Retirement by render epoch: objects a render thread may still be reading
// (render plans, detached nodes, swapped-out track buffers) are parked here
// and released on the main thread once the render epoch has moved past the
// epoch at which they were unpublished.
//
// The contract, for any render-side counter ("epoch") that the render thread
// raises after the last use of whatever it loaded in one render call:
//   render thread:  p = slot.load(); ... use p ...; epoch.store(e + 1)
//   main thread:    old = slot.exchange(next); retire(old)   // reads epoch E
//   drain:          release `old` once epoch > E, or at once while no render
//                   can run (the running query answers false).
// An object retired at E can only still be read by a render call that began
// before the exchange; that call ends by raising the epoch above E. All the
// operations must be sequentially consistent (a store followed by a load on
// each side), which RenderEpoch and the engine's plan slot use.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace qf::audio {

// A render-call counter. Render thread: advance() once at the end of each
// render call, after the last use of anything it loaded. Main thread: current().
class RenderEpoch {
public:
    std::uint64_t current() const { return completed_.load(std::memory_order_seq_cst); }
    void advance() { completed_.fetch_add(1, std::memory_order_seq_cst); }

private:
    std::atomic<std::uint64_t> completed_{0};
};

// Main thread only. Drains run on the main queue every `interval` seconds
// while entries remain.
class Retirer {
public:
    using EpochSource = std::function<std::uint64_t()>;
    // True while a render call may be running or may start.
    using RunningQuery = std::function<bool()>;

    static constexpr double kDrainInterval = 0.1;

    Retirer(EpochSource epoch, RunningQuery running, double interval = kDrainInterval);
    ~Retirer(); // releases whatever is left: the owner guarantees no render runs
    Retirer(const Retirer&) = delete;
    Retirer& operator=(const Retirer&) = delete;

    // Call after the atomic exchange that unpublished `object` (never before:
    // the epoch is read here). Schedules a drain. A null object is ignored.
    void retire(std::shared_ptr<const void> object);
    // Releases every entry whose epoch is below the current epoch (every entry
    // while not running), keeping the order of the rest; schedules another
    // drain while entries remain. Returns how many were released.
    std::size_t drain();
    std::size_t pending() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace qf::audio
