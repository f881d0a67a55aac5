#pragma once
// The inotify stream: one watch on every entered folder of the tree, read by
// a socket notifier on the main thread; events are gathered for 0.5 s after
// the first one of a burst. start() watches the root at once and the folders
// below it in the background (the kernel's cost per watch adds up to a tenth
// of a second at a few thousand folders); events queue in the kernel
// meanwhile and are read once the walk's watches are merged. Main thread only.
#include "Files/FileEventStream.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace qf::files {

class InotifyEventStream final : public QObject, public FileEventStream {
public:
    // Why start() failed, so the caller can fall back to polling.
    enum class Failure { none, limit, other };

    explicit InotifyEventStream(QString folder, PathFilter candidates = {}, BackgroundRunner runner = {});
    ~InotifyEventStream() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return fd_ >= 0; }

    Failure lastFailure() const { return failure_; }
    int errorNumber() const { return errno_; }
    int watchCount() const { return int(folders_.size()); }
    // True from start() until the background walk's watches are merged.
    bool isWalking() const { return walking_; }

    // Runs on the main thread once the background walk is merged. A per-user
    // limit met there leaves the stream stopped with lastFailure() == limit,
    // after sending what it saw; the callback may then retire the stream
    // (not destroy it: it runs inside the stream).
    void setWalkedCallback(std::function<void()> cb) { walked_ = std::move(cb); }

    // Fails the walk's watches after n, as the per-user limit would (tests).
    void setWatchBudget(int n) { budget_ = n; }

    // Waits for the background walk, reads what the descriptor holds and
    // sends the burst now (tests).
    void flushNow();

private:
    struct Move {
        QString path;
        bool isFolder = false;
        bool arrived = false;
        bool matched = false;
    };

    // The descriptor, shared with the background walk so that it stays open
    // (and its number is not reused) until the walk is done with it.
    struct Descriptor {
        int fd = -1;
        std::atomic<bool> cancelled{false}; // set by stop(), on the main thread
        ~Descriptor();
    };
    struct WalkResult {
        QHash<int, QString> folders;
        std::vector<QString> arrived;
        Failure failure = Failure::none;
        int errorNumber = 0;
    };
    static WalkResult walkWatches(const Descriptor& d, const QString& root, const PathFilter& candidates,
                                  double startedAt, int budget);
    void merge(WalkResult result);

    bool watchTree(const QString& root, bool reportFiles);
    void unwatchUnder(const QString& prefix);
    void readEvents();
    void handle(int wd, std::uint32_t mask, std::uint32_t cookie, const QString& name);
    void note(const QString& path);
    void flush();
    void resync();
    void goneAway();

    QString folder_;
    PathFilter candidates_;
    BackgroundRunner runner_;
    std::function<void()> walked_;
    std::shared_ptr<Descriptor> descriptor_;
    int fd_ = -1; // descriptor_'s, or -1
    bool walking_ = false;
    int budget_ = -1;
    int rootWatch_ = -1;
    double startedAt_ = 0;
    Failure failure_ = Failure::none;
    int errno_ = 0;
    bool overflowed_ = false;
    QSocketNotifier* notifier_ = nullptr; // a child of this stream
    QTimer burst_;
    QHash<int, QString> folders_;
    QSet<QString> arrived_;
    QHash<std::uint32_t, Move> moves_;
    std::vector<QString> order_;
    QSet<QString> seen_;
};

} // namespace qf::files
