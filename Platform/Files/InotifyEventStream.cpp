/*
 * Turns raw inotify events into bursts of paths. start() watches the root, walkWatches() adds the
 * folders below it in the background, and merge() takes those over on the main thread; until then
 * no events are read. From there readEvents() feeds handle(), which keeps folders_ (watch
 * descriptor to path) in step with the tree and queues paths through note(), and flush() delivers
 * them when the burst timer fires. The two halves of a rename are paired by cookie within one
 * burst.
 */
#include "Files/InotifyEventStream.h"

#include "Core/Log.h"
#include "Files/FileTimes.h"
#include "Files/TreeWalk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThreadPool>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include <sys/inotify.h>
#include <unistd.h>

namespace qf::files {

namespace {

// IN_ONLYDIR with IN_DONT_FOLLOW makes the call fail if a file or a link has taken the folder's
// place. IN_Q_OVERFLOW, IN_IGNORED and IN_UNMOUNT are sent without being asked for.
constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

bool isLimit(int e) { return e == EMFILE || e == ENOSPC || e == ENOMEM; }

// The slash test keeps siblings apart: /a/bc starts with /a/b but is not under it. The prefix is
// not under itself, so callers that want it too compare separately.
bool isUnder(const QString& path, const QString& prefix) {
    return path.size() > prefix.size() && path.startsWith(prefix) && path[prefix.size()] == u'/';
}

} // namespace

InotifyEventStream::InotifyEventStream(QString folder, PathFilter candidates, BackgroundRunner runner)
    : folder_(std::move(folder)), candidates_(std::move(candidates)), runner_(std::move(runner)) {
    if (!runner_) runner_ = [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
    burst_.setSingleShot(true);
    burst_.setInterval(500);
    QObject::connect(&burst_, &QTimer::timeout, this, [this] { flush(); });
}

InotifyEventStream::~InotifyEventStream() { stop(); }

// Runs when the last owner lets go, which is either the stream or a background walk that outlasted
// it.
InotifyEventStream::Descriptor::~Descriptor() {
    if (fd >= 0) ::close(fd);
}

// Fails only for the descriptor or the root's watch. A limit met in the folders below comes later,
// through merge() and the walked callback.
bool InotifyEventStream::start() {
    if (fd_ >= 0) return true;
    failure_ = Failure::none;
    errno_ = 0;
    auto descriptor = std::make_shared<Descriptor>();
    descriptor->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor->fd < 0) {
        errno_ = errno;
        failure_ = isLimit(errno_) ? Failure::limit : Failure::other;
        return false;
    }
    // resync() compares file times with this; the first walk uses the coarse clock reading taken
    // below.
    startedAt_ = nowUnixSeconds();
    // The root at once, so a missing folder fails here and its own files are
    // seen from this moment on.
    const int root = ::inotify_add_watch(descriptor->fd, QFile::encodeName(folder_).constData(), kMask);
    if (root < 0) {
        errno_ = errno;
        failure_ = isLimit(errno_) ? Failure::limit : Failure::other;
        return false;
    }
    // Members are set only after both kernel calls succeeded. On the returns above, the local
    // pointer closes the descriptor and fd_ stays -1.
    descriptor_ = descriptor;
    fd_ = descriptor->fd;
    rootWatch_ = root;
    folders_.insert(root, folder_);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    notifier_->setEnabled(false); // until the walk's watches are merged
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });

    walking_ = true;
    // The pointer is only followed on the main thread, after checking the
    // flag that stop() (and so the destructor) sets there.
    InotifyEventStream* self = this;
    // File times come from the kernel's coarse clock, which lags the wall
    // clock by up to a tick: a file made just after this has no earlier time.
    timespec coarse{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
    const double started = double(coarse.tv_sec) + double(coarse.tv_nsec) * 1e-9;
    // The job may outlive the stream, so it gets copies of the settings and a share of the
    // descriptor.
    runner_([self, descriptor, folder = folder_, candidates = candidates_, started, budget = budget_] {
        auto result = walkWatches(*descriptor, folder, candidates, started, budget);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // Queued on the application object, not on this stream, which may be destroyed while the
        // walk still runs.
        QMetaObject::invokeMethod(
            app,
            [self, descriptor, result = std::move(result)]() mutable {
                // Each start() makes a new Descriptor, so the result of a walk from before a
                // stop() is dropped even when the stream runs again.
                if (descriptor->cancelled) return;
                self->merge(std::move(result));
            },
            Qt::QueuedConnection);
    });
    return true;
}

InotifyEventStream::WalkResult InotifyEventStream::walkWatches(const Descriptor& d, const QString& root,
                                                               const PathFilter& candidates, double startedAt,
                                                               int budget) {
    WalkResult r;
    int count = 0;
    walkTree(
        root,
        [&](const QString& folder) {
            if (r.failure != Failure::none) return;
            // With a budget of 2, two folders get watches and the third ends the walk with ENOSPC,
            // the kernel's own error for too many watches.
            if (budget >= 0 && count >= budget) {
                r.failure = Failure::limit;
                r.errorNumber = ENOSPC;
                return;
            }
            const int wd = ::inotify_add_watch(d.fd, QFile::encodeName(folder).constData(), kMask);
            if (wd < 0) {
                // A folder that vanished meanwhile is no failure; a limit is.
                if (isLimit(errno)) {
                    r.failure = Failure::limit;
                    r.errorNumber = errno;
                }
                return;
            }
            ++count;
            // Adding a watch to a folder that already has one returns the same descriptor, so the
            // root keeps the entry start() made.
            r.folders.insert(wd, folder);
        },
        [&](const QString& file) {
            // A file made in a folder before the walk reached it has no event
            // (the root was watched before start() returned).
            if (r.failure != Failure::none || file.lastIndexOf(u'/') == root.size()) return;
            if (candidates && !candidates(file)) return;
            const auto ctime = changeTime(file);
            if (ctime && *ctime >= startedAt) r.arrived.push_back(file);
        },
        [&] { return d.cancelled.load() || r.failure != Failure::none; });
    return r;
}

// The order matters: walking_ is cleared first because readEvents() returns while it is set, and
// the folder paths go in before the queued events that need them are read.
void InotifyEventStream::merge(WalkResult result) {
    walking_ = false;
    for (auto it = result.folders.cbegin(); it != result.folders.cend(); ++it) folders_.insert(it.key(), it.value());
    for (const QString& file : result.arrived) {
        // The same file may also have an event waiting in the queue; note() then keeps just one
        // entry for it.
        arrived_.insert(file);
        note(file);
    }
    if (notifier_) notifier_->setEnabled(true);
    if (result.failure == Failure::limit) {
        // Send what was seen, then leave the tree to the polling fallback.
        flush();
        // flush() may have found the root deleted, or its callback may have stopped the stream.
        // That counts as other, so the owner does not switch to polling.
        const bool gone = fd_ < 0;
        stop();
        failure_ = gone ? Failure::other : Failure::limit;
        errno_ = result.errorNumber;
    } else {
        readEvents();
    }
    if (walked_) {
        const auto walked = walked_; // the callback may retire this stream
        walked();
    }
}

// Leaves failure_ and errno_ alone, so the owner can still ask why the stream stopped.
void InotifyEventStream::stop() {
    burst_.stop();
    if (notifier_) {
        // stop() may run inside the notifier's own signal: delete it later.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    // The descriptor closes once a walk still running lets go of it too.
    if (descriptor_) descriptor_->cancelled = true;
    descriptor_.reset();
    fd_ = -1;
    walking_ = false;
    rootWatch_ = -1;
    folders_.clear();
    arrived_.clear();
    moves_.clear();
    order_.clear();
    seen_.clear();
    overflowed_ = false;
}

// Watches a folder and those below it, on the main thread. With reportFiles, files found inside
// count as arrived, since a new folder can be filled before its watch exists. Returns false on a
// limit or when the stream's own folder fails; watches already added stay.
bool InotifyEventStream::watchTree(const QString& root, bool reportFiles) {
    bool ok = true;
    const bool opened = walkTree(
        root,
        [&](const QString& folder) {
            if (!ok) return;
            const int wd = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), kMask);
            if (wd < 0) {
                // A folder that vanished meanwhile is no failure; a limit is.
                if (isLimit(errno) || folder == folder_) {
                    errno_ = errno;
                    failure_ = isLimit(errno_) ? Failure::limit : Failure::other;
                    ok = false;
                }
                return;
            }
            folders_.insert(wd, folder);
        },
        reportFiles ? std::function<void(const QString&)>([&](const QString& file) {
            arrived_.insert(file);
            note(file);
        })
                    : std::function<void(const QString&)>());
    // A subfolder that cannot be opened may simply be gone again, so only the stream's own folder
    // counts as a failure.
    if (!opened && root == folder_) {
        if (failure_ == Failure::none) {
            errno_ = errno ? errno : ENOENT;
            failure_ = Failure::other;
        }
        return false;
    }
    return ok;
}

void InotifyEventStream::unwatchUnder(const QString& prefix) {
    for (auto it = folders_.begin(); it != folders_.end();) {
        // Removing a watch makes the kernel queue an IN_IGNORED for it. Its entry is gone by then,
        // so handle() finds no folder and drops the event.
        if (it.value() == prefix || isUnder(it.value(), prefix)) {
            ::inotify_rm_watch(fd_, it.key());
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyEventStream::readEvents() {
    // Until the walk is merged its folders' events would find no path.
    if (fd_ < 0 || walking_) return;
    // Events are read in place, hence the alignment. A buffer too small for the next event would
    // make read() fail.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // The descriptor does not block: read() returns -1 once the queue is empty, which ends the
        // loop.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events differ in size, as len covers the name and its padding. Stepping ahead first
            // lets the `continue` below go on to the next event.
            at += ssize_t(sizeof(inotify_event) + e->len);
            QString name;
            if (e->len > 0) {
                const QByteArray raw(e->name);
                // A name that QString cannot carry would give a path that opens nothing, so its
                // event is dropped.
                if (!isRepresentable(raw)) continue;
                name = QFile::decodeName(raw);
            }
            handle(e->wd, e->mask, e->cookie, name);
            if (fd_ < 0) return; // the folder went away
        }
    }
    if (!order_.empty() || overflowed_) {
        // A running timer is not restarted, so a steady flow of events cannot put off delivery.
        if (!burst_.isActive()) burst_.start();
    }
}

// Keeps one entry per path in order of first appearance: creating, writing and closing a file in
// one burst gives a single event.
void InotifyEventStream::note(const QString& path) {
    if (seen_.contains(path)) return;
    seen_.insert(path);
    order_.push_back(path);
}

void InotifyEventStream::handle(int wd, std::uint32_t mask, std::uint32_t cookie, const QString& name) {
    // Comes first because an overflow event belongs to no folder: its wd is -1, which the lookup
    // below would discard. flush() later calls resync() to make up for the lost events.
    if (mask & IN_Q_OVERFLOW) {
        overflowed_ = true;
        return;
    }
    if (wd == rootWatch_ && (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
        goneAway();
        return;
    }
    const auto folderIt = folders_.constFind(wd);
    if (folderIt == folders_.constEnd()) return;
    // The kernel has already removed this watch, for instance after the folder was deleted, so
    // only the entry is left to drop.
    if (mask & IN_IGNORED) {
        folders_.remove(wd);
        return;
    }
    if (name.isEmpty()) return; // events on a subfolder itself come through its parent
    const QString path = folderIt.value() + u'/' + name;
    const bool isFolder = mask & IN_ISDIR;

    if (mask & IN_MOVED_FROM) {
        // Either the first half of a rename or a move out of the tree. Which one is known only
        // when an IN_MOVED_TO with this cookie follows or the burst ends.
        moves_.insert(cookie, Move{path, isFolder, arrived_.contains(path), false});
        arrived_.remove(path);
        if (!isFolder) note(path);
        return;
    }
    if (mask & IN_MOVED_TO) {
        auto move = moves_.find(cookie);
        const bool matched = move != moves_.end() && !move->matched && move->isFolder == isFolder;
        if (matched) move->matched = true;
        if (isFolder) {
            if (matched) {
                // Renamed inside the tree: the watches stay; only their paths change.
                const QString from = move->path;
                // Renaming /t/a to /t/b turns /t/a/x into /t/b plus "/x"; the entry for /t/a
                // itself gets an empty rest and becomes /t/b.
                for (auto it = folders_.begin(); it != folders_.end(); ++it) {
                    if (it.value() == from || isUnder(it.value(), from))
                        it.value() = path + it.value().mid(from.size());
                }
                // Collected apart, because inserting into the set during the loop could invalidate
                // its iterator.
                QSet<QString> renamed;
                for (auto it = arrived_.begin(); it != arrived_.end();) {
                    if (isUnder(*it, from)) {
                        renamed.insert(path + it->mid(from.size()));
                        it = arrived_.erase(it);
                    } else {
                        ++it;
                    }
                }
                arrived_.unite(renamed);
                // The new name is one that walks skip, so the folder's watches must go as well.
                if (isSkippedFolderName(name)) unwatchUnder(path);
            } else if (!isSkippedFolderName(name)) {
                // Came from a place without a watch, so nothing inside is known yet.
                watchTree(path, true);
            }
            return;
        }
        // A rename inside the tree keeps the file's earlier state; a file without a first half is
        // new to the tree.
        if (!matched || move->arrived) arrived_.insert(path);
        note(path);
        return;
    }
    if (isFolder) {
        // Other folder events need no work here: a deleted folder's entry leaves through
        // IN_IGNORED.
        if ((mask & IN_CREATE) && !isSkippedFolderName(name)) watchTree(path, true);
        return;
    }
    if (mask & IN_CREATE) arrived_.insert(path);
    // A file created and deleted within one burst is still delivered, but with arrived false.
    if (mask & IN_DELETE) arrived_.remove(path);
    note(path);
}

void InotifyEventStream::flushNow() {
    // merge() comes as a queued call, so the loop has to process events. After 10 s it gives up,
    // and readEvents() then does nothing.
    QElapsedTimer waited;
    waited.start();
    while (walking_ && waited.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    readEvents();
    flush();
}

void InotifyEventStream::flush() {
    burst_.stop();
    // Drain first, so both halves of a rename fall into this burst.
    readEvents();
    // readEvents() starts the timer again if it found something, but that is delivered below.
    burst_.stop();
    if (fd_ < 0) return;
    // A folder moved out of the tree leaves watches on paths outside it.
    for (const Move& m : std::as_const(moves_))
        if (m.isFolder && !m.matched) unwatchUnder(m.path);
    // A second half that comes after this is treated as a move from outside the tree.
    moves_.clear();
    // Must run before the events are built, because it adds its own paths to order_.
    if (overflowed_) resync();
    std::vector<FileEvent> events;
    events.reserve(order_.size());
    // arrived_ outlives the burst, so a file created now still counts as arrived when it changes
    // later.
    for (const QString& p : order_) events.push_back({p, arrived_.contains(p)});
    // Emptied before delivery, since the callback may stop this stream.
    order_.clear();
    seen_.clear();
    deliver(std::move(events));
}

// Lost events leave folders_ unreliable, so all watches are dropped and rebuilt, and then every
// candidate file is reported. Listing after the new watches exist means that a change during the
// listing still has an event.
void InotifyEventStream::resync() {
    overflowed_ = false;
    for (auto it = folders_.cbegin(); it != folders_.cend(); ++it) ::inotify_rm_watch(fd_, it.key());
    folders_.clear();
    if (!watchTree(folder_, false)) {
        log::error(log::Category::Watch, QStringLiteral("Couldn’t watch ") + folder_ + QStringLiteral(" (") +
                                             QString::fromLocal8Bit(std::strerror(errno_)) + u')');
    }
    // The root now has a new descriptor. The old one's IN_IGNORED is read later and no longer
    // matches, so it is not taken for a lost folder.
    rootWatch_ = folders_.key(folder_, -1);
    walkTree(
        folder_, [](const QString&) {},
        [&](const QString& file) {
            if (candidates_ && !candidates_(file)) return;
            const auto ctime = changeTime(file);
            if (ctime && *ctime >= startedAt_) arrived_.insert(file);
            note(file);
        });
}

void InotifyEventStream::goneAway() {
    log::error(log::Category::Watch, QStringLiteral("Watched folder went away: ") + folder_);
    stop();
    reportGone();
}

} // namespace qf::files
