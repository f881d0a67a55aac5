// Tempo, beat-grid and hot-cue edits of the library model, each one undo step.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Tasks/Clock.h"

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// Tempo and cue edits note the old state, write through the repository, bring the fresh values
// back into the model and register a step that restores what was noted. Grid writes end in
// replaceAfterGridWrite, while live BPM writes go through saveLiveBPM and refreshTracks. The old
// state has to be taken before the rows are refreshed, because the model then holds only the new
// values. lastUndoKey_ is shared by the grid edits: it joins quick setGrid calls into one step,
// and scaling or restoring a grid clears it.
QString describe(const LibraryRepository::Error& error) { return QString::fromStdString(error.description()); }

bool usableGrid(const BeatGrid& grid) {
    // The comparison alone would let infinity through as a BPM. The anchor may be zero or
    // negative, but not NaN or infinite.
    return std::isfinite(grid.bpm) && grid.bpm > 0 && std::isfinite(grid.anchor);
}

const QString gridFailure = QStringLiteral("Couldn’t save the beat grid: ");
const QString bpmFailure = QStringLiteral("Couldn’t save the BPM: ");
const QString cueFailure = QStringLiteral("Couldn’t save the hot cue: ");

} // namespace

LibraryViewModel::TempoState LibraryViewModel::tempoState(const LibraryTrack& track) {
    return {track.bpm, track.gridAnchor, track.bpmLow, track.bpmHigh, track.gridEdited};
}

// One store write: a grid when the state had one, else a live tempo (no BPM
// at all for a track that had none).
LibraryRepository::Result<void> LibraryViewModel::writeTempo(const TempoState& state, TrackID id) {
    // An anchor without a positive BPM is no grid and takes the live branch. Both branches pass on
    // the edited flag as it was noted, so restoring an untouched tempo does not mark it as edited.
    if (state.bpm && *state.bpm > 0 && state.anchor)
        return repository_->saveGrid(BeatGrid(*state.bpm, *state.anchor, 4), id, state.edited);
    return repository_->saveLiveBPM(state.bpm, state.low, state.high, state.edited, id);
}

void LibraryViewModel::refreshTracks(const std::vector<TrackID>& ids) {
    std::vector<LibraryTrack> changed;
    bool rebuild = false, moved = false;
    for (TrackID id : ids) {
        // Ids without a row in the model, failed reads and rows gone from the store are passed
        // over without a message, so stale ids do no harm.
        if (!indexByID_.count(id)) continue;
        auto row = repository_->track(id);
        if (!row || !*row) continue;
        // replaceRow tells what the new values did to the row's place. The answers are gathered
        // over the whole batch, so the lists are refreshed at most once below, however many rows
        // changed.
        const RowChange change = replaceRow(**row);
        rebuild = rebuild || change == RowChange::rebuild;
        moved = moved || change == RowChange::moved;
        changed.push_back(std::move(**row));
    }
    if (changed.empty()) return;
    if (rebuild)
        refreshLists(true);
    else if (moved)
        emit visibleListRebuilt();
    std::vector<qint64> changedIDs;
    changedIDs.reserve(changed.size());
    for (const auto& t : changed) changedIDs.push_back(t.id);
    // Sent after all rows are replaced and the lists are settled, so a listener that reads the
    // model finds the new values.
    emit tracksChanged(changedIDs);
    if (onTrackChanged)
        for (const auto& t : changed) onTrackChanged(t);
}

void LibraryViewModel::setGrid(const std::optional<BeatGrid>& grid, TrackID id, const QString& actionName,
                               const std::optional<QString>& coalescingKey) {
    if (!indexByID_.count(id)) return;
    // An empty grid passes and reaches the store as empty. Unusable numbers stop here, before an
    // undo step exists for them.
    if (grid && !usableGrid(*grid)) return;
    const double now = Uptime::now();
    // Calls with the same key less than 4 seconds apart share the first call's step, which still
    // holds the tempo from before the run. Each call renews the time, so calls at 0, 3 and 6
    // seconds make one step, while a gap of exactly 4 starts another.
    const bool coalesce = coalescingKey && lastUndoKey_ && lastUndoKey_->key == *coalescingKey &&
                          now - lastUndoKey_->time < 4.0;
    // Has to come before applyGrid, since it reads the tempo to restore from the model.
    if (!coalesce) registerGridUndo(id, actionName);
    lastUndoKey_ = coalescingKey ? std::optional<UndoKey>(UndoKey{*coalescingKey, now}) : std::nullopt;
    applyGrid(grid, true, id);
}

void LibraryViewModel::applyGrid(const std::optional<BeatGrid>& grid, bool edited, TrackID id) {
    replaceAfterGridWrite(repository_->saveGrid(grid, id, edited), id);
}

void LibraryViewModel::replaceAfterGridWrite(const LibraryRepository::Result<void>& saved, TrackID id) {
    // A failed write leaves the row as it was and only sets the message. A track that is no longer
    // in the store is not treated as an error.
    if (!saved) {
        message = gridFailure + describe(saved.error());
        return;
    }
    auto row = repository_->track(id);
    if (!row) {
        message = gridFailure + describe(row.error());
        return;
    }
    if (*row) replace(**row);
}

void LibraryViewModel::registerGridUndo(TrackID id, const QString& actionName) {
    auto current = track(id);
    if (!current) return;
    registerStep(actionName, [id, actionName, state = tempoState(*current)](LibraryViewModel& m) {
        m.restoreGrid(state, id, actionName);
    });
}

void LibraryViewModel::restoreGrid(const TempoState& state, TrackID id, const QString& actionName) {
    if (!indexByID_.count(id)) return;
    // Noting the present tempo before overwriting it gives the undo its redo, and that redo its
    // undo in turn.
    registerGridUndo(id, actionName);
    // Without this, a setGrid with the same key soon after an undo would join the step just undone
    // and register none of its own.
    lastUndoKey_ = std::nullopt;
    replaceAfterGridWrite(writeTempo(state, id), id);
}

void LibraryViewModel::registerLiveBPMUndo(const TempoState& previous, TrackID id, const QString& actionName) {
    // One way: the restore registers nothing, so it cannot be redone.
    registerStep(actionName, [id, previous](LibraryViewModel& m) {
        (void)m.writeTempo(previous, id);
        m.refreshTracks({id});
    });
}

void LibraryViewModel::scaleBPM(const std::vector<TrackID>& ids, double factor, const QString& actionName) {
    if (!std::isfinite(factor) || factor <= 0) return;
    // The tracks are handled one by one: a skipped or failed track does not stop the rest, and
    // each changed track registers its own restore.
    for (TrackID id : ids) {
        auto current = track(id);
        if (!current || current->isBridge()) continue;
        if (auto grid = current->beatGrid()) {
            const double bpm = grid->bpm * factor;
            // Both limits are allowed, and the negated form also turns away NaN. Doubling 210
            // gives 420, so that track keeps its grid.
            if (!(bpm >= 20 && bpm <= 400)) continue;
            const std::int64_t beats = std::max<std::int64_t>(1, grid->beatsPerBar);
            // The anchor is folded into the first bar of the new tempo. At 120 BPM with 4 beats a
            // bar lasts 60 / 120 * 4 = 2 seconds, so an anchor of 3.5 becomes 1.5.
            const double bar = 60.0 / bpm * double(beats);
            double anchor = std::fmod(grid->anchor, bar);
            // fmod keeps the sign of the anchor: -0.5 in a 2 second bar stays -0.5 and is lifted
            // to 1.5. A tiny negative remainder can round up to a full bar here, which the next
            // line turns into 0.
            if (anchor < 0) anchor += bar;
            if (anchor >= bar) anchor = 0;
            registerGridUndo(id, actionName);
            lastUndoKey_ = std::nullopt;
            applyGrid(BeatGrid(bpm, anchor, beats), true, id);
        } else if (current->bpm) {
            auto times = [&](std::optional<double> v) { return v ? std::optional<double>(*v * factor) : v; };
            auto saved = repository_->saveLiveBPM(*current->bpm * factor, times(current->bpmLow),
                                                  times(current->bpmHigh), true, id);
            if (!saved) {
                message = bpmFailure + describe(saved.error());
                continue;
            }
            refreshTracks({id});
            // current was read before the write, so it still holds the old tempo after the
            // refresh.
            registerLiveBPMUndo(tempoState(*current), id, actionName);
        }
    }
}

void LibraryViewModel::setLiveBPM(double bpm, std::optional<double> low, std::optional<double> high, TrackID id,
                                  const QString& actionName) {
    auto current = track(id);
    if (!current) return;
    // A failed save returns before the refresh and the registration, so no step is left that would
    // undo nothing.
    if (auto saved = repository_->saveLiveBPM(bpm, low, high, true, id); !saved) {
        message = bpmFailure + describe(saved.error());
        return;
    }
    refreshTracks({id});
    registerLiveBPMUndo(tempoState(*current), id, actionName);
}

// An empty result is how the undo steps remember a slot without a cue; writeCue turns it back into
// a deletion.
std::optional<HotCue> LibraryViewModel::cueInSlot(int slot, TrackID id) {
    for (const auto& cue : cues(id))
        if (cue.slot == slot) return cue;
    return std::nullopt;
}

void LibraryViewModel::writeCue(const std::optional<HotCue>& cue, int slot, TrackID id) {
    auto written = cue ? repository_->saveCue(*cue, id) : repository_->deleteCue(slot, id);
    if (!written) message = cueFailure + describe(written.error());
    // Called after a failed write too, with the cues read again, so the listener is not left
    // showing a cue that was not stored.
    if (onCuesChanged) onCuesChanged(id, cues(id));
}

void LibraryViewModel::registerCueUndo(const std::optional<HotCue>& restoring, int slot, TrackID id,
                                       const QString& actionName) {
    registerStep(actionName, [restoring, slot, id, actionName](LibraryViewModel& m) {
        // The cue now in the slot is read before it is overwritten and becomes the next step's
        // value, so undo and redo can alternate.
        auto replaced = m.cueInSlot(slot, id);
        m.writeCue(restoring, slot, id);
        m.registerCueUndo(replaced, slot, id, actionName);
    });
}

void LibraryViewModel::saveCue(const HotCue& cue, TrackID id, const QString& actionName) {
    auto previous = cueInSlot(cue.slot, id);
    writeCue(cue, cue.slot, id);
    registerCueUndo(previous, cue.slot, id, actionName);
}

void LibraryViewModel::deleteCue(int slot, TrackID id) {
    auto previous = cueInSlot(slot, id);
    if (!previous) return;
    writeCue(std::nullopt, slot, id);
    registerCueUndo(previous, slot, id, QStringLiteral("Delete Hot Cue"));
}

} // namespace qf
