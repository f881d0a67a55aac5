// quillfen-bench deck: CPU time of two full decks (kernel with four effects
// on, key lock engaged, 5-band EQ, channel mixers into a master mixer) per
// 256-frame block at 48 kHz, as a share of the block's duration, for each
// of the stretcher's configurations (each measured in several rounds taken
// in turn, the least kept: the machine is shared); the configuration the
// decks use by default last.
#include "BenchCommand.h"

#include "Audio/Engine.h"
#include "Audio/MixerNode.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "AudioEngine/Deck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

namespace {
namespace DeckBench {

using qf::audio::TimePitchNode;

constexpr double kRate = 48000;
// One block lasts 256 / 48000 s, about 5.33 ms; that is the budget the shares are measured
// against.
constexpr std::uint32_t kBlock = 256;

const char* engineName(TimePitchNode::Quality q) { return TimePitchNode::info(q).name; }

// Something music-like: a few partials and a little noise, 30 s at 44.1 kHz.
std::shared_ptr<const qf::DecodedTrack> benchTrack(double root) {
    const double rate = 44100;
    // The track is at 44.1 kHz while the graph runs at 48 kHz, so the two rates differ as they
    // would for an ordinary CD-rate file. With the default 2000 blocks a deck plays 2300 × 256 /
    // 48000 = 12.3 s, or 12.6 s of track at tempo 1.03, well inside the 30 s.
    std::vector<float> l(std::size_t(30 * rate)), r(l.size());
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < l.size(); ++i) {
        const double t = double(i) / rate;
        double v = 0;
        // The partials fall off as 1/h, so their sum stays below 0.12 × 2.283 = 0.274; with noise
        // of at most 0.025 the signal never reaches full scale.
        for (int h = 1; h <= 5; ++h) v += 0.12 / h * std::sin(2 * std::numbers::pi * root * h * t);
        // The fixed seed and the wrapping 32-bit arithmetic give the same samples on every run,
        // which keeps shares comparable between runs.
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.05;
        l[i] = float(v + noise);
        // The noise enters with opposite sign, so the two channels are not identical.
        r[i] = float(v - noise);
    }
    return qf::DecodedTrack::copyOf(l, r, rate);
}

// Share of the block budget, or a negative value when the graph did not run.
double measure(std::optional<TimePitchNode::Quality> keyLock, long blocks) {
    auto backend = std::make_unique<qf::audio::NullOutputBackend>(2, qf::audio::NullOutputBackend::Mode::manual);
    // The engine takes ownership of the backend, so the raw pointer is kept for pumping and is
    // valid only while the engine lives.
    auto* out = backend.get();
    qf::audio::Engine engine(std::move(backend));
    const auto f = qf::audio::Format::standard(kRate, 2);
    auto master = std::make_shared<qf::audio::MixerNode>();
    engine.attach(master);
    std::vector<std::unique_ptr<qf::Deck>> decks;
    bool wired = true;
    for (int i = 0; i < 2; ++i) {
        // Without a key lock quality the deck still gets a stretcher node of the default quality,
        // wired the same way; only setKeyLock(false) below sets the baseline apart.
        auto d = std::make_unique<qf::Deck>(i, keyLock.value_or(TimePitchNode::kDefaultQuality));
        for (auto n : std::vector<std::shared_ptr<qf::audio::Node>>{d->sourceNode(), d->timePitch(), d->channelEQ(),
                                                                    d->channelMixer()})
            engine.attach(n);
        // Nodes are attached before they are connected. The first failed connection makes the rest
        // short-circuit, and wired is checked once before the engine starts.
        wired = wired && engine.connect(*d->sourceNode(), *d->timePitch(), f) &&
                engine.connect(*d->timePitch(), *d->channelEQ(), f) &&
                engine.connect(*d->channelEQ(), *d->channelMixer(), f) &&
                engine.connect(*d->channelMixer(), 0, *master, std::uint32_t(i), f);
        d->setOutputSampleRate(kRate);
        // The decks differ in pitch and tempo, one slowed to 0.97 and one sped up to 1.03, so the
        // stretchers work in both directions.
        d->load(benchTrack(i ? 110.0 : 147.0));
        d->setTempo(i ? 1.03 : 0.97);
        d->setKeyLock(keyLock.has_value());
        d->setEQ(2, -3, 1);
        d->setFilter(i ? 0.2 : -0.2);
        const qf::FXType types[4] = {qf::FXType::echo, qf::FXType::reverb, qf::FXType::flanger, qf::FXType::phaser};
        for (int s = 0; s < 4; ++s) d->setFX(s, types[s], true);
        d->setFXAmount(0.5);
        // The last argument is one beat at 124 BPM, 60 / 124 = 0.484 s.
        d->setFXGrid(124, 0.1, 60.0 / 124);
        d->play();
        decks.push_back(std::move(d));
    }
    wired = wired && engine.connect(*master, *engine.outputNode(), f);
    if (!wired || !engine.start()) return -1;
    out->setCaptureCapacity(0);
    std::uint64_t host = 1'000'000'000;
    // 5,333,333 ns per block, with the fraction dropped. The host time runs on from the warm-up
    // into the timed loop, so the graph sees no jump between them.
    const auto step = std::uint64_t(double(kBlock) / kRate * 1e9);
    for (int i = 0; i < 300; ++i, host += step) out->pump(kBlock, host); // engage, warm caches
    const double cpu0 = qf::bench::threadCpuSeconds();
    for (long i = 0; i < blocks; ++i, host += step) out->pump(kBlock, host);
    const double cpu = qf::bench::threadCpuSeconds() - cpu0;
    engine.stop();
    // CPU seconds over seconds of audio: 2000 blocks are 10.67 s, so 0.32 s of CPU gives 0.03.
    return cpu / (double(blocks) * double(kBlock) / kRate);
}

int run(const std::vector<std::string>& args) {
    long blocks = 2000;
    int rounds = 3;
    std::vector<TimePitchNode::Quality> configs;
    // A flag in last place has no value and is ignored. Text that is not a number leaves the
    // default in place, since from_chars then does not write its result.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const auto& v = args[i + 1];
        if (args[i] == "--blocks") std::from_chars(v.data(), v.data() + v.size(), blocks);
        if (args[i] == "--rounds") std::from_chars(v.data(), v.data() + v.size(), rounds);
        if (args[i] == "--config") {
            if (auto q = TimePitchNode::qualityNamed(v)) configs.push_back(*q);
            else {
                std::fprintf(stderr, "deck: no configuration %s\n", v.c_str());
                return 1;
            }
        }
    }
    // Zero blocks would make measure() divide by zero, and zero rounds would leave nothing
    // measured.
    if (blocks < 1) blocks = 1;
    if (rounds < 1) rounds = 1;
    if (configs.empty())
        for (const auto& info : TimePitchNode::qualities()) configs.push_back(info.quality);
    // The headline figure is the default configuration's share, so it is measured even when
    // --config names only others.
    if (std::find(configs.begin(), configs.end(), TimePitchNode::kDefaultQuality) == configs.end())
        configs.push_back(TimePitchNode::kDefaultQuality);

    std::printf("blocks=%ld\n", blocks);
    std::printf("rounds=%d\n", rounds);
    std::printf("block_frames=%u\n", kBlock);
    for (auto q : configs) {
        // Preparing a stretcher (once per node and graph rate).
        qf::audio::NodeFormats formats;
        formats.inputs = {qf::audio::Format::standard(kRate, 2)};
        formats.outputs = formats.inputs;
        formats.maxFrames = 4096;
        // This node belongs to no engine; only makeKernel() is timed, not the node's construction.
        TimePitchNode node(q, TimePitchNode::kKeyLockRange);
        const double t0 = qf::bench::wallSeconds();
        auto kernel = node.makeKernel(formats);
        std::printf("prepare_ms_%s=%s\n", engineName(q), qf::bench::number((qf::bench::wallSeconds() - t0) * 1e3, 1).c_str());
    }
    double base = -1;
    // -1 marks a configuration with no result yet, as real shares are not negative.
    std::vector<double> best(configs.size(), -1);
    for (int round = 0; round < rounds; ++round) {
        const double b = measure(std::nullopt, blocks);
        if (b < 0) {
            std::fprintf(stderr, "deck: could not wire or start the graph\n");
            return 1;
        }
        base = base < 0 ? b : std::min(base, b);
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const double share = measure(configs[i], blocks);
            // A failed run is skipped here, whereas a failed baseline ends the command. Shares of
            // 0.031, 0.028 and 0.035 over three rounds leave 0.028.
            if (share >= 0) best[i] = best[i] < 0 ? share : std::min(best[i], share);
        }
    }
    std::printf("decks_without_key_lock_share=%s\n", qf::bench::number(base, 5).c_str());
    double chosen = -1;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        std::printf("decks_share_%s=%s\n", engineName(configs[i]), qf::bench::number(best[i], 5).c_str());
        if (configs[i] == TimePitchNode::kDefaultQuality) chosen = best[i];
    }
    std::printf("key_lock_engine=%s\n", engineName(TimePitchNode::kDefaultQuality));
    std::printf("decks_budget_share=%s\n", qf::bench::number(chosen, 5).c_str());
    return 0;
}

} // namespace DeckBench
} // namespace

QF_BENCH_COMMAND("deck", "[--blocks N] [--rounds N] [--config NAME]...  CPU share of two full key-locked decks per 256-frame block, per stretcher configuration",
                 DeckBench::run);
