// The cue gain matrices: tables read back for 2, 4 and 6 outputs, refused
// parameters logged while the rest still apply, and the "no matrix" paths.
#include "AudioEngine/CueRouter.h"
#include "AudioEngine/Deck.h"

#include "Audio/Engine.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "Audio/SourceNode.h"
#include "Core/Log.h"

#include <gtest/gtest.h>

#include <string>

using namespace qf;
using MM = audio::MatrixMixerNode;

namespace {

// Checks the cue routing by reading gains back from the mixer itself; no sound is rendered. A test
// has CueRouter fill a matrix, then get() and cross() fetch single values, starting from -1 so
// that a failed read cannot look like a gain of 0 or 1. RouterRig supplies a router connected for
// a chosen number of outputs, because an unconnected one numbers just two. Refused parameters show
// only in the log, so the sink is set up before the call under test.
float get(MM& m, MM::Parameter p, MM::Scope s, std::uint32_t element) {
    float v = -1;
    EXPECT_EQ(m.getParameter(p, s, element, v), 0) << "element " << element;
    return v;
}
// A crosspoint's element holds the input in the upper 16 bits and the output in the lower: input 2
// to output 3 is 2 * 65536 + 3 = 131075.
float cross(MM& m, std::uint32_t in, std::uint32_t out) {
    return get(m, MM::Parameter::volume, MM::Scope::global, (in << 16) | out);
}

// A router wired as the engine wires it: three stereo inputs, the device in
// N discrete channels, so its channel numbering covers N outputs.
struct RouterRig {
    explicit RouterRig(std::uint32_t channels) {
        engine = std::make_unique<audio::Engine>(
            std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::manual));
        router = CueRouter::make();
        engine->attach(router);
        // Bus b carries the input channels 2b and 2b + 1, so the three buses give the inputs 0 to
        // 5 used in the tables.
        for (std::uint32_t bus = 0; bus < 3; ++bus) {
            // The sources deliver silence; they are there to give the router connected inputs.
            auto src = std::make_shared<audio::SourceNode>([](std::uint64_t, std::uint32_t, const audio::BufferList& o) {
                o.clear();
                return 0;
            });
            engine->attach(src);
            EXPECT_TRUE(engine->connect(*src, 0, *router, bus, audio::Format::standard(48000, 2)));
            sources.push_back(src);
        }
        // The channel count of this connection sets how many outputs the router accepts. It has to
        // be made before configure(), or the outputs from 2 up are refused.
        EXPECT_TRUE(engine->connect(*router, 0, *engine->outputNode(), 0, CueRouter::format(48000, channels)));
    }
    std::unique_ptr<audio::Engine> engine;
    CueRouter::Matrix router;
    std::vector<std::shared_ptr<audio::SourceNode>> sources;
};

} // namespace

TEST(CueRouter, SplitterCopiesTheDeckOntoBothOutputsAtUnity) {
    auto s = CueRouter::makeSplitter();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->busCount(MM::Scope::input), 1u);
    EXPECT_EQ(s->busCount(MM::Scope::output), 2u);
    log::TestSink sink;
    CueRouter::configureSplitter(*s);
    EXPECT_TRUE(sink.lines().empty());
    EXPECT_EQ(get(*s, MM::Parameter::volume, MM::Scope::global, MM::kMasterElement), 1.0f);
    EXPECT_EQ(get(*s, MM::Parameter::enable, MM::Scope::input, 0), 1.0f);
    EXPECT_EQ(get(*s, MM::Parameter::enable, MM::Scope::output, 0), 1.0f);
    EXPECT_EQ(get(*s, MM::Parameter::enable, MM::Scope::output, 1), 1.0f);
    // Two stereo outputs make four channels, 0 and 1 for the first, 2 and 3 for the second. Left
    // belongs on the even ones and right on the odd, with nothing crossing over.
    for (std::uint32_t o = 0; o < 4; ++o) {
        EXPECT_EQ(get(*s, MM::Parameter::volume, MM::Scope::output, o), 1.0f) << o;
        EXPECT_EQ(cross(*s, 0, o), o % 2 == 0 ? 1.0f : 0.0f) << "left to " << o;
        EXPECT_EQ(cross(*s, 1, o), o % 2 == 1 ? 1.0f : 0.0f) << "right to " << o;
    }
}

TEST(CueRouter, RouterTablesForTwoFourAndSixOutputs) {
    // m is how much of the master is mixed into the headphones, v the headphone volume.
    const float m = 0.454f, v = 0.8f;
    for (std::uint32_t n : {2u, 4u, 6u}) {
        RouterRig rig(n);
        ASSERT_TRUE(rig.router);
        log::TestSink sink;
        CueRouter::configure(*rig.router, int(n), m, v);
        EXPECT_TRUE(sink.lines().empty()) << n << " outputs: nothing refused";
        MM& r = *rig.router;
        EXPECT_EQ(get(r, MM::Parameter::volume, MM::Scope::global, MM::kMasterElement), 1.0f);
        for (std::uint32_t b = 0; b < 3; ++b) EXPECT_EQ(get(r, MM::Parameter::enable, MM::Scope::input, b), 1.0f);
        for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(get(r, MM::Parameter::volume, MM::Scope::input, i), 1.0f);
        // in: 0,1 master; 2,3 cue; 4,5 preview.
        const bool cue = n >= 4;
        // Rows are inputs, columns outputs. The first row sends master left to the left speaker at
        // 1 and to the left headphone, output 2, at m.
        const float expect4[6][4] = {{1, 0, m, 0}, {0, 1, 0, m}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // With two outputs there are no headphones: the cue rows are silent, and the preview goes
        // to the speakers at full gain.
        const float expect2[6][2] = {{1, 0}, {0, 1}, {0, 0}, {0, 0}, {1, 0}, {0, 1}};
        for (std::uint32_t o = 0; o < n; ++o) {
            // From output 2 up the gain is v, also for 4 and 5 of a six-channel device, although
            // no input reaches those.
            const float gain = cue && o >= 2 ? v : 1.0f;
            EXPECT_EQ(get(r, MM::Parameter::volume, MM::Scope::output, o), gain) << n << " outputs, out " << o;
            for (std::uint32_t i = 0; i < 6; ++i) {
                const float want = cue ? (o < 4 ? expect4[i][o] : 0.0f) : (o < 2 ? expect2[i][o] : 0.0f);
                EXPECT_EQ(cross(r, i, o), want) << n << " outputs, in " << i << " → out " << o;
            }
        }
        if (cue) {
            // Changes the master's share and the headphone volume only. Everything else in the
            // table must keep the value configure() gave it.
            CueRouter::setHeadphones(r, 0.0f, 0.5f);
            EXPECT_EQ(cross(r, 0, 2), 0.0f) << "master out of the headphones";
            EXPECT_EQ(cross(r, 1, 3), 0.0f);
            EXPECT_EQ(cross(r, 2, 2), 1.0f) << "cue untouched";
            EXPECT_EQ(cross(r, 4, 2), 1.0f) << "preview untouched";
            EXPECT_EQ(get(r, MM::Parameter::volume, MM::Scope::output, 2), 0.5f);
            EXPECT_EQ(get(r, MM::Parameter::volume, MM::Scope::output, 3), 0.5f);
            EXPECT_EQ(cross(r, 0, 0), 1.0f) << "speakers untouched";
        }
    }
}

TEST(CueRouter, ARefusedParameterIsLoggedAndTheRestStillApply) {
    // Unconnected, the router numbers only 2 output channels: outputs 3–4 refuse.
    auto r = CueRouter::make();
    ASSERT_TRUE(r);
    log::TestSink sink;
    CueRouter::configure(*r, 4, 0.5f, 0.8f);
    // Per refused output: its gain and its six crosspoints.
    EXPECT_EQ(sink.count("Cue", "Matrix parameter 0 failed (" + std::to_string(MM::kInvalidElement) + ")"), 14);
    for (const auto& line : sink.lines()) EXPECT_EQ(line.level, log::Level::Error);
    EXPECT_EQ(cross(*r, 0, 0), 1.0f) << "the speaker gains were set all the same";
    EXPECT_EQ(cross(*r, 1, 1), 1.0f);
    EXPECT_EQ(cross(*r, 4, 0), 0.0f);
    EXPECT_EQ(get(*r, MM::Parameter::enable, MM::Scope::output, 0), 1.0f);

    sink.clear();
    CueRouter::setHeadphones(*r, 0.3f, 0.9f);
    // Two volumes, for outputs 2 and 3, and two master crosspoints, 0 to 2 and 1 to 3, make four
    // refusals.
    EXPECT_EQ(sink.count("Cue", "Matrix parameter 0 failed (" + std::to_string(MM::kInvalidElement) + ")"), 4);
}

TEST(CueRouter, NoMatrixMeansNoSplitterAndNoRouter) {
    log::TestSink sink;
    // The factory is shared by the whole process, so it has to be reset below or later tests would
    // get no matrix either.
    CueRouter::setFactoryForTesting([]() -> Result<CueRouter::Matrix> { return makeError(7, "no such unit"); });
    EXPECT_FALSE(CueRouter::make());
    EXPECT_TRUE(sink.contains("Cue", "Matrix mixer unavailable: no such unit"));
    {
        // The deck must be built while the factory still fails, since it is the missing splitter
        // that is tested.
        Deck deck(0);
        EXPECT_FALSE(deck.splitter()) << "wired from its EQ straight to its channel mixer";
    }
    CueRouter::setFactoryForTesting(nullptr);
    sink.clear();
    // The real factory is back here, and the failure now comes from asking for zero input buses,
    // with a message of its own.
    EXPECT_FALSE(CueRouter::matrix(0, 1));
    EXPECT_TRUE(sink.contains("Cue", "Matrix mixer bus setup failed"));
    EXPECT_TRUE(CueRouter::makeSplitter());
}

TEST(CueRouter, DeviceFormat) {
    struct Row {
        double rate;
        long long channels;
        bool exists;
    };
    // Five billion does not fit in 32 bits and would wrap to 705032704, a plausible positive
    // count, so it has to be refused before it is narrowed.
    const std::vector<Row> rows{{48000, 2, true}, {48000, 4, true}, {44100, 8, true}, {48000, 0, false},
                                {0, 2, false},    {48000, -1, false}, {48000, 5'000'000'000LL, false}};
    for (const auto& row : rows) {
        const auto f = CueRouter::format(row.rate, row.channels);
        EXPECT_EQ(f.has_value(), row.exists) << row.rate << " Hz, " << row.channels;
        if (f) {
            EXPECT_TRUE(f->discrete);
            EXPECT_EQ(f->channelCount, std::uint32_t(row.channels));
            EXPECT_EQ(f->sampleRate, row.rate);
        }
    }
}
