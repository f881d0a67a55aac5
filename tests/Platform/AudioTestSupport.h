/*
 * Gives graph tests inputs whose every sample can be predicted, and a node that records what
 * arrives. The sources fill whatever block size and channel count they are asked for and report
 * success with 0. The probe's kernel pulls both inputs during a render and writes them into the
 * node's public vectors, which a test reads once the render has returned.
 */
#pragma once
// Small sources and a probe for the audio graph tests.
#include "Audio/Engine.h"
#include "Audio/SourceNode.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace qf::audio::test {

inline const Format kStereo48 = Format::standard(48000, 2);

// A constant per channel (channel c gets values[c], the last value beyond).
inline std::shared_ptr<SourceNode> dcSource(std::vector<float> values) {
    return std::make_shared<SourceNode>([values](std::uint64_t, std::uint32_t n, const BufferList& out) {
        for (std::uint32_t c = 0; c < out.channelCount; ++c) {
            // A single value such as {1.3f} therefore fills both channels of a stereo block. The
            // list must hold at least one value.
            const float v = values[std::min<std::size_t>(c, values.size() - 1)];
            for (std::uint32_t i = 0; i < n; ++i) out.channels[c][i] = v;
        }
        return 0;
    });
}

// A sine on every channel; *time counts frames rendered so far.
inline std::shared_ptr<SourceNode> sineSource(double hz, float amplitude, double rate) {
    // The position is held through a shared pointer, so the phase runs on from block to block and
    // copies of the callback advance together.
    auto frame = std::make_shared<std::uint64_t>(0);
    return std::make_shared<SourceNode>([=](std::uint64_t, std::uint32_t n, const BufferList& out) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const float v = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(*frame + i) / rate));
            for (std::uint32_t c = 0; c < out.channelCount; ++c) out.channels[c][i] = v;
        }
        *frame += n;
        return 0;
    });
}

// Pulls two inputs, keeps what they carried (preallocated), outputs input 0.
class ProbeNode final : public Node {
public:
    explicit ProbeNode(std::uint32_t frames) : in0(2, std::vector<float>(frames)), in1(2, std::vector<float>(frames)) {}
    std::uint32_t inputBusCount() const override { return 2; }
    std::uint32_t outputBusCount() const override { return 1; }
    // The kernel refers back to this node to store its captures, so the node must outlive it.
    std::shared_ptr<NodeKernel> makeKernel(const NodeFormats&) override { return std::make_shared<Kernel>(*this); }

    std::vector<std::vector<float>> in0, in1;

private:
    struct Kernel final : NodeKernel {
        explicit Kernel(ProbeNode& p) : probe(p), scratch(Format::standard(48000, 2), 4096) {}
        void render(RenderContext& ctx, std::uint32_t, const BufferList& out) override {
            BufferList other = scratch.view(out.frameCount);
            // Input 1 goes to the scratch buffer, which holds 4096 frames, because input 0 is
            // pulled straight into the output.
            ctx.pullInput(1, other);
            ctx.pullInput(0, out);
            // Frames beyond the capture size are passed on but not kept. Each render writes from
            // index 0 again, so only the latest block remains.
            const std::uint32_t n = std::min<std::uint32_t>(out.frameCount, std::uint32_t(probe.in0[0].size()));
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < n; ++i) {
                    probe.in0[c][i] = c < out.channelCount ? out.channels[c][i] : 0.0f;
                    probe.in1[c][i] = other.channels[c][i];
                }
        }
        ProbeNode& probe;
        PCMBuffer scratch;
    };
};

} // namespace qf::audio::test
