// What a deck asks of the library: whether its track is being analysed, the
// track's song structure, and the hot-cue edits with their undo steps.
#include "ZentropeUI/Models/LibraryViewModel.h"

#include "Analysis/StructureAnalyzer.h"

#include <algorithm>

namespace qf {

bool LibraryViewModel::isAnalyzing(std::int64_t trackID) const {
    return inFlight_.count(trackID) > 0 || std::find(pending_.begin(), pending_.end(), trackID) != pending_.end();
}

std::optional<TrackStructure> LibraryViewModel::structure(const LibraryTrack& track) {
    if (track.isBridge()) return std::nullopt;
    const auto grid = track.beatGrid();
    if (!grid) return std::nullopt;
    if (auto hit = structures_.find(track.id); hit != structures_.end()) {
        if (hit->second.grid == *grid && hit->second.duration == track.duration) return hit->second.structure;
        structures_.erase(hit);
    }
    // No features yet is not remembered: they may be stored later.
    auto features = repository_->features(track.id);
    if (!features || !*features) return std::nullopt;
    const std::optional<double> duration = track.duration > 0 ? std::optional(track.duration) : std::nullopt;
    auto found = StructureAnalyzer::analyze(**features, *grid, duration);
    if (found) structures_.insert_or_assign(track.id, CachedStructure{*grid, track.duration, *found});
    return found;
}

void LibraryViewModel::saveCue(const HotCue& cue, std::int64_t trackID, const QString& actionName) {
    std::optional<HotCue> previous;
    for (const auto& c : cues(trackID))
        if (c.slot == cue.slot) previous = c;
    if (auto saved = repository_->saveCue(cue, trackID); !saved) {
        message = QStringLiteral("Couldn’t save the hot cue: ") + QString::fromStdString(saved.error().description());
    } else if (undoManager) {
        const QPointer<LibraryViewModel> self(this);
        const int slot = cue.slot;
        undoManager->registerUndo([self, previous, slot, trackID, actionName] {
            if (!self) return;
            if (previous)
                self->saveCue(*previous, trackID, actionName);
            else
                self->deleteCue(slot, trackID);
        });
        undoManager->setActionName(actionName);
    }
    if (onCuesChanged) onCuesChanged(trackID, cues(trackID));
}

void LibraryViewModel::deleteCue(int slot, std::int64_t trackID) {
    std::optional<HotCue> previous;
    for (const auto& c : cues(trackID))
        if (c.slot == slot) previous = c;
    if (!previous) return;
    if (auto removed = repository_->deleteCue(slot, trackID); !removed) {
        message = QStringLiteral("Couldn’t save the hot cue: ") + QString::fromStdString(removed.error().description());
    } else if (undoManager) {
        const QPointer<LibraryViewModel> self(this);
        const HotCue restored = *previous;
        undoManager->registerUndo([self, restored, trackID] {
            if (self) self->saveCue(restored, trackID, QStringLiteral("Delete Hot Cue"));
        });
        undoManager->setActionName(QStringLiteral("Delete Hot Cue"));
    }
    if (onCuesChanged) onCuesChanged(trackID, cues(trackID));
}

} // namespace qf
