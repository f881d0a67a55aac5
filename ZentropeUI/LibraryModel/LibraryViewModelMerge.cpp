// Duplicate finding and merging, with the files of the copies optionally
// moved to the Trash.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Desktop/DesktopServices.h"
#include "Tasks/Clock.h"

#include <sys/stat.h>

namespace qf {

namespace {
// Both paths reach one file once links are followed.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
} // namespace

std::vector<DuplicateGroup> LibraryViewModel::findDuplicates() const {
    auto counts = repository_->cueCounts();
    return DuplicateFinder::groups(tracks().toVector(),
                                   counts ? *counts : std::unordered_map<TrackID, std::int64_t>(),
                                   dateFromSecondsSince1970(WallClock::secondsSinceEpoch()));
}

LibraryViewModel::MergeOutcome LibraryViewModel::mergeDuplicates(TrackID keep, const std::vector<TrackID>& remove,
                                                                 bool trashFiles) {
    std::vector<std::string> paths;
    for (TrackID id : remove)
        if (auto it = indexByID_.find(id); it != indexByID_.end()) paths.push_back(tracks()[it->second].path);

    auto merged = repository_->mergeDuplicates(keep, remove);
    if (!merged) {
        message = QStringLiteral("Couldn’t merge the duplicates: ") + QString::fromStdString(merged.error().description());
        return MergeOutcome::failed;
    }
    // No keeper, or no copy left to fold into it: the group was stale.
    if (!*merged || (*merged)->removed.tracks.empty()) {
        reload();
        return MergeOutcome::nothingToMerge;
    }
    const MergeSnapshot snapshot = std::move(**merged);

    int trashed = 0;
    if (trashFiles) {
        for (const auto& path : paths) {
            // A copy reached through a linked folder, or the keeper itself,
            // is the keeper's own file: trashing it would leave it silent.
            if (sameFile(path, snapshot.keeper.path)) continue;
            if (desktop::services().trash->moveToTrash(QString::fromStdString(path))) ++trashed;
        }
    }

    reload();
    reloadHistory();
    if (onCuesChanged) onCuesChanged(keep, cues(keep));

    const QString name = remove.size() == 1
                             ? QStringLiteral("Merge Duplicate")
                             : QStringLiteral("Merge ") + QString::number(remove.size()) + QStringLiteral(" Duplicates");
    registerStep(name, [snapshot, keep, trashed](LibraryViewModel& m) {
        (void)m.repository_->undoMerge(snapshot);
        m.reload();
        m.reloadHistory();
        // The copies come back without structure features, as after an import.
        m.enqueueFeatureCatchUp();
        if (m.onCuesChanged) m.onCuesChanged(keep, m.cues(keep));
        if (trashed > 0)
            m.message = QStringLiteral("The library is back as it was. The extra files are still in the Trash: put "
                                       "them back from there to play them.");
    });
    return MergeOutcome::merged;
}

} // namespace qf
