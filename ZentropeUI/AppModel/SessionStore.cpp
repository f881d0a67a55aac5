/*
 * Stores the deck session as JSON and uses an on-disk flag to tell whether the previous run ended
 * in order. At start-up crashCheck() raises the flag through beginRun(), and restoreOfferFor()
 * calls load() only when the flag was already up. While running, SessionAutosave::tick() hands a
 * changed snapshot to save(), and quit() saves once more before endRun() lowers the flag. The
 * order inside beginRun() matters: the old flag must be read before the new one is made.
 */
#include "ZentropeUI/AppModel/SessionStore.h"

#include "Core/Log.h"
#include "Settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace {

constexpr int kSaveFailed = 1;

void logApp(const QString& text) { log::notice(log::Category::App, text); }

} // namespace

bool isDeveloperMode(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--snapshot")) || arguments.contains(QStringLiteral("--bench"));
}

SessionStore::SessionStore(const QString& directory, UserDefaults& defaults)
    : directory_(directory), url_(QDir(directory).filePath(QStringLiteral("session.json"))), defaults_(defaults) {
    QDir().mkpath(directory);
}

// Flushes the folder itself, so a made or removed name survives a power loss.
void syncFolder(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool SessionStore::beginRun() {
    // QSaveFile links its temporary file as "session.json.XXXXXX" before the
    // rename; a kill between the two leaves that name behind.
    QDir dir(directory_);
    // The pattern needs a dot after “json”, so session.json itself stays.
    for (const QString& name : dir.entryList({QStringLiteral("session.json.*")}, QDir::Files | QDir::Hidden))
        dir.remove(name);
    bool wasRunning = isRunFlagSet();
    if (defaults_.contains(runningKey)) {
        // The old key is removed whatever it held; one that gives no boolean counts as not
        // running.
        wasRunning = wasRunning || defaults_.boolValue(runningKey).value_or(false);
        defaults_.remove(runningKey);
        (void)defaults_.sync();
    }
    // On disk before start-up goes on, so a crash right after still shows.
    const QByteArray flag = QFile::encodeName(runFlagPath());
    // Existence is the whole signal, so a flag already there is simply opened again. A symbolic
    // link under that name fails, in line with the lstat() test in isRunFlagSet().
    const int fd = ::open(flag.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 || ::fsync(fd) != 0) logApp(QStringLiteral("Couldn’t save the session’s run flag."));
    if (fd >= 0) ::close(fd);
    syncFolder(directory_);
    return wasRunning;
}

void SessionStore::endRun() {
    // remove() also fails when there was no flag; the second test keeps that case out of the log.
    if (!QFile::remove(runFlagPath()) && isRunFlagSet()) logApp(QStringLiteral("Couldn’t save the session’s run flag."));
    syncFolder(directory_);
}

QString SessionStore::runFlagPath() const { return QDir(directory_).filePath(runningFlagName); }

bool SessionStore::isRunFlagSet() const {
    struct stat st {};
    return ::lstat(QFile::encodeName(runFlagPath()).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<SessionSnapshot> SessionStore::load() const {
    QFile file(url_);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize) return std::nullopt;
    // Asks for up to 1,048,577 bytes, one over the limit, so a file that grew after the size check
    // is still caught.
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize) return std::nullopt;
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return SessionSnapshot::fromJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

Result<void> SessionStore::save(const SessionSnapshot& snapshot) const {
    // Encoding comes first, so a value that can’t be written leaves the stored file untouched.
    auto text = snapshot.toJson();
    if (!text) return makeError(kSaveFailed, "The session holds a value that can’t be written.");
    QSaveFile file(url_);
    const auto size = qint64(text->size());
    if (!file.open(QIODevice::WriteOnly) || file.write(text->data(), size) != size || !file.commit())
        return makeError(kSaveFailed, file.errorString().toStdString());
    return {};
}

std::optional<SessionSnapshot> SessionStore::crashCheck() {
    // beginRun() is an argument and so finishes before load() can run: a crash while decoding
    // leaves the flag set for the next start.
    return restoreOfferFor(beginRun(), [this] { return load(); });
}

std::optional<SessionSnapshot> restoreOfferFor(bool wasRunning,
                                               const std::function<std::optional<SessionSnapshot>()>& load) {
    if (!wasRunning) return std::nullopt;
    auto found = load();
    if (!found || found->decks.empty()) return std::nullopt;
    return found;
}

bool SessionAutosave::tick(double uptime, bool offerPending, bool developerMode,
                           const std::function<SessionSnapshot()>& current, const SessionStore& store) {
    // Written as a negation so a NaN uptime also returns. After a check at 10 s, 12.9 returns and
    // 13 goes on.
    if (!(uptime >= lastSessionCheck + interval)) return false;
    if (offerPending || developerMode) return false;
    // Recorded before the outcome is known, so an unchanged or failed check also waits out the
    // interval.
    lastSessionCheck = uptime;
    SessionSnapshot snapshot = current();
    if (snapshot.sameState(lastSavedSession)) return false;
    if (!write(snapshot, store)) return false;
    lastSavedSession = std::move(snapshot);
    return true;
}

void SessionAutosave::quit(bool offerPending, bool developerMode, const std::function<SessionSnapshot()>& current,
                           SessionStore& store) {
    if (developerMode) return;
    if (!offerPending) {
        SessionSnapshot snapshot = current();
        if (write(snapshot, store)) lastSavedSession = std::move(snapshot);
    }
    // Reached even after a failed write or with an offer unanswered, so the quit still counts as
    // orderly.
    store.endRun();
}

bool SessionAutosave::write(const SessionSnapshot& snapshot, const SessionStore& store) {
    auto written = store.save(snapshot);
    if (!written) {
        // One line per run of failures, so a full disk does not flood the log.
        if (!failing_) logApp(QStringLiteral("Couldn’t save the session: ") + QString::fromStdString(written.error().description()));
        failing_ = true;
        return false;
    }
    // Three failures and then a success give two log lines in all, one at each change of failing_.
    if (failing_) logApp(QStringLiteral("Saved the session again."));
    failing_ = false;
    return true;
}

} // namespace qf
