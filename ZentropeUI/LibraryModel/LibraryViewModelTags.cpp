// Tags, ratings, colours and removal of the library model, each one undo
// step, and showing tracks in the file manager.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Desktop/DesktopServices.h"
#include "Library/TrackColor.h"

#include <algorithm>
#include <map>

namespace qf {

namespace {

// Tags, ratings and colours share one pattern: note each track's old value, write the new one for
// all ids together, refresh the rows and register a step. That step calls the same edit with the
// old values, one track at a time, and the steps those calls register form the redo. The old
// values come from the model, so they must be noted before the refresh. Removal works with a
// snapshot from the store instead, and pairs restoreRemoved with a redo that removes the tracks
// again.
QString describe(const LibraryRepository::Error& error) { return QString::fromStdString(error.description()); }

QString tracksName(const char* one, const char* many, std::size_t n) {
    // Only the text for many needs a %1, and a count of 0 uses it too.
    return n == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many).arg(QString::number(n));
}

QString ratingName(std::int64_t rating) {
    if (rating == 0) return QStringLiteral("Clear Rating");
    return QStringLiteral("Rate ") + QString::number(rating) + QStringLiteral(" Star") +
           (rating == 1 ? QString() : QStringLiteral("s"));
}

QString colorName(std::optional<std::int64_t> color) {
    if (!color) return QStringLiteral("Clear Colour");
    const auto name = TrackColor::name(*color);
    // The length is passed along, so the name doesn't have to end in a null byte.
    return QStringLiteral("Colour ") + QString::fromUtf8(name.data(), qsizetype(name.size()));
}

} // namespace

void LibraryViewModel::editTags(const TagEdit& edit, const std::vector<TrackID>& ids) {
    if (edit.isEmpty()) return;
    // reverting builds the opposite edit from the row as it stands, so each track has its own. Ids
    // without a row get no record.
    std::vector<std::pair<TrackID, TagEdit>> records;
    for (TrackID id : ids)
        if (auto row = track(id)) records.emplace_back(id, edit.reverting(*row));
    // On failure nothing is refreshed and no step is registered, so the undo history holds only
    // edits that were stored.
    if (auto saved = repository_->updateTags(edit, ids); !saved) {
        message = QStringLiteral("Couldn’t save the tags: ") + describe(saved.error());
        return;
    }
    refreshTracks(ids);
    const QString name = tracksName("Edit Tags", "Edit Tags of %1 Tracks", ids.size());
    registerStep(name, [records, name](LibraryViewModel& m) {
        for (const auto& [id, reverting] : records) m.editTags(reverting, {id});
        // The calls above each named their step for a single track. Setting the name again makes
        // the redo of three tracks read Edit Tags of 3 Tracks.
        if (m.undoManager) m.undoManager->setActionName(name);
    });
}

std::vector<std::string> LibraryViewModel::knownGenres() const {
    std::map<std::string, std::int64_t> counts; // byte order
    for (const auto& t : tracks())
        if (!t.genre.empty()) ++counts[t.genre];
    std::vector<std::pair<std::string, std::int64_t>> sorted(counts.begin(), counts.end());
    // Most used first. The stable sort keeps the map's byte order among equals, so House 5, Techno
    // 2 and Ambient 2 come out as House, Ambient, Techno.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    out.reserve(sorted.size());
    for (auto& [genre, n] : sorted) out.push_back(std::move(genre));
    return out;
}

void LibraryViewModel::setRating(std::int64_t rating, const std::vector<TrackID>& ids) {
    std::vector<std::pair<TrackID, std::int64_t>> records;
    for (TrackID id : ids)
        if (auto it = indexByID_.find(id); it != indexByID_.end()) records.emplace_back(id, tracks()[it->second].rating);
    // With no known track there would be nothing to restore, so the store is not touched either.
    if (records.empty()) return;
    (void)repository_->setRating(rating, ids); // fire and forget: the rows are re-read
    refreshTracks(ids);
    const QString name = ratingName(rating);
    registerStep(name, [records, name](LibraryViewModel& m) {
        for (const auto& [id, previous] : records) m.setRating(previous, {id});
        // The nested calls name their steps after the old ratings. Without this line, redoing Rate
        // 4 Stars on an unrated track would be offered as Clear Rating.
        if (m.undoManager) m.undoManager->setActionName(name);
    });
}

void LibraryViewModel::setColor(std::optional<std::int64_t> color, const std::vector<TrackID>& ids) {
    // An empty colour in a record means the track had none and gets none back. A track without a
    // row has no record.
    std::vector<std::pair<TrackID, std::optional<std::int64_t>>> records;
    for (TrackID id : ids)
        if (auto it = indexByID_.find(id); it != indexByID_.end())
            records.emplace_back(id, tracks()[it->second].colorTag);
    if (records.empty()) return;
    (void)repository_->setColor(color, ids);
    refreshTracks(ids);
    const QString name = colorName(color);
    registerStep(name, [records, name](LibraryViewModel& m) {
        for (const auto& [id, previous] : records) m.setColor(previous, {id});
        if (m.undoManager) m.undoManager->setActionName(name);
    });
}

void LibraryViewModel::removeFromLibrary(const Selection& ids) {
    if (ids.empty()) return;
    const std::vector<TrackID> list(ids.begin(), ids.end());
    auto snapshot = repository_->removeTracks(list);
    if (!snapshot) {
        message = QStringLiteral("Couldn’t remove tracks: ") + describe(snapshot.error());
        return;
    }
    // Running jobs finish; their results find no row.
    dropQueuedAnalyses(list);
    Selection kept;
    // set_difference needs both ranges in the same sorted order, which Selection provides.
    // Removing 2 from a selection of 1, 2 and 3 leaves 1 and 3 selected.
    std::set_difference(selection().begin(), selection().end(), ids.begin(), ids.end(),
                        std::inserter(kept, kept.end()));
    // Narrowed before the reload, so the selection no longer names the removed tracks when the
    // rows are read again.
    selection = std::move(kept);
    reload();
    registerStep(tracksName("Remove Track", "Remove %1 Tracks", ids.size()),
                 [snapshot = std::move(*snapshot)](LibraryViewModel& m) { m.restoreRemoved(snapshot); });
}

void LibraryViewModel::restoreRemoved(const RemovedTracksSnapshot& snapshot) {
    // If the restore fails, no redo is registered, since there would be no returned tracks to
    // remove.
    if (auto restored = repository_->restore(snapshot); !restored) {
        message = QStringLiteral("Couldn’t restore tracks: ") + describe(restored.error());
        return;
    }
    reload();
    enqueueFeatureCatchUp();
    if (!undoManager) return;
    Selection ids;
    for (const auto& t : snapshot.tracks) ids.insert(t.id);
    // No name: the redo keeps the removal's.
    QPointer<LibraryViewModel> self(this);
    // The redo runs the full removal, which takes a new snapshot and registers its own undo, so
    // the pair can be repeated.
    undoManager->registerUndo([self, ids] {
        if (self) self->removeFromLibrary(ids);
    });
}

void LibraryViewModel::revealInFileManager(const Selection& ids) {
    QStringList files;
    // Ids without a row are left out, and if none remain the file manager is not called.
    for (TrackID id : ids)
        if (auto row = track(id)) files.push_back(QString::fromStdString(row->path)); // the service makes the file URLs
    if (files.isEmpty()) return;
    if (auto* manager = desktop::services().fileManager) manager->showItems(files);
}

} // namespace qf
