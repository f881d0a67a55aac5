#pragma once
// The duplicates sheet's state and merge flow, without widgets: the groups
// still to merge, the chosen keepers, the Trash toggle, the two questions
// and the count of songs merged. The merge itself is injected (the library
// model's). A group leaves the list only when it merged, or when nothing was
// left to merge; a failed one stays listed with its keeper. Main thread.
#include "Desktop/Alerts.h"
#include "Library/DuplicateFinder.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <QString>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qf {

class DuplicatesSheetModel {
public:
    using TrackID = LibraryViewModel::TrackID;
    using Outcome = LibraryViewModel::MergeOutcome;
    using MergeFn = std::function<Outcome(TrackID keep, const std::vector<TrackID>& remove, bool trashFiles)>;
    explicit DuplicatesSheetModel(MergeFn merge) : merge_(std::move(merge)) {}

    // The groups found when the sheet is shown, each keeping its suggestion.
    void refresh(std::vector<DuplicateGroup> found);

    std::vector<DuplicateGroup> groups;
    std::unordered_map<std::int64_t, TrackID> keep; // group id → the copy kept
    bool trashFiles = false;
    bool confirmAll = false;
    int merged = 0;
    std::optional<DuplicateGroup> pendingTrash;

    TrackID keeper(const DuplicateGroup& group) const;
    void choose(std::int64_t groupID, TrackID track);
    const DuplicateGroup* group(std::int64_t groupID) const;

    // "Merge" on a card: asks first while `trashFiles` is on, else merges.
    void pressMerge(std::int64_t groupID);
    void answerTrash(bool accepted);
    void pressMergeAll() { confirmAll = !groups.empty(); }
    // Every group listed when answered, in order; the failed ones stay.
    void answerMergeAll(bool accepted);
    // Merges one group into its keeper; false when it stays listed.
    bool mergeGroup(std::int64_t groupID);

    QString subtitle() const;
    QString mergeAllTitle() const;
    bool showsAllTidy() const { return groups.empty() && merged > 0; }
    desktop::Question trashQuestion() const;
    desktop::Question mergeAllQuestion() const;

private:
    MergeFn merge_;
};

} // namespace qf
