/*
 * Finds changes by listing the whole tree on a timer and comparing each listing with the one
 * before. poll() runs list() through the runner, a queued call brings the result to the main
 * thread, and received() compares and delivers. The first listing after a start is only a baseline
 * and reports nothing. An empty result means the folder could not be walked, which ends the
 * stream.
 */
#include "Files/PollingEventStream.h"

#include "Core/Log.h"
#include "Files/TreeWalk.h"

#include <QFile>
#include <QMetaObject>
#include <QCoreApplication>
#include <QThreadPool>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace qf::files {

PollingEventStream::PollingEventStream(QString folder, BackgroundRunner runner, int intervalMs)
    : folder_(std::move(folder)), runner_(std::move(runner)) {
    if (!runner_) runner_ = [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
}

PollingEventStream::~PollingEventStream() { stop(); }

std::optional<PollingEventStream::Listing> PollingEventStream::list(const QString& folder) {
    Listing listing;
    const bool ok = walkTree(
        folder, [](const QString&) {},
        [&](const QString& file) {
            struct stat st {};
            // A file that vanished during the walk is left out, so compare() treats it as deleted.
            if (::lstat(QFile::encodeName(file).constData(), &st) != 0) return;
            // Times become whole nanoseconds: 1.7e9 s gives 1.7e18, within the 64-bit limit of
            // about 9.2e18. The change time also catches a rewrite whose size and modification
            // time were kept.
            listing.insert(file, Stamp{std::int64_t(st.st_size),
                                       std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                                       std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec});
        });
    if (!ok) return std::nullopt;
    return listing;
}

// With a and b before, and a changed b and a new c after, the result is a and b with arrived false
// and c with true. A rename therefore shows as a lost path and an arrived one.
std::vector<FileEvent> PollingEventStream::compare(const Listing& before, const Listing& after) {
    std::vector<FileEvent> events;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend()) events.push_back({it.key(), true});
        else if (!(old.value() == it.value())) events.push_back({it.key(), false});
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key())) events.push_back({it.key(), false});
    // Hash order is arbitrary; a sorted burst repeats from run to run.
    std::sort(events.begin(), events.end(), [](const FileEvent& a, const FileEvent& b) { return a.path < b.path; });
    return events;
}

bool PollingEventStream::start() {
    if (running_) return true;
    // Opened only as a test, so that a missing folder fails here and not in the first background
    // listing.
    DIR* root = ::opendir(QFile::encodeName(folder_).constData());
    if (!root) return false;
    ::closedir(root);
    running_ = true;
    haveBaseline_ = false;
    // A fresh flag for each start: a listing left over from before a stop() holds the old, cleared
    // one and is dropped.
    alive_ = std::make_shared<bool>(true);
    timer_.start();
    poll(); // the baseline, in the background like every listing
    return true;
}

void PollingEventStream::stop() {
    timer_.stop();
    running_ = false;
    // The result of a listing still running will be dropped and cannot clear this, so a restart
    // could otherwise never poll.
    listing_ = false;
    haveBaseline_ = false;
    last_.clear();
    if (alive_) *alive_ = false;
    alive_.reset();
}

// Lists on the calling thread and handles the result before it returns.
void PollingEventStream::pollNow() {
    if (!running_) return;
    received(list(folder_));
}

void PollingEventStream::poll() {
    // One listing at a time: if a tree takes longer than the interval, the timer's ticks in
    // between are skipped.
    if (!running_ || listing_) return;
    listing_ = true;
    // The pointer is only followed on the main thread, after checking the
    // flag that stop() and the destructor clear there.
    PollingEventStream* self = this;
    auto alive = alive_;
    const QString folder = folder_;
    runner_([self, alive, folder] {
        auto listing = list(folder);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, alive, listing = std::move(listing)]() mutable {
                if (!*alive) return;
                self->listing_ = false;
                self->received(std::move(listing));
            },
            Qt::QueuedConnection);
    });
}

void PollingEventStream::received(std::optional<Listing> listing) {
    if (!running_) return;
    if (!listing) {
        log::error(log::Category::Watch, QStringLiteral("Watched folder went away: ") + folder_);
        stop();
        reportGone();
        return;
    }
    if (!haveBaseline_) {
        last_ = std::move(*listing);
        haveBaseline_ = true;
        return;
    }
    auto events = compare(last_, *listing);
    // Stored before delivery, because the callback may stop the stream, which clears last_.
    last_ = std::move(*listing);
    deliver(std::move(events));
}

} // namespace qf::files
