// The graph's processing nodes: EQ, matrix mixer and peak limiter, measured
// through offline renders of small generated signals.
#include "AudioTestSupport.h"

#include "Audio/EQNode.h"
#include "Audio/MatrixMixerNode.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Audio/PeakLimiterNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace qf::audio;
using namespace qf::audio::test;

namespace {

// Sources are generated at this rate and connected with kStereo48, which is also 48 kHz, so the
// two must stay equal for a sine to keep its stated pitch. A render of 48000 frames is then one
// second.
constexpr double kRate = 48000;

// Manual mode leaves the pulling to the caller, so these tests advance the graph only through
// renderOffline and never start the engine. The channel count given here should match the one
// passed to render.
std::unique_ptr<Engine> offlineEngine(std::uint32_t channels = 2) {
    return std::make_unique<Engine>(std::make_unique<NullOutputBackend>(channels, NullOutputBackend::Mode::manual));
}

// Renders `frames` frames offline in 1024-frame blocks; `between` runs before
// each block with the frame index.
std::vector<std::vector<float>> render(Engine& e, std::uint32_t frames, std::uint32_t channels = 2,
                                       const std::function<void(std::uint32_t)>& between = {}) {
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    PCMBuffer block(Format::standard(kRate, channels), 1024);
    // The last block may be short: 48000 frames are 46 blocks of 1024 and one of 896.
    for (std::uint32_t done = 0; done < frames; done += 1024) {
        // The callback sees only block starts, so a change aimed at one frame must use a multiple
        // of 1024 or it never fires.
        if (between) between(done);
        const std::uint32_t n = std::min<std::uint32_t>(1024, frames - done);
        // A fatal assertion needs a void function, and this one returns the samples, so a failed
        // block is recorded and the render goes on.
        EXPECT_TRUE(e.renderOffline(n, block));
        for (std::uint32_t c = 0; c < channels; ++c) std::copy_n(block.channel(c), n, out[c].begin() + done);
    }
    return out;
}

// The samples before from are skipped so that start-up does not count. It must lie below x.size(),
// because at the end the mean would be zero divided by zero.
double rms(const std::vector<float>& x, std::size_t from) {
    double s = 0;
    for (std::size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

// The deck's channel EQ: three bands, then the two filter bands bypassed.
void configureDeckEQ(EQNode& eq) {
    // The gains of bands 0 to 2 are not set here, and the "flat" rows depend on them starting at 0
    // dB. The node needs at least five bands.
    eq.band(0).setFilterType(EQFilterType::lowShelf);
    eq.band(0).setFrequency(120);
    eq.band(1).setFilterType(EQFilterType::parametric);
    eq.band(1).setFrequency(1000);
    eq.band(1).setBandwidth(2);
    eq.band(2).setFilterType(EQFilterType::highShelf);
    eq.band(2).setFrequency(6000);
    // Bands 3 and 4 get no frequency here, so a test that lifts their bypass sets one first. Their
    // bandwidth of 0.7 is the value from which the expected resonance is computed, so both must
    // change together.
    eq.band(3).setFilterType(EQFilterType::resonantHighPass);
    eq.band(3).setBandwidth(0.7f);
    eq.band(3).setBypass(true);
    eq.band(4).setFilterType(EQFilterType::resonantLowPass);
    eq.band(4).setBandwidth(0.7f);
    eq.band(4).setBypass(true);
}

// Gain in dB of the EQ for a sine at `hz`, after it has settled.
double eqGainDb(const std::function<void(EQNode&)>& setup, double hz) {
    auto e = offlineEngine();
    auto src = sineSource(hz, 0.25f, kRate);
    auto eq = std::make_shared<EQNode>(5);
    configureDeckEQ(*eq);
    // The setup runs after the common configuration so that it can override it, and before the
    // first render so that its values hold from the start.
    setup(*eq);
    e->attach(src);
    e->attach(eq);
    EXPECT_TRUE(e->connect(*src, *eq, kStereo48));
    EXPECT_TRUE(e->connect(*eq, *e->outputNode(), kStereo48));
    const auto y = render(*e, 48000);
    // A sine of amplitude 0.25 has an RMS of 0.25/√2 ≈ 0.177, which becomes 0 dB. Only the second
    // half second is measured. Total silence would give minus infinity and fail even the rows
    // whose lower bound is -200.
    return 20.0 * std::log10(rms(y[0], 24000) / (0.25 / std::sqrt(2.0)));
}

} // namespace

TEST(EQNode, MagnitudeAtProbeFrequencies) {
    // This comes to 20 × √200 ≈ 282.8 Hz.
    const double highPassCorner = 20.0 * std::pow(200.0, 0.5); // the filter knob at +0.5
    // This comes to 20000 × 0.1 = 2000 Hz.
    const double lowPassCorner = 20000.0 * std::pow(0.01, 0.5); // at -0.5
    // A second-order resonant filter has a gain equal to its Q at the corner. The bandwidth of 0.7
    // gives Q ≈ 2.041, or about +6.2 dB, so the corner rows expect a peak and not the usual -3 dB.
    const double resonance = 20.0 * std::log10(EQNode::qForBandwidth(0.7));
    auto flat = [](EQNode&) {};
    auto lowKill = [](EQNode& q) { q.band(0).setGain(-96); };
    auto midKill = [](EQNode& q) { q.band(1).setGain(-96); };
    auto highBoost = [](EQNode& q) { q.band(2).setGain(6); };
    auto highPass = [&](EQNode& q) {
        q.band(3).setFrequency(float(highPassCorner));
        q.band(3).setBypass(false);
    };
    auto lowPass = [&](EQNode& q) {
        q.band(4).setFrequency(float(lowPassCorner));
        q.band(4).setBypass(false);
    };
    auto trim = [](EQNode& q) { q.setGlobalGain(-6); };
    struct Row {
        const char* name;
        std::function<void(EQNode&)> setup;
        double hz, low, high; // expected dB range
    };
    // The bounds follow the filter slopes. An ideal second-order high-pass with Q 2.04 is at about
    // -10 dB an octave below its corner, hence the limit of -9; the low-pass two octaves above is
    // at about -23.6 dB, hence -20. The kill rows set only an upper limit that matters, and the
    // boost row lets the shelf fall slightly short of its full 6 dB at 15 kHz.
    const std::vector<Row> rows{
        {"flat 30 Hz", flat, 30, -0.01, 0.01},
        {"flat 120 Hz", flat, 120, -0.01, 0.01},
        {"flat 1 kHz", flat, 1000, -0.01, 0.01},
        {"flat 6 kHz", flat, 6000, -0.01, 0.01},
        {"flat 15 kHz", flat, 15000, -0.01, 0.01},
        {"low kill 30 Hz", lowKill, 30, -200, -40},
        {"low kill leaves 6 kHz", lowKill, 6000, -0.1, 0.1},
        {"mid kill 1 kHz", midKill, 1000, -200, -40},
        {"high +6 dB at 15 kHz", highBoost, 15000, 5.5, 6.1},
        {"high-pass at its corner", highPass, highPassCorner, resonance - 0.1, resonance + 0.1},
        {"high-pass an octave below", highPass, highPassCorner / 2, -200, -9},
        {"high-pass passes 5 kHz", highPass, 5000, -0.3, 0.3},
        {"low-pass at its corner", lowPass, lowPassCorner, resonance - 0.1, resonance + 0.1},
        {"low-pass two octaves above", lowPass, lowPassCorner * 4, -200, -20},
        {"low-pass passes 100 Hz", lowPass, 100, -0.3, 0.3},
        {"trim -6 dB", trim, 1000, -6.01, -5.99},
    };
    // Each row builds a new engine, source and EQ, so no filter state or setting carries over to
    // the next.
    for (const auto& row : rows) {
        const double db = eqGainDb(row.setup, row.hz);
        EXPECT_GE(db, row.low) << row.name;
        EXPECT_LE(db, row.high) << row.name;
    }
}

// The expected numbers agree with Q = √(2^N) / (2^N - 1) for a width of N octaves: N = 2 gives
// 2/3, and N = 0.7 gives 1.2746 / 0.6245 ≈ 2.041.
TEST(EQNode, BandwidthGivesTheQualityFactor) {
    EXPECT_NEAR(EQNode::qForBandwidth(2), 0.6667, 1e-4);
    EXPECT_NEAR(EQNode::qForBandwidth(0.7), 2.0409, 1e-4);
}

TEST(EQNode, ParameterMovesAndBypassTogglesDoNotClick) {
    // A 100 Hz sine moves by at most 2π·100·0.5/48000 ≈ 0.0065 per frame; a
    // click is a jump far above that.
    struct Row {
        const char* name;
        // The first function sets the state the render starts in; the second is applied to the
        // running EQ halfway through.
        std::function<void(EQNode&)> before, change;
    };
    // The 100 Hz tone lies below the 120 Hz shelf and two octaves below the 400 Hz high-pass
    // target, so every row changes its level strongly and an abrupt switch would show.
    const std::vector<Row> rows{
        {"kill band engaged", [](EQNode& q) { q.band(0).setGain(-96); q.band(0).setBypass(true); },
         [](EQNode& q) { q.band(0).setBypass(false); }},
        {"kill band released", [](EQNode& q) { q.band(0).setGain(-96); },
         [](EQNode& q) { q.band(0).setBypass(true); }},
        {"low gain 0 to -96 dB", [](EQNode&) {}, [](EQNode& q) { q.band(0).setGain(-96); }},
        {"high-pass swept in", [](EQNode& q) { q.band(3).setFrequency(20); q.band(3).setBypass(false); },
         [](EQNode& q) { q.band(3).setFrequency(400); }},
        {"trim +12 dB", [](EQNode&) {}, [](EQNode& q) { q.setGlobalGain(12); }},
    };
    for (const auto& row : rows) {
        auto e = offlineEngine();
        auto src = sineSource(100, 0.5f, kRate);
        auto eq = std::make_shared<EQNode>(5);
        configureDeckEQ(*eq);
        row.before(*eq);
        e->attach(src);
        e->attach(eq);
        ASSERT_TRUE(e->connect(*src, *eq, kStereo48));
        ASSERT_TRUE(e->connect(*eq, *e->outputNode(), kStereo48));
        const auto y = render(*e, 24576, 2, [&](std::uint32_t frame) {
            // 12288 is the start of the thirteenth block of 24, so the change falls between two
            // blocks with as much signal after it as before.
            if (frame == 12288) row.change(*eq);
        });
        float worst = 0;
        // The first 6000 frames are left out so that the start-up is not mistaken for a click. The
        // scan covers the change itself and everything after it.
        for (std::size_t i = 6000; i < y[0].size(); ++i) worst = std::max(worst, std::abs(y[0][i] - y[0][i - 1]));
        // A gain of +12 dB is a factor of 3.98, which raises the sine's own largest step from
        // 0.0065 to about 0.026, so that row needs the wider limit. The other rows never get
        // louder, and 0.012 leaves them less than double the natural step. The std::string makes
        // this a comparison of text and not of pointers.
        const float limit = row.name == std::string("trim +12 dB") ? 0.03f : 0.012f;
        EXPECT_LE(worst, limit) << row.name;
    }
}

TEST(MatrixMixerNode, SplitterCopiesAtUnity) {
    using MM = MatrixMixerNode;
    auto e = offlineEngine();
    // Different values on left and right make a swapped or summed channel visible.
    auto src = dcSource({0.3f, -0.2f});
    auto split = std::make_shared<MM>(1, 2);
    auto probe = std::make_shared<ProbeNode>(256);
    e->attach(src);
    e->attach(split);
    e->attach(probe);
    ASSERT_TRUE(e->connect(*src, 0, *split, 0, kStereo48));
    ASSERT_TRUE(e->connect(*split, 0, *probe, 0, kStereo48));
    ASSERT_TRUE(e->connect(*split, 1, *probe, 1, kStereo48));
    ASSERT_TRUE(e->connect(*probe, *e->outputNode(), kStereo48));

    // The matrix is rendered once before any parameter is set, because silence is the state it
    // must start in.
    render(*e, 256);
    for (std::uint32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(probe->in0[c][100], 0.0f) << "an unconfigured matrix passes nothing";
        EXPECT_EQ(probe->in1[c][100], 0.0f);
    }
    // The splitter set-up: left to outputs 0 and 2, right to 1 and 3.
    ASSERT_EQ(split->setParameter(MM::Parameter::volume, MM::Scope::global, MM::kMasterElement, 1), 0);
    // Enable is addressed by bus, while volume on the input and output scopes is addressed by
    // channel. The single stereo input is thus one enable and two volumes, and the two stereo
    // outputs are two enables and four volumes.
    ASSERT_EQ(split->setParameter(MM::Parameter::enable, MM::Scope::input, 0, 1), 0);
    ASSERT_EQ(split->setParameter(MM::Parameter::enable, MM::Scope::output, 0, 1), 0);
    ASSERT_EQ(split->setParameter(MM::Parameter::enable, MM::Scope::output, 1, 1), 0);
    for (std::uint32_t i = 0; i < 2; ++i) ASSERT_EQ(split->setParameter(MM::Parameter::volume, MM::Scope::input, i, 1), 0);
    for (std::uint32_t o = 0; o < 4; ++o) {
        ASSERT_EQ(split->setParameter(MM::Parameter::volume, MM::Scope::output, o, 1), 0);
        // A crosspoint element holds the input channel in the upper 16 bits and the output channel
        // in the lower 16. Input 1 to output 3 is 0x10003 and gets 1; input 0 to output 3 gets 0.
        // Even outputs carry left and odd ones right.
        ASSERT_EQ(split->setParameter(MM::Parameter::volume, MM::Scope::global, 0u << 16 | o, o % 2 == 0 ? 1 : 0), 0);
        ASSERT_EQ(split->setParameter(MM::Parameter::volume, MM::Scope::global, 1u << 16 | o, o % 2 == 1 ? 1 : 0), 0);
    }
    render(*e, 256); // the gains ramp in over this block
    render(*e, 256);
    // The probe overwrites its capture on each render, so this is the settled block. Every gain on
    // the path is 1, which leaves a float unchanged, so the comparison can be exact.
    for (std::uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(probe->in0[0][i], 0.3f) << i;
        ASSERT_EQ(probe->in0[1][i], -0.2f) << i;
        ASSERT_EQ(probe->in1[0][i], 0.3f) << i;
        ASSERT_EQ(probe->in1[1][i], -0.2f) << i;
    }
}

TEST(MatrixMixerNode, RouterSumsAsItsCrosspointsSay) {
    using MM = MatrixMixerNode;
    struct Row {
        // The fields are the width of the output, the gain m of master in the cue pair, and the
        // volume v of that pair. With two outputs there is no cue pair, so m and v have no effect.
        std::uint32_t channels;
        float m, v;
        std::vector<float> expected;
    };
    // Each source sits in its own decimal place, so a wrong sum shows which source is missing or
    // extra. With m = 0.454 and v = 0.8, output 2 is (0.0454 + 0.01 + 0.001) × 0.8 = 0.04512.
    const float master[2] = {0.1f, 0.2f}, cue[2] = {0.01f, 0.02f}, preview[2] = {0.001f, 0.002f};
    const std::vector<Row> rows{
        {2, 0.454f, 0.8f, {0.1f + 0.001f, 0.2f + 0.002f}},
        {4, 0.454f, 0.8f,
         {0.1f, 0.2f, (0.454f * 0.1f + 0.01f + 0.001f) * 0.8f, (0.454f * 0.2f + 0.02f + 0.002f) * 0.8f}},
        {4, 0.0f, 1.0f, {0.1f, 0.2f, 0.011f, 0.022f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.channels) + " outputs, m " + std::to_string(row.m));
        const std::uint32_t n = row.channels;
        auto e = offlineEngine(n);
        auto router = std::make_shared<MM>(3, 1);
        auto sMaster = dcSource({master[0], master[1]});
        auto sCue = dcSource({cue[0], cue[1]});
        auto sPreview = dcSource({preview[0], preview[1]});
        for (auto node : std::vector<std::shared_ptr<Node>>{router, sMaster, sCue, sPreview}) e->attach(node);
        ASSERT_TRUE(e->connect(*sMaster, 0, *router, 0, kStereo48));
        ASSERT_TRUE(e->connect(*sCue, 0, *router, 1, kStereo48));
        ASSERT_TRUE(e->connect(*sPreview, 0, *router, 2, kStereo48));
        // The router has one output bus, and the format of this connection sets its width.
        // Connecting comes before the parameters because output channels 2 and 3 are valid
        // elements only once the bus has four channels.
        ASSERT_TRUE(e->connect(*router, 0, *e->outputNode(), 0, Format::discreteChannels(kRate, n)));
        EXPECT_EQ(router->channelCount(MM::Scope::input), 6u);
        EXPECT_EQ(router->channelCount(MM::Scope::output), n);

        // The router set-up: master on 1–2; cue, preview and m × master on 3–4, × v.
        ASSERT_EQ(router->setParameter(MM::Parameter::volume, MM::Scope::global, MM::kMasterElement, 1), 0);
        for (std::uint32_t b = 0; b < 3; ++b) ASSERT_EQ(router->setParameter(MM::Parameter::enable, MM::Scope::input, b, 1), 0);
        ASSERT_EQ(router->setParameter(MM::Parameter::enable, MM::Scope::output, 0, 1), 0);
        for (std::uint32_t i = 0; i < 6; ++i) ASSERT_EQ(router->setParameter(MM::Parameter::volume, MM::Scope::input, i, 1), 0);
        for (std::uint32_t o = 0; o < n; ++o) {
            ASSERT_EQ(router->setParameter(MM::Parameter::volume, MM::Scope::output, o, n >= 4 && o >= 2 ? row.v : 1), 0);
            // Inputs 0 and 1 are master, 2 and 3 cue, 4 and 5 preview. With four outputs, output 2
            // takes input 0 at m and inputs 2 and 4 at 1, while output 0 takes input 0 alone.
            // Unused crosspoints are written as 0 too.
            for (std::uint32_t i = 0; i < 6; ++i) {
                float g = 0;
                if (n >= 4) {
                    if (o < 2) g = (i == o) ? 1 : 0;
                    else if (o < 4) g = (i == o - 2) ? row.m : (i == o || i == o + 2) ? 1 : 0;
                } else if (o < 2) {
                    // With two outputs, preview joins master and cue is dropped: output 1 takes
                    // inputs 1 and 5.
                    g = (i == o || i == o + 4) ? 1 : 0;
                }
                ASSERT_EQ(router->setParameter(MM::Parameter::volume, MM::Scope::global, i << 16 | o, g), 0);
            }
        }
        const auto y = render(*e, 1024, n);
        // Frame 1000 is late in the only block, so a gain ramp at its start has room to finish.
        // The tolerance covers float rounding in the sums.
        for (std::uint32_t o = 0; o < n; ++o) EXPECT_NEAR(y[o][1000], row.expected[o], 1e-6) << "output " << o;
    }
}

TEST(MatrixMixerNode, OutOfRangeElementsReturnNonZero) {
    using MM = MatrixMixerNode;
    using P = MM::Parameter;
    using S = MM::Scope;
    MM router(3, 1); // 6 input channels, 2 output channels until connected
    struct Row {
        const char* name;
        P p;
        S s;
        std::uint32_t element;
        bool ok;
    };
    // The table pairs the last valid index with the first invalid one: 5u << 16 | 1 is input 5 to
    // output 1, the far corner of the 6 by 2 matrix, and input 6 or output 2 is one step outside.
    const std::vector<Row> rows{
        {"crosspoint in range", P::volume, S::global, 5u << 16 | 1, true},
        {"crosspoint input 6", P::volume, S::global, 6u << 16 | 0, false},
        {"crosspoint output 2", P::volume, S::global, 0u << 16 | 2, false},
        {"master", P::volume, S::global, MM::kMasterElement, true},
        {"input channel 5", P::volume, S::input, 5, true},
        {"input channel 6", P::volume, S::input, 6, false},
        {"output channel 2", P::volume, S::output, 2, false},
        {"enable input bus 2", P::enable, S::input, 2, true},
        {"enable input bus 3", P::enable, S::input, 3, false},
        {"enable output bus 1", P::enable, S::output, 1, false},
        {"enable on the global scope", P::enable, S::global, 0, false},
        {"unknown parameter", P(7), S::input, 0, false},
    };
    for (const auto& row : rows) {
        const int status = router.setParameter(row.p, row.s, row.element, 1.0f);
        if (row.ok) {
            EXPECT_EQ(status, 0) << row.name;
        } else {
            EXPECT_NE(status, 0) << row.name;
        }
        // The value starts at -1 so that a read which reports success without storing anything is
        // caught. An element refused for writing must be refused for reading as well.
        float value = -1;
        const int read = router.getParameter(row.p, row.s, row.element, value);
        EXPECT_EQ(read == 0, row.ok) << row.name;
        if (row.ok) {
            EXPECT_EQ(value, 1.0f) << row.name;
        }
    }
    // These calls come after the table because the bus count changes what is valid. Output bus 1
    // was refused above and is accepted once there are two output buses.
    EXPECT_NE(router.setBusCount(S::input, 0), 0);
    EXPECT_NE(router.setBusCount(S::output, 17), 0);
    EXPECT_NE(router.setBusCount(S::global, 1), 0);
    EXPECT_EQ(router.setBusCount(S::output, 2), 0);
    EXPECT_EQ(router.setParameter(P::enable, S::output, 1, 1), 0);
}

TEST(PeakLimiterNode, NeverAboveOneAndTransparentBelow) {
    const std::uint32_t lookAhead = PeakLimiterNode::lookAheadFrames(0.002, kRate);
    // 0.002 s at 48000 Hz is 96 frames, the delay which the exact comparison further down relies
    // on.
    ASSERT_EQ(lookAhead, 96u);
    // The counter lives in the lambda and runs on across blocks, so the clicks do not restart with
    // each one. A pair of +1.3 and -1.3 comes every 4000 frames, first at 2000 and 2001, which
    // makes twelve pairs in a second. Each pair needs a gain reduction that begins in silence.
    auto impulse = std::make_shared<SourceNode>([frame = std::uint64_t(0)](std::uint64_t, std::uint32_t n, const BufferList& out) mutable {
        for (std::uint32_t i = 0; i < n; ++i, ++frame) {
            const float v = frame % 4000 == 2000 ? 1.3f : (frame % 4000 == 2001 ? -1.3f : 0.0f);
            for (std::uint32_t c = 0; c < out.channelCount; ++c) out.channels[c][i] = v;
        }
        return 0;
    });
    struct Row {
        const char* name;
        std::shared_ptr<SourceNode> source;
        double preGainDb;
    };
    // With pre-gain the 0.9 sine reaches about 0.9 × 3.98 = 3.58, far more than the other rows
    // have to be limited.
    const std::vector<Row> rows{
        {"1.3 sine at 100 Hz", sineSource(100, 1.3f, kRate), 0},
        {"1.3 sine at 5 kHz", sineSource(5000, 1.3f, kRate), 0},
        {"1.3 clicks in silence", impulse, 0},
        {"0.9 sine with +12 dB pre-gain", sineSource(440, 0.9f, kRate), 12},
    };
    for (const auto& row : rows) {
        auto e = offlineEngine();
        auto limiter = std::make_shared<PeakLimiterNode>();
        limiter->setPreGain(row.preGainDb);
        e->attach(row.source);
        e->attach(limiter);
        ASSERT_TRUE(e->connect(*row.source, *limiter, kStereo48));
        ASSERT_TRUE(e->connect(*limiter, *e->outputNode(), kStereo48));
        const auto y = render(*e, 48000);
        float peak = 0;
        for (const auto& ch : y)
            for (float v : ch) peak = std::max(peak, std::abs(v));
        // The ceiling has no tolerance: one sample above 1.0 anywhere in the render, its start
        // included, fails the row.
        EXPECT_LE(peak, 1.0f) << row.name;
        EXPECT_GE(peak, 0.9f) << row.name << ": limited, not silenced";
    }

    // Below the ceiling the output is the input, exactly, one look-ahead late.
    auto e = offlineEngine();
    // Two equal sources are needed because each keeps its own position. One source pulled by both
    // engines would continue in the second from where the first had stopped.
    auto reference = sineSource(1000, 0.5f, kRate);
    auto src = sineSource(1000, 0.5f, kRate);
    auto limiter = std::make_shared<PeakLimiterNode>();
    e->attach(src);
    e->attach(limiter);
    ASSERT_TRUE(e->connect(*src, *limiter, kStereo48));
    ASSERT_TRUE(e->connect(*limiter, *e->outputNode(), kStereo48));
    const auto y = render(*e, 4096);
    auto r = offlineEngine();
    r->attach(reference);
    ASSERT_TRUE(r->connect(*reference, *r->outputNode(), kStereo48));
    const auto x = render(*r, 4096);
    for (std::uint32_t i = 0; i < lookAhead; ++i) ASSERT_EQ(y[0][i], 0.0f) << i;
    // Output frame 96 must equal input frame 0. The equality is exact, so the limiter's gain has
    // to be exactly 1 while the signal stays below the ceiling.
    for (std::uint32_t i = lookAhead; i < 4096; ++i) ASSERT_EQ(y[0][i], x[0][i - lookAhead]) << i;
}

TEST(PeakLimiterNode, BypassKeepsTheDelayAndTheLevel) {
    auto e = offlineEngine();
    auto src = dcSource({1.3f});
    auto limiter = std::make_shared<PeakLimiterNode>();
    limiter->setBypass(true);
    e->attach(src);
    e->attach(limiter);
    ASSERT_TRUE(e->connect(*src, *limiter, kStereo48));
    ASSERT_TRUE(e->connect(*limiter, *e->outputNode(), kStereo48));
    const auto y = render(*e, 1024);
    // Frame 95 is the last of the delay's silence and frame 96 the first input sample, unscaled. A
    // bypass that also dropped the delay would shift the sound in time when toggled.
    EXPECT_EQ(y[0][95], 0.0f);
    EXPECT_EQ(y[0][96], 1.3f);
    limiter->setBypass(false);
    // The same engine goes on, so 1.3 is still in flight when the limiter takes over. The check
    // starts at the first sample, which allows no overshoot during the change; the signal is
    // positive, so the plain maximum is enough.
    const auto z = render(*e, 4096);
    EXPECT_LE(*std::max_element(z[0].begin(), z[0].end()), 1.0f);
}
