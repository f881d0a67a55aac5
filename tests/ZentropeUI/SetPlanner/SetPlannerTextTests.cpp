// The set charts' values and the Set Planner tab's texts and row geometry.
#include "ZentropeUI/SetPlanner/SetChartModel.h"
#include "ZentropeUI/SetPlanner/SetPlannerText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace set_planner_text_tests {

using namespace qf;
using Point = SetChartModel::Point;

// The counter is static, so ids keep rising over one run and depend on which tests ran before:
// compare tracks by position, not by id.
LibraryTrack withBPM(std::optional<double> bpm, std::optional<std::int64_t> energy = std::nullopt) {
    static std::int64_t next = 1;
    LibraryTrack t;
    t.id = next++;
    t.bpm = bpm;
    t.energy = energy;
    t.duration = 200;
    return t;
}

// The tempo map is what makes the track a bridge, and it is the same whatever bpm is passed: the
// argument sets only the track's own tempo, the one the chart plots and labels.
LibraryTrack bridgeAt(double bpm) {
    LibraryTrack t = withBPM(bpm);
    t.tempoMap = TempoMap(120, 145, 8, 8, 8, 4, 0);
    return t;
}

struct ChartCase {
    const char* name;
    std::vector<LibraryTrack> tracks;
    SetChartModel::Domain domain;
    std::vector<std::int64_t> positions;
    std::vector<std::int64_t> red;
    const char* label; // null: not checked
};

TEST(SetChartModel, PointsDomainsJumpsAndLabels) {
    // A falling step is measured against the slower tempo: 127.2 to 120 is 7.2 / 120 = 6 % and
    // allowed, while 127.32 gives 6.1 % and is red, though against 127.32 itself it would be only
    // 5.7 %. The bridge row climbs 15 % from 126 to 145 and stays unflagged. Labels cut decimals
    // off, so 124.6 reads 124.
    const std::vector<ChartCase> cases = {
        {"none", {}, {74, 146}, {}, {}, "Set graph: BPM "},
        {"no tempo", {withBPM(std::nullopt, 3), withBPM(std::nullopt, 8)}, {74, 146}, {}, {}, "Set graph: BPM "},
        {"one", {withBPM(126)}, {120, 132}, {1}, {}, "Set graph: BPM 126"},
        {"broken tag", {withBPM(4)}, {0, 10}, {1}, {}, "Set graph: BPM 4"},
        {"gap", {withBPM(120), withBPM(std::nullopt), withBPM(128)}, {114, 134}, {1, 3}, {}, "Set graph: BPM 120, 128"},
        {"six percent", {withBPM(127.2), withBPM(120)}, {114, 133.2}, {1, 2}, {}, "Set graph: BPM 127, 120"},
        {"above six", {withBPM(127.32), withBPM(120)}, {114, 133.32}, {1, 2}, {2}, "Set graph: BPM 127, 120"},
        {"cut", {withBPM(120), withBPM(124.6), withBPM(128)}, {114, 134}, {1, 2, 3}, {}, "Set graph: BPM 120, 124, 128"},
        {"jump", {withBPM(120), withBPM(132)}, {114, 138}, {1, 2}, {2}, nullptr},
        {"bridge", {withBPM(120), bridgeAt(126), withBPM(145)}, {114, 151}, {1, 2, 3}, {}, "Set graph: BPM 120, 126, 145"},
        {"not finite",
         {withBPM(std::numeric_limits<double>::quiet_NaN()), withBPM(std::numeric_limits<double>::infinity())},
         {74, 146}, {}, {}, "Set graph: BPM "},
    };
    for (const auto& c : cases) {
        const auto points = SetChartModel::bpmPoints(c.tracks);
        // The range reaches 6 below the lowest and 6 above the highest point but not under 0, so a
        // lone 4 gives 0 to 10. Without points it is 74 to 146.
        const auto d = SetChartModel::yDomain(points);
        EXPECT_NEAR(d.lower, c.domain.lower, 1e-9) << c.name;
        EXPECT_NEAR(d.upper, c.domain.upper, 1e-9) << c.name;
        std::vector<std::int64_t> positions, red;
        for (const Point& p : points) {
            positions.push_back(p.position);
            if (p.isJump) red.push_back(p.position);
        }
        EXPECT_EQ(positions, c.positions) << c.name;
        EXPECT_EQ(red, c.red) << c.name;
        if (c.label) EXPECT_EQ(SetChartModel::accessibilityLabel(points).toStdString(), c.label) << c.name;
    }
    // Energy bars only where a track has one.
    const auto bars = SetChartModel::energyPoints({withBPM(std::nullopt, 3), withBPM(120), withBPM(std::nullopt, 8)});
    EXPECT_EQ(bars, (std::vector<SetChartModel::EnergyPoint>{{1, 3}, {3, 8}}));
}

TEST(SetChartModel, StridesBarHuesAndMarkerSizes) {
    // The expected strides fit a whole-number division by 8 with a floor of 1: 15 gives 1, 16
    // gives 2, 23 still 2 and 24 gives 3, while an empty set gets 1 rather than 0.
    for (auto [n, stride] : std::vector<std::pair<std::size_t, std::int64_t>>{
             {0, 1}, {1, 1}, {9, 1}, {15, 1}, {16, 2}, {23, 2}, {24, 3}})
        EXPECT_EQ(SetChartModel::stride(n), stride) << n;
    // Hue falls evenly from 0.6 at energy 1 to 0 at energy 10, so 5 gives 0.6 × 5 / 9 = 1/3.
    // Energies outside that range, here 0 and 12, take the colour of the nearer end.
    for (auto [e, hue] : std::vector<std::pair<std::int64_t, double>>{{0, 0.6}, {1, 0.6}, {5, 1.0 / 3}, {10, 0}, {12, 0}}) {
        const QColor c = SetChartModel::barColor(e);
        EXPECT_NEAR(c.hsvHueF(), hue, 1e-3) << e;
        EXPECT_NEAR(c.hsvSaturationF(), 0.75, 1e-3) << e;
        EXPECT_NEAR(c.valueF(), 0.95, 1e-3) << e;
    }
    // The constants are areas and a diameter is 2 × √(area / π): 5.53 belongs to an area of about
    // 24, 9.44 to one of about 70.
    EXPECT_NEAR(SetChartModel::diameter(SetChartModel::pointArea), 5.53, 0.01);
    EXPECT_NEAR(SetChartModel::diameter(SetChartModel::jumpArea), 9.44, 0.01);
}

TEST(SetPlannerText, HeaderTexts) {
    std::vector<LibraryTrack> twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.push_back(withBPM(120));
        // The last track takes what is left, 4265 − 3905 = 360 seconds, so the total is 4265
        // seconds or 71:05; minutes run past 60 without turning into hours.
        twelve.back().duration = i < 11 ? 355 : 4265 - 11 * 355;
    }
    EXPECT_EQ(SetPlannerText::summary(twelve), QStringLiteral("12 tracks \u00b7 71:05"));
    LibraryTrack one = withBPM(120);
    one.duration = 225;
    EXPECT_EQ(SetPlannerText::summary({one}), QStringLiteral("1 tracks \u00b7 3:45"));
    EXPECT_EQ(SetPlannerText::orderTitle(SetOrder::bpmAscending), QStringLiteral("BPM \u2191"));
    EXPECT_EQ(SetPlannerText::orderTitle(SetOrder::bpmDescending), QStringLiteral("BPM \u2193"));
    EXPECT_EQ(SetPlannerText::orderTitle(SetOrder::gentleWave), QStringLiteral("Gentle Wave"));
    EXPECT_EQ(SetPlannerText::orderHelp(SetOrder::bpmAscending), QStringLiteral("Sort by BPM"));
    EXPECT_EQ(SetPlannerText::orderHelp(SetOrder::bpmDescending), QStringLiteral("Sort by BPM"));
    EXPECT_EQ(SetPlannerText::orderHelp(SetOrder::gentleWave),
              QStringLiteral("Build up in tempo for about two thirds of the set, then ease down"));
    EXPECT_EQ(SetPlannerText::bridgeChipTitle(1), QStringLiteral("Add 1 Bridge"));
    EXPECT_EQ(SetPlannerText::bridgeChipTitle(3), QStringLiteral("Add 3 Bridges"));
    EXPECT_EQ(SetPlannerText::bridgeChipHelp(1),
              QStringLiteral("1 transition changes tempo by more than 6 % \u2014 insert a Bridge made from your "
                             "selected clip that ramps the tempo"));
    EXPECT_EQ(SetPlannerText::bridgeChipHelp(3),
              QStringLiteral("3 transitions change tempo by more than 6 % \u2014 insert a Bridge made from your "
                             "selected clip that ramps the tempo"));
}

TEST(SetPlannerText, TransitionsCountedAndTheAddBridgeHelp) {
    // 120 → 132 is flagged; into and out of a bridge never; an unknown tempo never.
    const auto steps = SetPlanner::transitions(
        {withBPM(120), withBPM(132), bridgeAt(126), withBPM(90), withBPM(std::nullopt), withBPM(150)});
    EXPECT_EQ(SetPlannerText::bridgeCount(steps), 1);
    EXPECT_EQ(SetPlannerText::addBridgeHelp(steps[0]),
              QStringLiteral("Make a Bridge (from your selected clip) that ramps from 120 to 132 BPM and put it here"));
    // Halves round up here: 120.5 becomes 121, where rounding to even would give 120 and the
    // chart's label would cut it to 120.
    const auto halves = SetPlanner::transitions({withBPM(120.5), withBPM(131.5)});
    EXPECT_EQ(SetPlannerText::addBridgeHelp(halves[0]),
              QStringLiteral("Make a Bridge (from your selected clip) that ramps from 121 to 132 BPM and put it here"));
    const auto missing = SetPlanner::transitions({withBPM(std::nullopt), withBPM(std::nullopt)});
    EXPECT_EQ(SetPlannerText::addBridgeHelp(missing[0]),
              QStringLiteral("Make a Bridge (from your selected clip) that ramps from 0 to 0 BPM and put it here"));
}

TEST(SetPlannerText, RowGeometry) {
    using L = SetPlannerText::RowLayout;
    const auto first = L::of(QRectF(0, 0, 400, L::height(false)), false, false);
    EXPECT_TRUE(first.line.isEmpty());
    EXPECT_EQ(first.number, QRectF(4, 0, 22, 32));
    // The number column ends at 4 + 22 = 26, the content begins 6 further on at 32 and ends at
    // 396, 4 short of the right edge.
    EXPECT_EQ(first.compact, QRectF(32, 0, 364, 32));
    const auto bridge = L::of(QRectF(0, 100, 400, L::height(true)), true, true);
    // The bridge line adds 20 to the row, 18 for itself and 2 of space, so the number moves from
    // 100 to 120. The line starts at 38, the middle of the 12 wide marker at 32, and the content
    // starts 6 after the marker, at 50.
    EXPECT_EQ(bridge.line, QRectF(38, 100, 358, 18));
    EXPECT_EQ(bridge.number, QRectF(4, 120, 22, 32));
    EXPECT_EQ(bridge.marker, QRectF(32, 130, 12, 12));
    EXPECT_EQ(bridge.compact.left(), 50);
    EXPECT_EQ(L::height(true), 52);

}

} // namespace set_planner_text_tests
