/*
 * Checks how StructureFeatures turns its five byte planes into one blob and back, and how
 * TrackAnalysis chooses its tempo. The blob carries no header, so its length alone decides whether
 * it decodes and into how many frames.
 */
#include "Analysis/StructureFeatures.h"
#include "Analysis/TrackAnalysis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using qf::StructureFeatures;

TEST(StructureFeatures, BlobLengthsDecideDecoding) {
    struct Row {
        std::size_t bytes;
        std::optional<std::size_t> frames;
    };
    // A blob decodes when its length is a non-zero multiple of five, one byte per plane and frame:
    // 15 bytes give 3 frames, while 13 leave a remainder.
    for (const Row& r : std::vector<Row>{{0, std::nullopt}, {13, std::nullopt}, {7, std::nullopt}, {15, 3}, {5, 1}, {72000, 14400}}) {
        std::vector<std::uint8_t> blob(r.bytes);
        // Neighbouring bytes differ, so planes mixed up on the way would show in the round trip.
        for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = std::uint8_t(i * 7);
        const auto f = StructureFeatures::decode(blob);
        ASSERT_EQ(f.has_value(), r.frames.has_value()) << r.bytes << " bytes";
        if (!f) continue;
        EXPECT_EQ(f->count(), *r.frames) << r.bytes << " bytes";
        for (const auto* plane : {&f->loud, &f->bass, &f->mid, &f->high, &f->onset})
            EXPECT_EQ(plane->size(), *r.frames) << r.bytes << " bytes";
        EXPECT_EQ(f->encoded(), blob) << r.bytes << " bytes";
    }
}

TEST(StructureFeatures, PlanesFollowEachOtherInOrder) {
    const StructureFeatures f({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 255});
    EXPECT_EQ(f.encoded(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255}));
    EXPECT_EQ(StructureFeatures::decode(f.encoded()), f);
    // 3 frames / 8 per second = 0.375 s.
    EXPECT_DOUBLE_EQ(f.duration(), 0.375);
    EXPECT_EQ(StructureFeatures::version, 1);
    EXPECT_EQ(StructureFeatures::frameRate, 8);

    const StructureFeatures empty;
    EXPECT_TRUE(empty.encoded().empty());
    // An empty value encodes to zero bytes, which decode refuses, so it does not survive the round
    // trip.
    EXPECT_EQ(StructureFeatures::decode(empty.encoded()), std::nullopt);

    // Unequal planes are written whole and do not come back the same.
    const StructureFeatures uneven({1, 2}, {3}, {4}, {5}, {6, 7, 8});
    // 2 + 1 + 1 + 1 + 3 = 8 bytes, which is not a multiple of five.
    EXPECT_EQ(uneven.encoded().size(), 8u);
    EXPECT_EQ(StructureFeatures::decode(uneven.encoded()), std::nullopt);
}

TEST(TrackAnalysis, TempoComesFromTheGridElseTheLiveTempo) {
    qf::TrackAnalysis a(241.5, qf::BeatGrid(126, 0.2, 4), 3.5, qf::MusicalKey(9, true), 0.8, 7, StructureFeatures());
    EXPECT_EQ(a.liveTempo, std::nullopt);
    EXPECT_EQ(a.bpm(), 126.0);
    a.grid.reset();
    // With the grid gone and no live tempo set yet, there is no tempo to report.
    EXPECT_EQ(a.bpm(), std::nullopt);
    a.liveTempo = qf::LiveTempo(122.4, 120.1, 124.8, 9);
    EXPECT_EQ(a.bpm(), 122.4);
    // Drift is the spread between the lowest and highest tempo relative to the main one: 4.7 /
    // 122.4 is about 0.038, far above the 0.005 that still counts as steady.
    EXPECT_NEAR(a.liveTempo->drift(), (124.8 - 120.1) / 122.4, 1e-15);
    EXPECT_FALSE(a.liveTempo->isSteady());
    // A tempo of 0 gives a drift of 0 in place of a division by zero.
    EXPECT_EQ(qf::LiveTempo(0, 0, 1, 3).drift(), 0);
    EXPECT_TRUE(qf::LiveTempo(100, 99.8, 100.3, 3).isSteady()); // exactly 0.005
    EXPECT_EQ(qf::TrackAnalysis::currentVersion, 2);
}
