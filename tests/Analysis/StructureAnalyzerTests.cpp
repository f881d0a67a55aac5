/*
 * Feeds StructureAnalyzer synthetic tracks and checks the sections it finds, then tests its phrase
 * and percentile helpers and the queries and text forms of TrackStructure. Tracks are written as
 * bars of level and onset, which phrases, flat and withLeadIn assemble and featuresOf expands into
 * byte planes. That expansion must use as many frames per bar as the beat grid implies, or the
 * features and the grid describe different bars. The club track serves both the section table and
 * the query test.
 */
#include "Analysis/StructureAnalyzer.h"
#include "Analysis/TrackStructure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using qf::BeatGrid;
using qf::SectionKind;
using qf::StructureAnalyzer;
using qf::StructureFeatures;
using qf::TrackSection;
using qf::TrackStructure;

namespace {

constexpr std::size_t kFramesPerBar = 16; // 120 BPM, four beats: 2 s bars at 8 frames a second

// One bar of features: the four levels at −30 + 25 × level dB (a negative
// level is digital silence) and the onset strength, both 0 … 1.
struct BarLevels {
    double level;
    double onset;
};

// The four level planes get the same byte, so a test controls a bar by one level and one onset.
// Level 0.5 is -17.5 dB and level 1 is -5 dB. The first bar begins at frame 0, whatever anchor the
// grid has.
StructureFeatures featuresOf(const std::vector<BarLevels>& bars, std::size_t framesPerBar = kFramesPerBar) {
    StructureFeatures f;
    for (const BarLevels& b : bars)
        for (std::size_t i = 0; i < framesPerBar; ++i) {
            // Silence is written as byte 0 directly, without going through levelByte.
            const std::uint8_t level = b.level < 0 ? 0 : StructureFeatures::levelByte(-30.0 + 25.0 * b.level);
            const auto onset = std::uint8_t(b.onset < 0 ? 0 : std::lround(b.onset * 255.0));
            for (auto* plane : {&f.loud, &f.bass, &f.mid, &f.high}) plane->push_back(level);
            f.onset.push_back(onset);
        }
    return f;
}

// Phrases of eight bars, each given by the level (and onset) of its two halves.
std::vector<BarLevels> phrases(const std::vector<std::pair<double, double>>& halves) {
    std::vector<BarLevels> bars;
    // One number sets both level and onset, so {0.4, 0.7} is a phrase that gets louder and busier
    // after its fourth bar.
    for (const auto& [first, second] : halves)
        for (int i = 0; i < 8; ++i) bars.push_back({i < 4 ? first : second, i < 4 ? first : second});
    return bars;
}

std::vector<BarLevels> flat(std::size_t count, double level = 0.5) {
    return std::vector<BarLevels>(count, {level, level});
}

std::vector<BarLevels> withLeadIn(std::size_t silentBars, std::vector<BarLevels> bars) {
    // The silent bars take up time and bar numbers but do not count as active, so the sections
    // that follow start later by silentBars.
    bars.insert(bars.begin(), silentBars, BarLevels{-1, -1});
    return bars;
}

// A club track: intro, a quiet verse, build, drop, breakdown, verse, drop, outro.
const std::vector<std::pair<double, double>> kClubTrack = {
    {0.0, 0.0},   {0.1, 0.1}, {0.38, 0.38}, {0.4, 0.7}, {1.0, 1.0},
    {0.2, 0.2},   {0.5, 0.5}, {1.0, 1.0},   {0.1, 0.1}, {0.0, 0.0},
};

// startBar counts from the grid's anchor and can be negative; start and end are seconds in the
// track.
struct Expected {
    SectionKind kind;
    std::int64_t startBar;
    std::int64_t bars;
    double start;
    double end;
};

// Gives failure messages the whole result on one line, such as "verse@16+8" for eight bars from
// bar 16.
std::string describe(const std::optional<TrackStructure>& s) {
    if (!s) return "absent";
    std::string out;
    for (const TrackSection& sec : s->sections)
        out += std::string(qf::rawValue(sec.kind)) + "@" + std::to_string(sec.startBar) + "+" +
               std::to_string(sec.bars) + " ";
    return out;
}

} // namespace

// Each row aims at one limit or labelling rule. A quiet opening is an intro while it is short, 16
// of 80 bars in the club track, but becomes a verse once it covers more than half, as with 24 of
// 32 bars. The same holds for a quiet ending and the outro.
TEST(StructureAnalyzer, EdgeCases) {
    struct Row {
        std::string name;
        StructureFeatures features;
        BeatGrid grid;
        std::optional<double> duration;
        std::optional<std::vector<Expected>> sections; // absent: no structure
        // Checked only in rows that set it; the default lets the others leave it out.
        std::optional<double> firstLevel = std::nullopt;
    };
    using K = SectionKind;
    const BeatGrid at120(120, 0, 4);

    // The raised bars fall into one of ten eight-bar phrases. One phrase at level 1 and nine at 0
    // average to the 0.1 that the row expects.
    std::vector<BarLevels> oneLoudStretch = flat(80);
    for (std::size_t i = 40; i < 44; ++i) oneLoudStretch[i].onset = 0.8; // 5 % of the bars

    // Onset steps at bar 8 (to 0.48) and bar 20 (to 1): the later step is the
    // larger, but by less than the 15 % the phase of the first bar is favoured by.
    std::vector<BarLevels> nearTie = flat(40);
    // The steps are 0.48 and 0.52. With the 15 % bonus the first counts as 0.48 × 1.15 = 0.552 and
    // wins, so phrases start at bars 0, 8, 16 and 24. The phrase from bar 16 then contains the
    // second step at its middle and comes out as a build.
    for (std::size_t i = 0; i < 40; ++i) nearTie[i].onset = i < 8 ? 0.0 : i < 20 ? 0.48 : 1.0;

    // Sixteen 2 s bars last exactly 32 s, which is still too short; a given duration replaces the
    // length of the features, so 33 s passes and 31 s fails. In the anchor rows, bar -1 would
    // start at -0.3 s for 1.7 and is left out, but at -0.1 s for 1.9 it is kept, with its start
    // cut to 0.
    const std::vector<Row> rows = {
        {"480 BPM: bars of 0.5 s", featuresOf(flat(40), 4), BeatGrid(480, 0, 4), std::nullopt, std::nullopt},
        {"32 s, no duration: 16 bars are not below 32 s", featuresOf(flat(16)), at120, std::nullopt, std::nullopt},
        {"32 s, duration 33 s", featuresOf(flat(16)), at120, 33.0, {{{K::verse, 0, 16, 0, 32}}}, 0.5},
        {"32 s, duration 31 s", featuresOf(flat(16)), at120, 31.0, std::nullopt},
        {"digital silence", featuresOf(flat(40, -1)), at120, std::nullopt, std::nullopt},
        {"15 active bars", featuresOf(withLeadIn(5, flat(15))), at120, std::nullopt, std::nullopt},
        {"16 active bars after a silent lead-in", featuresOf(withLeadIn(5, flat(16))), at120, std::nullopt,
         {{{K::verse, 5, 16, 10, 42}}}},
        {"anchor 1.7 s: bar 0 first", featuresOf(flat(40)), BeatGrid(120, 1.7, 4), std::nullopt,
         {{{K::verse, 0, 39, 1.7, 79.7}}}},
        {"anchor 1.9 s: bar -1 from -0.1 s first", featuresOf(flat(40)), BeatGrid(120, 1.9, 4), std::nullopt,
         {{{K::verse, -1, 40, 0, 79.9}}}},
        {"phrase energies within 0.15: one verse, level the bar-weighted mean", featuresOf(oneLoudStretch), at120,
         std::nullopt, {{{K::verse, 0, 80, 0, 160}}}, 0.1},
        {"club track", featuresOf(phrases(kClubTrack)), at120, std::nullopt,
         {{{K::intro, 0, 16, 0, 32},
           {K::verse, 16, 8, 32, 48},
           {K::build, 24, 8, 48, 64},
           {K::drop, 32, 8, 64, 80},
           {K::breakdown, 40, 8, 80, 96},
           {K::verse, 48, 8, 96, 112},
           {K::drop, 56, 8, 112, 128},
           {K::outro, 64, 16, 128, 160}}}},
        {"club track after a quiet lead-in", featuresOf(withLeadIn(4, phrases(kClubTrack))), at120, std::nullopt,
         {{{K::intro, 4, 16, 8, 40},
           {K::verse, 20, 8, 40, 56},
           {K::build, 28, 8, 56, 72},
           {K::drop, 36, 8, 72, 88},
           {K::breakdown, 44, 8, 88, 104},
           {K::verse, 52, 8, 104, 120},
           {K::drop, 60, 8, 120, 136},
           {K::outro, 68, 16, 136, 168}}}},
        {"near tie: the phrase phase of the first active bar wins", featuresOf(nearTie), at120, std::nullopt,
         {{{K::intro, 0, 8, 0, 16}, {K::verse, 8, 8, 16, 32}, {K::build, 16, 8, 32, 48}, {K::drop, 24, 16, 48, 80}}}},
        {"low start over half the track: verses", featuresOf(phrases({{0, 0}, {0, 0}, {0, 0}, {1, 1}})), at120,
         std::nullopt, {{{K::verse, 0, 24, 0, 48}, {K::drop, 24, 8, 48, 64}}}},
        {"low end over half the track: verses", featuresOf(phrases({{1, 1}, {0, 0}, {0, 0}, {0, 0}})), at120,
         std::nullopt, {{{K::drop, 0, 8, 0, 16}, {K::verse, 8, 24, 16, 64}}}},
    };
    for (const Row& r : rows) {
        const auto s = StructureAnalyzer::analyze(r.features, r.grid, r.duration);
        // Comes before any dereference, so a missing result is reported with its row and does not
        // crash the test.
        ASSERT_EQ(s.has_value(), r.sections.has_value()) << r.name << ": " << describe(s);
        if (!s) continue;
        EXPECT_DOUBLE_EQ(s->barLength, r.grid.barLength()) << r.name;
        // Both lists are indexed together below, so their lengths must agree first.
        ASSERT_EQ(s->sections.size(), r.sections->size()) << r.name << ": " << describe(s);
        for (std::size_t i = 0; i < s->sections.size(); ++i) {
            const TrackSection& got = s->sections[i];
            const Expected& want = (*r.sections)[i];
            EXPECT_EQ(got.kind, want.kind) << r.name << " section " << i << ": " << describe(s);
            EXPECT_EQ(got.startBar, want.startBar) << r.name << " section " << i;
            EXPECT_EQ(got.bars, want.bars) << r.name << " section " << i;
            EXPECT_NEAR(got.start, want.start, 1e-9) << r.name << " section " << i;
            EXPECT_NEAR(got.end, want.end, 1e-9) << r.name << " section " << i;
            EXPECT_GE(got.level, 0.0) << r.name << " section " << i;
            EXPECT_LE(got.level, 1.0) << r.name << " section " << i;
        }
        if (r.firstLevel) {
            EXPECT_NEAR(s->sections.front().level, *r.firstLevel, 1e-9) << r.name;
        }
    }
}

TEST(StructureAnalyzer, UnusableInputGivesNoStructure) {
    StructureFeatures uneven = featuresOf(flat(40));
    // The other planes keep 640 frames, so the planes no longer describe the same stretch of time.
    uneven.onset.resize(10);
    EXPECT_EQ(StructureAnalyzer::analyze(uneven, BeatGrid(120, 0, 4), std::nullopt), std::nullopt);
    const StructureFeatures f = featuresOf(flat(40));
    const double nan = std::nan("");
    // These three calls spoil the anchor, the tempo and the beats per bar in turn, with good
    // features each time. Zero beats would make a bar 0 s long.
    EXPECT_EQ(StructureAnalyzer::analyze(f, BeatGrid::unnormalized(120, nan, 4), std::nullopt), std::nullopt);
    EXPECT_EQ(StructureAnalyzer::analyze(f, BeatGrid::unnormalized(nan, 0, 4), std::nullopt), std::nullopt);
    EXPECT_EQ(StructureAnalyzer::analyze(f, BeatGrid::unnormalized(120, 0, 0), std::nullopt), std::nullopt);
    // A duration that is not a number is no duration: 32 s of features stay too short.
    EXPECT_EQ(StructureAnalyzer::analyze(featuresOf(flat(16)), BeatGrid(120, 0, 4), nan), std::nullopt);
    // A far-off hand-made anchor still only takes the bars inside the track.
    const auto far = StructureAnalyzer::analyze(f, BeatGrid::unnormalized(120, -2e6, 4), std::nullopt);
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->sections.front().bars, 40);
    // Bars are 2 s long, so the one at second 0 is number 2e6 / 2 = 1000000 counted from the
    // anchor.
    EXPECT_EQ(far->sections.front().startBar, 1000000);
    // Here the bar numbers would be near -5e299, far outside a 64-bit integer.
    EXPECT_EQ(StructureAnalyzer::analyze(f, BeatGrid::unnormalized(120, 1e300, 4), std::nullopt), std::nullopt);
}

// Cuts fall on bars that leave remainder best when divided by 8, plus the two ends; a piece
// shorter than four bars at either end joins its neighbour. For bars 2 to 41 with phase 4 the cuts
// are 4, 12, 20, 28 and 36. The piece from 2 to 4 has two bars, so 4 is dropped, while the six
// bars from 36 stand.
TEST(StructureAnalyzer, PhraseBoundaries) {
    struct Row {
        std::string name;
        // last is the final bar itself, while boundaries ends with the bar after it.
        std::int64_t first, last, best;
        std::vector<std::int64_t> boundaries;
    };
    const std::vector<Row> rows = {
        {"first bar 2, phase 0", 2, 49, 0, {2, 8, 16, 24, 32, 40, 50}}, // the 2-bar tail joins the last phrase
        {"first bar 2, phase 4: a 2-bar first phrase joins the next", 2, 41, 4, {2, 12, 20, 28, 36, 42}},
        {"phase of the first bar: a full first phrase", 0, 31, 0, {0, 8, 16, 24, 32}},
        {"3-bar first phrase joins", 0, 31, 3, {0, 11, 19, 27, 32}},
        {"4-bar first phrase stands", 0, 31, 4, {0, 4, 12, 20, 28, 32}},
        {"tail of 4 bars stands", 0, 35, 0, {0, 8, 16, 24, 32, 36}},
        {"tail of 3 bars joins", 0, 34, 0, {0, 8, 16, 24, 35}},
        {"16 bars", 0, 15, 0, {0, 8, 16}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StructureAnalyzer::phraseBoundaries(r.first, r.last, r.best), r.boundaries) << r.name;
}

// Follows the truncated rank: with five values p = 0.9 gives 3.6, so index 3, which is 4. NaN
// sorts behind the numbers, so the middle of {1, 2, NaN} is 2.
TEST(StructureAnalyzer, Percentile) {
    const std::vector<double> v = {5, 1, 4, 2, 3};
    struct Row {
        double p, value;
    };
    for (const Row& r : std::vector<Row>{{0, 1}, {0.1, 1}, {0.5, 3}, {0.9, 4}, {1, 5}, {2, 5}, {-1, 1}})
        EXPECT_EQ(StructureAnalyzer::percentile(v, r.p), r.value) << r.p;
    EXPECT_EQ(StructureAnalyzer::percentile({}, 0.5), 0);
    const std::vector<double> withNaN = {std::nan(""), 2, 1};
    EXPECT_EQ(StructureAnalyzer::percentile(withNaN, 0.5), 2);
}

TEST(TrackStructure, Queries) {
    const auto club = StructureAnalyzer::analyze(featuresOf(phrases(kClubTrack)), BeatGrid(120, 0, 4), std::nullopt);
    ASSERT_TRUE(club.has_value());
    EXPECT_EQ(club->start(), 0);
    // mixIn is where the intro ends and mixOut where the outro begins. drop is the first of the
    // two drops, at 64 s and not 112 s.
    EXPECT_EQ(club->mixIn(), 32);
    EXPECT_EQ(club->drop(), 64);
    EXPECT_EQ(club->mixOut(), 128);
    EXPECT_EQ(club->end(), 160);
    EXPECT_EQ(club->introBars(), 16);
    EXPECT_EQ(club->outroBars(), 16);

    // 1.5 bars before the build.
    const auto next = club->next(45);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->section.kind, SectionKind::build);
    // The 3 s to the build are 1.5 bars of 2 s, reported as the whole number 2.
    EXPECT_EQ(next->bars, 2);
    EXPECT_EQ(club->next(48)->section.kind, SectionKind::drop); // strictly later
    // The outro starts at 128 s itself, so nothing lies strictly later.
    EXPECT_EQ(club->next(128), std::nullopt);
    // A section includes its start but not its end, so 48 s belongs to the build and 160 s to no
    // section.
    EXPECT_EQ(club->section(48)->kind, SectionKind::build); // at the verse's end
    EXPECT_EQ(club->section(0)->kind, SectionKind::intro);
    EXPECT_EQ(club->section(160), std::nullopt);
    EXPECT_EQ(club->section(-1), std::nullopt);

    // The last argument is the bar length, which next needs to turn seconds into bars: the first
    // section is 4 s away, so 2 bars. Without an intro, mixIn falls back to the start.
    const TrackStructure plain({{SectionKind::verse, 2, 8, 4, 20, 0.5}, {SectionKind::drop, 10, 8, 20, 36, 1}}, 2);
    EXPECT_EQ(plain.mixIn(), plain.start());
    EXPECT_EQ(plain.introBars(), 0);
    EXPECT_EQ(plain.outroBars(), 0);
    EXPECT_EQ(plain.next(0)->bars, 2);

    const TrackStructure introOnly({{SectionKind::intro, 0, 8, 0, 16, 0}}, 2);
    // The intro ends at 16 s, but no section follows it, so mixIn stays at the start.
    EXPECT_EQ(introOnly.mixIn(), 0);
    EXPECT_EQ(introOnly.drop(), std::nullopt);

    // With no sections the time queries return 0 and the optional ones return nothing.
    const TrackStructure none;
    EXPECT_EQ(none.start(), 0);
    EXPECT_EQ(none.mixIn(), 0);
    EXPECT_EQ(none.mixOut(), 0);
    EXPECT_EQ(none.end(), 0);
    EXPECT_EQ(none.drop(), std::nullopt);
    EXPECT_EQ(none.next(0), std::nullopt);
}

TEST(TrackStructure, SectionKindTexts) {
    // The order must match allSectionKinds, because the loop pairs both by index. Only the
    // breakdown's label, "Break", differs from its raw text by more than the capital letter.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"intro", "Intro"}, {"verse", "Verse"}, {"build", "Build"},
        {"drop", "Drop"},   {"breakdown", "Break"}, {"outro", "Outro"}};
    ASSERT_EQ(qf::allSectionKinds.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const SectionKind k = qf::allSectionKinds[i];
        EXPECT_EQ(qf::rawValue(k), texts[i].first);
        EXPECT_EQ(qf::label(k), texts[i].second);
        EXPECT_EQ(qf::sectionKind(texts[i].first), k);
        EXPECT_EQ(qf::sectionKindFromJson(qf::toJson(k)), k);
    }
    // Parsing takes the raw text exactly, so neither a label nor a shortened form is accepted.
    EXPECT_EQ(qf::sectionKind("Intro"), std::nullopt);
    EXPECT_EQ(qf::sectionKind("break"), std::nullopt);
    EXPECT_EQ(qf::sectionKindFromJson(qf::json::Value(3)), std::nullopt);
}
