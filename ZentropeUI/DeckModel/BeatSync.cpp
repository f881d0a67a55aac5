/*
 * Keeps follower decks at one master deck's tempo and in its beat phase. The published master
 * index and each deck's syncEnabled and isSyncMaster flags hold the state, so electing, handing
 * over and leaving must change them together, which setMaster and disableSync do. Tempo goes
 * through followMaster, which moves the follower's fader; phase goes through phaseOf and
 * phaseError, then either a jump when aligning or a small bend on each tick. Decks must be
 * attached before the hooks are wired, and tick must keep running for followers to track the
 * master.
 */
#include "ZentropeUI/DeckModel/BeatSync.h"

#include "Analysis/BeatMatch.h"

#include <cmath>

namespace qf {

namespace {

// A tempo sync can use: present, finite and above 0.
std::optional<double> usableBPM(std::optional<double> bpm) {
    if (bpm && std::isfinite(*bpm) && *bpm > 0) return bpm;
    return std::nullopt;
}

// Tempo as played, with the fader but without any bend: a 120 BPM track at +5 percent gives 126.
double heardBPM(const DeckViewModel& deck, double bpm) { return bpm * (1 + deck.tempoPercent() / 100); }

// What the phase arithmetic needs of one deck, or none.
struct Phase {
    BeatGrid grid;
    double bpm;
};

// Copies the grid and the track's own BPM, not the heard one; callers apply the fader themselves
// through heardBPM.
std::optional<Phase> phaseOf(const DeckViewModel& deck) {
    const auto grid = deck.beatGrid();
    const auto bpm = usableBPM(deck.trackBPM());
    if (!grid || !bpm) return std::nullopt;
    return Phase{*grid, *bpm};
}

// The follower's time is passed in so that a start position can stand in for its playhead; the
// master is always measured where it is now.
double phaseError(const DeckViewModel& follower, const Phase& f, double followerTime, const DeckViewModel& master,
                  const Phase& m) {
    return BeatMatch::phaseError(f.grid, followerTime, heardBPM(follower, f.bpm), m.grid, master.currentTime(),
                                 heardBPM(master, m.bpm));
}

} // namespace

BeatSync::BeatSync(Published<std::optional<int>>& masterDeckIndex, std::function<void(const QString&)> notify)
    : masterDeckIndex_(masterDeckIndex), notify_(std::move(notify)), self_(std::make_shared<BeatSync*>(this)) {}

BeatSync::~BeatSync() = default; // self_ goes, so the decks' hooks go quiet

void BeatSync::attach(std::vector<DeckViewModel*> decks) { decks_ = std::move(decks); }

void BeatSync::wireHooks() {
    // The hooks hold a weak pointer to self_, not this, so a deck that outlives this object finds
    // the lock failing instead of calling into freed memory. They capture the index, so a later
    // attach changes which deck a hook acts for.
    const std::weak_ptr<BeatSync*> weak = self_;
    for (int i = 0; i < int(decks_.size()); ++i) {
        decks_[std::size_t(i)]->alignedStartTime = [weak, i](std::optional<double> at) -> std::optional<double> {
            const auto self = weak.lock();
            return self ? (*self)->alignedTime(i, at) : std::nullopt;
        };
        decks_[std::size_t(i)]->onManualTempoChange = [weak, i] {
            if (const auto self = weak.lock()) (*self)->manualTempoChanged(i);
        };
    }
}

DeckViewModel* BeatSync::deckAt(int index) const {
    return index >= 0 && index < int(decks_.size()) ? decks_[std::size_t(index)] : nullptr;
}

// ---- pure parts ----

QString BeatSync::refusal(const DeckViewModel& deck) {
    const QString name = QStringLiteral("Deck ") + deck.label;
    if (deck.track() && deck.track()->isLiveTempo() && std::isfinite(*deck.track()->bpm))
        return name + QStringLiteral(" is a live recording (~") + QString::number(std::llround(*deck.track()->bpm)) +
               QStringLiteral(" BPM) whose tempo drifts, so it has no beat grid to sync. Beatmatch it by ear with "
                              "the tempo fader, or tap the tempo to set a grid from here.");
    return name + QStringLiteral(" needs a BPM before it can sync. Wait for analysis or tap the tempo.");
}

TempoRange BeatSync::widened(TempoRange current, double percent) {
    const double size = std::abs(percent);
    // The comparison is negated so that NaN keeps the current range. Otherwise -12 has size 12 and
    // gives sixteen, and anything above 16 gives fifty, even a percent that fifty cannot hold.
    if (!(size > TempoRanges::rawValue(current))) return current; // fits (or NaN)
    return size <= 8 ? TempoRange::eight : size <= 16 ? TempoRange::sixteen : TempoRange::fifty;
}

double BeatSync::followerPercent(double followerBPM, double masterHeardBPM) {
    // The ratio becomes a fader offset: 1.05 gives about 5, 0.97 about -3.
    return (BeatMatch::tempoRatio(followerBPM, masterHeardBPM) - 1) * 100;
}

double BeatSync::correction(double phaseError, double followerBPM) {
    // An error of 0.003 beats is left alone, while one of exactly 0.004 is corrected; at 120 BPM
    // that is 2 ms.
    if (!(std::abs(phaseError) >= deadBand)) return 0; // inside the dead band, or NaN
    return BeatMatch::correctionBend(phaseError, followerBPM, correctionSeconds, bendLimit);
}

// ---- operations ----

void BeatSync::toggleSync(int d) {
    DeckViewModel* deck = deckAt(d);
    if (!deck) return;
    if (deck->syncEnabled()) {
        disableSync(d);
        return;
    }
    // Checked before any state changes, so a refused deck leaves the master and the other decks as
    // they were.
    if (!deck->beatGrid()) {
        if (notify_) notify_(refusal(*deck));
        return;
    }
    if (master() && *master() != d) {
        deck->syncEnabled = true;
        followMaster(d, true);
        return;
    }
    // Elect: the first other deck with a grid, stopped or not.
    std::optional<int> elected;
    for (int i = 0; i < int(decks_.size()) && !elected; ++i)
        if (i != d && decks_[std::size_t(i)]->beatGrid()) elected = i;
    // The master must be set before followMaster, which reads it. With no other deck to elect,
    // this one becomes master alone, and setMaster switches its sync on.
    setMaster(elected.value_or(d));
    if (elected) {
        deck->syncEnabled = true;
        followMaster(d, true);
    }
}

void BeatSync::disableSync(int d) {
    DeckViewModel* deck = deckAt(d);
    if (!deck) return;
    deck->syncEnabled = false;
    // A bend left in place would keep the deck off its fader tempo, since tick no longer writes to
    // it. The fader itself stays where sync put it.
    deck->writeSyncBend(0);
    if (master() != d) return; // the master stays master, followers or not

    std::optional<int> next;
    // The lowest-numbered deck still synced takes over; the leaving deck's own flag is already
    // off.
    for (int i = 0; i < int(decks_.size()) && !next; ++i)
        if (i != d && decks_[std::size_t(i)]->syncEnabled()) next = i;
    deck->isSyncMaster = false;
    setMaster(next);
    if (!next) return;

    int synced = 0;
    // The count includes the new master. With decks 0 and 1 synced, master 0 leaving gives a count
    // of 1, so deck 1 is released too; with three synced, two remain and sync goes on.
    for (DeckViewModel* other : decks_) synced += other->syncEnabled() ? 1 : 0;
    if (synced == 1) { // the new master alone: sync ends
        DeckViewModel* alone = decks_[std::size_t(*next)];
        alone->syncEnabled = false;
        alone->isSyncMaster = false;
        masterDeckIndex_ = std::nullopt;
    }
}

void BeatSync::setMaster(std::optional<int> m) {
    masterDeckIndex_ = m; // published first
    // An empty index equals no deck number, so passing none clears the flag on every deck.
    for (int i = 0; i < int(decks_.size()); ++i) decks_[std::size_t(i)]->isSyncMaster = m == i;
    if (DeckViewModel* deck = m ? deckAt(*m) : nullptr) {
        deck->syncEnabled = true;
        // Tick skips the master, so a bend from its time as a follower would otherwise never be
        // cleared.
        deck->writeSyncBend(0);
    }
}

void BeatSync::followMaster(int f, bool alignNow) {
    DeckViewModel* follower = deckAt(f);
    DeckViewModel* lead = master() ? deckAt(*master()) : nullptr;
    if (!follower || !lead || follower == lead) return;
    const auto followerBPM = usableBPM(follower->trackBPM());
    const auto masterBPM = usableBPM(lead->trackBPM());
    if (!followerBPM || !masterBPM) return;

    const double percent = followerPercent(*followerBPM, heardBPM(*lead, *masterBPM));
    // Widening comes before the fader move, so that the range can hold the percent when setTempo
    // gets it.
    if (const TempoRange wider = widened(follower->tempoRange(), percent); wider != follower->tempoRange())
        follower->tempoRange = wider; // its rule re-applies the fader; never narrowed here
    if (std::abs(follower->tempoPercent() - percent) > faderThreshold) follower->setTempo(percent);

    // Aligning comes last because the phase error depends on the follower's heard tempo, which the
    // lines above may have changed.
    if (alignNow && follower->isPlaying()) alignPlaying(*follower, f, 0);
}

std::optional<double> BeatSync::alignedTime(int f, std::optional<double> at) const {
    const DeckViewModel* follower = deckAt(f);
    const DeckViewModel* lead = master() ? deckAt(*master()) : nullptr;
    if (!follower || !lead || follower == lead) return std::nullopt;
    const auto fp = phaseOf(*follower);
    const auto mp = phaseOf(*lead);
    if (!fp || !mp) return std::nullopt;
    const double err = phaseError(*follower, *fp, at.value_or(follower->currentTime()), *lead, *mp);
    // Read the playhead again: the master's read may have taken a moment.
    return BeatMatch::alignedTime(fp->grid, at.value_or(follower->currentTime()), err);
}

void BeatSync::manualTempoChanged(int d) {
    const DeckViewModel* deck = deckAt(d);
    // The master is exempt: its followers take up its new tempo on the next tick.
    if (deck && deck->syncEnabled() && master() != d) disableSync(d);
}

void BeatSync::automixLink(int m, int f) {
    // Both indices are checked before the reset below, so a bad one leaves the running sync
    // untouched.
    if (!deckAt(m) || !deckAt(f)) return;
    // Every deck is released first, so that a follower of the earlier master does not start
    // following the new one.
    for (DeckViewModel* deck : decks_) {
        deck->syncEnabled = false;
        deck->isSyncMaster = false;
        deck->writeSyncBend(0);
    }
    masterDeckIndex_ = std::nullopt;
    setMaster(m);
    deckAt(f)->syncEnabled = true;
    followMaster(f, false);
}

void BeatSync::automixAlign(int f) {
    DeckViewModel* follower = deckAt(f);
    if (follower && follower->isPlaying()) alignPlaying(*follower, f, alignTolerance);
}

void BeatSync::alignPlaying(DeckViewModel& follower, int f, double tolerance) {
    // One reading serves both the target and the offset, so time passing in between does not enter
    // the jump. With now at 10.000 and the target at 10.003, the jump is +0.003, above
    // automixAlign's 0.002 tolerance.
    const double now = follower.currentTime();
    const auto aligned = alignedTime(f, now);
    // Relative: an absolute seek lands after the engine's fade-out, that
    // much behind the master; a jump keeps the offset it was computed for.
    if (aligned && std::abs(*aligned - now) > tolerance) follower.deck->jump(*aligned - now);
}

void BeatSync::tick() {
    // This copy stays valid through the loop: only followers are switched off there, and that
    // leaves the master in place.
    const auto m = master();
    DeckViewModel* lead = m ? deckAt(*m) : nullptr;
    if (!lead) return;
    for (int i = 0; i < int(decks_.size()); ++i) {
        DeckViewModel& deck = *decks_[std::size_t(i)];
        if (i == *m || !deck.syncEnabled()) continue;

        // A bridge leaves sync a quarter beat before its ramp, then plays its
        // own tempo curve.
        if (deck.track() && deck.track()->tempoMap) {
            const TempoMap& map = *deck.track()->tempoMap;
            // With 32 intro beats the deck leaves sync from beat 31.75. The test precedes
            // followMaster so that the fader is not pulled back to the master's tempo on that
            // tick.
            if (map.beatPosition(deck.currentTime()) >= double(map.introBeats) - bridgeIntroLead) {
                disableSync(i);
                continue;
            }
        }

        // Tempo is matched before phase is measured, and without a jump: while running, drift is
        // removed by the bend alone.
        followMaster(i, false);

        // Zero is written too, so pausing either deck, scratching or losing a grid drops the
        // previous correction.
        double bend = 0;
        if (deck.isPlaying() && lead->isPlaying() && !deck.isScratching()) {
            const auto fp = phaseOf(deck);
            const auto mp = phaseOf(*lead);
            if (fp && mp) bend = correction(phaseError(deck, *fp, deck.currentTime(), *lead, *mp), fp->bpm);
        }
        deck.writeSyncBend(bend);
    }
}

} // namespace qf
