#pragma once
// The crash-recovery file and the run flag. The flag "session.running" is set
// at start-up and cleared by an orderly quit, so finding it set means the last
// run ended some other way; the file then tells what the decks held.
//
// SessionAutosave is the app model's autosave and quit logic over a store,
// with the clock, the offer and the snapshot passed in so it can be driven
// step by step.
//
// Main thread only.
#include "Core/Error.h"
#include "ZentropeUI/AppModel/SessionSnapshot.h"

#include <QString>
#include <QtGlobal>
#include <QStringList>

#include <functional>
#include <optional>

namespace qf {

class UserDefaults;

// "--snapshot" or "--bench" among the launch arguments: runs that neither
// read nor write the session, nor count plays.
bool isDeveloperMode(const QStringList& arguments);

class SessionStore {
public:
    // The run flag of versions that kept one per user in the defaults; read
    // (and removed) once, so a crash from before the upgrade is still offered.
    static inline const QString runningKey = QStringLiteral("session.running");
    // The run flag: a file in the session folder, so instances on other data
    // folders never set or clear it.
    static inline const QString runningFlagName = QStringLiteral("running");

    // A file larger than this is not a snapshot and is not read.
    static constexpr qint64 maxFileSize = 1 << 20;

    // Makes `directory` (a failure is ignored: every save then fails).
    // The app model makes its store at construction step 9, on its data
    // folder's "Session" and the standard defaults.
    SessionStore(const QString& directory, UserDefaults& defaults);

    QString url() const { return url_; } // directory + "/session.json"

    // Reads the run flag (the file, or a true legacy key), sets it and syncs
    // it to disk before returning the value read. Also removes what an
    // interrupted atomic save may have left ("session.json.*").
    bool beginRun();
    // Clears the run flag and syncs it.
    void endRun();
    // The flag as on disk.
    bool isRunFlagSet() const;
    QString runFlagPath() const;

    // The snapshot in the file; nothing for a missing or unreadable file or
    // one that does not decode.
    std::optional<SessionSnapshot> load() const;
    // Replaces the file atomically: a kill leaves the old file or the new one.
    Result<void> save(const SessionSnapshot& snapshot) const;

    // The start-up check: sets the flag and gives the snapshot to offer,
    // which needs the flag to have been set and a file holding a deck.
    // App model, construction step 21 (not in developer mode): with an offer,
    // lastSavedSession = it and restorePending = true at once, and restoreOffer
    // = it from a 1.0 s delayed job that holds the model weakly.
    std::optional<SessionSnapshot> crashCheck();

private:
    QString directory_;
    QString url_;
    UserDefaults& defaults_;
};

// The crash check's decision: the file is read only when the last run did not
// end in order, and offered only when it holds at least one deck.
std::optional<SessionSnapshot> restoreOfferFor(bool wasRunning,
                                               const std::function<std::optional<SessionSnapshot>()>& load);

class SessionAutosave {
public:
    // Least uptime, in seconds, between two checks.
    static constexpr double interval = 3;

    // Uptime of the last completed check, and the snapshot last written (or
    // found at start-up). A failed write leaves lastSavedSession alone so
    // the next check tries again.
    double lastSessionCheck = 0;
    std::optional<SessionSnapshot> lastSavedSession;

    // One autosave step at `uptime`; true when it wrote the file. The app
    // model's sessionTick() (tick step 4) passes the uptime clock and
    // restorePending || restoreOffer as the pending offer. While an
    // offer is pending the check is put off (lastSessionCheck stays), so the
    // crashed run's file stays as it was until the offer is answered.
    bool tick(double uptime, bool offerPending, bool developerMode,
              const std::function<SessionSnapshot()>& current, const SessionStore& store);

    // The session step of an orderly quit (quitCleanly()): writes the present
    // state unless an offer is pending, then clears the run flag. Does nothing
    // in developer mode.
    void quit(bool offerPending, bool developerMode, const std::function<SessionSnapshot()>& current,
              SessionStore& store);

private:
    bool write(const SessionSnapshot& snapshot, const SessionStore& store);
    bool failing_ = false;
};

} // namespace qf
