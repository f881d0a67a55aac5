#pragma once
// A summing mixer: any number of sparse input buses summed onto one output,
// times the output volume. A mono input reaches every output channel. The
// volume ramps linearly across a block towards a new value, so changing it
// never steps. Inputs are taken at the output's rate (no rate conversion).
#include "Audio/Node.h"

#include <atomic>

namespace qf::audio {

class MixerNode final : public Node {
public:
    static constexpr std::uint32_t kMaxInputBuses = 64;

    std::uint32_t inputBusCount() const override { return kMaxInputBuses; }
    std::uint32_t outputBusCount() const override { return 1; }
    bool isMixer() const override { return true; }
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) override;

    // Any thread; the render thread reads it once per block.
    float outputVolume() const { return volume_.load(std::memory_order_relaxed); }
    void setOutputVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }

    // The lowest input bus without a connection (0 when detached).
    std::uint32_t nextAvailableInputBus() const;

private:
    std::atomic<float> volume_{1.0f};
};

// Render-thread helper shared by gain stages: out[i] *= a gain moving
// linearly from `from` (exclusive) to `to` (reached at the last frame).
void applyRampedGain(const BufferList& buffer, float from, float to);

} // namespace qf::audio
