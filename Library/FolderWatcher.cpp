/*
 * Turns the file events of one folder into batches of files that have stopped growing. received()
 * filters each burst and notes the accepted paths with their size and the time in the settler; the
 * timer then runs check(), which measures the pending files again and hands over those the settler
 * releases. The timer stops once nothing is pending. Pending files outlive stop(), while
 * goneAway() drops them.
 */
#include "Library/FolderWatcher.h"

#include "Core/Log.h"
#include "Library/WatchedFolder.h"

#include <QDir>

#include <limits>

namespace qf {

FolderWatcher::FolderWatcher(const QString& folder, std::function<void(QStringList)> onFiles, StreamFactory streams,
                             Clock clock)
    : folder_(QDir::cleanPath(QDir(folder).absolutePath())),
      onFiles_(std::move(onFiles)),
      streams_(std::move(streams)),
      clock_(std::move(clock)),
      startedAt_(std::numeric_limits<double>::infinity()) {
    if (!streams_) {
        streams_ = [](const QString& f) { return files::makeFolderEventStream(f, &WatchedFolder::isCandidate); };
    }
    if (!clock_) clock_ = [] { return secondsSinceReferenceDate(libraryNow()); };
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { check(); });
}

FolderWatcher::~FolderWatcher() { stop(); }

bool FolderWatcher::start() {
    if (stream_) return true;
    retired_.reset();
    auto stream = streams_(folder_);
    if (stream) {
        stream->setCallback([this](std::vector<files::FileEvent> events) { received(events); });
        stream->setGoneCallback([this] { goneAway(); });
    }
    if (!stream || !stream->start()) {
        log::error(log::Category::Watch, QStringLiteral("Couldn’t watch ") + folder_);
        return false;
    }
    stream_ = std::move(stream);
    // The 2 s margin lets in files that arrived just before the start: with the clock at 1000, an
    // arrival at 998 passes received() and one at 997 is skipped.
    startedAt_ = clock_() - 2.0;
    return true;
}

void FolderWatcher::stop() {
    timer_.stop();
    if (stream_) stream_->stop();
    stream_.reset();
}

bool FolderWatcher::isRunning() const { return stream_ != nullptr; }

void FolderWatcher::received(const std::vector<files::FileEvent>& events) {
    const double now = clock_();
    for (const files::FileEvent& e : events) {
        if (!WatchedFolder::isCandidate(e.path)) continue;
        // Linux has no added-to-folder date: only a file created in or moved
        // into the tree since the start counts; its change time still holds
        // back files a re-listing found from before the start.
        if (!e.arrived) continue;
        if (const auto arrived = WatchedFolder::arrivalDate(e.path);
            arrived && secondsSinceReferenceDate(*arrived) < startedAt_)
            continue;
        settler_.observe(e.path, WatchedFolder::size(e.path), now);
    }
    if (!timer_.isActive() && !settler_.isEmpty()) timer_.start();
}

void FolderWatcher::check() {
    const double now = clock_();
    for (const QString& path : settler_.paths()) settler_.observe(path, WatchedFolder::size(path), now);
    const QStringList ready = settler_.takeReady(now);
    if (settler_.isEmpty()) timer_.stop();
    if (!ready.isEmpty() && onFiles_) onFiles_(ready);
}

LibraryDate FolderWatcher::checkpoint() const {
    // Files first seen at 500 and 503 give 499, so the checkpoint does not pass a file that is
    // still waiting.
    if (const auto earliest = settler_.earliestPending()) return dateFromSecondsSinceReferenceDate(*earliest - 1.0);
    return dateFromSecondsSinceReferenceDate(clock_());
}

void FolderWatcher::goneAway() {
    // The stream has logged it and stopped; nothing stays pending.
    timer_.stop();
    settler_ = DownloadSettler(settler_.settleTime());
    // This runs inside the stream's own callback, so destroying the stream here would free an
    // object still in use. In retired_ it lives until the next start() or the destructor, while a
    // null stream_ already makes isRunning() false.
    retired_ = std::move(stream_);
}

} // namespace qf
