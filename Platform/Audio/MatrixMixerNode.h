#pragma once
// A gain matrix with input and output buses: the cue splitter and router.
//
// Channels are numbered consecutively over the buses in bus order (inputs
// and outputs apart), each bus contributing the channels of its connection
// format (2 until connected). Parameters, as (parameter, scope, element):
// - volume, global, (input channel << 16) | output channel: a crosspoint;
// - volume, global, kMasterElement: the overall gain;
// - volume, input/output, channel: that channel's gain;
// - enable, input/output, bus: the bus is on (1) or off (0).
// out[o] = master · outGain[o] · Σ cross[i][o] · inGain[i] · x[i], over the
// enabled input buses, on the enabled output buses. Every gain and enable
// starts at 0, so nothing passes until the matrix is configured. Gains ramp
// across a block when they change.
#include "Audio/Node.h"

#include <array>
#include <atomic>
#include <memory>

namespace qf::audio {

class MatrixMixerNode final : public Node {
public:
    enum class Scope : std::uint32_t { global = 0, input = 1, output = 2 };
    enum class Parameter : std::uint32_t { volume = 0, enable = 1 };

    static constexpr std::uint32_t kMasterElement = 0xFFFFFFFFu;
    static constexpr std::uint32_t kMaxBuses = 16;
    static constexpr std::uint32_t kMaxMatrixChannels = 64;

    // Statuses (0 is success).
    static constexpr int kInvalidScope = -1;
    static constexpr int kInvalidElement = -2;
    static constexpr int kInvalidParameter = -3;
    static constexpr int kInvalidValue = -4;
    static constexpr int kInvalidBusCount = -5;

    MatrixMixerNode(std::uint32_t inputBuses = 1, std::uint32_t outputBuses = 1);

    std::uint32_t inputBusCount() const override { return busCount(Scope::input); }
    std::uint32_t outputBusCount() const override { return busCount(Scope::output); }
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats& formats) override;

    // Main thread, before the node is connected: 1 … kMaxBuses on the input
    // or output scope.
    int setBusCount(Scope scope, std::uint32_t count);
    std::uint32_t busCount(Scope scope) const;

    // Main thread (any thread for the values themselves; the render thread
    // reads them once per block). Non-zero for an unknown scope or parameter,
    // or an element out of range.
    int setParameter(Parameter parameter, Scope scope, std::uint32_t element, float value);
    int getParameter(Parameter parameter, Scope scope, std::uint32_t element, float& value) const;

    // The channels of the buses of one scope, in total (main thread).
    std::uint32_t channelCount(Scope scope) const;

private:
    friend class MatrixKernel;
    std::atomic<float>* slot(Parameter parameter, Scope scope, std::uint32_t element);

    std::uint32_t busCounts_[2];
    std::array<std::uint32_t, kMaxBuses> busChannels_[2]; // main thread: from the connection formats
    std::atomic<float> master_{0.0f};
    std::unique_ptr<std::atomic<float>[]> cross_; // [in * kMaxMatrixChannels + out]
    std::array<std::atomic<float>, kMaxMatrixChannels> inGain_{};
    std::array<std::atomic<float>, kMaxMatrixChannels> outGain_{};
    std::array<std::atomic<float>, kMaxBuses> inEnable_{};
    std::array<std::atomic<float>, kMaxBuses> outEnable_{};
};

} // namespace qf::audio
