/*
 * Splits synthetic stereo tracks into drum and vocal planes and checks the result against signals
 * whose right answer is known: sines, clicks, noise and silence. The helpers build float planes
 * and wrap them as a track, and several tests then judge a stem by the share of the source's
 * energy that landed in it. The unit-mask and side-by-side tests compare sample by sample instead.
 * A refused or cancelled separation gives a null pointer, so the planes are read only after the
 * result has been asserted.
 */
#include "AudioEngine/StemSeparator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using namespace qf;

namespace {

std::shared_ptr<const DecodedTrack> makeTrack(const std::vector<float>& left, const std::vector<float>& right,
                                              double rate = 44100) {
    return DecodedTrack::copyOf(left, right, rate);
}

std::vector<float> sine(std::int64_t frames, double hz, double amplitude = 0.5, double rate = 44100) {
    std::vector<float> v(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i)
        v[std::size_t(i)] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return v;
}

// A plain sum of squares, not divided by length, so only planes of equal length may be compared.
// It adds up in double because a float total would lose small squares over a hundred thousand
// samples.
double energy(std::span<const float> v) {
    double e = 0;
    for (float x : v) e += double(x) * double(x);
    return e;
}

} // namespace

TEST(StemSeparator, BandWeightsFollowTheVoiceBand) {
    // 4001 bins at 40 kHz: 5 Hz per bin, the last bin at 20 kHz.
    const auto w = StemSeparator::bandWeights(4001, 40000);
    ASSERT_EQ(w.size(), 4001u);
    // The weight climbs from 0 at 110 Hz to 1 at 240 Hz, so 175 Hz, 65 of 130 Hz up, gives 0.5.
    // From 8 to 14 kHz it falls from 1 to 0.3, so the midpoint 11 kHz gives 1 - 0.7 / 2 = 0.65.
    const std::vector<std::pair<double, float>> rows = {
        {100, 0.0f}, {110, 0.0f}, {175, 0.5f}, {240, 1.0f}, {1000, 1.0f}, {8000, 1.0f}, {11000, 0.65f}, {14000, 0.3f}, {20000, 0.3f},
    };
    for (const auto& [hz, want] : rows) EXPECT_NEAR(w[std::size_t(hz / 5)], want, 1e-6f) << hz << " Hz";
    EXPECT_TRUE(StemSeparator::bandWeights(0, 44100).empty());
}

// The limit is strict: 2048 frames give nothing and 2049 are enough.
TEST(StemSeparator, NeedsMoreThanOneFrameOfAudio) {
    const std::vector<std::pair<std::int64_t, bool>> rows = {{2, false}, {2048, false}, {2049, true}, {5000, true}};
    for (const auto& [frames, made] : rows) {
        auto stems = StemSeparator::separate(makeTrack(sine(frames, 440), sine(frames, 660)));
        ASSERT_EQ(bool(stems), made) << frames << " frames";
        if (stems) {
            EXPECT_EQ(stems->frameCount(), frames);
            // Four float planes, drums and vocals for two sides, take 4 * 4 bytes a frame: 2049
            // frames make 32784 bytes.
            EXPECT_EQ(stems->byteSize(), frames * 16);
        }
    }
    // 4096 frames would be long enough, so the refusal comes from the zero sample rate alone.
    auto badRate = makeTrack(sine(4096, 440), sine(4096, 660), 0.0);
    EXPECT_FALSE(StemSeparator::separate(badRate));
}

TEST(StemSeparator, StereoDecisionByShareOfSideEnergy) {
    const auto mid = sine(20000, 440);
    struct Row {
        double sideAmplitude; // relative to mid: side/mid energy ≈ amplitude²
        bool stereo;
    };
    // Adding the side tone to the left and subtracting it from the right leaves (l + r) / 2 as the
    // mid and (l - r) / 2 as the side. The energy ratios in the middle rows are 0.02² = 0.0004 and
    // 0.045² = 0.002025, so the limit has to lie between those two.
    for (const Row& row : std::vector<Row>{{0.0, false}, {0.02, false}, {0.045, true}, {1.0, true}}) {
        std::vector<float> l(mid), r(mid);
        const auto side = sine(20000, 1234, 0.5 * row.sideAmplitude);
        for (std::size_t i = 0; i < l.size(); ++i) {
            l[i] += side[i];
            r[i] -= side[i];
        }
        EXPECT_EQ(StemSeparator::isStereo(*makeTrack(l, r)), row.stereo) << row.sideAmplitude;
    }
    // Silence has no energy on either side of the ratio and must count as not stereo.
    std::vector<float> silence(5000, 0.0f);
    EXPECT_FALSE(StemSeparator::isStereo(*makeTrack(silence, silence)));
}

TEST(StemSeparator, IdenticalChannelsGiveNoVocals) {
    const auto mono = sine(30000, 440);
    auto stems = StemSeparator::separate(makeTrack(mono, mono));
    ASSERT_TRUE(stems);
    EXPECT_FALSE(stems->hasVocals());
    // Exactly zero, not merely small: with no stereo difference the vocal planes hold nothing at
    // all.
    EXPECT_EQ(energy(stems->vocalsLeft()), 0.0);
    EXPECT_EQ(energy(stems->vocalsRight()), 0.0);
}

// With each mask at one, drums and vocals both carry the whole input, so any error left comes from
// the transform and its overlapping frames. Independent noise per side also makes the track
// stereo, which the vocal planes need, and shows up swapped channels. The fixed seed keeps the run
// repeatable.
TEST(StemSeparator, UnitMasksReconstructTheInput) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    const std::int64_t frames = 3 * 44100 + 123; // not a whole number of hops
    std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
    for (auto& x : l) x = dist(rng);
    for (auto& x : r) x = dist(rng);
    auto track = makeTrack(l, r);
    auto stems = StemSeparator::separateWithUnitMasksForTesting(track);
    ASSERT_TRUE(stems);
    ASSERT_TRUE(stems->hasVocals());
    const std::vector<std::pair<const char*, std::pair<std::span<const float>, const std::vector<float>*>>> planes = {
        {"drums left", {stems->drumsLeft(), &l}},   {"drums right", {stems->drumsRight(), &r}},
        {"vocals left", {stems->vocalsLeft(), &l}}, {"vocals right", {stems->vocalsRight(), &r}},
    };
    for (const auto& [name, p] : planes) {
        float worst = 0;
        std::int64_t at = 0;
        for (std::int64_t i = 0; i < frames; ++i) {
            const float d = std::abs(p.first[std::size_t(i)] - (*p.second)[std::size_t(i)]);
            if (d > worst) worst = d, at = i;
        }
        EXPECT_LE(worst, 1e-5f) << name << " at frame " << at;
    }
    EXPECT_EQ(stems->descriptor()->track, track->descriptor());
    // The descriptor points into the stems' own plane, not at a copy, so it must not be used after
    // the stems are gone.
    EXPECT_EQ(stems->descriptor()->drumsLeft, stems->drumsLeft().data());
    EXPECT_EQ(stems->descriptor()->frameCount, frames);
}

TEST(StemSeparator, ClicksGoToDrumsAndAHeldToneDoesNot) {
    const std::int64_t frames = 4 * 44100;
    std::vector<float> clicks(static_cast<std::size_t>(frames), 0.0f);
    // The first click comes at 0.25 s and the next ones 0.5 s apart, 8 in 4 s. Their energy is 8 *
    // 0.81 = 6.48, of which the drums must hold more than half.
    for (std::int64_t i = 11025; i < frames; i += 22050) clicks[std::size_t(i)] = 0.9f; // 120 BPM
    const auto tone = sine(frames, 440);

    auto clickStems = StemSeparator::separate(makeTrack(clicks, clicks));
    auto toneStems = StemSeparator::separate(makeTrack(tone, tone));
    ASSERT_TRUE(clickStems);
    ASSERT_TRUE(toneStems);
    const double clickShare = energy(clickStems->drumsLeft()) / energy(clicks);
    const double toneShare = energy(toneStems->drumsLeft()) / energy(tone);
    EXPECT_GT(clickShare, 0.5) << "click energy in drums";
    EXPECT_LT(toneShare, 0.01) << "tone energy in drums";
}

TEST(StemSeparator, VocalsTakeTheCentredVoiceBandOnly) {
    const std::int64_t frames = 3 * 44100;
    const auto centred = sine(frames, 1000, 0.4);
    const auto leftOnly = sine(frames, 3000, 0.4);
    const auto lowCentred = sine(frames, 80, 0.4); // below the voice band
    std::vector<float> l(centred), r(centred);
    for (std::size_t i = 0; i < l.size(); ++i) {
        // Each unwanted tone fails just one condition: 3 kHz lies in the voice band but only on
        // the left, and 80 Hz is centred but too low. Only the 1 kHz tone meets both.
        l[i] += leftOnly[i] + lowCentred[i];
        r[i] += lowCentred[i];
    }
    auto stems = StemSeparator::separate(makeTrack(l, r));
    ASSERT_TRUE(stems);
    ASSERT_TRUE(stems->hasVocals());
    // What the vocals left plane holds beyond the centred 1 kHz tone.
    std::vector<float> rest(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < rest.size(); ++i) rest[i] = stems->vocalsLeft()[i] - centred[i];
    EXPECT_GT(energy(stems->vocalsRight()) / energy(centred), 0.9);
    // The remainder holds leaked tones and also whatever the mask took from the 1 kHz tone, so
    // this one bound limits both errors.
    EXPECT_LT(energy(rest) / (energy(leftOnly) + energy(lowCentred)), 0.05);
}

TEST(StemSeparator, ProgressRisesFromZeroToOneAtMostOncePerPercent) {
    const auto mono = sine(90 * 44100, 220); // enough steps for more than 100 polls
    std::vector<double> reported;
    auto stems = StemSeparator::separate(makeTrack(mono, mono), [&](double f) { reported.push_back(f); });
    ASSERT_TRUE(stems);
    ASSERT_GE(reported.size(), 2u);
    // Whole percents from 0 to 100 make 101 values, so a repeated percent in a full run would
    // break this limit.
    EXPECT_LE(reported.size(), 101u);
    EXPECT_EQ(reported.front(), 0.0);
    EXPECT_EQ(reported.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_GT(reported.size(), 90u); // one per percent, not just the ends
}

TEST(StemSeparator, CancellationStopsAtTheNextPoll) {
    const auto mono = sine(20 * 44100, 220);
    int polls = 0;
    std::vector<double> reported;
    // The counter rises on each call and answers true from the third on. One more poll after that
    // would leave it at 4, which is how the check below notices work that went on. A cancelled run
    // gives null, not partly filled stems.
    auto stems = StemSeparator::separate(
        makeTrack(mono, mono), [&](double f) { reported.push_back(f); }, [&] { return ++polls >= 3; });
    EXPECT_FALSE(stems);
    // Turned true at the third poll (after 128 steps of work); nothing ran past it.
    EXPECT_EQ(polls, 3);
    EXPECT_LE(reported.size(), 2u);
    for (double f : reported) EXPECT_LT(f, 1.0);
}

TEST(Stem, RawValuesRoundTrip) {
    for (Stem s : {Stem::vocals, Stem::drums, Stem::instrumental}) EXPECT_EQ(stemFromRawValue(rawValue(s)), s);
    EXPECT_EQ(rawValue(Stem::instrumental), "instrumental");
    // Matching is exact: a capital letter, a trailing space or an empty string is refused.
    for (const char* bad : {"Vocals", "", "bass", "drums "}) EXPECT_FALSE(stemFromRawValue(bad)) << bad;
}

TEST(StemSeparator, SeparationsRunSideBySide) {
    const auto a = sine(3 * 44100, 440), b = sine(3 * 44100, 660);
    auto track = makeTrack(a, b);
    auto alone = StemSeparator::separate(track);
    ASSERT_TRUE(alone);
    // Sized before the threads start and not resized while they run, since each thread holds a
    // reference to its own slot. The slots are read only after every join, so no lock is needed.
    std::vector<std::shared_ptr<const StemBuffers>> results(3);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&r, &track] { r = StemSeparator::separate(track); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r);
        // Compared for equality without a tolerance: runs that share one track must not disturb
        // each other, and the same input must give the same samples.
        EXPECT_TRUE(std::equal(r->drumsLeft().begin(), r->drumsLeft().end(), alone->drumsLeft().begin()));
        EXPECT_TRUE(std::equal(r->vocalsRight().begin(), r->vocalsRight().end(), alone->vocalsRight().begin()));
    }
}
