// The Bridges tab's pure values: the tempo-ramp chart's curve, domains and
// label, the clip line, the BPM field's text and parsing.
#include "ZentropeUI/Bridges/BridgesText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qf;

// A missing bar adds a test failure and returns NaN, which compares unequal to everything, so the
// caller's own check fails too instead of passing on a made-up tempo. Bars are matched within 1e-9
// because they are doubles.
double bpmAt(const std::vector<TempoRampChart::Point>& points, double bar) {
    for (const auto& p : points)
        if (std::abs(p.bar - bar) < 1e-9) return p.bpm;
    ADD_FAILURE() << "no point at bar " << bar;
    return std::numeric_limits<double>::quiet_NaN();
}

// One worked chart. The x axis starts at bar 1, so xUpper is 1 + intro + ramp + outro, and count
// is four points a bar plus the closing one: 4 + 8 + 4 bars give 17 and 16 × 4 + 1 = 65.
struct ChartCase {
    double start, end;
    std::int64_t intro, ramp, outro;
    double xUpper, yLower, yUpper;
    std::size_t count;
    std::vector<std::pair<double, double>> at; // bar → bpm
};

TEST(TempoRampChart, CurveDomainsAndCountsMatchTheHandWorkedCases) {
    // The ramp starts at bar 1 + intro and is linear. For 95→128 over 4 + 8 + 4, bar 9 is 4/8
    // through, 95 + 33 × 0.5 = 111.5; downwards, bar 7 is 2/8 through, 128 − 8.25 = 119.75. The y
    // limits fit a margin of 15 % of the span (33 × 0.15 = 4.95) that is no smaller than 3 BPM, as
    // the flat and the 10 BPM cases show.
    const std::vector<ChartCase> cases = {
        {95, 128, 4, 8, 4, 17, 90.05, 132.95, 65, {{5, 95}, {9, 111.5}, {13, 128}, {17, 128}}},
        {95, 128, 2, 4, 8, 15, 90.05, 132.95, 57, {{3, 95}, {4, 103.25}, {5, 111.5}, {7, 128}}},
        {128, 95, 4, 8, 4, 17, 90.05, 132.95, 65, {{7, 119.75}}},
        {120, 120, 2, 2, 2, 7, 117, 123, 25, {}},
        {100, 110, 4, 16, 4, 25, 97, 113, 97, {{13, 105}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "→" << c.end << " " << c.intro << "+" << c.ramp << "+" << c.outro);
        const auto points = TempoRampChart::points(c.start, c.end, c.intro, c.ramp, c.outro);
        EXPECT_EQ(points.size(), c.count);
        EXPECT_EQ(TempoRampChart::xDomain(c.intro, c.ramp, c.outro), (TempoRampChart::Domain{1, c.xUpper}));
        const auto y = TempoRampChart::yDomain(c.start, c.end);
        EXPECT_NEAR(y.lower, c.yLower, 1e-9);
        EXPECT_NEAR(y.upper, c.yUpper, 1e-9);
        for (const auto& [bar, bpm] : c.at) EXPECT_NEAR(bpmAt(points, bar), bpm, 1e-9) << "bar " << bar;
        // A flat ramp is compared exactly: interpolating between equal tempos must not leave
        // rounding noise.
        if (c.start == c.end)
            for (const auto& p : points) EXPECT_EQ(p.bpm, c.start);
        // The curve has to reach both ends of the x domain, or the chart would show a gap at an
        // edge.
        EXPECT_EQ(points.front().bar, 1);
        EXPECT_EQ(points.back().bar, c.xUpper);
    }
}

TEST(TempoRampChart, AZeroBarRampIsAStepWithoutDividingByZero) {
    const auto points = TempoRampChart::points(100, 120, 2, 0, 2);
    ASSERT_EQ(points.size(), 17u);
    // The step falls between two neighbouring points: bar 3, where the intro ends, still has the
    // start tempo, and the next quarter bar has the end tempo.
    EXPECT_EQ(bpmAt(points, 3), 100);
    EXPECT_EQ(bpmAt(points, 3.25), 120);
    for (const auto& p : points) EXPECT_TRUE(std::isfinite(p.bpm));
}

TEST(TempoRampChart, LabelPrintsOneDecimalAndTheRampBars) {
    EXPECT_EQ(TempoRampChart::accessibilityLabel(95, 128, 8), u"Tempo ramps from 95.0 to 128.0 BPM over 8 bars");
    EXPECT_EQ(TempoRampChart::accessibilityLabel(100, 110, 16), u"Tempo ramps from 100.0 to 110.0 BPM over 16 bars");
}

TEST(BridgesText, ClipLineRoundsATieToEvenAndKeepsTheSourceAsTyped) {
    BridgeClip clip;
    clip.bars = 8;
    // 127.25 is exact in binary, so this is a true tie: to even gives 127.2, where rounding half
    // up would give 127.3.
    clip.bpm = 127.25;
    clip.source = "Conga \u2014 Moriva";
    EXPECT_EQ(BridgesText::clipLine(clip), QString::fromUtf8("8 bars \u00B7 127.2 BPM \u00B7 Conga \u2014 Moriva"));
    clip.bpm = 95;
    clip.source = "<b>&\n";
    EXPECT_EQ(BridgesText::clipLine(clip), QString::fromUtf8("8 bars \u00B7 95.0 BPM \u00B7 <b>&\n"));
}

TEST(BridgesText, SuggestionAndLegacyTexts) {
    // The first value is a zero-based bar and the second a length, so 8 and 8 read as bars 8 + 1
    // to 8 + 8.
    EXPECT_EQ(BridgesText::suggestionTitle({8, 8, 16.5, 0}), QString::fromUtf8("Bars 9\u201316"));
    EXPECT_EQ(BridgesText::suggestionTitle({0, 8, 0.5, 0}), QString::fromUtf8("Bars 1\u20138"));
    EXPECT_EQ(BridgesText::legacyButtonText(1), u"Remove 1 old synthesized bridge from the library");
    EXPECT_EQ(BridgesText::legacyButtonText(3), u"Remove 3 old synthesized bridges from the library");
    EXPECT_EQ(BridgesText::jumpHelp(QStringLiteral("A")), QString::fromUtf8("Move Deck A\u2019s playhead here to listen"));
}

TEST(BridgesText, BpmFieldFollowsTheLocaleAndClampsOnlyOnSubmit) {
    const QLocale c(QLocale::C), de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(BridgesText::bpmFieldText(95, c), u"95");
    EXPECT_EQ(BridgesText::bpmFieldText(127.5, c), u"127.5");
    EXPECT_EQ(BridgesText::bpmFieldText(127.5, de), u"127,5");
    EXPECT_EQ(BridgesText::bpmFieldText(220, de), u"220");
    EXPECT_EQ(BridgesText::submittedBPM(QStringLiteral("96,5"), de), 96.5);
    // Submitting clamps to 40…220 while editing passes the number through, so "300" is 220 in one
    // and 300 in the other. Text that is no finite number gives no value in both, which is why
    // "nan" and "inf" sit with "abc".
    struct Case {
        const char* typed;
        std::optional<double> submitted, edited;
    };
    const Case cases[] = {
        {"300", 220, 300}, {"12", 40, 12},    {"127.5", 127.5, 127.5}, {"1e9", 220, 1e9}, {"-5", 40, -5},
        {"abc", {}, {}},   {"", {}, {}},      {"nan", {}, {}},         {"inf", {}, {}},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(BridgesText::submittedBPM(QString::fromLatin1(k.typed), c), k.submitted) << k.typed;
        EXPECT_EQ(BridgesText::editedBPM(QString::fromLatin1(k.typed), c), k.edited) << k.typed;
    }
    // The step is added first and clamped after: 219.5 + 1 = 220.5 becomes 220.
    EXPECT_EQ(BridgesText::steppedBPM(219.5, 1), 220);
    EXPECT_EQ(BridgesText::steppedBPM(220, 1), 220);
    EXPECT_EQ(BridgesText::steppedBPM(40, -1), 40);
    EXPECT_EQ(BridgesText::steppedBPM(100, -1), 99);
}

} // namespace
