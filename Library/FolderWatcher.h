#pragma once
// Watches one folder: its file-event stream, a settler that waits until each
// new file has stopped growing, and a 1 s re-check timer that runs only while
// something is pending. Settled files go to onFiles in batches, sorted.
// Everything runs on the main thread.
#include "Files/FileEventStream.h"
#include "Library/DownloadSettler.h"
#include "Library/LibraryDate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace qf {

class FolderWatcher final : public QObject {
public:
    using StreamFactory = std::function<std::unique_ptr<files::FileEventStream>(const QString& folder)>;
    // The wall clock in seconds since 2001-01-01 UTC.
    using Clock = std::function<double()>;

    // The folder is made absolute and cleaned (symlinks not resolved). The
    // default stream is inotify or polling (Files/FileEventStream.h); the
    // default clock the system's.
    FolderWatcher(const QString& folder, std::function<void(QStringList)> onFiles, StreamFactory streams = {},
                  Clock clock = {});
    ~FolderWatcher() override;

    // True when running afterwards (also when it already was); logs
    // "Couldn’t watch <folder>" when the folder can't be watched.
    bool start();
    // Safe at any time, also twice; pending files are kept.
    void stop();
    bool isRunning() const;

    // The date up to which the folder has been handled: 1 s before the
    // earliest pending file was first seen, else now.
    LibraryDate checkpoint() const;
    const QString& folder() const { return folder_; }
    // The start time minus 2 s; far in the future before the first start.
    double startedAt() const { return startedAt_; }

    // One burst of events and one timer tick (tests drive them directly).
    void received(const std::vector<files::FileEvent>& events);
    void check();
    bool isTimerActive() const { return timer_.isActive(); }
    const DownloadSettler& settler() const { return settler_; }

private:
    void goneAway();

    QString folder_;
    std::function<void(QStringList)> onFiles_;
    StreamFactory streams_;
    Clock clock_;
    double startedAt_;
    std::unique_ptr<files::FileEventStream> stream_;
    std::unique_ptr<files::FileEventStream> retired_; // a stream that went away inside its own callback
    DownloadSettler settler_{2.0};
    QTimer timer_;
};

} // namespace qf
