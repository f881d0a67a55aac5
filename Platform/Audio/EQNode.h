#pragma once
// A multi-band equaliser: double-precision biquads (the RBJ cookbook forms)
// in series, then a global gain. While a parameter moves, the band's
// frequency, gain and bandwidth glide to the new value and its coefficients
// are recomputed every 32 frames; a band's bypass crossfades over 5 ms, its
// filter kept running meanwhile so engaging it never clicks.
#include "Audio/Node.h"

#include <atomic>
#include <memory>

namespace qf::audio {

enum class EQFilterType : int {
    parametric = 0,
    lowShelf = 1,
    highShelf = 2,
    resonantLowPass = 3,
    resonantHighPass = 4,
};

class EQNode final : public Node {
public:
    // Parameters of one band. Any thread writes; the render thread reads
    // each once per block.
    class Band {
    public:
        EQFilterType filterType() const { return EQFilterType(type_.load(std::memory_order_relaxed)); }
        void setFilterType(EQFilterType t) { type_.store(int(t), std::memory_order_relaxed); }
        // Hz; the render side keeps it within 10 Hz … 0.49 × the rate.
        float frequency() const { return frequency_.load(std::memory_order_relaxed); }
        void setFrequency(float hz) { frequency_.store(hz, std::memory_order_relaxed); }
        // Octaves, 0.05 … 5; used by the parametric and resonant types.
        float bandwidth() const { return bandwidth_.load(std::memory_order_relaxed); }
        void setBandwidth(float octaves) { bandwidth_.store(octaves, std::memory_order_relaxed); }
        // dB; used by the parametric and shelf types.
        float gain() const { return gain_.load(std::memory_order_relaxed); }
        void setGain(float db) { gain_.store(db, std::memory_order_relaxed); }
        bool bypass() const { return bypass_.load(std::memory_order_relaxed); }
        void setBypass(bool on) { bypass_.store(on, std::memory_order_relaxed); }

    private:
        std::atomic<int> type_{int(EQFilterType::parametric)};
        std::atomic<float> frequency_{1000.0f};
        std::atomic<float> bandwidth_{1.0f};
        std::atomic<float> gain_{0.0f};
        std::atomic<bool> bypass_{false};
    };

    explicit EQNode(std::uint32_t bandCount);

    std::uint32_t inputBusCount() const override { return 1; }
    std::uint32_t outputBusCount() const override { return 1; }
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) override;

    std::uint32_t bandCount() const { return bandCount_; }
    Band& band(std::uint32_t i) { return bands_[i]; }
    const Band& band(std::uint32_t i) const { return bands_[i]; }
    // dB, applied after the bands; the render side keeps it within ±96 dB.
    float globalGain() const { return globalGain_.load(std::memory_order_relaxed); }
    void setGlobalGain(float db) { globalGain_.store(db, std::memory_order_relaxed); }

    // The quality factor the filters use for a bandwidth in octaves:
    // Q = √(2^B) ÷ (2^B − 1). One formula for the parametric and the
    // resonant bands (0.7 octaves gives Q ≈ 2.04, a resonant peak of about
    // 6 dB at the corner).
    static double qForBandwidth(double octaves);

private:
    const std::uint32_t bandCount_;
    std::unique_ptr<Band[]> bands_;
    std::atomic<float> globalGain_{0.0f};
};

} // namespace qf::audio
