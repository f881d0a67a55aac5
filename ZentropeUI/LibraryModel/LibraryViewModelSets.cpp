// Sets: the selected set's running order and every edit of it, one undo step each.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Core/MainQueue.h"

#include <algorithm>

namespace qf {

// The edits of a running order build the complete new list of ids and pass it to setRunningOrder,
// which filters, stores and reloads it and registers the previous order as the undo. That undo
// runs through the same method, so it registers its own redo. The edits start from setTracks, the
// loaded rows of the set in selectedSetID, so the selection and these rows have to belong
// together. Dropped files pass through the import first and are appended when it ends.
void LibraryViewModel::loadSelectedSet() {
    Tracks order;
    if (auto id = selectedSetID()) {
        auto ids = reads_->trackIDsInSet(*id);
        if (ids) {
            const auto& list = tracks();
            for (TrackID track : *ids)
                if (auto row = indexByID_.find(track); row != indexByID_.end()) order.push_back(list.row(row->second));
        }
    }
    setTracks = std::move(order);
    emit setTracksRebuilt();
}

// Order and repeated ids are kept; only ids without a row in the model fall out.
std::vector<LibraryViewModel::TrackID> LibraryViewModel::inLibrary(const std::vector<TrackID>& ids) const {
    std::vector<TrackID> kept;
    kept.reserve(ids.size());
    for (TrackID id : ids)
        if (indexByID_.count(id)) kept.push_back(id);
    return kept;
}

std::vector<LibraryViewModel::TrackID> LibraryViewModel::setTrackIDs() const {
    std::vector<TrackID> ids;
    ids.reserve(setTracks().size());
    for (const auto& t : setTracks()) ids.push_back(t.id);
    return ids;
}

std::optional<DJSet> LibraryViewModel::createSet(const QString& name) {
    auto created = repository_->createSet(name.toStdString());
    if (!created) return std::nullopt;
    // The list of sets is read again before the selection points at the new id.
    reload();
    selectedSetID = OptionalID(created->id); // loads the (empty) running order
    const SetID id = created->id;
    // The undo goes through deleteSet, which registers a step of its own holding the deleted set,
    // and so supplies the redo.
    registerStep(QStringLiteral("New Set"), [id](LibraryViewModel& m) { m.deleteSet(id); });
    return *created;
}

void LibraryViewModel::renameSet(SetID id, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    const auto& list = sets();
    // An id that matches no set is ignored, like the blank name above, without a write or a
    // reload.
    if (std::none_of(list.begin(), list.end(), [&](const DJSet& s) { return s.id == id; })) return;
    (void)repository_->renameSet(id, trimmed.toStdString());
    reload();
}

void LibraryViewModel::deleteSet(SetID id) {
    auto deleted = repository_->deleteSet(id);
    // A failed deletion and a set that was already gone both end here, with no step to undo.
    if (!deleted || !*deleted) return;
    reload();
    registerStep(QStringLiteral("Delete Set"), [snapshot = **deleted](LibraryViewModel& m) {
        // Tracks that left the library meanwhile would fail the whole order.
        (void)m.repository_->restoreSet(snapshot.set, m.inLibrary(snapshot.trackIDs));
        m.reload();
        m.selectedSetID = OptionalID(snapshot.set.id);
    });
}

void LibraryViewModel::setRunningOrder(const std::vector<TrackID>& ids, const QString& actionName) {
    // A copy, so the undo step stays tied to this set when another one is selected later.
    const auto set = selectedSetID();
    if (!set) return;
    const std::vector<TrackID> previous = setTrackIDs();
    std::vector<TrackID> next = inLibrary(ids);
    // Compared after the filtering: adding only ids that are not in the library changes nothing,
    // and makes neither a write nor a step.
    if (next == previous) return;
    (void)repository_->setTracks(next, *set);
    // The order is read back from the store instead of taken from next, so after a failed write
    // the model still shows what is stored.
    loadSelectedSet();
    registerStep(actionName, [id = *set, previous, actionName](LibraryViewModel& m) {
        // The set has to be selected first, because setRunningOrder works on the selected set and
        // takes its rows as the order to return to.
        m.selectedSetID = OptionalID(id);
        m.setRunningOrder(previous, actionName);
    });
}

void LibraryViewModel::appendToSet(const std::vector<TrackID>& ids) {
    // createSet also selects the new set, which the calls below depend on. If it fails, nothing is
    // appended.
    if (!selectedSetID() && !createSet(QStringLiteral("New Set"))) return;
    std::vector<TrackID> next = setTrackIDs();
    next.insert(next.end(), ids.begin(), ids.end());
    setRunningOrder(next, QStringLiteral("Add to Set"));
}

void LibraryViewModel::insertIntoSet(TrackID id, std::int64_t index, const QString& actionName) {
    if (!selectedSetID()) return;
    std::vector<TrackID> next = setTrackIDs();
    // Out of range positions move to the nearest end: in a set of 3, index 9 appends and -1 puts
    // the track first.
    const auto at = std::clamp<std::int64_t>(index, 0, std::int64_t(next.size()));
    next.insert(next.begin() + at, id);
    setRunningOrder(next, actionName);
}

void LibraryViewModel::removeFromSet(const std::set<std::size_t>& offsets) {
    if (!selectedSetID()) return;
    const std::vector<TrackID> current = setTrackIDs();
    std::vector<TrackID> next;
    // Offsets are positions and not track ids, so one copy of a repeated track can go while the
    // other stays. Offsets past the end match nothing.
    for (std::size_t i = 0; i < current.size(); ++i)
        if (!offsets.count(i)) next.push_back(current[i]);
    setRunningOrder(next, QStringLiteral("Remove from Set"));
}

void LibraryViewModel::moveInSet(const std::set<std::size_t>& offsets, std::int64_t destination) {
    if (!selectedSetID()) return;
    const std::vector<TrackID> current = setTrackIDs();
    const auto n = current.size();
    const auto to = std::size_t(std::clamp<std::int64_t>(destination, 0, std::int64_t(n)));
    // destination is a gap counted in the order before the move. Moving offsets 0 and 2 of A B C D
    // to 3 gives before B, moved A C and after D, so the result is B A C D. The moved tracks keep
    // their order among themselves.
    std::vector<TrackID> before, moved, after;
    for (std::size_t i = 0; i < n; ++i) {
        if (offsets.count(i)) moved.push_back(current[i]);
        else (i < to ? before : after).push_back(current[i]);
    }
    before.insert(before.end(), moved.begin(), moved.end());
    before.insert(before.end(), after.begin(), after.end());
    setRunningOrder(before, QStringLiteral("Reorder Set"));
}

void LibraryViewModel::sortSet(SetOrder order) {
    if (!selectedSetID()) return;
    std::vector<TrackID> next;
    // The planner only supplies an order; storing it through setRunningOrder means a set that is
    // already sorted gains no undo step.
    for (const auto& t : SetPlanner::order(setTracks().toVector(), order)) next.push_back(t.id);
    setRunningOrder(next, QStringLiteral("Sort Set ") + QString::fromUtf8(SetOrders::rawValue(order)));
}

void LibraryViewModel::importDropped(const QStringList& paths,
                                     std::function<void(LibraryViewModel&, std::vector<TrackID>)> then) {
    std::vector<std::string> files;
    for (const QString& p : paths) files.push_back(p.toStdString());
    // The import ends later, when the model may be gone; the callback then finds a null pointer
    // and does nothing.
    QPointer<LibraryViewModel> self(this);
    importFiles(files, false, [self, then = std::move(then)](std::vector<LibraryTrack> tracks) {
        if (!self) return;
        std::vector<TrackID> ids;
        for (const auto& t : tracks) ids.push_back(t.id);
        then(*self, std::move(ids));
    });
}

void LibraryViewModel::appendFilesToSet(const QStringList& paths) {
    // Files already in the library are appended too, since the import returns their rows. They go
    // to the set that is selected when the import ends.
    importDropped(paths, [](LibraryViewModel& model, std::vector<TrackID> ids) { model.appendToSet(ids); });
}

} // namespace qf
