#pragma once
// The inotify stream: one watch on every entered folder of the tree, read by
// a socket notifier on the main thread; events are gathered for 0.5 s after
// the first one of a burst. Main thread only.
#include "Files/FileEventStream.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace qf::files {

class InotifyEventStream final : public QObject, public FileEventStream {
public:
    // Why start() failed, so the caller can fall back to polling.
    enum class Failure { none, limit, other };

    explicit InotifyEventStream(QString folder, PathFilter candidates = {});
    ~InotifyEventStream() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return fd_ >= 0; }

    Failure lastFailure() const { return failure_; }
    int errorNumber() const { return errno_; }
    int watchCount() const { return int(folders_.size()); }

    // Reads what the descriptor holds and sends the burst now (tests).
    void flushNow();

private:
    struct Move {
        QString path;
        bool isFolder = false;
        bool arrived = false;
        bool matched = false;
    };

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
    int fd_ = -1;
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
