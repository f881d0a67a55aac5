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
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/LibraryModel/LibraryLink.h"

#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qf::test {

// Values no control yields, for the deck tests' guards.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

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

    // What a load reads: records by id, cues by track (a failing store is
    // an id in `failingCues`), and the analysis requests as made.
    std::map<std::int64_t, LibraryTrack> records;
    std::map<std::int64_t, std::vector<HotCue>> storedCues;
    std::set<std::int64_t> failingCues;
    struct AnalysisRequest {
        std::vector<std::int64_t> ids;
        bool urgent;
        bool operator==(const AnalysisRequest&) const = default;
    };
    std::vector<AnalysisRequest> analysisRequests;
    std::optional<LibraryTrack> track(std::int64_t trackID) const override;
    std::vector<HotCue> cues(std::int64_t trackID) override;
    void enqueueAnalysis(const std::vector<std::int64_t>& trackIDs, bool urgent) override {
        analysisRequests.push_back({trackIDs, urgent});
    }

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
    DeckViewModel::BackgroundWork work; // handed to the model by build()
    std::unique_ptr<DeckViewModel> deck;
};

// Drains the main queue until `done` holds or `seconds` pass; false on time-out.
bool pumpUntil(const std::function<bool()>& done, double seconds = 60);

// Holds background jobs until a test opens them, by key (a file path, a
// step): pass(key) blocks the calling pool thread while the key is held and
// not yet opened, and returns at once for any other key.
class Gate {
public:
    void hold(const std::string& key);
    void open(const std::string& key);
    void pass(const std::string& key);
    // Opens every key, now and for good (a test's end must free its threads).
    void openAll();
    // How many threads wait at `key` now.
    int waiting(const std::string& key) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::set<std::string> held_;
    std::map<std::string, int> waiting_;
    bool allOpen_ = false;
};

// The deck's own waveform and loudness pass, for a seam that wraps it.
DeckViewModel::TrackSketch deckSketch(const DecodedTrack& track);

// A library record with an id, a path and the given tempo fields.
LibraryTrack trackRecord(std::int64_t id, std::optional<double> bpm = std::nullopt,
                         std::optional<double> tagBPM = std::nullopt, std::optional<double> gridAnchor = std::nullopt);

} // namespace qf::test
