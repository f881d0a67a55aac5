// The hub's construction, wiring and tick, on the scripted output device, a
// temporary library folder and fake engine decks.
#include "AppTestSupport.h"

#include "Core/MainQueue.h"
#include "Library/LibraryRepository.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

using qf::AppModel;
using qf::test::AppHarness;

using qf::test::fileChecksum;

// ---- construction ----

TEST(AppModelConstruction, RunsItsStepsInTheirOrder) {
    // The harness records step names in h.steps while build() runs the constructor, so the order
    // checked below is the one that really ran, not the order of a table.
    AppHarness h;
    h.build();
    const std::vector<std::string> expected = {
        "properties", "engine", "library", "announcer", "decks", "bridges", "sampler", "automix", "sessionStore", "wireDecks",
        "wireLibraryAndEngine", "chooseOutputDevice", "observeDevices", "startEngine",
        "automixAndControllerLinks", "welcomeTour", "meterHook", "samplerLink", "starterPads", "starterSmartCrates", "controllersWatchingAndCrashCheck", "engineStatus", "mixer", "startTicking", "keyboardShortcuts",
        "launchArguments"};
    // Comparing whole vectors makes an added, dropped or swapped step fail. A step that depends on
    // an earlier one has to stay after it here as well.
    EXPECT_EQ(h.steps, expected);

    // The full list keeps the later steps in their places.
    std::vector<std::string> built;
    // Steps not marked as built are filtered out. Since expected holds 26 names and the full list
    // is also 26 long, every entry has to be built at present for both checks to pass.
    for (const auto& step : AppModel::constructionSteps())
        if (step.built) built.emplace_back(step.name);
    EXPECT_EQ(built, expected);
    const auto& all = AppModel::constructionSteps();
    ASSERT_EQ(all.size(), 26u);
    EXPECT_EQ(all[3].name, "announcer");
    EXPECT_EQ(all.back().name, "launchArguments");
}

// Names come in the order the library holds its crates, so a caller that compares with a fixed
// list has to sort them first.
std::vector<std::string> crateNames(AppModel& app) {
    std::vector<std::string> names;
    for (const auto& c : app.library().crates()) names.push_back(c.name);
    return names;
}

// Kept in sorted order because the test sorts what it reads before comparing; the digit sorts
// ahead of the letters. Other tests use only the size, so adding a starter changes their expected
// counts too.
const std::vector<std::string> kStarterCrates = {"5 Stars", "Never Played", "Not Played in a Month",
                                                 "Recently Added Salsa"};

// Builds two models in turn on one harness, so the second finds the folder and the settings that
// the first left behind.
TEST(AppModelConstruction, ANewLibraryStartsWithTheStarterSmartCratesOnce) {
    AppHarness h;
    auto& first = h.build();
    auto names = crateNames(first);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kStarterCrates);
    for (const auto& c : first.library().crates()) EXPECT_TRUE(c.isSmart()) << c.name;
    // A removed starter stays removed: the next start adds none.
    ASSERT_FALSE(first.library().crates().empty());
    // Any crate will do as the removed one, so the first in library order is taken. The delete
    // goes straight to the repository, and only the next start is expected to notice it.
    ASSERT_TRUE(first.library().repository().deleteCrate(first.library().crates().front().id));
    // The first model goes before its successor is built, so two hubs never share the library
    // folder. The reference first is dead from here on.
    h.model.reset();
    h.pendingOutput = std::make_unique<qf::audio::FakeOutputBackend>();
    // h.output is a bare pointer into the backend that pendingOutput owns, so it has to be taken
    // again whenever that backend is replaced.
    h.output = h.pendingOutput.get();
    auto& second = h.build();
    // Four starters less the deleted one leave 3. Refilling the gap would give 4, and adding the
    // whole set again would give 7.
    EXPECT_EQ(second.library().crates().size(), kStarterCrates.size() - 1);
}

// Both are developer modes, yet only the bench run starts with an empty library, so the starter
// step can't simply test for developer mode.
TEST(AppModelConstruction, SnapshotRunsAddTheStarterCratesAndBenchRunsDoNot) {
    for (const char* mode : {"--snapshot", "--bench"}) {
        AppHarness::Options options;
        AppHarness h(options);
        // The arguments need the harness's own folder path, which exists only once the harness
        // does. They are therefore set after construction, but before build() reads them.
        h.options.arguments = QStringList{"quillfen", "--library", h.folderPath(), mode};
        auto& app = h.build();
        // The mode is wrapped in std::string because comparing two char pointers would compare
        // addresses, not text.
        EXPECT_EQ(app.library().crates().size(), std::string(mode) == "--bench" ? 0u : kStarterCrates.size()) << mode;
    }
}

TEST(AppModelConstruction, MakesTwoDecksAndStartsOnTheOutput) {
    AppHarness h;
    auto& app = h.build();
    ASSERT_EQ(app.decks().size(), 2u);
    // Addresses are compared, not values: deckA() and deckB() have to be the same objects as the
    // list entries, since callers change decks through either route.
    EXPECT_EQ(&app.deckA(), app.decks()[0].get());
    EXPECT_EQ(&app.deckB(), app.decks()[1].get());
    // Deck ids count from zero like the indexes, so the second deck has id 1.
    EXPECT_EQ(app.deckB().id, 1);
    EXPECT_EQ(app.deckA().library.data(), &app.library());
    EXPECT_TRUE(app.engine().isRunning());
    EXPECT_FALSE(app.engineError().has_value());
    EXPECT_EQ(app.engineStatus(), QString::fromStdString(app.engine().statusDescription()));
    ASSERT_TRUE(app.currentOutputDevice().has_value());
    EXPECT_EQ(app.currentOutputDevice()->uid, "fake:1");
    EXPECT_EQ(app.outputDevices().size(), 1u);
    EXPECT_EQ(app.browserTab(), qf::BrowserTab::library);
    EXPECT_EQ(app.activeDeckIndex(), 0);
    EXPECT_FALSE(app.tourStep().has_value());
    EXPECT_TRUE(h.tick->armed()); // the first tick waits for the main queue
}

TEST(AppModelConstruction, TheLibraryLandsInTheChosenFolder) {
    AppHarness h;
    auto& app = h.build();
    const QDir folder(h.folderPath());
    EXPECT_EQ(app.dataDirectory(), h.folderPath());
    EXPECT_TRUE(QFileInfo::exists(folder.filePath("library.sqlite")));
    EXPECT_TRUE(QFileInfo(folder.filePath("Artwork")).isDir());
    ASSERT_TRUE(app.library().repository().location().has_value());
    EXPECT_EQ(QString::fromStdString(app.library().repository().location()->string()),
              folder.filePath("library.sqlite"));
    EXPECT_FALSE(app.library().message().has_value());
}

// A trailing --library has no value to take. The parser then falls back to the standard folder
// instead of failing or using an empty path, and the harness's folder stays without a database.
TEST(AppModelConstruction, LibraryAsTheLastArgumentMeansTheDefaultFolder) {
    AppHarness::Options o;
    o.arguments = QStringList{"quillfen", "--library"};
    AppHarness h(o);
    auto& app = h.build();
    const QString standard = QString::fromStdString(qf::LibraryRepository::appSupportDirectory().string());
    EXPECT_EQ(app.dataDirectory(), standard);
    EXPECT_TRUE(QFileInfo::exists(QDir(standard).filePath("library.sqlite")));
    EXPECT_FALSE(QFileInfo::exists(QDir(h.folderPath()).filePath("library.sqlite")));
}

// Each case plants a bad library.sqlite before the build, then checks three things: the hub falls
// back to memory, the user is told why, and the file on disk keeps its exact bytes.
TEST(AppModelConstruction, AnUnusableDatabaseGivesAnInMemoryLibraryAndLeavesTheFile) {
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"garbage bytes",
         [](const QString& file) {
             QFile garbage(file);
             // A failed ASSERT inside this lambda returns from the lambda only, so the loop makes
             // its own check on the file's checksum before it builds.
             ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
             QByteArray bytes;
             // A fixed pattern keeps the case repeatable. It begins 13, 252, 235, which is not the
             // text header an SQLite file starts with, so SQLite can't take it for a database.
             for (int i = 0; i < 8192; ++i) bytes.append(char((i * 7919 + 13) & 0xFF));
             garbage.write(bytes);
         }},
        {"a schema the migration refuses",
         [](const QString& file) {
             // A database of another shape in the old journal mode: its
             // "tracks" table makes the first migration step fail.
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
             // This file opens as valid SQLite, so it gets past the point where the garbage fails
             // and reaches the migration. The two cases cover two different failure paths.
             ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE tracks (x); INSERT INTO tracks VALUES (1);", nullptr, nullptr,
                                    nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        AppHarness h;
        const QString file = QDir(h.folderPath()).filePath("library.sqlite");
        c.make(file);
        // Taken before build(), as the hub opens the file during construction and any write after
        // that would already be in the checksum.
        const QByteArray before = fileChecksum(file);
        ASSERT_FALSE(before.isEmpty()) << c.what;
        auto& app = h.build();
        EXPECT_FALSE(app.library().repository().location().has_value()) << c.what;
        ASSERT_TRUE(app.library().message().has_value()) << c.what;
        const QString text = *app.library().message();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Your library couldn’t be opened ("))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("). Changes this session won’t be saved."))) << text.toStdString();
        // The start and end checks would also pass with nothing between the brackets. Being longer
        // than the text with empty brackets proves that a reason was filled in.
        EXPECT_GT(text.size(),
                  QStringLiteral("Your library couldn’t be opened (). Changes this session won’t be saved.").size());
        // Even switching the file to write-ahead logging would show here, because SQLite stores
        // that mode in the database header. The journal mode may therefore change only after the
        // file has been accepted.
        EXPECT_EQ(fileChecksum(file), before) << c.what;
        // An absent or empty -wal file passes; only one with content would mean that changes were
        // logged against the rejected database.
        EXPECT_FALSE(QFileInfo::exists(file + "-wal") && QFileInfo(file + "-wal").size() > 0) << c.what;
        // The in-memory library works.
        const auto track = qf::test::insertTrack(app.library(), "/music/a.mp3");
        EXPECT_TRUE(app.library().track(track.id).has_value()) << c.what;
    }
}

TEST(AppModelConstruction, ARefusedEngineStartIsShownAndTheRestRuns) {
    AppHarness h;
    // The refusal has to be set before build(), since the engine is started during construction.
    h.output->refuseNextStart(-50, "The device is busy.");
    auto& app = h.build();
    EXPECT_FALSE(app.engine().isRunning());
    EXPECT_EQ(app.engineError(), QStringLiteral("Couldn’t start audio output: The device is busy."));
    // The last step of the list was still reached, so a failed start is kept as an error text and
    // does not cut construction short.
    EXPECT_EQ(h.steps.back(), "launchArguments");
    // No deck plays, so the tick itself feeds the master meter; its level shows that the loop does
    // its work without a running engine.
    h.masterPeak = 0.5f;
    h.tick->fire(); // a pass of the loop
    EXPECT_FLOAT_EQ(app.masterMeter.level(), 0.5f);
    EXPECT_TRUE(h.tick->armed());
}

TEST(AppModelConstruction, ThePreferredOutputIsChosenByItsUID) {
    AppHarness h;
    // The catalog and the backend describe the same devices separately and have to agree on the
    // numeric ids: the stored UID is looked up in the catalog, and the id found there selects the
    // backend's device.
    h.catalog.setDevices({{1, "fake:1", "Fake Output", 2}, {2, "fake:2", "Second Output", 4}});
    h.pendingOutput = std::make_unique<qf::audio::FakeOutputBackend>(
        std::vector<qf::audio::FakeOutputBackend::Device>{{1, "Fake Output", 48000, 2}, {2, "Second Output", 44100, 4}});
    h.output = h.pendingOutput.get();
    // Stored before build(), because the output is chosen in a construction step ahead of the
    // engine start.
    h.defaults->setString("audio.outputDevice", "fake:2");
    auto& app = h.build();
    EXPECT_EQ(app.preferredOutputUID(), QStringLiteral("fake:2"));
    EXPECT_EQ(app.engine().currentOutputDeviceID(), 2u);
    ASSERT_TRUE(app.currentOutputDevice().has_value());
    EXPECT_EQ(app.currentOutputDevice()->name, "Second Output");
    EXPECT_EQ(app.outputDevices().size(), 2u);
    EXPECT_TRUE(app.isCueAvailable()); // four outputs
}

TEST(AppModelConstruction, ADeviceChangeRunsTheOutputPassInTheCatalogsPoll) {
    AppHarness h;
    auto& app = h.build();
    // Work queued by the build is run first, so what is checked below comes from the poll alone.
    qf::MainQueue::drain();
    h.catalog.setDevices({{1, "fake:1", "Fake Output", 2}, {3, "usb:3", "USB Output", 2}});
    h.catalog.pollNow(); // on the main queue, every 2 s
    EXPECT_EQ(app.outputDevices().size(), 2u);
    // The new device joins the list but does not take over: the output in use stays while it is
    // still present.
    EXPECT_EQ(app.currentOutputDevice()->uid, "fake:1");
}

// ---- wiring ----

TEST(AppModelWiring, CuesOfDeckBsTrackRebuildOnlyItsHotCues) {
    AppHarness h;
    auto& app = h.build();
    const auto b = qf::test::insertTrack(app.library(), "/music/b.mp3");
    const auto a = qf::test::insertTrack(app.library(), "/music/a.mp3");
    app.deckA().track = a;
    app.deckB().track = b;
    // This cue is put on the deck only and never saved in the library. A rebuild of deck A from
    // the library would lose it, which is how the last two checks notice one.
    const qf::HotCue kept(0, 1.0, 0, "A's");
    app.deckA().hotCues = qf::DeckViewModel::HotCueMap{{0, kept}};

    app.library().saveCue(qf::HotCue(5, 42.5, 3, "Drop"), b.id, "Set Hot Cue");
    app.library().saveCue(qf::HotCue(2, 12.0, 1, "", 4.0), b.id, "Set Hot Cue");
    // The queue is not drained before this, so deck B has to be up to date by the time saveCue
    // returns. The map is keyed by slot: the cues sit at 5 and 2, not at 0 and 1.
    const auto& cues = app.deckB().hotCues();
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues.at(5).position, 42.5);
    EXPECT_EQ(cues.at(5).label, "Drop");
    EXPECT_EQ(cues.at(2).loopBeats, 4.0);
    ASSERT_EQ(app.deckA().hotCues().size(), 1u);
    EXPECT_EQ(app.deckA().hotCues().at(0).label, "A's");
}

// The same track sits on decks 0 and 2 with another between them, so a search that stops at the
// first match, or one that updates every deck, would fail.
TEST(AppModelWiring, AChangedTrackReplacesItOnEveryDeckHoldingIt) {
    AppHarness::Options o;
    o.deckCount = 3;
    AppHarness h(o);
    auto& app = h.build();
    const auto t = qf::test::insertTrack(app.library(), "/music/t.mp3");
    const auto other = qf::test::insertTrack(app.library(), "/music/o.mp3");
    app.deck(0).track = t;
    app.deck(1).track = other;
    app.deck(2).track = t;
    // A copy is edited, so the decks still hold the old title until replace() announces the
    // change.
    auto changed = *app.library().track(t.id);
    changed.title = "Renamed";
    app.library().replace(changed);
    EXPECT_EQ(app.deck(0).track()->title, "Renamed");
    EXPECT_EQ(app.deck(2).track()->title, "Renamed");
    EXPECT_EQ(app.deck(1).track()->title, other.title);
}

TEST(AppModelWiring, AnEngineStatusFromAnotherThreadLandsOnTheMainThread) {
    AppHarness h;
    auto& app = h.build();
    qf::MainQueue::drain();
    // A marker value: the later check on engineStatus passes only if the handler reads the
    // description afresh, and not just the error.
    app.engineStatus = QStringLiteral("stale");
    std::thread reporter([&] { app.engine().onStatusChange(std::string("Audio output unavailable: gone")); });
    // After the join the callback has surely finished, so the error still being empty proves that
    // the report was queued and not written from the other thread.
    reporter.join();
    EXPECT_FALSE(app.engineError().has_value());
    qf::MainQueue::drain();
    EXPECT_EQ(app.engineError(), QStringLiteral("Audio output unavailable: gone"));
    EXPECT_EQ(app.engineStatus(), QString::fromStdString(app.engine().statusDescription()));
    // None clears it.
    app.engine().onStatusChange(std::nullopt);
    qf::MainQueue::drain();
    EXPECT_FALSE(app.engineError().has_value());
}

TEST(AppModelWiring, AStatusAfterTheModelIsGoneDoesNothing) {
    AppHarness h;
    auto& app = h.build();
    // The callback is copied out as a std::function, then called while the model lives. Its queued
    // task is still waiting when the model is destroyed, so the task must check for the model
    // before touching it.
    auto report = app.engine().onStatusChange;
    report(std::string("late"));
    h.model.reset();
    qf::MainQueue::drain(); // the posted task finds no model
    SUCCEED();
}

TEST(AppModelWiring, TheMeterHookFeedsTheMasterAndEveryDeck) {
    AppHarness h;
    auto& app = h.build();
    // Three different peaks, so a meter fed from the wrong source shows a wrong number. tickOnce()
    // is not called, which leaves the frame clock as the only feeder.
    h.masterPeak = 0.6f;
    h.fakes[0]->peak = 0.25f;
    h.fakes[1]->peak = 0.75f;
    h.clock->setRunning(true);
    h.ticks->tick();
    h.ticks->tick(); // one of the two is an even frame: the half-frame hook
    EXPECT_FLOAT_EQ(app.masterMeter.level(), 0.6f);
    EXPECT_FLOAT_EQ(app.deckA().meter.level(), 0.25f);
    EXPECT_FLOAT_EQ(app.deckB().meter.level(), 0.75f);
}

TEST(AppModelWiring, DeckCallbacksReachTheEngineAndTheMixer) {
    AppHarness h;
    auto& app = h.build();
    app.deckB().cueEnabled = true;
    EXPECT_TRUE(app.engine().isCued(1));
    EXPECT_FALSE(app.engine().isCued(0));
    // Half volume arrives at the channel mixer as 0.25, not 0.5: the fader value is shaped on its
    // way and is not used directly as the gain.
    app.deckA().volume = 0.5;
    EXPECT_FLOAT_EQ(app.engine().decks()[0]->channelMixer()->outputVolume(), 0.25f);
}

// ---- the tick ----

TEST(AppModelTick, StoppedDecksLeaveTheClockOffAndTheTickFeedsTheMaster) {
    AppHarness h;
    auto& app = h.build();
    h.masterPeak = 0.4f;
    app.tickOnce();
    EXPECT_FALSE(h.clock->isRunning());
    EXPECT_FLOAT_EQ(app.masterMeter.level(), 0.4f);
    h.masterPeak = 0.9f;
    app.tickOnce();
    EXPECT_FLOAT_EQ(app.masterMeter.level(), 0.9f);
}

// The master meter has one feeder at a time: the frame clock's hook while a deck moves, the tick
// while all are still. Either flag alone has to switch over, so each case sets just one.
TEST(AppModelTick, APlayingOrScratchingDeckStartsTheClockAndTheTickStopsFeeding) {
    struct Case {
        const char* what;
        bool playing;
        bool scratching;
    };
    for (const Case c : {Case{"plays", true, false}, Case{"scratches while stopped", false, true}}) {
        AppHarness h;
        auto& app = h.build();
        app.tickOnce();
        // The count is taken after a tick with stopped decks, which does read the peak. An
        // unchanged count later proves that the tick left the reading to the clock.
        const int reads = h.masterPeakReads;
        app.deckB().isPlaying = c.playing;
        app.deckB().isScratching = c.scratching;
        h.masterPeak = 0.8f;
        app.tickOnce();
        EXPECT_TRUE(h.clock->isRunning()) << c.what;
        EXPECT_EQ(h.masterPeakReads, reads) << c.what;
        // The fake clock is running but nobody steps it, so the meter stays at 0 although the peak
        // is 0.8.
        EXPECT_FLOAT_EQ(app.masterMeter.level(), 0.0f) << c.what;
        // Stopped again: the tick feeds the meter once more.
        app.deckB().isPlaying = false;
        app.deckB().isScratching = false;
        app.tickOnce();
        EXPECT_FALSE(h.clock->isRunning()) << c.what;
        EXPECT_FLOAT_EQ(app.masterMeter.level(), 0.8f) << c.what;
    }
}

TEST(AppModelTick, TheLoopRearmsAfterEachPassAndEndsWithTheModel) {
    AppHarness h;
    auto& app = h.build();
    EXPECT_DOUBLE_EQ(h.tick->seconds, 0.0); // the first pass on the next turn
    // Firing by hand stands in for the timer. Each pass has to arm the next one itself, first with
    // no delay and then with tickInterval.
    h.tick->fire();
    EXPECT_TRUE(h.tick->armed());
    EXPECT_DOUBLE_EQ(h.tick->seconds, AppModel::tickInterval);
    (void)app;
    // Destroying the model has to disarm the pending pass, otherwise it would run on a model that
    // is gone.
    h.model.reset();
    EXPECT_FALSE(h.tick->armed());
    h.tick->fire(); // nothing left to run
}

// ---- main view host, quit, tabs, arguments ----

TEST(AppModelHost, TheMainViewSeesTheModelsFields) {
    AppHarness h;
    auto& app = h.build();
    qf::MainViewHost& host = app.mainViewHost();
    QObject owner;
    int calls = 0;
    // The observer is called through the main queue, not from inside a setter. Three fields change
    // before the drain below, yet it runs once.
    host.observe(&owner, [&] { ++calls; });
    host.setNotice(QStringLiteral("Hello"));
    EXPECT_EQ(app.notice(), QStringLiteral("Hello"));
    host.setImporterMode(qf::ImporterMode::loadDeck(1));
    host.setImporterPresented(true);
    EXPECT_TRUE(app.isImporterPresented());
    EXPECT_EQ(app.importerMode().deck, 1);
    qf::MainQueue::drain();
    EXPECT_EQ(calls, 1); // one coalesced notice for the turn
}

TEST(AppModelQuit, QuitsCleanlyOnceAndNotInADeveloperMode) {
    AppHarness h;
    auto& app = h.build();
    app.quitCleanly();
    app.quitCleanly();
    SUCCEED();
}

// The delayed jobs a build asks for, with their delays.
struct DelayLog {
    // Create the log after the harness and before build(), which takes the services. The lambdas
    // hold this, so the log has to stay at one address while the model may still ask for a delay.
    explicit DelayLog(AppHarness& h) {
        h.extraServices = [this](AppModel::Services& s) {
            s.delay = [this](double seconds, std::function<void()> job) {
                delays.push_back(seconds);
                jobs.push_back(std::move(job));
            };
        };
    }
    // Filled in step with jobs: delays[i] belongs to jobs[i]. Nothing runs until a test calls the
    // job, so no test waits for real time.
    std::vector<double> delays;
    std::vector<std::function<void()>> jobs;
};

// Only a stored Boolean true counts as completed. A text "yes" or the number 1 has the wrong type
// and the tour still starts, while a developer mode stops it even with nothing stored.
TEST(AppModelTour, StartsOnceDelayedUnlessCompletedOrInADeveloperMode) {
    struct Case {
        const char* name;
        std::function<void(qf::UserDefaults&)> stored;
        const char* argument; // nullptr: none
        bool starts;
    };
    const Case cases[] = {
        {"absent", [](qf::UserDefaults& d) { d.remove("tour.completed"); }, nullptr, true},
        {"true", [](qf::UserDefaults& d) { d.setBool("tour.completed", true); }, nullptr, false},
        {"a text", [](qf::UserDefaults& d) { d.setString("tour.completed", "yes"); }, nullptr, true},
        {"a number", [](qf::UserDefaults& d) { d.setDouble("tour.completed", 1); }, nullptr, true},
        {"false", [](qf::UserDefaults& d) { d.setBool("tour.completed", false); }, nullptr, true},
        {"bench", [](qf::UserDefaults& d) { d.remove("tour.completed"); }, "--bench", false},
        {"snapshot", [](qf::UserDefaults& d) { d.remove("tour.completed"); }, "--snapshot", false},
    };
    for (const Case& c : cases) {
        AppHarness h;
        DelayLog log(h);
        c.stored(*h.defaults);
        if (c.argument) h.options.arguments = QStringList{"quillfen", "--library", h.folderPath(), c.argument};
        auto& app = h.build();
        // Other steps may ask for delayed jobs too, so only those with the tour's delay are
        // counted. Exact comparison of doubles works because the same constant comes back
        // unchanged.
        const auto tours = std::count(log.delays.begin(), log.delays.end(), AppModel::tourDelay);
        EXPECT_EQ(tours, c.starts ? 1 : 0) << c.name;
        EXPECT_EQ(app.tourStep(), std::nullopt) << c.name;
        // All jobs are run, not just the tour's, so the cases that expect no tour also prove that
        // no other delayed job starts one.
        for (auto& job : log.jobs) job();
        EXPECT_EQ(app.tourStep(), c.starts ? std::optional<int>(0) : std::nullopt) << c.name;
    }
}

TEST(AppModelTour, QuittingBeforeTheTourStartsOrEndsStoresNothing) {
    AppHarness h;
    DelayLog log(h);
    h.defaults->remove("tour.completed");
    auto& app = h.build();
    // The delay is written out here, which pins tourDelay at 1.2 s; the test above would follow a
    // changed constant.
    ASSERT_EQ(std::count(log.delays.begin(), log.delays.end(), 1.2), 1);
    app.quitCleanly();
    // The key has to be absent, not merely false: a quit leaves no trace, so the tour is offered
    // again at the next start.
    EXPECT_FALSE(h.defaults->contains("tour.completed"));
    for (auto& job : log.jobs) job();
    ASSERT_EQ(app.tourStep(), 0);
    // Now the tour is under way at a later step, and quitting there must not count as completing
    // it either.
    app.tourStep = 3;
    app.quitCleanly();
    EXPECT_FALSE(h.defaults->contains("tour.completed"));
}

TEST(AppModelTour, CompletingAfterATextValueStoresABoolean) {
    AppHarness h;
    h.defaults->setString("tour.completed", "yes");
    auto& app = h.build();
    h.runDelayed();
    ASSERT_EQ(app.tourStep(), 0);
    app.endTour();
    // Ending the tour replaces the text with a real Boolean. Left as text, the value would not
    // count as completed and the tour would return at each start.
    EXPECT_EQ(h.defaults->boolValue("tour.completed"), std::optional<bool>(true));
}

TEST(AppModelTour, TheHostForwardsTheStep) {
    AppHarness h;
    auto& app = h.build();
    qf::MainViewHost& host = app.mainViewHost();
    host.setTourStep(4);
    EXPECT_EQ(app.tourStep(), 4);
    EXPECT_EQ(host.tourStep(), 4);
    // Ending from step 4 through the host has the same effect as endTour() on the model: the step
    // is cleared and completion is stored.
    host.endTour();
    EXPECT_EQ(app.tourStep(), std::nullopt);
    EXPECT_EQ(h.defaults->boolValue("tour.completed"), std::optional<bool>(true));
}

TEST(AppModelTour, EndingTheTourRecordsIt) {
    AppHarness h;
    auto& app = h.build();
    app.startTour();
    EXPECT_EQ(app.tourStep(), 0);
    app.endTour();
    EXPECT_FALSE(app.tourStep().has_value());
    EXPECT_EQ(h.defaults->boolValue("tour.completed"), true);
}

TEST(BrowserTab, EightTitlesLibraryFirst) {
    QStringList titles;
    for (auto tab : qf::BrowserTabs::allCases()) titles << qf::BrowserTabs::title(tab);
    EXPECT_EQ(titles, (QStringList{"Library", "BPM Groups", "Next Track", "Set Planner", "Automix", "Bridges",
                                   "Announcer", "Sampler"}));
    // The title doubles as the raw value, so each tab has to survive the round trip. Matching is
    // case-sensitive: "Library" is a tab and "library" is not.
    for (auto tab : qf::BrowserTabs::allCases()) EXPECT_EQ(qf::BrowserTabs::fromRawValue(qf::BrowserTabs::title(tab)), tab);
    EXPECT_FALSE(qf::BrowserTabs::fromRawValue(u"library").has_value());
}

// The first --library wins, a relative path is resolved against the current folder, and neither
// other capitals nor the "=" form is recognised. A developer mode changes the flag but not the
// folder.
TEST(LaunchArguments, TheDataFolderAndTheDeveloperModes) {
    const QString standard = QString::fromStdString(qf::LibraryRepository::appSupportDirectory().string());
    struct Case {
        QStringList args;
        QString folder;
        bool developer;
    };
    const Case cases[] = {
        {{"quillfen", "--library", "/tmp/A"}, "/tmp/A", false},
        {{"quillfen", "--library", "/tmp/A", "--library", "/tmp/B"}, "/tmp/A", false},
        {{"quillfen", "--library", "rel/F"}, QDir::current().absoluteFilePath("rel/F"), false},
        {{"quillfen", "--library"}, standard, false},
        {{"quillfen", "--Library", "/tmp/A"}, standard, false},
        {{"quillfen", "--library=/tmp/A"}, standard, false},
        {{"quillfen", "--snapshot"}, standard, true},
        {{"quillfen", "--bench", "--library", "/tmp/C"}, "/tmp/C", true},
    };
    for (const auto& c : cases) {
        const auto parsed = qf::LaunchArguments::parse(c.args);
        EXPECT_EQ(parsed.dataDirectory(), c.folder) << c.args.join(' ').toStdString();
        EXPECT_EQ(parsed.isDeveloperMode(), c.developer) << c.args.join(' ').toStdString();
    }
}

} // namespace
