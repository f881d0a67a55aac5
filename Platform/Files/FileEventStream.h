#pragma once
// A recursive feed of changed paths under one folder, delivered on the main
// thread in bursts. No event kinds are kept: an event is only a reason to look
// at its path again. `arrived` says whether the path was created in, or moved
// into, the tree since start() (a merely modified old file has not arrived).
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace qf::files {

struct FileEvent {
    QString path;
    bool arrived = false;
    bool operator==(const FileEvent&) const = default;
};

class FileEventStream {
public:
    using Callback = std::function<void(std::vector<FileEvent>)>;
    using GoneCallback = std::function<void()>;

    virtual ~FileEventStream() = default;
    // True when the stream runs afterwards (also when it already did).
    virtual bool start() = 0;
    // Safe at any time, also twice.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    void setCallback(Callback cb) { callback_ = std::move(cb); }
    // Runs once when the watched folder itself is deleted, moved or unmounted;
    // the stream has stopped by then.
    void setGoneCallback(GoneCallback cb) { gone_ = std::move(cb); }

protected:
    void deliver(std::vector<FileEvent> events) {
        if (callback_ && !events.empty()) callback_(std::move(events));
    }
    void reportGone() {
        if (gone_) gone_();
    }

private:
    Callback callback_;
    GoneCallback gone_;
};

// Which files a full re-listing (after an inotify queue overflow) reports.
using PathFilter = std::function<bool(const QString& path)>;

// Runs a job off the main thread; the default is Qt's global thread pool.
using BackgroundRunner = std::function<void(std::function<void()>)>;

// The stream for a folder: inotify, or the polling lister where inotify can't
// cover the tree (its per-user limits) or never sees other machines' writes
// (NFS, SMB/CIFS). Which one watches which folder, and why, is logged under
// "Watch" when it starts. inotifyWatchBudget >= 0 caps the inotify watches
// as the per-user limit would (tests).
std::unique_ptr<FileEventStream> makeFolderEventStream(const QString& folder, PathFilter candidates = {},
                                                       BackgroundRunner runner = {}, int inotifyWatchBudget = -1);

} // namespace qf::files
