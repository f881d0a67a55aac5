#pragma once
// Everything a deck model test needs besides FakeDeck: a poll timer that
// fires only when told, a library stand-in, and a harness that builds a deck
// model on an in-memory defaults store and a frame clock of its own.
//
//     qf::test::DeckHarness h(1);               // deck B
//     h.defaults->setDouble("deck1.loopLength", 0.25);
//     auto& deck = h.build();
//     h.fake->playing = true;
//     deck.pollOnce();
#include "FakeDeck.h"

#include "Settings/UserDefaults.h"
#include "Tasks/RepeatingPass.h"
#include "ZentropeUI/Models/DeckViewModel.h"
#include "ZentropeUI/Models/FrameClock.h"
#include "ZentropeUI/Models/LibraryLink.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qf::test {

// A one-shot timer that fires only through fire(); its state outlives the
// RepeatingPass that owns the timer.
class ManualTimer final : public RepeatingPass::Timer {
public:
    struct State {
        std::function<void()> shot;
        double seconds = -1; // the last armed delay
        int arms = 0;
        bool armed() const { return bool(shot); }
        // Fires the armed shot, if any.
        void fire();
    };
    explicit ManualTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void arm(double seconds, std::function<void()> fire) override;
    void cancel() override { state_->shot = nullptr; }

private:
    std::shared_ptr<State> state_;
};

// The library as a deck sees it: analysing ids and structures by track id.
class FakeLibrary final : public LibraryLink {
public:
    std::set<std::int64_t> analyzing;
    std::map<std::int64_t, TrackStructure> structures;
    int structureCalls = 0;

    bool isAnalyzing(std::int64_t trackID) const override { return analyzing.count(trackID) > 0; }
    std::optional<TrackStructure> structure(const LibraryTrack& track) override;

    // Cue edits as sent, in order.
    struct SavedCue {
        HotCue cue;
        std::int64_t trackID;
        QString actionName;
    };
    struct DeletedCue {
        int slot;
        std::int64_t trackID;
    };
    std::vector<SavedCue> saves;
    std::vector<DeletedCue> deletes;
    void saveCue(const HotCue& cue, std::int64_t trackID, const QString& actionName) override {
        saves.push_back({cue, trackID, actionName});
    }
    void deleteCue(int slot, std::int64_t trackID) override { deletes.push_back({slot, trackID}); }

    // Grid edits as sent, in order.
    struct GridEdit {
        BeatGrid grid;
        std::int64_t trackID;
        QString actionName;
        std::optional<QString> key;
    };
    struct BPMScale {
        std::vector<std::int64_t> trackIDs;
        double factor;
        QString actionName;
    };
    std::vector<GridEdit> grids;
    std::vector<BPMScale> scales;
    void setGrid(const BeatGrid& grid, std::int64_t trackID, const QString& actionName,
                 const std::optional<QString>& key) override {
        grids.push_back({grid, trackID, actionName, key});
    }
    void scaleBPM(const std::vector<std::int64_t>& trackIDs, double factor, const QString& actionName) override {
        scales.push_back({trackIDs, factor, actionName});
    }
};

struct DeckHarness {
    explicit DeckHarness(int index = 0);
    ~DeckHarness();

    // Builds the model (once) on the fake, the store, the clock and the timer.
    DeckViewModel& build();
    DeckViewModel& model() { return *deck; }

    std::unique_ptr<UserDefaults> defaults;
    ManualTickSource* ticks; // owned by clock
    std::unique_ptr<FrameClock> clock;
    std::shared_ptr<FakeDeck> fake;
    std::shared_ptr<ManualTimer::State> poll;
    std::unique_ptr<DeckViewModel> deck;
};

// A library record with an id, a path and the given tempo fields.
LibraryTrack trackRecord(std::int64_t id, std::optional<double> bpm = std::nullopt,
                         std::optional<double> tagBPM = std::nullopt, std::optional<double> gridAnchor = std::nullopt);

} // namespace qf::test
