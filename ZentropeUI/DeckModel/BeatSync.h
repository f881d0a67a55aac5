#pragma once
// Beat sync across the decks: one master, and followers held at its tempo by
// their pitch faders and in its beat phase by a small sync bend (added to the
// jog's bend, never to the fader). The app model owns one over its decks and
// its published master index, and calls tick() every 33 ms.
//
// Writes are kept cheap for the tick: a follower's fader moves only when it is
// more than 0.0005 percentage points off, its bend only when it changes by
// more than 1e-6 (DeckViewModel::writeSyncBend), so a locked follower costs
// no engine call and publishes nothing.
//
// Deck indices come from views, keys and controller mappings alike: one that
// names no deck is ignored (or gives none).
//
//     BeatSync sync(masterDeckIndex, [this](const QString& t) { notice = t; });
//     sync.attach({&deckA, &deckB});
//     sync.wireHooks();                // the decks' two sync hooks
//     sync.toggleSync(1);
//     sync.tick();
//
// Main thread only.
#include "Model/Published.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

class BeatSync {
public:
    static constexpr double deadBand = 0.004;          // beats
    static constexpr double correctionSeconds = 0.5;   // an error is bent away over this
    static constexpr double bendLimit = 0.03;
    static constexpr double faderThreshold = 0.0005;   // percentage points
    static constexpr double alignTolerance = 0.002;    // seconds, automixAlign
    static constexpr double bridgeIntroLead = 0.25;    // beats before a bridge's ramp

    BeatSync(Published<std::optional<int>>& masterDeckIndex, std::function<void(const QString&)> notify);
    ~BeatSync();
    BeatSync(const BeatSync&) = delete;
    BeatSync& operator=(const BeatSync&) = delete;

    // The decks in index order; they must outlive this object or its use.
    void attach(std::vector<DeckViewModel*> decks);
    // Sets each deck's alignedStartTime and onManualTempoChange to this
    // object's; they do nothing once it is gone. (The app model wires its
    // own, through itself.)
    void wireHooks();

    // Off on a synced deck, else on: follows the master, elects one, or is
    // refused with a notice when the deck has no beat grid.
    void toggleSync(int deckIndex);
    // Off on one deck; a leaving master hands over to the next synced deck,
    // and sync ends when that one would be alone.
    void disableSync(int deckIndex);
    // The playhead that puts the deck in phase with the master; `at` stands
    // in for its playhead. None without a master, on the master, or without a
    // grid and tempo on both.
    std::optional<double> alignedTime(int deckIndex, std::optional<double> at = std::nullopt) const;
    // A user tempo move on a follower ends its sync.
    void manualTempoChanged(int deckIndex);
    // Automix: makes `master` the master and `follower` its follower, tempo
    // only (automix places the incoming deck itself).
    void automixLink(int master, int follower);
    // Automix: moves a playing follower into phase when more than 2 ms off.
    void automixAlign(int follower);
    // Every follower: the bridge intro switch-off, the tempo match, the phase
    // correction.
    void tick();

    // The notice for a deck that cannot sync.
    static QString refusal(const DeckViewModel& deck);
    // The smallest range that holds `percent`, never narrower than `current`.
    static TempoRange widened(TempoRange current, double percent);
    // The fader percent that brings a track to the master's heard tempo (or
    // half or double it, whichever is nearest).
    static double followerPercent(double followerBPM, double masterHeardBPM);
    // The sync bend for a phase error in follower beats.
    static double correction(double phaseError, double followerBPM);

private:
    DeckViewModel* deckAt(int index) const;
    std::optional<int> master() const { return masterDeckIndex_(); }
    void followMaster(int follower, bool alignNow);
    void setMaster(std::optional<int> index);
    // Moves a playing follower into phase when more than `tolerance` s off.
    void alignPlaying(DeckViewModel& follower, int index, double tolerance);

    Published<std::optional<int>>& masterDeckIndex_;
    std::function<void(const QString&)> notify_;
    std::vector<DeckViewModel*> decks_;
    std::shared_ptr<BeatSync*> self_;
};

} // namespace qf
