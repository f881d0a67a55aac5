#pragma once
// What a deck model asks of the library model: whether a track is being
// analysed, a track's song structure and cover file, the track's hot-cue edits, and for a
// load the current record, the stored cues and an urgent analysis. The
// library model implements it;
// a deck holds it weakly (QPointer), so every use tolerates its absence.
// Main thread only.
#include "Analysis/TrackStructure.h"
#include "Library/HotCue.h"
#include "Library/LibraryTrack.h"
#include "Model/Published.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

class LibraryLink : public ObservableObject {
    Q_OBJECT
public:
    using ObservableObject::ObservableObject;
    ~LibraryLink() override;

    // True while the id is analysed or waits in the analysis queue.
    virtual bool isAnalyzing(std::int64_t trackID) const = 0;
    // None for a bridge track, a track without a beat grid, or without
    // stored features.
    virtual std::optional<TrackStructure> structure(const LibraryTrack& track) = 0;
    // Stores the cue in its slot of the track, as one undoable edit with that
    // name; afterwards the library reports the track's cues to the decks.
    virtual void saveCue(const HotCue& cue, std::int64_t trackID, const QString& actionName) = 0;
    // Removes the slot's cue ("Delete Hot Cue"), reported the same way.
    virtual void deleteCue(int slot, std::int64_t trackID) = 0;

    // ---- what a load reads and asks ----
    // The library's current record of the id; none when it does not list it.
    virtual std::optional<LibraryTrack> track(std::int64_t trackID) const = 0;
    // The track's hot cues, ordered by slot; empty when the store fails.
    virtual std::vector<HotCue> cues(std::int64_t trackID) = 0;
    // Queues full analyses, at the front of the queue when urgent.
    virtual void enqueueAnalysis(const std::vector<std::int64_t>& trackIDs, bool urgent) = 0;

    // The track's cover file; none by default, or when it has none.
    virtual std::optional<QString> artworkPath(const LibraryTrack& track) const;

    // ---- grid edits from the deck's grid tools ----
    // Stores the grid in the track's row as an edited grid, one undo step
    // under the name; edits with the same key less than 4 s apart merge.
    // The library then reports the track back. Ignored by default.
    virtual void setGrid(const BeatGrid& grid, std::int64_t trackID, const QString& actionName,
                         const std::optional<QString>& coalescingKey);
    // Multiplies the tracks' BPM (bridge tracks skipped, results outside
    // 20...400 refused), one undo step under the name. Ignored by default.
    virtual void scaleBPM(const std::vector<std::int64_t>& trackIDs, double factor, const QString& actionName);
};

} // namespace qf
