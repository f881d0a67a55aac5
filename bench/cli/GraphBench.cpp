// quillfen-bench graph: CPU time of one 256-frame render cycle of a two-deck
// shaped graph (two sources, each through a 5-band EQ, into a mixer, the
// limiter and a 4-channel null output), as a share of the block's duration.
#include "BenchCommand.h"

#include "Audio/EQNode.h"
#include "Audio/Engine.h"
#include "Audio/MixerNode.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Audio/PeakLimiterNode.h"
#include "Audio/SourceNode.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {
namespace GraphBench {

using namespace qf::audio;

// Together with the block size this sets the time budget: 256 / 48,000 s, or 5,333.3 µs a block.
constexpr double kRate = 48000;
constexpr std::uint32_t kBlock = 256;

// A source that copies from a looped table, as a deck copies track samples.
std::shared_ptr<SourceNode> tableSource(double hz) {
    // One second of samples at kRate. A whole number of hertz fits whole cycles into it, so the
    // loop joins without a jump.
    auto table = std::make_shared<std::vector<float>>(48000);
    for (std::size_t i = 0; i < table->size(); ++i)
        (*table)[i] = 0.6f * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate));
    // Held through a shared pointer so that copies of the callback advance one and the same
    // position.
    auto pos = std::make_shared<std::size_t>(0);
    return std::make_shared<SourceNode>([table, pos](std::uint64_t, std::uint32_t n, const BufferList& out) {
        for (std::uint32_t i = 0; i < n; ++i) {
            // The wrap is taken per sample because a block can straddle the end. From position
            // 47,872, sample 128 reads index 0 again and the next block starts at 128.
            const float v = (*table)[(*pos + i) % table->size()];
            out.channels[0][i] = v;
            // The second channel is the first inverted, so the two carry different data. A mono
            // output gets only the first.
            if (out.channelCount > 1) out.channels[1][i] = -v;
        }
        *pos = (*pos + n) % table->size();
        return 0;
    });
}

// Needs a node with at least five bands. The first three shape the tone, with `low` as the low
// shelf's gain; the last two are a high-pass and a low-pass that are set up but bypassed.
void deckEQ(EQNode& eq, float low) {
    eq.band(0).setFilterType(EQFilterType::lowShelf);
    eq.band(0).setFrequency(120);
    eq.band(0).setGain(low);
    eq.band(1).setFilterType(EQFilterType::parametric);
    eq.band(1).setFrequency(1000);
    eq.band(1).setBandwidth(2);
    eq.band(2).setFilterType(EQFilterType::highShelf);
    eq.band(2).setFrequency(6000);
    eq.band(3).setFilterType(EQFilterType::resonantHighPass);
    eq.band(3).setFrequency(283);
    eq.band(3).setBandwidth(0.7f);
    eq.band(3).setBypass(true);
    eq.band(4).setFilterType(EQFilterType::resonantLowPass);
    eq.band(4).setFrequency(2000);
    eq.band(4).setBandwidth(0.7f);
    eq.band(4).setBypass(true);
}

int run(const std::vector<std::string>& args) {
    long blocks = 20000;
    // A value that doesn't parse leaves the default of 20,000, while "500x" reads as 500.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--blocks") std::from_chars(args[i + 1].data(), args[i + 1].data() + args[i + 1].size(), blocks);
    // Keeps the divisions by the block count below from dividing by zero.
    if (blocks < 1) blocks = 1;

    auto backend = std::make_unique<NullOutputBackend>(4, NullOutputBackend::Mode::manual);
    // Taken before the move, since the engine owns the backend from then on. The pointer is used
    // only while the engine lives.
    auto* out = backend.get();
    Engine engine(std::move(backend));
    const Format f = Format::standard(kRate, 2);
    auto a = tableSource(110), b = tableSource(163);
    auto eqA = std::make_shared<EQNode>(5), eqB = std::make_shared<EQNode>(5);
    // One deck has a flat low shelf and the other a cut, so the two equalisers don't run with the
    // same settings.
    deckEQ(*eqA, 0);
    deckEQ(*eqB, -12);
    auto bus = std::make_shared<MixerNode>();
    auto limiter = std::make_shared<PeakLimiterNode>();
    for (auto n : std::vector<std::shared_ptr<Node>>{a, b, eqA, eqB, bus, limiter}) engine.attach(n);
    // The chain stops at the first connection that fails, and the engine is started only when all
    // six have succeeded.
    bool wired = engine.connect(*a, *eqA, f) && engine.connect(*b, *eqB, f) && engine.connect(*eqA, *bus, f) &&
                 engine.connect(*eqB, *bus, f) && engine.connect(*bus, *limiter, f) &&
                 engine.connect(*limiter, *engine.outputNode(), f);
    if (!wired || !engine.start()) {
        std::fprintf(stderr, "graph: could not wire or start the graph\n");
        return 1;
    }
    out->setCaptureCapacity(0); // measure the render path, not the capture copy

    for (int i = 0; i < 500; ++i) out->pump(kBlock, 0); // warm caches
    const double cpu0 = qf::bench::threadCpuSeconds();
    const double wall0 = qf::bench::wallSeconds();
    for (long i = 0; i < blocks; ++i) {
        // Every 1,000 blocks the volume switches between 0.9 and 1.0, beginning with 0.9 at block
        // 0, so each call after the first is a real change.
        if (i % 1000 == 0) bus->setOutputVolume(i % 2000 == 0 ? 0.9f : 1.0f); // a ramp now and then
        out->pump(kBlock, 0);
    }
    // Both clocks are read before the engine stops, so neither the warm-up nor the shutdown
    // counts.
    const double cpu = qf::bench::threadCpuSeconds() - cpu0;
    const double wall = qf::bench::wallSeconds() - wall0;
    engine.stop();

    const double perBlock = cpu / double(blocks);
    const double budget = double(kBlock) / kRate;
    std::printf("blocks=%ld\n", blocks);
    std::printf("block_frames=%u\n", kBlock);
    std::printf("cpu_us_per_block=%s\n", qf::bench::number(perBlock * 1e6, 3).c_str());
    std::printf("wall_us_per_block=%s\n", qf::bench::number(wall / double(blocks) * 1e6, 3).c_str());
    std::printf("budget_us_per_block=%s\n", qf::bench::number(budget * 1e6, 3).c_str());
    // A share of 1 would use up the whole block's duration. At 20 µs a block it is 20 / 5,333.3,
    // printed as 0.00375.
    std::printf("graph_budget_share=%s\n", qf::bench::number(perBlock / budget, 5).c_str());
    return 0;
}

} // namespace GraphBench
} // namespace

QF_BENCH_COMMAND("graph", "[--blocks N]  render-cycle CPU share of a two-source EQ, mixer, limiter graph",
                 GraphBench::run);
