/*
 * Analyses four click tracks one after another, then again on four threads, and requires equal
 * results. The serial pass comes first, so its assertions can leave the test while no thread is
 * running.
 */
#include "Analysis/TrackAnalyzer.h"

#include "PipelineFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <thread>

using namespace qf;

// Four analyses at once (the pool's width) give exactly what one at a time
// gives: nothing is shared but the FFT planner, which is locked.
TEST(TrackAnalyzer, FourAnalysesAtOnceMatchOneAtATime) {
    test::TempDir dir;
    std::array<std::string, 4> paths;
    // Lengths of 12, 13, 14 and 15 seconds make the durations differ, so results swapped between
    // threads would show.
    for (std::size_t i = 0; i < paths.size(); ++i)
        paths[i] = test::writeClickWav(dir, "clicks" + std::to_string(i) + ".wav", 12.0 + double(i)).string();

    std::array<std::optional<TrackAnalysis>, 4> alone;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto a = TrackAnalyzer::analyze(paths[i], BPMRange::defaultRange(), TempoStyle());
        ASSERT_TRUE(a) << a.error().description();
        alone[i] = *a;
    }

    std::array<std::optional<TrackAnalysis>, 4> together;
    std::array<std::thread, 4> threads;
    for (std::size_t i = 0; i < paths.size(); ++i)
        threads[i] = std::thread([&, i] {
            auto a = TrackAnalyzer::analyze(paths[i], BPMRange::defaultRange(), TempoStyle());
            // A failed analysis leaves its slot empty, and the main thread reports that after the
            // joins.
            if (a) together[i] = *a;
        });
    for (auto& t : threads) t.join();

    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        ASSERT_TRUE(together[i]);
        EXPECT_EQ(*together[i], *alone[i]);
    }
}
