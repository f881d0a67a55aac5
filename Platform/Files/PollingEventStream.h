#pragma once
// The polling stream, for trees inotify can't cover: the tree is listed in
// the background every 2 s, one listing at a time. The first listing is the
// baseline; then a new path is sent as arrived, a changed (size, mtime or
// ctime) or vanished one as not arrived. Main thread only.
#include "Files/FileEventStream.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace qf::files {

class PollingEventStream final : public QObject, public FileEventStream {
public:
    struct Stamp {
        std::int64_t size = 0;
        std::int64_t mtimeNs = 0;
        std::int64_t ctimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    using Listing = QHash<QString, Stamp>;

    explicit PollingEventStream(QString folder, BackgroundRunner runner = {}, int intervalMs = 2000);
    ~PollingEventStream() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return running_; }

    // Lists the tree now on the calling thread and compares (tests).
    void pollNow();

    static std::optional<Listing> list(const QString& folder);
    static std::vector<FileEvent> compare(const Listing& before, const Listing& after);

private:
    void poll();
    void received(std::optional<Listing> listing);

    QString folder_;
    BackgroundRunner runner_;
    QTimer timer_;
    bool running_ = false;
    bool listing_ = false;
    bool haveBaseline_ = false;
    Listing last_;
    // Outlives this stream in the background job's copy, so a late result is dropped.
    std::shared_ptr<bool> alive_;
};

} // namespace qf::files
