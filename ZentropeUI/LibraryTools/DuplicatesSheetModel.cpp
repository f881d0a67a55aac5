/*
 * Holds the user's choices over groups of duplicate tracks and carries out the merges. refresh()
 * loads the groups with a suggested keeper for each, and choose() replaces that keeper. Single and
 * bulk merges both end in mergeGroup(), the one place that calls the merge callback and takes a
 * group off the list. While files are to be trashed, a single merge first waits in pendingTrash
 * for answerTrash().
 */
#include "ZentropeUI/LibraryTools/DuplicatesSheetModel.h"

#include "ZentropeUI/LibraryTools/DuplicatesTexts.h"

#include <algorithm>

namespace qf {

// Starts over: choices made for an earlier list are dropped, even for groups that are found again.
void DuplicatesSheetModel::refresh(std::vector<DuplicateGroup> found) {
    groups = std::move(found);
    keep.clear();
    for (const auto& g : groups) keep[g.id()] = g.suggested;
}

DuplicatesSheetModel::TrackID DuplicatesSheetModel::keeper(const DuplicateGroup& group) const {
    auto it = keep.find(group.id());
    return it != keep.end() ? it->second : group.suggested;
}

void DuplicatesSheetModel::choose(std::int64_t groupID, TrackID track) { keep[groupID] = track; }

// The pointer leads into `groups`, so it is good only until a merge or refresh() changes that
// vector.
const DuplicateGroup* DuplicatesSheetModel::group(std::int64_t groupID) const {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.id() == groupID; });
    return it == groups.end() ? nullptr : &*it;
}

void DuplicatesSheetModel::pressMerge(std::int64_t groupID) {
    const DuplicateGroup* g = group(groupID);
    if (!g) return;
    if (trashFiles) pendingTrash = *g;
    else mergeGroup(groupID);
}

void DuplicatesSheetModel::answerTrash(bool accepted) {
    // Moving from an optional leaves it holding a value, so it is also reset. Either answer thus
    // ends the wait, and the merge then looks the group up again by id.
    std::optional<DuplicateGroup> pending = std::move(pendingTrash);
    pendingTrash.reset();
    if (accepted && pending) mergeGroup(pending->id());
}

void DuplicatesSheetModel::answerMergeAll(bool accepted) {
    confirmAll = false;
    if (!accepted) return;
    // The ids are copied first because mergeGroup() erases from `groups`, which would break a loop
    // over it. With groups 4, 7 and 9, a failure on 7 leaves it listed while 4 and 9 are still
    // merged.
    std::vector<std::int64_t> ids;
    for (const auto& g : groups) ids.push_back(g.id());
    for (std::int64_t id : ids) mergeGroup(id);
}

bool DuplicatesSheetModel::mergeGroup(std::int64_t groupID) {
    const DuplicateGroup* g = group(groupID);
    if (!g || !merge_) return false;
    const TrackID keeperID = keeper(*g);
    // For tracks 1, 2 and 3 with keeper 2, this becomes {1, 3}.
    std::vector<TrackID> remove;
    for (const auto& t : g->tracks)
        if (t.id != keeperID) remove.push_back(t.id);
    const Outcome outcome = merge_(keeperID, remove, trashFiles);
    // A refused merge stays listed: the library alert says why.
    if (outcome == Outcome::failed) return false;
    // An outcome that is neither failed nor merged still takes the group off the list, but isn't
    // counted.
    if (outcome == Outcome::merged) ++merged;
    // `g` points into this vector and must not be used from here on; the id was passed by value
    // and stays usable.
    std::erase_if(groups, [&](const auto& other) { return other.id() == groupID; });
    keep.erase(groupID);
    return true;
}

QString DuplicatesSheetModel::subtitle() const { return DuplicatesTexts::subtitle(groups); }

QString DuplicatesSheetModel::mergeAllTitle() const {
    return QStringLiteral("Merge All ") + QString::number(groups.size()) + QStringLiteral(" Songs");
}

desktop::Question DuplicatesSheetModel::trashQuestion() const {
    return {.text = QStringLiteral("Move the extra files to the Trash?"),
            .informativeText = QStringLiteral("The chosen copy keeps everything (hot cues, rating, crates, plays). The "
                                              "other files go to the Trash; you can put them back from there."),
            .acceptButton = QStringLiteral("Merge and Move to Trash"),
            .rejectButton = QStringLiteral("Cancel"),
            .destructive = true};
}

desktop::Question DuplicatesSheetModel::mergeAllQuestion() const {
    desktop::Question q{.text = QStringLiteral("Merge all ") + QString::number(groups.size()) + QStringLiteral(" songs?"),
                        .rejectButton = QStringLiteral("Cancel")};
    // The wording follows trashFiles at the time of the call. Undo is mentioned only when the
    // files stay, and only the trashing form is marked destructive.
    if (trashFiles) {
        q.informativeText = QStringLiteral("The chosen copy of each song keeps everything (hot cues, rating, crates, "
                                           "plays). The other files go to the Trash.");
        q.acceptButton = QStringLiteral("Merge and Move Extra Files to Trash");
        q.destructive = true;
    } else {
        q.informativeText = QStringLiteral("The chosen copy of each song keeps everything (hot cues, rating, crates, "
                                           "plays). The other copies leave the library; their files stay where they "
                                           "are. Ctrl+Z undoes it.");
        q.acceptButton = QStringLiteral("Merge All");
    }
    return q;
}

} // namespace qf
