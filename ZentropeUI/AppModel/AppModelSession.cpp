// Crash recovery and play counting: the session store made at start-up, the
// crash check and its delayed restore offer, the 3 s autosave from the tick,
// the quit's session steps, and the per-tick play counting.
//
// None of it runs in a developer mode ("--snapshot", "--bench"): the run
// flag, the file and the history are left as they are.
#include "ZentropeUI/AppModel/AppModel.h"

#include "Core/Log.h"
#include "Library/LibraryRepository.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/AppModel/PlayHistory.h"

#include <QDir>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace qf {

void AppModel::makeSessionStore() {
    sessionStore_ = std::make_unique<SessionStore>(QDir(dataDirectory_).filePath(QStringLiteral("Session")), *defaults_);
}

void AppModel::startControllersWatchingAndCrashCheck() {
    if (!isDeveloperMode()) {
        controllers_->start();
        library_->resumeWatching();
    }
    checkForCrash();
}

void AppModel::checkForCrash() {
    if (isDeveloperMode()) return;
    auto offer = sessionStore_->crashCheck();
    if (!offer) return;
    // The crashed run's file counts as written, and stays as found until the
    // offer is answered: the autosave and the quit hold off while it is pending.
    autosave_.lastSavedSession = offer;
    restorePending_ = true;
    const QPointer<AppModel> weak(this);
    runLater(restoreOfferDelay, [weak, offer = std::move(*offer)] {
        if (!weak || !weak->restorePending_ || weak->quitDone_) return;
        weak->restoreOffer = offer;
    });
}

void AppModel::runLater(double seconds, std::function<void()> job) {
    if (services_.delay) {
        services_.delay(seconds, std::move(job));
        return;
    }
    QTimer::singleShot(int(std::lround(seconds * 1000)), this, std::move(job));
}

void AppModel::declineSessionRestore() {
    restorePending_ = false;
    restoreOffer = std::nullopt;
}

SessionSnapshot AppModel::currentSession() const {
    SessionSnapshot snapshot;
    for (const auto& d : decks_)
        if (auto state = d->sessionState()) snapshot.decks.push_back(std::move(*state));
    snapshot.crossfader = crossfader();
    snapshot.masterVolume = masterVolume();
    snapshot.savedAt = SessionSnapshot::wallClockNow();
    return snapshot;
}

void AppModel::restoreSession(SessionSnapshot snapshot) {
    declineSessionRestore();
    for (const SessionDeckState& entry : snapshot.decks) {
        if (entry.deck < 0 || std::uint64_t(entry.deck) >= decks_.size()) continue;
        // Read afresh per entry: a load may change the library.
        const auto& tracks = library_->tracks();
        const LibraryTrack* found = nullptr;
        const auto& index = library_->indexByID();
        if (const auto it = index.find(entry.trackID); it != index.end() && it->second < tracks.size())
            found = &tracks[it->second];
        else if (const auto byPath = std::find_if(tracks.begin(), tracks.end(),
                                                  [&](const LibraryTrack& t) { return t.path == entry.path; });
                 byPath != tracks.end())
            found = &*byPath;
        if (!found) continue;
        const int i = int(entry.deck);
        // A playing deck refuses the load and keeps this for its next one.
        deck(i).pendingRestore = std::make_shared<const SessionDeckState>(entry);
        load(LibraryTrack(*found), i);
    }
    crossfader = snapshot.crossfader;
    masterVolume = snapshot.masterVolume;
}

void AppModel::sessionTick() {
    if (!sessionStore_) return;
    autosave_.tick(Uptime::now(), restorePending_ || restoreOffer().has_value(), isDeveloperMode(),
                   [this] { return currentSession(); }, *sessionStore_);
}

void AppModel::quitSession() {
    if (!sessionStore_) return;
    autosave_.quit(restorePending_ || restoreOffer().has_value(), isDeveloperMode(),
                   [this] { return currentSession(); }, *sessionStore_);
}

void AppModel::historyTick() {
    const double step = playHistory::advanceClock(lastHistoryTick_, Uptime::now());
    if (isDeveloperMode()) return;
    // The user's curve: Automix's own curve is not what decides a play.
    const Gains gains = crossfaderGains(crossfader(), crossfaderCurve());
    std::vector<playHistory::Deck> view;
    view.reserve(decks_.size());
    for (auto& d : decks_) {
        playHistory::Deck deck;
        deck.hasTrack = d->track->has_value();
        deck.isBridge = deck.hasTrack && d->track()->isBridge();
        deck.isPlaying = d->isPlaying();
        deck.volume = d->volume();
        deck.onAir = &d->onAir;
        view.push_back(deck);
    }
    const LibraryDate now = dateFromSecondsSince1970(WallClock::secondsSinceEpoch());
    for (const auto& play : playHistory::countStep(view, {gains.a, gains.b}, masterVolume(), step, now))
        recordPlay(*decks_[play.deck]->track(), play.deck, play.startedAt);
}

void AppModel::recordPlay(const LibraryTrack& track, std::size_t deck, LibraryDate startedAt) {
    library_->logPlay(track, std::int64_t(deck), startedAt);
}

} // namespace qf
