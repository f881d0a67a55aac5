// The library model as the decks' library link: hot-cue edits as undo steps
// that report the stored cues, the analysis state and the structure look-up.
#include "AppTestSupport.h"

#include "Core/MainQueue.h"
#include "Model/UndoManager.h"

#include <gtest/gtest.h>

namespace {

using qf::HotCue;
using qf::test::AppHarness;

// Builds an app whose library holds one track and collects the cue lists it reports. The tests
// compare these reports with the stored cues after edits, undo and redo.
struct LinkFixture : ::testing::Test {
    void SetUp() override {
        auto& app = h.build();
        app.setUndoManager(&undo);
        qf::ImportedMetadata meta;
        meta.title = "T";
        meta.duration = 180;
        auto row = app.library().repository().insert("/music/t.mp3", meta, qf::dateFromSecondsSince1970(1'700'000'000));
        ASSERT_TRUE(row.has_value());
        track = *row;
        // The row went straight into the repository, so the model doesn't know it until it
        // reloads.
        app.library().reload();
        // Each report keeps the full list of the track's cues at that moment, not just the cue
        // that changed.
        app.library().onCuesChanged = [this](std::int64_t id, const std::vector<HotCue>& cues) {
            reports.push_back({id, cues});
        };
    }
    qf::LibraryViewModel& library() { return h.app().library(); }
    // Asks the library for the cues and ignores the reports, so a test can tell what is stored
    // from what was announced.
    std::vector<int> storedSlots() {
        std::vector<int> found;
        for (const auto& c : library().cues(track.id)) found.push_back(c.slot);
        return found;
    }

    AppHarness h;
    qf::UndoManager undo;
    qf::LibraryTrack track;
    std::vector<std::pair<std::int64_t, std::vector<HotCue>>> reports;
};

TEST_F(LinkFixture, ASavedCueIsReportedAndUndoneToTheSlotsEarlierContent) {
    library().saveCue(HotCue(3, 10.0, 2, "First"), track.id, "Set Hot Cue");
    qf::MainQueue::drain();
    library().saveCue(HotCue(3, 20.0, 2, "Moved"), track.id, "Move Hot Cue");
    qf::MainQueue::drain();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back().first, track.id);
    ASSERT_EQ(reports.back().second.size(), 1u);
    EXPECT_EQ(reports.back().second[0].position, 20.0);
    EXPECT_EQ(undo.undoActionName(), "Move Hot Cue");

    // Slot 3 goes back to its earlier cue, "First" at 10.0, and is not simply emptied. The second
    // undo takes away the first save.
    undo.undo();
    auto cues = library().cues(track.id);
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].label, "First");
    EXPECT_EQ(reports.back().second[0].label, "First");
    undo.undo();
    EXPECT_TRUE(storedSlots().empty());
    // Removing the last cue is reported too, as an empty list.
    EXPECT_TRUE(reports.back().second.empty());
    qf::MainQueue::drain();
    undo.redo();
    EXPECT_EQ(storedSlots(), std::vector<int>{3});
}

TEST_F(LinkFixture, DeletingACueIsUndoableAndAnEmptySlotDoesNothing) {
    library().saveCue(HotCue(1, 5.0), track.id, "Set Hot Cue");
    qf::MainQueue::drain();
    const auto before = reports.size();
    // Slot 6 holds no cue, so the call must not send a report.
    library().deleteCue(6, track.id);
    EXPECT_EQ(reports.size(), before);
    library().deleteCue(1, track.id);
    qf::MainQueue::drain();
    EXPECT_TRUE(storedSlots().empty());
    EXPECT_EQ(undo.undoActionName(), "Delete Hot Cue");
    undo.undo();
    EXPECT_EQ(storedSlots(), std::vector<int>{1});
}

TEST_F(LinkFixture, AnalysisStateAndStructure) {
    // Creation queued the new track? It was added after creation: not queued.
    EXPECT_FALSE(library().isAnalyzing(track.id));
    // No grid, or a bridge: no structure.
    EXPECT_FALSE(library().structure(track).has_value());
    // A copy changed in memory only; the stored track still has no grid.
    auto gridded = track;
    gridded.bpm = 120;
    gridded.gridAnchor = 0.1;
    EXPECT_FALSE(library().structure(gridded).has_value()); // no features stored
    gridded.tempoMap = qf::TempoMap(120, 128, 16, 32, 16, 4, 0);
    EXPECT_FALSE(library().structure(gridded).has_value());
}

} // namespace
