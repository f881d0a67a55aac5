// The hot-cue edits the decks ask of the library, with their undo steps
// (analysis state and structure are the analysis queue's).
#include "ZentropeUI/Models/LibraryViewModel.h"

namespace qf {

void LibraryViewModel::saveCue(const HotCue& cue, std::int64_t trackID, const QString& actionName) {
    std::optional<HotCue> previous;
    // The slot's old cue must be read before the write replaces it, as the undo step needs it.
    for (const auto& c : cues(trackID))
        if (c.slot == cue.slot) previous = c;
    if (auto saved = repository_->saveCue(cue, trackID); !saved) {
        message = QStringLiteral("Couldn’t save the hot cue: ") + QString::fromStdString(saved.error().description());
    } else if (undoManager) {
        // The undo step can outlive this model, so it holds a weak pointer and does nothing once
        // the model is gone.
        const QPointer<LibraryViewModel> self(this);
        const int slot = cue.slot;
        undoManager->registerUndo([self, previous, slot, trackID, actionName] {
            if (!self) return;
            // A slot that held a cue gets it back; one that was empty is emptied again. Both go
            // through the public edits, so the undo registers a step of its own and notifies the
            // decks.
            if (previous)
                self->saveCue(*previous, trackID, actionName);
            else
                self->deleteCue(slot, trackID);
        });
        undoManager->setActionName(actionName);
    }
    // Also called after a failed save, so listeners are given the cues as they now stand instead
    // of keeping the rejected edit.
    if (onCuesChanged) onCuesChanged(trackID, cues(trackID));
}

void LibraryViewModel::deleteCue(int slot, std::int64_t trackID) {
    std::optional<HotCue> previous;
    for (const auto& c : cues(trackID))
        if (c.slot == slot) previous = c;
    // Deleting an empty slot ends here, with no write, no undo step and no notification.
    if (!previous) return;
    if (auto removed = repository_->deleteCue(slot, trackID); !removed) {
        message = QStringLiteral("Couldn’t save the hot cue: ") + QString::fromStdString(removed.error().description());
    } else if (undoManager) {
        const QPointer<LibraryViewModel> self(this);
        // Copied by value, because the step runs long after this call's locals are gone.
        const HotCue restored = *previous;
        undoManager->registerUndo([self, restored, trackID] {
            if (self) self->saveCue(restored, trackID, QStringLiteral("Delete Hot Cue"));
        });
        undoManager->setActionName(QStringLiteral("Delete Hot Cue"));
    }
    if (onCuesChanged) onCuesChanged(trackID, cues(trackID));
}

} // namespace qf
