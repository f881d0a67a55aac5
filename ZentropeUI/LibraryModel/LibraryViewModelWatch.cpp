// The watched folder: its folder and checkpoint in the user defaults, one
// FolderWatcher, the catch-up on files that came while nothing watched, and
// the quiet import of arrivals.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Library/WatchedFolder.h"
#include "Tasks/Clock.h"
#include "Tasks/Tasks.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace qf {
namespace {

LibraryDate wallNow() { return dateFromSecondsSince1970(WallClock::secondsSinceEpoch()); }

// An absolute path loses doubled separators and dot segments, so "/Music/./New/" becomes
// "/Music/New". That gives one spelling for the string comparison in catchUp. Other input passes
// unchanged, and isFolder refuses it.
QString standardized(const QString& folder) {
    return QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : folder;
}

// An empty or relative path names no folder we could find again.
bool isFolder(const QString& path) {
    return !path.isEmpty() && QDir::isAbsolutePath(path) && QFileInfo(path).isDir();
}

// A failed read gives an empty set, so callers then treat each file they look at as not yet
// stored.
std::unordered_set<std::string> storedPaths(LibraryRepository& repository) {
    auto paths = repository.allPaths();
    return paths ? std::move(*paths) : std::unordered_set<std::string>();
}

} // namespace

// Folder and checkpoint are stored before the folder is checked, so one that is absent now is
// tried again by resumeWatching. The checkpoint is written directly because saveCheckpoint moves
// only forward, and a new folder may start from an earlier date than the last one.
void LibraryViewModel::watchFolder(const QString& folder, LibraryDate newSince) {
    const QString path = standardized(folder);
    defaults_.setString(watchFolderKey, path);
    defaults_.setDouble(watchCheckpointKey, secondsSinceReferenceDate(newSince));
    // Cleared first, since startWatching may set a notice of its own.
    watchNotice = std::nullopt;
    log::info(log::Category::LibraryUI, "Watching a folder for new music");
    startWatching(path, newSince);
}

// Does nothing while a watcher runs. A stored checkpoint of 0 counts as none, and the catch-up
// then looks only from the present moment on.
void LibraryViewModel::resumeWatching() {
    if (watcher_ && watcher_->isRunning()) return;
    const auto path = defaults_.string(watchFolderKey);
    if (!path) return;
    const double checkpoint = defaults_.doubleValue(watchCheckpointKey);
    startWatching(standardized(*path), checkpoint != 0 ? dateFromSecondsSinceReferenceDate(checkpoint) : wallNow());
}

// Replaces the running watcher. On failure watchedFolder stays set beside the notice while
// watcher_ stays empty, so a later resumeWatching can try again.
void LibraryViewModel::startWatching(const QString& folder, LibraryDate since) {
    if (watcher_) watcher_->stop();
    watcher_.reset();
    watchedFolder = folder;
    if (!isFolder(folder)) {
        log::error(log::Category::LibraryUI, "Watched folder not found");
        watchNotice = QStringLiteral("Folder not found. Reconnect the drive, or choose another folder.");
        return;
    }
    // The callbacks below can outlive the model. They check this pointer on the main queue, and a
    // batch that comes after the model is gone is dropped.
    QPointer<LibraryViewModel> self(this);
    auto watcher = std::make_unique<FolderWatcher>(
        folder,
        [self](QStringList files) {
            MainQueue::post([self, files = std::move(files)] {
                if (self) self->importWatched(files);
            });
        },
        watchStreams, [] { return WallClock::secondsSinceEpoch() - kReferenceDateOffset; });
    if (!watcher->start()) {
        log::error(log::Category::LibraryUI, "Couldn\u2019t start watching the folder");
        watchNotice = QStringLiteral("Couldn\u2019t watch this folder.");
        return;
    }
    // Kept only after a successful start, so a watcher that never ran is not taken for the current
    // one.
    watcher_ = std::move(watcher);
    // The scan is queued once the watcher runs, which leaves no gap between the two in which a
    // file could arrive unseen.
    MainQueue::post([self, folder, since] {
        if (self) self->catchUp(folder, since);
    });
}

// Lists the files off the main thread, hands them to importWatched, and moves the checkpoint when
// that import reports back.
void LibraryViewModel::catchUp(const QString& folder, LibraryDate since, std::function<void()> done) {
    // Taken before the listing, because a file that arrives during the scan may be missing from
    // its result.
    const LibraryDate scanStart = wallNow();
    Tasks::run(TaskPool::Utility, [folder, since] { return WatchedFolder::files(folder, since); })
        .then(this, [this, folder, scanStart, done = std::move(done)](TaskResult<QStringList> listed) {
            const QStringList files = listed ? *listed : QStringList();
            log::info(log::Category::LibraryUI, "Watched folder scan: " + QString::number(files.size()).toStdString() +
                                                    " file(s) arrived since the last check");
            auto finish = [this, folder, scanStart, done] {
                // The user may have chosen another folder during the scan or import; the stored
                // checkpoint then belongs to that one and stays untouched.
                if (watchedFolder() == folder) {
                    const LibraryDate handled =
                        watcher_ && watcher_->isRunning() ? watcher_->checkpoint() : scanStart;
                    // The earlier time is proposed: with the watcher at 120 and the scan begun at
                    // 100, it is 100.
                    saveCheckpoint(std::min(handled, scanStart));
                }
                if (done) done();
            };
            if (files.isEmpty()) return finish();
            importWatched(files, finish);
        });
}

// Both the watcher's callback and catchUp end here. Files whose cleaned path the library already
// holds are left out, so a file reported again after its import is not handed over twice.
void LibraryViewModel::importWatched(const QStringList& files, std::function<void()> done) {
    const auto stored = storedPaths(*repository_);
    std::vector<std::string> kept;
    for (const QString& file : files)
        if (!stored.count(QDir::cleanPath(file).toStdString())) kept.push_back(file.toStdString());

    // The watcher's checkpoint is taken now but stored only once the batch
    // is in the library: files handed over and still importing at a quit or
    // a crash must lie after the stored checkpoint, so the next catch-up
    // finds them again.
    std::optional<LibraryDate> checkpoint;
    if (watcher_ && watcher_->isRunning()) checkpoint = watcher_->checkpoint();
    // With nothing left to import, no batch has to be waited for and the checkpoint can move at
    // once.
    if (kept.empty()) {
        if (checkpoint) saveCheckpoint(*checkpoint);
        if (done) done();
        return;
    }
    const std::size_t before = tracks().size();
    const std::size_t handed = kept.size();
    importFiles(kept, true, [this, before, handed, checkpoint, done = std::move(done)](std::vector<LibraryTrack>) {
        const std::size_t now = tracks().size();
        // Tracks may also be removed during the import. If 500 became 498, the unsigned difference
        // would wrap to a huge number, so it counts as 0.
        const std::size_t added = now > before ? now - before : 0;
        log::info(log::Category::LibraryUI, "Watched folder: " + QString::number(handed).toStdString() +
                                                " new file(s), " + QString::number(added).toStdString() +
                                                " added to the library");
        // An import that adds nothing leaves the last notice standing.
        if (added > 0)
            watchNotice = QString::number(added) + QStringLiteral(" new \u00B7 ") +
                          QLocale().toString(WallClock::now().toLocalTime().time(), QLocale::ShortFormat);
        if (checkpoint) saveCheckpoint(*checkpoint);
        if (done) done();
    });
}

// The checkpoint only moves forward, so a batch that finishes late cannot set it back. Without a
// watched folder nothing is written, which keeps an import that ends after stopWatching from
// bringing the removed key back.
void LibraryViewModel::saveCheckpoint(LibraryDate date) {
    if (!watchedFolder()) return;
    const double value = secondsSinceReferenceDate(date);
    if (value > defaults_.doubleValue(watchCheckpointKey)) defaults_.setDouble(watchCheckpointKey, value);
}

void LibraryViewModel::stopWatching() {
    if (watcher_) watcher_->stop();
    watcher_.reset();
    watchedFolder = std::nullopt;
    watchNotice = std::nullopt;
    defaults_.remove(watchFolderKey);
    defaults_.remove(watchCheckpointKey);
}

// The stored paths are read here, before the task starts, so the worker uses its own copy and not
// the repository. The distant past as start date takes in files of any age. A failed task reports
// 0.
void LibraryViewModel::unimportedFilesInWatchedFolder(std::function<void(std::int64_t)> done) {
    if (!watchedFolder()) {
        if (done) done(0);
        return;
    }
    Tasks::run(TaskPool::UserInitiated,
               [folder = *watchedFolder(), stored = storedPaths(*repository_)] {
                   std::int64_t count = 0;
                   for (const QString& file : WatchedFolder::files(folder, distantPast()))
                       count += !stored.count(file.toStdString());
                   return count;
               })
        .then(this, [done = std::move(done)](TaskResult<std::int64_t> count) {
            if (done) done(count ? *count : 0);
        });
}

// Scans from the distant past, so older files that were never imported are found too;
// importWatched leaves out those already stored.
void LibraryViewModel::importWatchedFolderNow() {
    if (!watchedFolder()) return;
    QPointer<LibraryViewModel> self(this);
    MainQueue::post([self, folder = *watchedFolder()] {
        if (self) self->catchUp(folder, distantPast());
    });
}

// Sets just the two displayed values: no watcher starts and the user defaults stay as they are.
void LibraryViewModel::previewWatching(const QString& folder, const QString& notice) {
    watchedFolder = folder;
    watchNotice = notice;
}

} // namespace qf
