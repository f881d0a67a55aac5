// The mixer across the decks: the three crossfader laws against their
// reference values, and what each setting sends to the engine.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

namespace {

using qf::AppModel;
using Curve = qf::AppModel::CrossfaderCurve;
using qf::test::AppHarness;

// Reads the gain from the engine's channel instead of the model, so the tests see what was really
// sent. The index isn't range checked.
float channelGain(AppModel& app, int deck) { return app.engine().decks()[std::size_t(deck)]->channelMixer()->outputVolume(); }

TEST(CrossfaderGains, MatchTheReferenceTableToFourPlaces) {
    struct Row {
        double x;
        double smoothA, smoothB, blendA, blendB, cutA, cutB;
    };
    const Row rows[] = {
        {-1, 1, 0, 1, 0, 1, 0},
        {-0.94, 0.9989, 0.0471, 1, 0.0941, 1, 0},
        {-0.5, 0.9239, 0.3827, 1, 0.7071, 1, 1},
        {0, 0.7071, 0.7071, 1, 1, 1, 1},
        {0.5, 0.3827, 0.9239, 0.7071, 1, 1, 1},
        {0.93, 0.0550, 0.9985, 0.1097, 1, 1, 1},
        {0.94, 0.0471, 0.9989, 0.0941, 1, 0, 1},
        {1, 0, 1, 0, 1, 0, 1},
    };
    // Half a unit in the fourth decimal, the most that rounding the table can have added.
    constexpr double place = 0.00005;
    for (const auto& r : rows) {
        const auto s = AppModel::crossfaderGains(r.x, Curve::smooth);
        const auto b = AppModel::crossfaderGains(r.x, Curve::blend);
        const auto c = AppModel::crossfaderGains(r.x, Curve::cut);
        EXPECT_NEAR(s.a, r.smoothA, place) << r.x;
        EXPECT_NEAR(s.b, r.smoothB, place) << r.x;
        EXPECT_NEAR(b.a, r.blendA, place) << r.x;
        EXPECT_NEAR(b.b, r.blendB, place) << r.x;
        EXPECT_NEAR(c.a, r.cutA, place) << r.x;
        EXPECT_NEAR(c.b, r.cutB, place) << r.x;
    }
}

// Exact equality works here because a position outside -1 to 1 has to give the very same result as
// the end itself, for each curve.
TEST(CrossfaderGains, PositionsPastTheEndsCountAsTheEnds) {
    for (Curve curve : AppModel::allCurves) {
        EXPECT_EQ(AppModel::crossfaderGains(1.5, curve), AppModel::crossfaderGains(1, curve));
        EXPECT_EQ(AppModel::crossfaderGains(-7, curve), AppModel::crossfaderGains(-1, curve));
    }
    // Smooth keeps equal power everywhere.
    for (double x = -1; x <= 1; x += 0.125) {
        const auto g = AppModel::crossfaderGains(x, Curve::smooth);
        EXPECT_NEAR(g.a * g.a + g.b * g.b, 1.0, 1e-12) << x;
    }
}

// These are exact on purpose. In doubles cos(π/2) comes out near 6e-17 and not 0, which the
// table's tolerance would let through, leaving a closed side not quite silent.
TEST(CrossfaderGains, TheFarEndShutsTheOtherSideExactly) {
    for (Curve curve : AppModel::allCurves) {
        EXPECT_EQ(AppModel::crossfaderGains(1, curve).a, 0.0) << int(curve);
        EXPECT_EQ(AppModel::crossfaderGains(-1, curve).b, 0.0) << int(curve);
        EXPECT_EQ(AppModel::crossfaderGains(1, curve).b, 1.0) << int(curve);
        EXPECT_EQ(AppModel::crossfaderGains(-1, curve).a, 1.0) << int(curve);
    }
}

// The names convert both ways and must match in full, case included. Note that the cut curve is
// called "Scratch Cut", so plain "Cut" is unknown.
TEST(CrossfaderCurve, RawValuesAreTheNames) {
    EXPECT_EQ(AppModel::rawValue(Curve::smooth), "Smooth");
    EXPECT_EQ(AppModel::rawValue(Curve::blend), "Blend");
    EXPECT_EQ(AppModel::rawValue(Curve::cut), "Scratch Cut");
    for (Curve curve : AppModel::allCurves) EXPECT_EQ(AppModel::curveFromRawValue(AppModel::rawValue(curve)), curve);
    EXPECT_FALSE(AppModel::curveFromRawValue(u"blend").has_value());
    EXPECT_FALSE(AppModel::curveFromRawValue(u"Cut").has_value());
}

// 0.7225 is 0.85 squared. At the centre blend leaves both sides at 1, so the channels carry that
// value whole, while smooth brings them to 0.7071 · 0.7225 = 0.5109.
TEST(AppMixer, TheDefaultsReachTheEngine) {
    AppHarness h;
    auto& app = h.build();
    EXPECT_EQ(app.crossfaderCurve(), Curve::blend);
    EXPECT_NEAR(app.engine().masterVolume(), 0.7225f, 1e-6);
    EXPECT_NEAR(app.engine().drops().volume(), 0.7225f, 1e-6);
    EXPECT_FLOAT_EQ(app.engine().headphoneMix(), -0.4f);
    EXPECT_NEAR(channelGain(app, 0), 0.7225f, 1e-6);
    EXPECT_NEAR(channelGain(app, 1), 0.7225f, 1e-6);
    app.crossfaderCurve = Curve::smooth;
    EXPECT_NEAR(channelGain(app, 0), 0.5109f, 0.00005);
    EXPECT_NEAR(channelGain(app, 1), 0.5109f, 0.00005);
}

TEST(AppMixer, TheCutCurveSwitchesAtItsPoints) {
    AppHarness h;
    auto& app = h.build();
    app.crossfaderCurve = Curve::cut;
    struct Case {
        double x;
        bool aOn, bOn;
    };
    // All positions run on one model, so the order matters: going from 1 to -0.93 also shows that
    // side A opens again after being shut.
    for (const Case c : {Case{0.93, true, true}, Case{0.94, false, true}, Case{1, false, true}, Case{-0.93, true, true},
                         Case{-0.94, true, false}, Case{-1, true, false}}) {
        app.crossfader = c.x;
        EXPECT_NEAR(channelGain(app, 0), c.aOn ? 0.7225f : 0.0f, 1e-6) << c.x;
        EXPECT_NEAR(channelGain(app, 1), c.bOn ? 0.7225f : 0.0f, 1e-6) << c.x;
    }
}

// Decks 0 and 2 share side A, 1 and 3 side B. At 0.5 under the default blend curve only side A is
// lowered, to about 0.5109.
TEST(AppMixer, WithFourDecksTheEvenOnesFollowSideA) {
    AppHarness::Options o;
    o.deckCount = 4;
    AppHarness h(o);
    auto& app = h.build();
    ASSERT_EQ(app.decks().size(), 4u);
    app.crossfader = 0.5;
    const float sideA = float(0.7071 * 0.7225), sideB = 0.7225f;
    EXPECT_NEAR(channelGain(app, 0), sideA, 0.0001);
    EXPECT_NEAR(channelGain(app, 2), sideA, 0.0001);
    EXPECT_NEAR(channelGain(app, 1), sideB, 0.0001);
    EXPECT_NEAR(channelGain(app, 3), sideB, 0.0001);
}

// The crossfader isn't moved after the switch, so the rise from about 0.5109 to 0.7225 can only
// come from setting the curve.
TEST(AppMixer, ACurveChangeReappliesAtOnce) {
    AppHarness h;
    auto& app = h.build();
    app.crossfader = 0.5;
    EXPECT_NEAR(channelGain(app, 0), 0.7071 * 0.7225, 0.0001);
    app.crossfaderCurve = Curve::cut;
    EXPECT_NEAR(channelGain(app, 0), 0.7225f, 1e-6);
    EXPECT_EQ(app.crossfader(), 0.5);
}

// The automix curve overrides the user's curve without replacing it. At 0.5 smooth gives side A
// 0.3827 · 0.7225, about 0.2765, and clearing the override brings back blend's 0.5109.
TEST(AppMixer, TheAutomixCurveAppliesOnlyOnAChange) {
    AppHarness h;
    auto& app = h.build();
    app.crossfader = 0.5;
    app.setAutomixCurve(Curve::smooth);
    EXPECT_NEAR(channelGain(app, 0), 0.3827 * 0.7225, 0.0001);
    // A mark on the channel shows whether the second set applied again.
    app.engine().decks()[0]->channelMixer()->setOutputVolume(0.123f);
    app.setAutomixCurve(Curve::smooth);
    EXPECT_FLOAT_EQ(channelGain(app, 0), 0.123f);
    EXPECT_EQ(app.crossfaderCurve(), Curve::blend); // the user's curve stays as chosen
    app.setAutomixCurve(std::nullopt);
    EXPECT_NEAR(channelGain(app, 0), 0.7071 * 0.7225, 0.0001);
    // None twice applies nothing either.
    app.engine().decks()[0]->channelMixer()->setOutputVolume(0.123f);
    app.setAutomixCurve(std::nullopt);
    EXPECT_FLOAT_EQ(channelGain(app, 0), 0.123f);
}

// Applying a position sends gains to the engine only. The crossfader value stays at 0 although
// side A is already shut.
TEST(AppMixer, ApplyingAPositionLeavesThePublishedCrossfader) {
    AppHarness h;
    auto& app = h.build();
    app.applyMixerGains(1);
    EXPECT_NEAR(channelGain(app, 0), 0.0f, 1e-9);
    EXPECT_EQ(app.crossfader(), 0.0);
}

// Drops and master volume are squared on the way to the engine, so 0.5 arrives as 0.25, while the
// headphone mix passes unchanged.
TEST(AppMixer, VolumesAndTheHeadphoneBlend) {
    AppHarness h;
    auto& app = h.build();
    app.dropsVolume = 0.5;
    EXPECT_FLOAT_EQ(app.engine().drops().volume(), 0.25f);
    app.headphoneMix = 0.5;
    EXPECT_FLOAT_EQ(app.engine().headphoneMix(), 0.5f);
    app.masterVolume = 0.5;
    EXPECT_FLOAT_EQ(app.engine().masterVolume(), 0.25f);
    // Squared, 1.2 would be 1.44.
    app.masterVolume = 1.2; // the engine clamps
    EXPECT_FLOAT_EQ(app.engine().masterVolume(), 1.0f);
}

TEST(AppMixer, QuantizeReachesEveryDeckAndIsNotReadBack) {
    AppHarness h;
    auto& app = h.build();
    app.quantize = false;
    EXPECT_FALSE(app.deckA().quantize());
    EXPECT_FALSE(app.deckB().quantize());
    // The deck is set to the opposite of the app's value, so any reading back would turn the app's
    // setting true.
    app.deckA().quantize = true;
    EXPECT_FALSE(app.quantize());
}

} // namespace
