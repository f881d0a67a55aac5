/*
 * Checks the announcer's built-in sound effects from their names up to finished audio.
 * StingerSynth is tested on its raw float output: fixed reference numbers, exact silent stretches
 * and the relation between left and right. StingerSound::render is tested against the same sample
 * counts, for its peak, for repeatability and for a refused allocation. The tests share no state
 * apart from the allocation limit, which the last one changes and puts back.
 */
#include "Announcer/AudioBuffers.h"
#include "Announcer/StingerSound.h"
#include "Announcer/StingerSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace stinger_tests {

using namespace qf::announcer;

// Gives 0 for an empty vector. A NaN is skipped, since std::max keeps p when the comparison is
// false.
float peakOf(const std::vector<float>& v) {
    float p = 0;
    for (float x : v) p = std::max(p, std::fabs(x));
    return p;
}

// Covers from up to but not including to, which must not exceed the vector's size. The comparison
// is exact, so even a tiny fade remainder counts as sound.
bool silent(const std::vector<float>& v, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (v[i] != 0.0f) return false;
    return true;
}

} // namespace stinger_tests

using namespace stinger_tests;
using namespace qf::announcer;

TEST(StingerSound, NamesAndIcons) {
    const char* raw[] = {"Air Horn", "Siren", "Laser Zap", "Riser", "Impact Boom", "Reverse Swell"};
    const char* icons[] = {"stinger-air-horn", "stinger-siren",  "stinger-laser",
                           "stinger-riser",    "stinger-impact", "stinger-reverse-swell"};
    ASSERT_EQ(StingerSound::allCases.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const StingerSound s = StingerSound::allCases[i];
        EXPECT_EQ(s.value(), StingerSound::Case(i));
        EXPECT_EQ(s.rawValue(), raw[i]);
        EXPECT_EQ(s.id(), raw[i]);
        EXPECT_EQ(s.symbol(), icons[i]);
        EXPECT_EQ(StingerSound::fromRawValue(raw[i]), s);
        EXPECT_EQ(StingerSound::fromJson(s.toJson()), s);
    }
    EXPECT_EQ(StingerSound::fromRawValue("Laser Zap"), StingerSound::laser);
    // The match is exact: wrong case, a shortened name, an empty string and a trailing space are
    // refused.
    for (const char* bad : {"laser zap", "Laser", "", "Air Horn "}) EXPECT_FALSE(StingerSound::fromRawValue(bad)) << bad;
    EXPECT_FALSE(StingerSound::fromJson(qf::json::Value(3)));
    EXPECT_FALSE(StingerSound::fromJson(qf::json::Value()));
    EXPECT_FALSE(StingerSound::fromJson(qf::json::Value(true)));
}

// Values from a reference computed outside the program (double precision,
// stored as float).
TEST(StingerSynth, MatchesTheReference) {
    struct Row {
        StingerSound sound;
        std::size_t length;
        std::vector<std::tuple<bool, std::size_t, double>> samples; // right?, index, value
    };
    const std::vector<Row> rows = {
        {StingerSound::airHorn,
         74970,
         {{false, 0, 0}, {false, 1, 0.00167684}, {false, 441, -0.202963}, {false, 5000, -0.130470},
          {false, 40000, -0.261525}}},
        {StingerSound::siren,
         97020,
         {{false, 1, 7.78161e-05}, {false, 2205, -0.562945}, {false, 50000, 0.309785}, {false, 97019, 5.14978e-05}}},
        {StingerSound::laser,
         31752,
         {{false, 1, 0.0101409}, {false, 441, 0.216991}, {false, 8819, 0.198879}, {false, 11467, 0.0101409}}},
        {StingerSound::riser,
         123479,
         {{false, 61740, -0.0479628}, {true, 61740, -0.0516505}, {false, 123478, -0.000306848}}},
        {StingerSound::impact, 88200, {{false, 1, -0.0141278}, {false, 44, 0.929044}, {false, 44100, 0.207479}}},
        {StingerSound::reverseSwell, 70560, {{false, 35280, 0.0254699}, {false, 70559, -0.609706}}},
    };
    // Indexed by the enum's number. Reverse Swell goes above 1, so raw samples aren't held to full
    // scale; render does the scaling.
    const double peaks[] = {0.909278, 0.683020, 0.894203, 0.925267, 0.995800, 1.250652};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.sound.rawValue()));
        const auto [left, right] = StingerSynth::samples(row.sound);
        ASSERT_EQ(left.size(), row.length);
        ASSERT_EQ(right.size(), row.length);
        for (const auto& [isRight, index, value] : row.samples)
            EXPECT_NEAR((isRight ? right : left)[index], value, 1e-6) << index;
        EXPECT_EQ(left[0], 0.0f);
        EXPECT_EQ(right[0], 0.0f);
        EXPECT_NEAR(std::max(peakOf(left), peakOf(right)), peaks[std::size_t(row.sound.value())], 1e-6);
    }
}

TEST(StingerSynth, ChannelLayouts) {
    struct Delayed {
        StingerSound sound;
        std::size_t d;
    };
    for (const Delayed& c : {Delayed{StingerSound::airHorn, 176}, Delayed{StingerSound::siren, 88},
                             Delayed{StingerSound::laser, 264}, Delayed{StingerSound::reverseSwell, 132}}) {
        SCOPED_TRACE(std::string(c.sound.rawValue()));
        const auto [left, right] = StingerSynth::samples(c.sound);
        EXPECT_TRUE(silent(right, 0, c.d));
        // The right channel is the left one moved d samples later at the same length, so the
        // left's last d samples have no partner. For Air Horn, 74,970 − 176 = 74,794 samples are
        // compared, byte for byte.
        EXPECT_EQ(0, std::memcmp(right.data() + c.d, left.data(), (left.size() - c.d) * sizeof(float)));
    }
    const auto [riserLeft, riserRight] = StingerSynth::samples(StingerSound::riser);
    EXPECT_NE(riserLeft, riserRight);
    const auto [impactLeft, impactRight] = StingerSynth::samples(StingerSound::impact);
    EXPECT_EQ(impactLeft.size(), 88200u);
    EXPECT_EQ(impactLeft, impactRight);
}

TEST(StingerSynth, SilenceBetweenBlastsAndZaps) {
    const auto horn = StingerSynth::airHorn();
    // The short blasts last 7,056 samples with 3,528 of silence after each, so starts lie 10,584
    // apart. The long one runs from 31,752 to 69,236 and leaves a silent tail.
    for (const auto [from, to] : {std::pair{7056, 10584}, {17640, 21168}, {28224, 31752}, {69237, 74970}})
        EXPECT_TRUE(silent(horn, std::size_t(from), std::size_t(to))) << from;
    EXPECT_NE(horn[69236], 0.0f);
    // Each blast starts from silence and sounds from its second sample.
    for (const std::size_t start : {0u, 10584u, 21168u, 31752u}) {
        EXPECT_EQ(horn[start], 0.0f);
        EXPECT_NE(horn[start + 1], 0.0f) << start;
    }
    const auto zap = StingerSynth::laser();
    // Zaps last 8,820 samples with gaps of 2,646. The third ends at 22,932 + 8,820 = 31,752, the
    // full length, so there is no silent tail to check.
    EXPECT_TRUE(silent(zap, 8820, 11466));
    EXPECT_TRUE(silent(zap, 20286, 22932));
    for (const std::size_t start : {0u, 11466u, 22932u}) {
        EXPECT_EQ(zap[start], 0.0f);
        EXPECT_NEAR(zap[start + 1], 0.0101409, 1e-6) << start; // every zap restarts its phase
    }
}

TEST(StingerSynth, Stereo) {
    std::vector<float> mono(1000);
    std::iota(mono.begin(), mono.end(), 1.0f);
    const auto [left, right] = StingerSynth::stereo(mono, 0.004);
    EXPECT_EQ(left, mono);
    ASSERT_EQ(right.size(), 1000u);
    // At 44,100 samples a second 0.004 s is 176.4 samples, cut to 176.
    EXPECT_TRUE(silent(right, 0, 176));
    EXPECT_EQ(right[176], mono[0]);
    EXPECT_EQ(right[999], mono[999 - 176]);
    // This delay is only 0.441 of a sample, so it becomes 0 and both channels equal the input.
    const auto [l2, r2] = StingerSynth::stereo(mono, 0.00001);
    EXPECT_EQ(l2, mono);
    EXPECT_EQ(r2, mono);
}

TEST(StingerSound, RenderPeaksAtPointEightAndRepeats) {
    for (StingerSound s : StingerSound::allCases) {
        SCOPED_TRACE(std::string(s.rawValue()));
        auto a = s.render();
        auto b = s.render();
        ASSERT_TRUE(a && b);
        EXPECT_EQ((*a)->format(), AudioBuffers::format);
        EXPECT_EQ((*a)->frameLength(), StingerSynth::samples(s).first.size());
        // The peak is the same whatever the raw level: Siren is scaled up from about 0.683,
        // Reverse Swell down from about 1.251.
        EXPECT_EQ(AudioBuffers::peak(**a), 0.8f);
        // Both renders must agree in every byte, which rules out noise seeded differently on each
        // call.
        for (std::uint32_t c = 0; c < 2; ++c)
            EXPECT_EQ(0, std::memcmp((*a)->floatChannel(c), (*b)->floatChannel(c), (*a)->frameLength() * sizeof(float)));
    }
}

TEST(StingerSound, RenderReportsAllocationFailure) {
    AudioBuffers::setAllocationLimitForTesting(1000);
    auto r = StingerSound(StingerSound::siren).render();
    // Put back before the assertions: a failed ASSERT returns at once and would leave the limit of
    // 1000 in force for later tests.
    AudioBuffers::setAllocationLimitForTesting(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AudioBuffersFailure::allocation);
}
