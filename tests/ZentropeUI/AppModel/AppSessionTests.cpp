// The hub's crash recovery and play counting: the run flag and the delayed
// restore offer at start-up, the autosave from the tick, the quit's session
// steps, and plays counted from the tick into the history.
#include "AppTestSupport.h"

#include "Library/LibraryRepository.h"
#include "Tasks/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using qf::AppModel;
using qf::SessionSnapshot;
using qf::SessionStore;
using qf::test::AppHarness;

// The paths come from the harness's folder and not from the app, so these helpers work before
// build() and after the quit.
QString sessionFolder(const AppHarness& h) { return QDir(h.folderPath()).filePath(QStringLiteral("Session")); }
QString sessionFile(const AppHarness& h) { return QDir(sessionFolder(h)).filePath(QStringLiteral("session.json")); }

using qf::test::fileBytes;

// Deck index 1 is deck B. The fixed savedAt makes two calls give equal snapshots, which lets a
// test compare the offer with a fresh one.
SessionSnapshot oneDeck() {
    SessionSnapshot s;
    qf::SessionDeckState d;
    d.deck = 1;
    d.trackID = 7;
    d.path = "/m/a.mp3";
    d.title = "Intro";
    d.position = 125.4;
    s.decks.push_back(d);
    s.savedAt = QDateTime(QDate(2026, 3, 7), QTime(21, 14, 5), Qt::UTC);
    return s;
}

// What a crashed run leaves: the flag set and, optionally, its file.
void leaveCrashedRun(AppHarness& h, const std::optional<SessionSnapshot>& file) {
    // QFile does not create missing folders, so the session folder has to be there before the flag
    // is opened.
    QDir().mkpath(sessionFolder(h));
    // The flag is an empty file; that it exists is the whole message.
    QFile flag(QDir(sessionFolder(h)).filePath(SessionStore::runningFlagName));
    ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    if (file) {
        // The snapshot is written by a real store with the harness's own defaults, so the app
        // finds the format it would have written itself. Call this before build(), because the
        // crash check belongs to the start.
        SessionStore store(sessionFolder(h), *h.defaults);
        ASSERT_TRUE(store.save(*file).has_value());
    }
}

// Looks at the disk and asks the app nothing, so it also tells what a quit left behind.
bool runningFlag(const AppHarness& h) {
    return QFileInfo(QDir(sessionFolder(h)).filePath(SessionStore::runningFlagName)).isFile();
}

// Goes through the library, so the track has a stored id under which its plays can be looked up
// later.
qf::LibraryTrack inserted(qf::LibraryViewModel& library, const std::string& path) {
    return qf::test::insertTrack(library, path, 400);
}

TEST(AppSession, StepsNineAndTwentyOneAreBuilt) {
    for (const auto& step : AppModel::constructionSteps())
        if (step.name == "sessionStore" || step.name == "controllersWatchingAndCrashCheck") EXPECT_TRUE(step.built);
}

TEST(AppSession, AnOrderlyLastRunOffersNothingAndTheFirstTickWrites) {
    // The clock is never handed to the app; it works by existing. It is therefore made before the
    // harness, and it outlives it.
    qf::ManualUptime uptime(500);
    AppHarness h;
    auto& app = h.build();
    // The run sets its own flag while it is being built, even though the run before ended in
    // order.
    EXPECT_TRUE(runningFlag(h));
    EXPECT_FALSE(app.isRestorePending());
    h.runDelayed();
    EXPECT_FALSE(app.restoreOffer().has_value());
    // Neither the start nor the delayed check writes a session; the first tick does.
    EXPECT_FALSE(QFile::exists(sessionFile(h)));
    app.tickOnce();
    ASSERT_TRUE(app.sessionStore()->load().has_value());
    EXPECT_TRUE(app.sessionStore()->load()->sameState(app.currentSession()));
}

TEST(AppSession, ACrashedRunIsOfferedAfterTheDelayAndItsFileKeptUntilAnswered) {
    qf::ManualUptime uptime(500);
    AppHarness h;
    leaveCrashedRun(h, oneDeck());
    // Raw bytes are compared instead of parsed snapshots, so a rewrite that changed no more than
    // savedAt would show too.
    const QByteArray found = fileBytes(sessionFile(h));
    auto& app = h.build();
    EXPECT_TRUE(app.isRestorePending());
    EXPECT_FALSE(app.restoreOffer().has_value());
    // A tick between the start and the delayed offer must not autosave, or the empty decks would
    // replace the crashed run's before the user is asked.
    app.tickOnce();
    EXPECT_EQ(fileBytes(sessionFile(h)), found);

    h.runDelayed();
    ASSERT_TRUE(app.restoreOffer().has_value());
    EXPECT_EQ(*app.restoreOffer(), oneDeck());
    // 125.4 s is 2 minutes and 5.4 seconds; the summary drops the fraction.
    EXPECT_EQ(app.restoreOffer()->summary(), QStringLiteral("Deck B: Intro at 2:05"));
    // 1000 ticks of 0.033 s make 33 s, about eleven autosave intervals, and the unanswered offer
    // holds back each of them.
    for (int i = 0; i < 1000; ++i) {
        uptime.advance(0.033);
        app.tickOnce();
    }
    EXPECT_EQ(fileBytes(sessionFile(h)), found);

    app.declineSessionRestore();
    EXPECT_FALSE(app.restoreOffer().has_value());
    EXPECT_FALSE(app.isRestorePending());
    // Declining frees the autosave. Once the 3 s interval has passed, the next tick replaces the
    // old file with the present state, which has no decks.
    uptime.advance(3);
    app.tickOnce();
    ASSERT_TRUE(app.sessionStore()->load().has_value());
    EXPECT_TRUE(app.sessionStore()->load()->sameState(app.currentSession()));
    EXPECT_TRUE(app.sessionStore()->load()->decks.empty());
}

TEST(AppSession, NothingToOfferLeavesTheFlagSet) {
    // Two files with nothing to offer: a valid snapshot without decks, and JSON cut off in the
    // middle of an object.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        qf::ManualUptime uptime(500);
        AppHarness h;
        SessionSnapshot empty = oneDeck();
        empty.decks.clear();
        leaveCrashedRun(h, empty);
        if (damaged) {
            QFile file(sessionFile(h));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{\"decks\":[{\"deck\":1");
        }
        auto& app = h.build();
        h.runDelayed();
        EXPECT_FALSE(app.restoreOffer().has_value());
        EXPECT_FALSE(app.isRestorePending());
        // The flag now stands for this run, which is still going; without it a crash from here on
        // would go unnoticed.
        EXPECT_TRUE(runningFlag(h));
    }
}

TEST(AppSession, AQuitBeforeTheOfferWritesNothingAndClearsTheFlag) {
    qf::ManualUptime uptime(500);
    AppHarness h;
    leaveCrashedRun(h, oneDeck());
    const QByteArray found = fileBytes(sessionFile(h));
    auto& app = h.build();
    // The offer was never answered, so the quit keeps the crashed run's file but clears the flag.
    // The flag decides the next crash check, so that file is not offered again.
    app.quitCleanly();
    EXPECT_FALSE(runningFlag(h));
    EXPECT_EQ(fileBytes(sessionFile(h)), found);
    // The delayed check is still queued after the quit and has to do nothing when it runs.
    h.runDelayed();
    EXPECT_FALSE(app.restoreOffer().has_value());

    // The next start finds an orderly end.
    EXPECT_FALSE(SessionStore(sessionFolder(h), *h.defaults).crashCheck().has_value());
}

TEST(AppSession, AQuitWritesThePresentStateEvenWhenUnchanged) {
    qf::ManualUptime uptime(500);
    AppHarness h;
    auto& app = h.build();
    app.tickOnce();
    // With the file gone and the clock standing still, no autosave is due, so a file found
    // afterwards was written by the quit.
    ASSERT_TRUE(QFile::remove(sessionFile(h)));
    app.crossfader = -0.3;
    app.quitCleanly();
    ASSERT_TRUE(app.sessionStore()->load().has_value());
    EXPECT_DOUBLE_EQ(app.sessionStore()->load()->crossfader, -0.3);
    EXPECT_FALSE(runningFlag(h));
}

TEST(AppSession, DeveloperModeNeitherReadsNorWrites) {
    qf::ManualUptime uptime(500);
    AppHarness::Options options;
    AppHarness h(options);
    // The arguments need the harness's folder, so they are set once it exists, but still before
    // build().
    h.options.arguments = QStringList{QStringLiteral("quillfen"), QStringLiteral("--library"), h.folderPath(),
                                      QStringLiteral("--bench")};
    leaveCrashedRun(h, oneDeck());
    const QByteArray found = fileBytes(sessionFile(h));
    auto& app = h.build();
    h.runDelayed();
    EXPECT_FALSE(app.restoreOffer().has_value());
    // 200 ticks of 0.5 s make 100 s, so the clock goes from 500 to 600. The last history tick at
    // 600 proves that the ticks ran and the session step alone kept quiet.
    for (int i = 0; i < 200; ++i) {
        uptime.advance(0.5);
        app.tickOnce();
    }
    app.quitCleanly();
    EXPECT_EQ(fileBytes(sessionFile(h)), found);
    // This is the crashed run's flag: developer mode does not clear it, not even at quit.
    EXPECT_TRUE(runningFlag(h));
    EXPECT_DOUBLE_EQ(app.lastHistoryTick(), 600);
}

TEST(AppSession, TheAutosaveWritesEveryThreeSecondsOnlyWhenTheStateChanged) {
    qf::ManualUptime uptime(100);
    AppHarness h;
    auto& app = h.build();
    app.tickOnce(); // writes at 100
    const QByteArray first = fileBytes(sessionFile(h));
    ASSERT_FALSE(first.isEmpty());
    app.crossfader = 0.5;
    // 2.99 s after the write at 100 is too early; at 103 the interval is exactly 3 s, and that
    // counts as due.
    uptime.set(102.99);
    app.tickOnce();
    EXPECT_EQ(fileBytes(sessionFile(h)), first);
    uptime.set(103);
    app.tickOnce();
    ASSERT_TRUE(app.sessionStore()->load().has_value());
    EXPECT_DOUBLE_EQ(app.sessionStore()->load()->crossfader, 0.5);

    // Nothing changing: no more writes.
    ASSERT_TRUE(QFile::remove(sessionFile(h)));
    // Each tick is due by time, but the state stays the same. The file was removed first, so a
    // single write would bring it back.
    for (int i = 0; i < 100; ++i) {
        uptime.advance(3);
        app.tickOnce();
    }
    EXPECT_FALSE(QFile::exists(sessionFile(h)));
}

TEST(AppSession, ALoadedDeckIsInTheSession) {
    qf::ManualUptime uptime(100);
    AppHarness h;
    auto& app = h.build();
    const auto track = inserted(app.library(), "/m/a.mp3");
    // Deck A stays empty and is left out of the snapshot, so deck B is entry 0 but keeps its deck
    // index 1.
    app.deckB().track = track;
    app.deckB().keyLock = true;
    app.deckB().loopRange = qf::ClosedRange<double>{30, 34};
    app.deckB().loopActive = true;
    app.masterVolume = 0.6;
    const SessionSnapshot now = app.currentSession();
    ASSERT_EQ(now.decks.size(), 1u);
    EXPECT_EQ(now.decks[0].deck, 1);
    EXPECT_EQ(now.decks[0].trackID, track.id);
    EXPECT_EQ(now.decks[0].path, "/m/a.mp3");
    EXPECT_TRUE(now.decks[0].keyLock);
    EXPECT_EQ(now.decks[0].loopStart, 30.0);
    EXPECT_EQ(now.decks[0].loopEnd, 34.0);
    EXPECT_DOUBLE_EQ(now.masterVolume, 0.6);
}

TEST(AppSession, APlayingDeckIsWrittenEveryThreeSeconds) {
    qf::ManualUptime uptime(100);
    AppHarness h;
    auto& app = h.build();
    app.deckA().track = inserted(app.library(), "/m/a.mp3");
    h.fakes[0]->loadTrack(120.0);
    std::vector<double> written;
    // Three seconds take 91 ticks (91 x 0.033 = 3.003), so the writes fall on ticks 1, 92, 183 and
    // 274; a fifth would need tick 365.
    for (int i = 0; i < 300; ++i) { // about 9.9 s of ticks, the playhead moving with them
        uptime.advance(0.033);
        h.fakes[0]->playhead += 0.033;
        app.tickOnce();
        const auto saved = app.sessionStore()->load();
        ASSERT_TRUE(saved.has_value());
        ASSERT_EQ(saved->decks.size(), 1u);
        // The playhead moves at each tick, so a new position in the file means a new write, and
        // the list holds one entry for each.
        if (written.empty() || written.back() != saved->decks[0].position) written.push_back(saved->decks[0].position);
    }
    // The first tick, then every 3 s of uptime.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_NEAR(written[1] - written[0], 3.0, 0.1);
    EXPECT_NEAR(written[3] - written[2], 3.0, 0.1);
}

// ---- play counting ----

struct HistoryCase {
    const char* name;
    double fader;
    double crossfader;
    double master;
    double seconds;
    int deck;
    std::size_t plays;
    bool bridge = false;
};

TEST(AppHistory, CountsAudiblePlaysFromTheTick) {
    // The first two rows enclose the quietest fader that counts; the silent one runs twice as
    // long, so time cannot be the reason it fails. A master of exactly 0.05 still counts as
    // silent.
    const HistoryCase cases[] = {
        {"fader 0.317, 30.03 s", 0.317, 0, 0.85, 30.03, 0, 1},
        {"fader 0.316, 60 s", 0.316, 0, 0.85, 60, 0, 0},
        {"master exactly 0.05", 1, 0, 0.05, 60, 0, 0},
        {"crossfader +1: deck A silent", 1, 1, 0.85, 60, 0, 0},
        {"crossfader +1: deck B heard", 1, 1, 0.85, 30.03, 1, 1},
        {"a bridge track, 5 min", 1, 0, 0.85, 300, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qf::ManualUptime uptime(100);
        qf::ManualWallClock wall(QDateTime(QDate(2026, 3, 7), QTime(21, 0), Qt::UTC));
        AppHarness h;
        auto& app = h.build();
        auto track = inserted(app.library(), "/m/a.mp3");
        // The tempo map is what makes the track a bridge, which is not counted however long it
        // plays.
        if (c.bridge) track.tempoMap = qf::TempoMap(120, 128, 16, 32, 16, 4, 0);
        auto& deck = app.deck(c.deck);
        deck.track = track;
        deck.volume = c.fader;
        deck.isPlaying = true;
        app.crossfader = c.crossfader;
        app.masterVolume = c.master;
        // The wall time of the first tick. That tick already counts the 0.033 s before it, so the
        // play is expected to date from t0 - 0.033: its start, not the moment some 30 s later when
        // it was counted.
        const double t0 = qf::WallClock::secondsSinceEpoch() + 0.033;
        // Rounded, because a quotient just below a whole number would lose a tick in a plain cast:
        // 30.03 / 0.033 is 910 ticks.
        const int steps = int(std::lround(c.seconds / 0.033));
        for (int i = 0; i < steps; ++i) {
            // Both clocks move together: uptime measures how long the deck was heard, wall time
            // dates the play.
            uptime.advance(0.033);
            wall.advance(0.033);
            app.tickOnce();
        }
        auto history = app.library().repository().history();
        ASSERT_TRUE(history.has_value());
        ASSERT_EQ(history->size(), c.plays);
        if (c.plays == 1) {
            EXPECT_EQ((*history)[0].trackID, track.id);
            EXPECT_EQ((*history)[0].deck, c.deck);
            EXPECT_NEAR(qf::secondsSince1970((*history)[0].playedAt), t0 - 0.033, 1e-3);
        }
        ASSERT_TRUE(app.library().track(track.id).has_value());
        EXPECT_EQ(app.library().track(track.id)->playCount, std::int64_t(c.plays));
    }
}

void playOnA(AppModel& app, double fader) {
    app.deckA().track = inserted(app.library(), "/m/a.mp3");
    app.deckA().volume = fader;
    app.deckA().isPlaying = true;
}

void steps(qf::ManualUptime& uptime, AppModel& app, int count) {
    for (int i = 0; i < count; ++i) {
        // The clock moves first, so each tick finds 0.033 s gone by.
        uptime.advance(0.033);
        app.tickOnce();
    }
}

TEST(AppHistory, UsesTheUsersCurveNotAutomixs) {
    qf::ManualUptime uptime(100);
    AppHarness h;
    auto& app = h.build();
    // 0.35 is only a little above the 0.317 that the table above finds audible, so a curve that
    // turned the deck down slightly more could cost the play. The 1000 ticks make 33 s, enough for
    // one play.
    playOnA(app, 0.35);
    app.crossfaderCurve = AppModel::CrossfaderCurve::blend;
    app.setAutomixCurve(AppModel::CrossfaderCurve::smooth);
    steps(uptime, app, 1000);
    EXPECT_EQ(app.library().repository().history()->size(), 1u);
}

TEST(AppHistory, ALateTickAddsNothing) {
    qf::ManualUptime uptime(100);
    AppHarness h;
    auto& app = h.build();
    playOnA(app, 1);
    steps(uptime, app, 900); // 29.7 s
    // Counted, this gap would bring 29.7 s to 31.2 s and make a play. It is dropped whole, since
    // the history stays empty.
    uptime.advance(1.5);
    app.tickOnce();
    EXPECT_TRUE(app.library().repository().history()->empty());
    // Ten ticks add 0.33 s, and 29.7 + 0.33 = 30.03 s makes the play, so the late tick did not
    // reset what was heard before it.
    steps(uptime, app, 10);
    EXPECT_EQ(app.library().repository().history()->size(), 1u);
}

} // namespace

namespace {

// ---- the tick's order ----

// What each tick step finds when it starts: the follower's sync bend (set by
// the sync step), deck A's audible seconds (the history step) and the file
// (the session step).
struct Seen {
    std::string step;
    double followerBend;
    double audibleSeconds;
    bool fileExists;
};

TEST(AppTick, RunsSyncThenHistoryThenSessionThenAutomixThenControllersThenSampler) {
    qf::ManualUptime uptime(1000);
    AppHarness h;
    std::vector<Seen> seen;
    h.extraServices = [&](AppModel::Services& s) {
        s.onTickStep = [&](std::string_view step) {
            // The model is reached through the harness, because this lambda is made before build()
            // returns the app; it first runs in a tick, when the model is there.
            auto& app = *h.model;
            seen.push_back({std::string(step), app.deckB().syncBend, app.deckA().onAir.seconds(),
                            QFile::exists(sessionFile(h))});
        };
    };
    auto& app = h.build();
    for (int i : {0, 1}) {
        h.fakes[std::size_t(i)]->loadTrack(300);
        app.deck(i).track = qf::test::trackRecord(i + 1, 120, std::nullopt, 0.1);
        app.deck(i).duration = 300;
        // The playheads are 20 s apart, which is 40 whole beats at 120 BPM, so the decks start in
        // phase and turning sync on has nothing to correct.
        h.fakes[std::size_t(i)]->playhead = i ? 40.1 : 20.1;
        app.deck(i).play();
        app.deck(i).isPlaying = true;
    }
    app.toggleSync(1);
    h.fakes[1]->playhead = 40.2; // 0.2 beats ahead: the sync step bends it back
    // Still no bend after the jump, so the one seen later comes from the tick.
    ASSERT_EQ(app.deckB().syncBend, 0);
    uptime.advance(0.033);
    app.tickOnce();
    // Each row is the state before its step runs, so a step's effect first shows one row further
    // down: the bend at historyTick, the 0.033 s heard at sessionTick, the file at automixTick.
    // The last three steps are told apart by name and order alone.
    const std::vector<Seen> expected = {
        {"syncTick", 0, 0, false},
        {"historyTick", -0.03, 0, false},
        {"sessionTick", -0.03, 0.033, false},
        {"automixTick", -0.03, 0.033, true},
        {"controllersTick", -0.03, 0.033, true},
        {"samplerTick", -0.03, 0.033, true},
    };
    // Has to hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(seen[i].step);
        EXPECT_EQ(seen[i].step, expected[i].step);
        EXPECT_NEAR(seen[i].followerBend, expected[i].followerBend, 1e-9);
        EXPECT_NEAR(seen[i].audibleSeconds, expected[i].audibleSeconds, 1e-9);
        EXPECT_EQ(seen[i].fileExists, expected[i].fileExists);
    }
    EXPECT_TRUE(QFile::exists(sessionFile(h)));
}

} // namespace
