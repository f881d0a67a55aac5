/*
 * Watches a folder through an inner stream, inotify or polling, and passes that stream's events
 * and gone signal on to its own callbacks. inotify can meet a limit at two moments: at once in
 * start(), or later when its background walk ends, which is reported through walked(). Both lead
 * to startPolling(), so the caller keeps the same object and callbacks across the switch.
 */
#include "Files/FileEventStream.h"
#include "Files/InotifyEventStream.h"
#include "Files/PollingEventStream.h"

#include "Core/Log.h"

#include <QFile>

#include <cstring>

#include <sys/vfs.h>

namespace qf::files {

namespace {

// Network file systems whose other clients' writes inotify never sees.
const char* remoteFileSystem(const QString& folder) {
    struct statfs fs {};
    // A folder that cannot be queried counts as local; if it is missing, the inotify start then
    // fails on it.
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0) return nullptr;
    // The cast keeps 0xFF534D42 comparable where f_type is a signed 32-bit type and would read as
    // negative.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL: return "NFS";
    case 0x517BUL: return "SMB";
    case 0xFF534D42UL: return "CIFS";
    case 0xFE534D42UL: return "SMB2";
    default: return nullptr;
    }
}

// Chooses inotify or polling when it starts, and forwards to the one chosen.
class FolderEventStream final : public FileEventStream {
public:
    FolderEventStream(QString folder, PathFilter candidates, BackgroundRunner runner, int budget)
        : folder_(std::move(folder)), candidates_(std::move(candidates)), runner_(std::move(runner)),
          budget_(budget) {}

    bool start() override {
        if (inner_ && inner_->isRunning()) return true;
        inner_.reset();
        retired_.reset();
        if (const char* remote = remoteFileSystem(folder_)) {
            return startPolling(QStringLiteral("a %1 folder: other machines' writes never reach inotify")
                                    .arg(QLatin1String(remote)));
        }
        auto inotify = std::make_unique<InotifyEventStream>(folder_, candidates_, runner_);
        // A negative budget means no cap and is not passed on.
        if (budget_ >= 0) inotify->setWatchBudget(budget_);
        if (inotify->start()) {
            log::info(log::Category::Watch, QStringLiteral("Watching ") + folder_ + QStringLiteral(" with inotify"));
            InotifyEventStream* raw = inotify.get();
            // Setting this after start() is early enough, because the walk's result arrives
            // through a queued call on this same thread.
            raw->setWalkedCallback([this, raw] { walked(raw); });
            inner_ = std::move(inotify);
            connectInner();
            return true;
        }
        // Only a limit leads to polling; a missing folder or another error makes start() itself
        // fail.
        if (inotify->lastFailure() == InotifyEventStream::Failure::limit) return startPolling(limitReason(*inotify));
        return false;
    }

    void stop() override {
        if (inner_) inner_->stop();
    }
    bool isRunning() const override { return inner_ && inner_->isRunning(); }

private:
    static QString limitReason(const InotifyEventStream& inotify) {
        return QStringLiteral("inotify can't cover the tree: ") +
               QString::fromLocal8Bit(std::strerror(inotify.errorNumber()));
    }

    // The inotify stream's folders are all watched, or a limit stopped it.
    void walked(InotifyEventStream* inotify) {
        if (inotify != inner_.get()) return;
        if (inotify->lastFailure() == InotifyEventStream::Failure::limit) {
            // Retired, not destroyed: this runs inside the inotify stream.
            retired_ = std::move(inner_);
            // The raw pointer stays valid here because retired_ now owns the stream, so its error
            // number can still be read.
            if (!startPolling(limitReason(*inotify))) {
                log::error(log::Category::Watch, QStringLiteral("Couldn’t watch ") + folder_);
                // No stream is left at this point, so the owner is told in the same way as for a
                // deleted folder.
                reportGone();
            }
            return;
        }
        // The stream may have stopped while it read the queued events, for example because the
        // folder went away; then there is no coverage to log.
        if (inotify->isRunning()) {
            log::info(log::Category::Watch, QStringLiteral("inotify covers ") +
                                                QString::number(inotify->watchCount()) +
                                                QStringLiteral(" folders of ") + folder_);
        }
    }

    bool startPolling(const QString& why) {
        auto polling = std::make_unique<PollingEventStream>(folder_, runner_);
        // inner_ is replaced only after polling has started, so a failure here leaves it as it
        // was.
        if (!polling->start()) return false;
        log::info(log::Category::Watch,
                  QStringLiteral("Watching ") + folder_ + QStringLiteral(" by listing it every 2 s (") + why + u')');
        inner_ = std::move(polling);
        connectInner();
        return true;
    }

    // Both kinds of stream deliver from the event loop, not from within start(), so connecting
    // after a successful start loses no events.
    void connectInner() {
        inner_->setCallback([this](std::vector<FileEvent> events) { deliver(std::move(events)); });
        inner_->setGoneCallback([this] { reportGone(); });
    }

    QString folder_;
    PathFilter candidates_;
    BackgroundRunner runner_;
    int budget_ = -1;
    std::unique_ptr<FileEventStream> inner_;
    std::unique_ptr<FileEventStream> retired_; // an inotify stream that met a limit after its start
};

} // namespace

std::unique_ptr<FileEventStream> makeFolderEventStream(const QString& folder, PathFilter candidates,
                                                       BackgroundRunner runner, int inotifyWatchBudget) {
    return std::make_unique<FolderEventStream>(folder, std::move(candidates), std::move(runner), inotifyWatchBudget);
}

} // namespace qf::files
