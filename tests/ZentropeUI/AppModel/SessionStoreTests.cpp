/*
 * Runs the session store and the autosave against real temporary folders, checking what is on disk
 * as well as what the calls return. A run starts with beginRun, or with crashCheck, which also
 * sets the running flag; both look at the flag's old value first, and a flag still set means the
 * last run did not end in order. During the run autosave ticks write changed snapshots, and
 * quitting writes a last one and clears the flag. Dropping the store without endRun stands for a
 * killed process, and the next store on the same folder must then offer the saved session.
 */
#include "ZentropeUI/AppModel/SessionStore.h"

#include "Core/Log.h"
#include "Settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace qf;

namespace {

// The fixed savedAt lets a loaded snapshot compare equal to a freshly built one. Another position
// gives a file that can be told apart from the usual one.
SessionSnapshot oneDeck(double position = 125.4) {
    SessionSnapshot s;
    SessionSnapshot::DeckState d;
    d.deck = 1;
    d.trackID = 7;
    d.path = "/m/a.mp3";
    d.title = "Intro";
    d.position = position;
    s.decks = {d};
    s.savedAt = QDateTime(QDate(2026, 3, 7), QTime(21, 14, 5), Qt::UTC);
    return s;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A missing file reads as empty bytes, the same as an empty file, so tests that care about the
    // difference check for existence as well.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
    // recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A data folder and a settings file of their own, both on disk.
struct SessionFixture : ::testing::Test {
    // Declared first, so the folder exists before the settings and the store are built on paths
    // inside it, and is removed after both are gone.
    QTemporaryDir tmp;
    QString sessionDir() const { return tmp.filePath(QStringLiteral("Session")); }
    QString defaultsPath() const { return tmp.filePath(QStringLiteral("config/defaults.json")); }
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(defaultsPath());
    std::unique_ptr<SessionStore> store = std::make_unique<SessionStore>(sessionDir(), *defaults);

    // What a fresh process would find in the session folder.
    bool flagOnDisk() const { return QFileInfo(flagPath()).isFile(); }
    // The flag is a file whose presence is the value; its content does not matter, so the tests
    // write it empty.
    QString flagPath() const { return QDir(sessionDir()).filePath(SessionStore::runningFlagName); }
    void setFlagOnDisk(bool on) const {
        if (on) writeFile(flagPath(), {});
        else QFile::remove(flagPath());
    }

    // A new run on the same folders.
    void restart() {
        // No endRun here: the flag stays as it was on disk, as after a kill. The store goes before
        // the settings it was built with, and both are then read afresh from disk.
        store.reset();
        defaults = std::make_unique<UserDefaults>(defaultsPath());
        store = std::make_unique<SessionStore>(sessionDir(), *defaults);
    }
};

} // namespace

TEST_F(SessionFixture, TheFileLivesInTheSessionFolder) {
    EXPECT_EQ(store->url(), QDir(sessionDir()).filePath(QStringLiteral("session.json")));
    EXPECT_TRUE(QFileInfo(sessionDir()).isDir());
    // The folder is already there before the first save, but an absent file loads as nothing.
    EXPECT_FALSE(store->load());
    ASSERT_TRUE(store->save(oneDeck()));
    EXPECT_EQ(store->load(), oneDeck());
    EXPECT_EQ(readAll(store->url()).toStdString(), *oneDeck().toJson());
}

TEST_F(SessionFixture, BeginRunSetsTheFlagOnDiskAndReturnsTheOldValue) {
    EXPECT_FALSE(store->beginRun()); // absent counts as false
    EXPECT_EQ(flagOnDisk(), true);   // synced before returning
    // A second start without endRun finds the flag of the first, which is how a crash is
    // recognised.
    EXPECT_TRUE(store->beginRun());
    store->endRun();
    EXPECT_EQ(flagOnDisk(), false);
    EXPECT_FALSE(store->beginRun());
    // A new UserDefaults reads the settings file itself, so the check does not depend on values
    // held in memory.
    EXPECT_FALSE(UserDefaults(defaultsPath()).contains(SessionStore::runningKey)) << "never the per-user key";
}

TEST_F(SessionFixture, TheOldPerUserFlagIsReadOnceThenLeftBehind) {
    for (const bool old : {true, false}) {
        setFlagOnDisk(false);
        defaults->setBool(SessionStore::runningKey, old);
        ASSERT_TRUE(defaults->sync());
        EXPECT_EQ(store->beginRun(), old);
        EXPECT_FALSE(UserDefaults(defaultsPath()).contains(SessionStore::runningKey));
        // Clears the flag file that beginRun has just set; otherwise the next beginRun would
        // return true because of that file, and would not show whether the old key was read again.
        store->endRun();
        EXPECT_FALSE(store->beginRun()) << "read only once";
        store->endRun();
    }
    // A value of the wrong type does not count as a crash, yet the run still gets its flag file.
    defaults->setString(SessionStore::runningKey, QStringLiteral("yes"));
    EXPECT_FALSE(store->beginRun()); // a text counts as false
    EXPECT_EQ(flagOnDisk(), true);
}

// Two instances on two data folders share the per-user settings: one that
// starts and quits in order leaves the other's flag alone.
TEST_F(SessionFixture, EachDataFolderHasItsOwnFlag) {
    const QString other = tmp.filePath(QStringLiteral("L2/Session"));
    ASSERT_TRUE(store->save(oneDeck()));
    EXPECT_FALSE(store->beginRun()); // L1 runs
    {
        // Shares the settings object with the first store, so a flag kept in the settings would be
        // seen here and then cleared by endRun, losing the first folder's crash.
        SessionStore second(other, *defaults);
        ASSERT_TRUE(second.save(oneDeck()));
        EXPECT_FALSE(second.beginRun()) << "no false question on L2";
        second.endRun();
    }
    restart(); // L1 killed
    EXPECT_EQ(store->crashCheck(), oneDeck());
    auto fresh = std::make_unique<UserDefaults>(defaultsPath());
    // This folder has a session file with a deck too, but its run ended in order, so nothing is
    // offered.
    EXPECT_FALSE(SessionStore(other, *fresh).crashCheck());
}

TEST_F(SessionFixture, BeginRunRemovesWhatAnInterruptedSaveLeft) {
    ASSERT_TRUE(store->save(oneDeck()));
    // The session file's name with a dot and six characters added is how QSaveFile names its
    // temporary file, which a kill in the middle of a save leaves behind.
    writeFile(store->url() + QStringLiteral(".Ab3xYz"), "{");
    // An unrelated file must survive, so the clean-up has to match the session file's name and not
    // just empty the folder.
    writeFile(QDir(sessionDir()).filePath(QStringLiteral("other.json")), "{}");
    store->beginRun();
    QStringList names = QDir(sessionDir()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    // The list is in sorted order, so renaming the flag file may mean moving its entry.
    EXPECT_EQ(names, QStringList({QStringLiteral("other.json"), SessionStore::runningFlagName,
                                  QStringLiteral("session.json")}));
    EXPECT_EQ(store->load(), oneDeck());
}

TEST_F(SessionFixture, CrashCheckTable) {
    SessionSnapshot empty = oneDeck();
    empty.decks.clear();
    struct Case {
        const char* name;
        // False and absent come to the same thing for the flag file. They differ in the second
        // loop, where the old key is either stored as false or removed.
        std::optional<bool> flag;
        // Absent means no session file, while an empty array means a file of zero bytes; neither
        // may lead to an offer.
        std::optional<QByteArray> file;
        bool offers;
    } cases[] = {
        {"flag false, file with a deck", false, QByteArray::fromStdString(*oneDeck().toJson()), false},
        {"flag absent, file with a deck", std::nullopt, QByteArray::fromStdString(*oneDeck().toJson()), false},
        {"flag true, file with a deck", true, QByteArray::fromStdString(*oneDeck().toJson()), true},
        {"flag true, empty decks", true, QByteArray::fromStdString(*empty.toJson()), false},
        {"flag true, damaged file", true, QByteArray::fromStdString(*oneDeck().toJson()).left(40), false},
        {"flag true, empty file", true, QByteArray(), false},
        {"flag true, no file", true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        QFile::remove(store->url());
        if (c.file) writeFile(store->url(), *c.file);
        setFlagOnDisk(c.flag.value_or(false));
        if (!c.flag) QFile::remove(flagPath());
        auto offer = store->crashCheck();
        EXPECT_EQ(offer.has_value(), c.offers) << c.name;
        if (offer) EXPECT_EQ(*offer, oneDeck()) << c.name;
        // The check also starts the new run, so the flag is set afterwards whether or not there is
        // an offer.
        EXPECT_EQ(flagOnDisk(), true) << c.name;
        if (c.file) EXPECT_EQ(readAll(store->url()), *c.file) << c.name;
    }
    // The same table through the old per-user key.
    for (const auto& c : cases) {
        QFile::remove(store->url());
        if (c.file) writeFile(store->url(), *c.file);
        // The check before left the flag file set; without removing it, the old key would not be
        // what decides the case.
        setFlagOnDisk(false);
        // Stored again for each case, because reading the old key removes it.
        if (c.flag) defaults->setBool(SessionStore::runningKey, *c.flag);
        else defaults->remove(SessionStore::runningKey);
        auto offer = store->crashCheck();
        EXPECT_EQ(offer.has_value(), c.offers) << c.name;
        if (offer) {
            EXPECT_EQ(*offer, oneDeck()) << c.name;
            EXPECT_EQ(offer->summary(), QStringLiteral("Deck B: Intro at 2:05"));
        }
        EXPECT_EQ(flagOnDisk(), true) << c.name;
        // The check never touches the file.
        if (c.file) {
            EXPECT_EQ(readAll(store->url()), *c.file) << c.name;
        }
    }
}

// The loader is passed in as a function, so the count shows that it is not called at all after an
// orderly end, rather than called and its result dropped.
TEST(SessionCrashCheck, TheFileIsReadOnlyAfterAnUnorderedEnd) {
    int reads = 0;
    auto load = [&] {
        ++reads;
        return std::optional<SessionSnapshot>(oneDeck());
    };
    EXPECT_FALSE(restoreOfferFor(false, load));
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(restoreOfferFor(true, load), oneDeck());
    EXPECT_EQ(reads, 1);
}

TEST(SessionDeveloperMode, SnapshotOrBenchAmongTheArguments) {
    EXPECT_TRUE(isDeveloperMode({QStringLiteral("qf"), QStringLiteral("--bench")}));
    EXPECT_TRUE(isDeveloperMode({QStringLiteral("qf"), QStringLiteral("--library"), QStringLiteral("/x"),
                                 QStringLiteral("--snapshot")}));
    // Arguments must match in full: a longer word that starts the same, or a single dash, does not
    // switch the mode on.
    EXPECT_FALSE(isDeveloperMode({QStringLiteral("qf"), QStringLiteral("--benchmark"), QStringLiteral("-bench")}));
    EXPECT_FALSE(isDeveloperMode({}));
}

TEST_F(SessionFixture, SavingFailsCleanlyWhereTheFileCannotBe) {
    // session.json is a folder.
    ASSERT_TRUE(QDir().mkpath(store->url()));
    // Saving must fail without removing the folder that is in the way.
    EXPECT_FALSE(store->save(oneDeck()));
    EXPECT_FALSE(store->load());
    EXPECT_TRUE(QFileInfo(store->url()).isDir());

    // A file named "Session" where the folder should be.
    QTemporaryDir other;
    const QString blocked = other.filePath(QStringLiteral("Session"));
    writeFile(blocked, "not a folder");
    // The constructor cannot create its folder here and must cope with that; the failure shows up
    // later, in save, load and beginRun.
    SessionStore blockedStore(blocked, *defaults);
    auto saved = blockedStore.save(oneDeck());
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().description().empty());
    EXPECT_FALSE(blockedStore.load());
    blockedStore.beginRun(); // no folder, no flag: said in the log, nothing else
    EXPECT_FALSE(blockedStore.isRunFlagSet());
    EXPECT_EQ(readAll(blocked), QByteArray("not a folder"));

    // A snapshot that cannot be encoded leaves the file as it was.
    QDir().rmdir(store->url());
    ASSERT_TRUE(store->save(oneDeck()));
    SessionSnapshot bad = oneDeck();
    bad.crossfader = std::numeric_limits<double>::quiet_NaN();
    // NaN has no JSON form, so the save has to fail before it touches the file, and the snapshot
    // saved earlier still loads.
    EXPECT_FALSE(store->save(bad));
    EXPECT_EQ(store->load(), oneDeck());
}

// ---- Autosave and quit ----

namespace {

struct Autosave : SessionFixture {
    SessionAutosave autosave;
    SessionSnapshot present = oneDeck();
    // Counts the snapshots built, which tells a tick that skipped the check from one that checked
    // and found nothing new. Both return false.
    int made = 0;
    std::function<SessionSnapshot()> current = [this] {
        ++made;
        SessionSnapshot s = present;
        // Stamped anew each time, as in a real run, so an unchanged state is recognised only if
        // the comparison leaves savedAt out.
        s.savedAt = SessionSnapshot::wallClockNow();
        return s;
    };
    // True means the file was written on this tick.
    bool tick(double uptime, bool offerPending = false, bool dev = false) {
        return autosave.tick(uptime, offerPending, dev, current, *store);
    }
};

} // namespace

TEST_F(Autosave, ChecksAtMostEveryThreeSecondsAndWritesOnlyChanges) {
    EXPECT_TRUE(tick(100)); // lastSessionCheck 0: the first tick writes
    // 2.99 s after the check at 100 is too early, so no snapshot is built. At 103 the gap is
    // exactly 3 s, which is enough.
    EXPECT_FALSE(tick(102.99));
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(tick(103)); // checked, but nothing changed
    EXPECT_EQ(made, 2);
    // The check time moves on even when nothing is written, so the change made next waits until
    // 106; 105.5 is just 2.5 s later.
    EXPECT_EQ(autosave.lastSessionCheck, 103);
    present.crossfader = 0.5;
    EXPECT_FALSE(tick(105.5));
    EXPECT_TRUE(tick(106));
    EXPECT_EQ(store->load()->crossfader, 0.5);
}

TEST_F(Autosave, AnIdleRunWritesOnce) {
    int writes = 0;
    // Steps slightly over 3 s keep each tick due despite rounding, so there are 100 checks and the
    // single write comes from the comparison, not from the interval.
    for (int i = 0; i < 100; ++i) writes += tick(1000 + i * 3.0303) ? 1 : 0;
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(autosave.lastSavedSession->decks, present.decks);
}

TEST_F(Autosave, APlayingDeckIsWrittenEveryThreeSeconds) {
    int writes = 0;
    for (int i = 0; i < 300; ++i) { // 33 ms ticks over 9.9 s
        present.decks[0].position = std::round((10 + i * 0.033) * 10) / 10;
        writes += tick(500 + i * 0.033) ? 1 : 0;
    }
    // 90 ticks make 2.97 s, which is too early, and 91 make 3.003 s, so a write falls on each 91st
    // tick: 0, 91, 182 and 273.
    EXPECT_EQ(writes, 4); // 500, 503.003, 506.006, 509.009
    // The last write is at tick 273, where 10 + 9.009 rounds to 19.0. The 26 ticks after it move
    // the position on but are not due.
    EXPECT_EQ(store->load()->decks[0].position, 19.0);
}

TEST_F(Autosave, AFailedWriteIsRetriedAndLoggedOnce) {
    log::TestSink sink;
    ASSERT_TRUE(tick(100));
    auto saved = autosave.lastSavedSession;
    present.crossfader = -1;
    ASSERT_TRUE(QFile::remove(store->url())); // session.json replaced by a folder
    ASSERT_TRUE(QDir().mkpath(store->url()));
    EXPECT_FALSE(tick(103));
    EXPECT_FALSE(tick(106));
    EXPECT_FALSE(tick(109));
    // A failed write must not become the last saved state, or the tick at 112 would see no change
    // and the crossfader move would be lost.
    EXPECT_EQ(autosave.lastSavedSession, saved);
    EXPECT_EQ(autosave.lastSessionCheck, 109); // the check still advances
    EXPECT_TRUE(sink.containsPrefix("App", "Couldn’t save the session: "));
    int failures = 0;
    for (const auto& line : sink.lines())
        if (line.message.starts_with("Couldn’t save the session: ")) ++failures;
    // Three writes failed, but a lasting fault is logged once and not every 3 s.
    EXPECT_EQ(failures, 1);

    ASSERT_TRUE(QDir().rmdir(store->url()));
    EXPECT_TRUE(tick(112)); // the same state, now written
    EXPECT_EQ(store->load()->crossfader, -1);
    EXPECT_EQ(sink.count("App", "Saved the session again."), 1);
    present.crossfader = 1;
    EXPECT_TRUE(tick(115));
    // The recovery message belongs to the first success after a failure; a normal write after that
    // adds none.
    EXPECT_EQ(sink.count("App", "Saved the session again."), 1);
}

TEST_F(Autosave, APendingOfferKeepsTheCrashedFileUntilAnswered) {
    // The crashed run's file, and a start that finds the flag set.
    const QByteArray crashed = QByteArray::fromStdString(*oneDeck(42).toJson());
    writeFile(store->url(), crashed);
    // Set through the old per-user key, which crashCheck still honours when there is no flag file.
    defaults->setBool(SessionStore::runningKey, true);
    auto offer = store->crashCheck();
    ASSERT_TRUE(offer);
    autosave.lastSavedSession = offer; // start-up: the snapshot found
    present.crossfader = 0.7;          // and the decks are different now

    // Before the offer is published (pending) and after, over 30 s of ticks.
    for (int i = 0; i <= 1000; ++i) EXPECT_FALSE(tick(1000 + i * 0.033, true));
    EXPECT_EQ(readAll(store->url()), crashed);
    // Ticks with a pending offer return before a snapshot is even built.
    EXPECT_EQ(made, 0);
    // The check time stays at 0 as well, so the first tick after the answer writes at once, though
    // it comes just 0.1 s after the last pending one.
    EXPECT_EQ(autosave.lastSessionCheck, 0);

    // Declined: the next tick writes the present state.
    EXPECT_TRUE(tick(1033.1, false));
    EXPECT_EQ(store->load()->crossfader, 0.7);
}

TEST_F(Autosave, AnOfferWithTheSameStateIsNotRewrittenAfterTheAnswer) {
    auto found = oneDeck();
    ASSERT_TRUE(store->save(found));
    autosave.lastSavedSession = found;
    const QByteArray before = readAll(store->url());
    EXPECT_FALSE(tick(2000, false));
    // A rewrite would carry a new savedAt, so equal bytes show that the file was left alone.
    EXPECT_EQ(readAll(store->url()), before);
}

TEST_F(Autosave, QuitWritesThePresentStateThenClearsTheFlag) {
    store->beginRun();
    ASSERT_TRUE(tick(100));
    // With the file gone and the state already saved, only an unconditional write at quitting can
    // bring it back.
    QFile::remove(store->url());
    autosave.quit(false, false, current, *store); // nothing changed: written all the same
    // Compares the decks and not the whole snapshot, because savedAt is the time of quitting.
    EXPECT_EQ(store->load()->decks, present.decks);
    EXPECT_EQ(flagOnDisk(), false);
    restart();
    EXPECT_FALSE(store->crashCheck());
}

TEST_F(Autosave, QuitWithAPendingOfferWritesNothing) {
    const QByteArray crashed = QByteArray::fromStdString(*oneDeck(42).toJson());
    writeFile(store->url(), crashed);
    defaults->setBool(SessionStore::runningKey, true);
    ASSERT_TRUE(store->crashCheck());
    // The unanswered offer keeps the crashed run's file from being overwritten, but the flag is
    // cleared all the same because this run did end in order.
    autosave.quit(true, false, current, *store);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(readAll(store->url()), crashed);
    EXPECT_EQ(flagOnDisk(), false);
    restart();
    EXPECT_FALSE(store->crashCheck()); // the next start offers nothing
}

TEST_F(Autosave, DeveloperModeNeitherWritesNorTouchesTheFlag) {
    // Set beforehand, so that a quit which wrongly cleared the flag would show.
    setFlagOnDisk(true);
    // The ticks are 3 s apart, so each would be due; developer mode alone holds them back.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(tick(100 + i * 3, false, true));
    autosave.quit(false, true, current, *store);
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(QFile::exists(store->url()));
    EXPECT_EQ(flagOnDisk(), true);
}

TEST_F(SessionFixture, AnOversizedFileIsNotRead) {
    const QByteArray json = QByteArray::fromStdString(*oneDeck().toJson());
    // Trailing spaces are valid JSON whitespace, so the padding changes the size and nothing else.
    // A file of exactly maxFileSize bytes still loads, and one byte more is refused.
    writeFile(store->url(), json + QByteArray(SessionStore::maxFileSize - json.size(), ' '));
    EXPECT_EQ(store->load(), oneDeck());
    writeFile(store->url(), json + QByteArray(SessionStore::maxFileSize - json.size() + 1, ' '));
    EXPECT_FALSE(store->load());
}
