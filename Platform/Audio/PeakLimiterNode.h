#pragma once
// A look-ahead peak limiter with a ceiling of 1.0 (0 dBFS): the output never
// exceeds 1.0 in magnitude, and a signal that stays below it passes
// unchanged, delayed by the look-ahead (the attack time). Channels are
// limited together. Bypassed, the signal passes with the same delay, so
// toggling never shifts it in time.
#include "Audio/Node.h"

#include <atomic>

namespace qf::audio {

class PeakLimiterNode final : public Node {
public:
    static constexpr double kMaxAttackSeconds = 0.03;

    std::uint32_t inputBusCount() const override { return 1; }
    std::uint32_t outputBusCount() const override { return 1; }
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) override;

    // Any thread; the render thread reads them once per block.
    // Seconds, 0.001 … 0.03: the look-ahead, over which the gain falls.
    double attackTime() const { return attack_.load(std::memory_order_relaxed); }
    void setAttackTime(double seconds) { attack_.store(seconds, std::memory_order_relaxed); }
    // Seconds, 0.001 … 2: the time constant of the gain's recovery.
    double decayTime() const { return decay_.load(std::memory_order_relaxed); }
    void setDecayTime(double seconds) { decay_.store(seconds, std::memory_order_relaxed); }
    // dB, −40 … 40, applied before limiting.
    double preGain() const { return preGain_.load(std::memory_order_relaxed); }
    void setPreGain(double db) { preGain_.store(db, std::memory_order_relaxed); }
    bool bypass() const { return bypass_.load(std::memory_order_relaxed); }
    void setBypass(bool on) { bypass_.store(on, std::memory_order_relaxed); }

    // The look-ahead in frames at a rate for an attack time.
    static std::uint32_t lookAheadFrames(double attackSeconds, double sampleRate);

private:
    std::atomic<double> attack_{0.002};
    std::atomic<double> decay_{0.05};
    std::atomic<double> preGain_{0.0};
    std::atomic<bool> bypass_{false};
};

} // namespace qf::audio
