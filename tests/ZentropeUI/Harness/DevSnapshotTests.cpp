// The snapshot harness in process on the real app model (fake engine decks,
// the fake output): the dispatch with its jobs recorded, the readiness
// rule, the snapshot run and the pad-mode scene in virtual time (manual main
// queue), the stills' sizes and pixels, and how the jobs end the process
// (recorded through harness::setProcessEnd).
#include "ZentropeUI/Harness/DevSnapshotRun.h"

#include "AppTestSupport.h"
#include "Core/MainQueue.h"
#include "Core/Process.h"
#include "Library/SetPlanner.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/DevFlags.h"
#include "ZentropeUI/Harness/HarnessJobs.h"
#include "ZentropeUI/Harness/SnapshotScenes.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Skins/FlagRenderer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QDir>
#include <QImageReader>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

namespace qf::snapshot_tests {
namespace fs = std::filesystem;
using test::AppHarness;
using test::FakeDeck;
using harness::HarnessPlan;

// Runs the snapshot harness on a real app model and checks which jobs start, when they finish and
// what they leave behind. Launch arguments go through the dispatch, which starts a job; the job
// then moves only as the tests advance the manual main queue, and its end is recorded as a status
// and an immediate flag instead of stopping the process. A run first waits for readiness, so tests
// either settle a deck or put a load error on one to get past that wait. Arguments, output path
// and model state have to be in place before the job starts, and the ending hook has to be
// installed before it can finish.
LaunchArguments args(QStringList list) {
    list.prepend(QStringLiteral("quillfen"));
    return LaunchArguments::parse(list);
}

// Catches the process endings while it lives.
struct EndingCatcher {
    // Exit status and immediate flag, in the order they came. A list rather than one value, so a
    // test also notices a second ending.
    std::vector<std::pair<int, bool>> endings;
    EndingCatcher() {
        harness::setProcessEnd([this](int status, bool immediate) { endings.emplace_back(status, immediate); });
    }
    // The hook captures this object, so it must be taken out before the object goes.
    ~EndingCatcher() { harness::setProcessEnd({}); }
};

// A waveform with a shape, so its view draws something that is not flat.
WaveformData shapedWaveform(double seconds) {
    // 150 bins a second, the rate passed to WaveformData below: 60 s gives 9000 bins.
    const int bins = int(seconds * 150);
    const auto n = std::size_t(bins);
    std::vector<float> low(n), mid(n), high(n), peak(n);
    for (int i = 0; i < bins; ++i) {
        // The position within the beat, from 0 up to 1: 75 bins at 150 a second are 0.5 s, one
        // beat at 120 BPM. The level below falls from 1 on the beat to about 0.0025 just before
        // the next.
        const float beat = float(std::fmod(double(i) / 75.0, 1.0)); // 120 BPM
        const float v = std::exp(-beat * 6.0f);
        low[std::size_t(i)] = v;
        mid[std::size_t(i)] = 0.6f * v;
        high[std::size_t(i)] = 0.3f * v;
        peak[std::size_t(i)] = v;
    }
    return WaveformData(150, low, mid, high, peak);
}

// Deck `deck` holding an analysed library track of 60 s on a 120 BPM grid at 0.
LibraryTrack settle(AppModel& app, FakeDeck& fake, int deck, const std::string& path = "/music/a.wav") {
    // The fake engine deck and the deck's view model are filled separately, and both need the 60
    // s. Tempo, grid and analysis version are set on the copy given to the deck and returned;
    // nothing here writes them back to the library.
    fake.loadTrack(60);
    LibraryTrack t = test::insertTrack(app.library(), path, 60);
    t.bpm = 120;
    t.gridAnchor = 0;
    t.analysisVersion = 2;
    app.deck(deck).track = t;
    app.deck(deck).duration = 60;
    app.deck(deck).waveform = shapedWaveform(60);
    return t;
}

// Virtual time in 0.05 s steps until an ending comes or `limit` passes;
// the time it came at.
std::optional<double> runUntilEnded(const EndingCatcher& catcher, double limit) {
    // The ending is looked for before each step, so one that came before the call gives 0 and no
    // time passes. Otherwise the result is a whole number of 0.05 s steps, which is why callers
    // compare it with a tolerance.
    double t = 0;
    while (catcher.endings.empty() && t < limit) {
        MainQueue::advance(0.05);
        t += 0.05;
    }
    if (catcher.endings.empty()) return std::nullopt;
    return t;
}

// ---- the dispatch ----

TEST(DevSnapshotDispatch, StartsTheJobsInThePartOrder) {
    AppHarness h;
    AppModel& app = h.build();
    std::vector<std::string> log;
    // Evaluated when a job is called, so the suffix proves that the master was already at 0 when
    // the job started, not merely afterwards.
    const auto master = [&app] { return app.masterVolume() == 0 ? std::string(" (silent)") : std::string(); };
    DevSnapshot::Jobs jobs;
    jobs.flagPreview = [&](const QString& p) { log.push_back("flag " + p.toStdString()); };
    jobs.themeSnapshot = [&](const QString& p) { log.push_back("theme " + p.toStdString()); };
    jobs.padModes = [&](AppModel&, const QStringList& m) { log.push_back("pads " + m.join(',').toStdString()); };
    jobs.benchRun = [&](AppModel&, const LaunchArguments&) { log.push_back("bench" + master()); };
    jobs.automixRender = [&](AppModel&, const QString& p) { log.push_back("render " + p.toStdString() + master()); };
    jobs.snapshotRun = [&](AppModel&, const LaunchArguments&, const HarnessPlan& plan) {
        log.push_back("snapshot " + plan.path.toStdString() + master());
    };
    jobs.watchFolder = [&](AppModel&, const QString& f) { log.push_back("watch " + f.toStdString()); };

    struct Row {
        QStringList arguments;
        std::vector<std::string> jobs;
        // Whether the snapshot flag is set, which is separate from a job starting: "--snapshot"
        // without a path sets it and starts nothing.
        bool snapshotMode;
    };
    // The rows pin which job wins. A flag preview keeps the theme still from starting, but only if
    // it has its value. Likewise "--automix-render" without a path leaves the bench run in place,
    // while with a path it replaces the bench run and the silence that "--bench" asks for stays.
    // Pad modes and the folder watch come before the main job and don't replace it.
    const std::vector<Row> rows = {
        {{}, {}, false},
        {{"--snapshot"}, {}, true},
        {{"--snapshot", "o.png", "--bench"}, {"bench (silent)"}, true},
        {{"--flag-preview", "a", "--theme-snapshot", "t.png"}, {"flag a"}, false},
        {{"--theme-snapshot", "t.png", "--flag-preview"}, {"theme t.png"}, false},
        {{"--pad-modes", "loop,fx", "--snapshot", "o.png"}, {"pads loop,fx", "snapshot o.png"}, true},
        {{"--bench", "--automix-render"}, {"bench (silent)"}, false},
        {{"--bench", "--automix-render", "out.m4a"}, {"render out.m4a (silent)"}, false},
        {{"--bench", "--watch-folder", "w", "--automix-render", "out.m4a"}, {"watch w", "render out.m4a (silent)"}, false},
        // The bench run watches the folder itself.
        {{"--bench", "--watch-folder", "w"}, {"bench (silent)"}, false},
    };
    for (const Row& r : rows) {
        log.clear();
        // Back to an audible level for each row, since all rows share one model and a bench row
        // leaves the master at 0.
        app.masterVolume = 0.85;
        const LaunchArguments a = args(r.arguments);
        DevSnapshot::runIfRequested(app, a, jobs);
        const std::string what = r.arguments.join(' ').toStdString();
        EXPECT_EQ(log, r.jobs) << what;
        EXPECT_EQ(DevFlags::fromArguments(a.arguments).snapshot, r.snapshotMode) << what;
    }
}

TEST(DevSnapshotDispatch, TheStillsEndAtOnceAndSayWhetherTheyWrote) {
    AppHarness h;
    h.build();
    TempDir dir{"qf-stills"};
    EndingCatcher catcher;
    const DevSnapshot::Jobs jobs = DevSnapshot::programJobs();

    // No cloth renderer (offscreen, no GL): nothing written, status 1.
    FlagRenderer::setSharedForTesting(nullptr);
    // The path is a stem to which the job adds a number and the extension, so the first picture
    // would be p-0.png.
    jobs.flagPreview(QString::fromStdString((dir / "p").string()));
    FlagRenderer::resetSharedForTesting();
    EXPECT_FALSE(fs::exists(dir / "p-0.png"));

    const QString still = QString::fromStdString((dir / "t.png").string());
    jobs.themeSnapshot(still);
    jobs.themeSnapshot(QString::fromStdString((dir / "missing" / "t.png").string()));
    jobs.themeSnapshot(QString::fromStdString(dir.path().string())); // a folder
    // One ending for each call, in call order: no renderer, written, missing folder, folder as
    // target. All are immediate, unlike the endings of the snapshot run further down.
    EXPECT_EQ(catcher.endings, (std::vector<std::pair<int, bool>>{{1, true}, {0, true}, {1, true}, {1, true}}));
    EXPECT_EQ(QImageReader(still).size(), QSize(2280, 1320));
}

// ---- readiness ----

TEST(SnapshotReadiness, SettledDecksImportAndAnalysisAndErrors) {
    using harness::Readiness;
    // One model goes through all the steps. Each obstacle is put in place, checked and taken away
    // again, so the order matters: a leftover would decide the later results.
    AppHarness h;
    AppModel& app = h.build();
    const LaunchArguments plain = args({}), importing = args({"--import", "/music"});
    // Nothing active: never settled.
    EXPECT_EQ(harness::snapshotReadiness(app, plain), Readiness::waiting);
    // An error on one deck is enough for failed, even with nothing loaded on the other.
    app.deck(1).errorMessage = QStringLiteral("Couldn\u2019t read b.wav");
    EXPECT_EQ(harness::snapshotReadiness(app, plain), Readiness::failed);
    app.deck(1).errorMessage = std::nullopt;

    DeckViewModel& a = app.deck(0);
    a.isLoading = true;
    EXPECT_EQ(harness::snapshotReadiness(app, plain), Readiness::waiting);
    a.isLoading = false;
    settle(app, *h.fakes[0], 0);
    EXPECT_EQ(harness::snapshotReadiness(app, plain), Readiness::settled);

    using Stem = DeckViewModel::StemStatus;
    // Separation in progress holds the still back, but a failed one counts as finished; otherwise
    // a deck whose stems can't be made would keep the run waiting.
    a.stemStatus = Stem::separating(0.4);
    EXPECT_EQ(harness::snapshotReadiness(app, plain), Readiness::waiting);
    a.stemStatus = Stem{Stem::Kind::failed, 0};
    EXPECT_EQ(harness::snapshotReadiness(app, plain), Readiness::settled);

    // The track is changed as a copy and assigned back. Version 0 stands for not analysed here,
    // and it alone makes a loaded deck unsettled.
    LibraryTrack unanalysed = *a.track();
    unanalysed.analysisVersion = 0;
    a.track = unanalysed;
    EXPECT_EQ(harness::snapshotReadiness(app, plain), Readiness::waiting);
    unanalysed.analysisVersion = 2;
    a.track = unanalysed;

    // The progress value is a default one: that there is a value at all means analysis is running,
    // whatever its counts.
    app.library().analysisProgress = LibraryViewModel::OptionalProgress(LibraryViewModel::AnalysisProgress{});
    EXPECT_EQ(harness::snapshotReadiness(app, plain), Readiness::waiting);
    app.library().analysisProgress = std::nullopt;

    // "--import" with one library track waits for a second, and for a running import.
    EXPECT_EQ(harness::snapshotReadiness(app, importing), Readiness::waiting);
    // The library already holds the track that settle() inserted, so this is the second one the
    // import rule waits for.
    test::insertTrack(app.library(), "/music/b.wav");
    EXPECT_EQ(harness::snapshotReadiness(app, importing), Readiness::settled);
    app.library().importStatus = QStringLiteral("Importing 1 of 3…");
    EXPECT_EQ(harness::snapshotReadiness(app, importing), Readiness::waiting);
}

// ---- the snapshot run ----

struct RunRig {
    // The order of these members matters. The model is built by the harness above it and the
    // output path needs the folder; on the way out the catcher goes before the model, so the hook
    // is removed first.
    AppHarness h;
    AppModel& app = h.build();
    TempDir dir{"qf-snapshot-run"};
    EndingCatcher catcher;
    QString output = QString::fromStdString((dir / "o.png").string());

    // Starts the real job on `more` after "--snapshot" and the output.
    void start(QStringList more) {
        // The output is read here, so a test that wants another path must set it before calling
        // this.
        QStringList list{"--snapshot", output};
        list += more;
        DevSnapshot::runIfRequested(app, args(list));
    }
    // A load error on deck B ends the readiness wait at its first poll.
    void skipReadiness() { app.deck(1).errorMessage = QStringLiteral("Couldn\u2019t read b.wav"); }
};

TEST(SnapshotRun, WithoutADeckTheStillComesAfterThe300Polls) {
    RunRig r;
    r.start({"--size", "400x300"});
    const auto at = runUntilEnded(r.catcher, 40);
    ASSERT_TRUE(at);
    // 300 sleeps of 0.1 s, 0.3 s before the view, 0.1 s between the renders.
    EXPECT_NEAR(*at, 30.4, 0.1);
    // Not immediate: the snapshot run asks for the ordinary way out, with status 0 although no
    // deck was ever ready.
    EXPECT_EQ(r.catcher.endings, (std::vector<std::pair<int, bool>>{{0, false}}));
    EXPECT_EQ(QImageReader(r.output).size(), QSize(800, 600));
}

TEST(SnapshotRun, AFailedLoadEndsTheWaitAtTheFirstPollAndASettledDeckToo) {
    for (bool failed : {true, false}) {
        RunRig r;
        if (failed)
            r.skipReadiness();
        else
            settle(r.app, *r.h.fakes[0], 0);
        r.start({"--size", "400x300"});
        const auto at = runUntilEnded(r.catcher, 40);
        ASSERT_TRUE(at);
        // 0.3 s before the view and 0.1 s between the renders, with no sleep for readiness: both a
        // failed and a settled deck are seen at the first poll.
        EXPECT_NEAR(*at, 0.4, 0.1) << failed;
    }
}

TEST(SnapshotRun, AStillThatCannotBeWrittenEndsWithStatus1) {
    RunRig r;
    r.skipReadiness();
    // The folder is left missing on purpose; the run must report it through its status and not
    // create it or hang.
    r.output = QString::fromStdString((r.dir / "missing" / "o.png").string());
    r.start({"--size", "400x300"});
    ASSERT_TRUE(runUntilEnded(r.catcher, 5));
    EXPECT_EQ(r.catcher.endings, (std::vector<std::pair<int, bool>>{{1, false}}));
}

TEST(SnapshotRun, StagesTheSeekHistoryWatchTabTourAndFX) {
    // A fixed wall clock, set up before the rig, so the play times the history demo derives from
    // it can be checked to the millisecond.
    ManualWallClock wall(QDateTime(QDate(2026, 12, 18), QTime(21, 0), Qt::UTC));
    RunRig r;
    r.skipReadiness();
    for (const char* p : {"/music/1.wav", "/music/2.wav", "/music/3.wav"}) test::insertTrack(r.app.library(), p);
    // The library's own order decides which track is played when.
    const std::vector<LibraryTrack> tracks = r.app.library().tracks().toVector();
    r.start({"--size", "400x300", "--seek", "12.5", "--history-demo", "--watch-preview", "--tab", "next track",
             "--tour", "+2", "--fx"});
    ASSERT_TRUE(runUntilEnded(r.catcher, 5));

    // Exactly one seek on each deck, the one without a track included.
    for (const auto& fake : r.h.fakes) EXPECT_EQ(fake->seeks, std::vector<double>{12.5});

    // The library hands plays out grouped by night. They are flattened and sorted by time, so the
    // checks below don't depend on the grouping or on the order inside a night.
    std::vector<PlayRecord> plays;
    for (const auto& night : r.app.library().historySessions())
        for (const auto& p : night.plays) plays.push_back(p);
    std::sort(plays.begin(), plays.end(), [](const PlayRecord& a, const PlayRecord& b) { return a.playedAt < b.playedAt; });
    ASSERT_EQ(plays.size(), 3u);
    // The demo starts an hour before the clock, at 20:00:00, and puts the plays 215 s apart: the
    // next two fall at 20:03:35 and 20:07:10, with the decks going 0, 1, 0.
    const double base = WallClock::secondsSinceEpoch() - 3600;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(plays[i].trackID, tracks[i].id);
        EXPECT_EQ(plays[i].deck, std::int64_t(i % 2));
        EXPECT_NEAR(plays[i].playedAt.time_since_epoch().count(), base + 215.0 * double(i), 1e-3);
    }
    EXPECT_EQ(r.app.library().sidebar(), LibraryViewModel::SidebarItem::history());
    // The time in the notice is fixed text; the clock above stands at 21:00 UTC.
    EXPECT_EQ(r.app.library().watchNotice(), std::optional<QString>(QStringLiteral("2 new · 15:41")));
    EXPECT_EQ(r.app.library().watchedFolder(), std::optional<QString>(QDir::homePath() + QStringLiteral("/Downloads")));
    EXPECT_EQ(r.app.browserTab(), BrowserTab::nextTrack);
    // "+2" reads as the number 2, so a leading sign is accepted.
    EXPECT_EQ(r.app.tourStep(), AppModel::OptionalInt(2));
    for (const auto& deck : r.app.decks()) EXPECT_EQ(deck->padMode(), DeckViewModel::PadMode::fx);
    // The pad mode changes on both decks, but only the first slot of deck A is switched on.
    EXPECT_TRUE(r.app.deck(0).fxSlots()[0].enabled);
    EXPECT_FALSE(r.app.deck(1).fxSlots()[0].enabled);
}

TEST(SnapshotRun, ATabWithoutItsBlankAndAWordyTourChangeNothing) {
    RunRig r;
    r.skipReadiness();
    // Set beforehand, so an unknown tab name that fell back to some default tab would show.
    r.app.browserTab = BrowserTab::sampler;
    r.start({"--size", "400x300", "--tab", "nexttrack", "--tour", "two"});
    ASSERT_TRUE(runUntilEnded(r.catcher, 5));
    EXPECT_EQ(r.app.browserTab(), BrowserTab::sampler);
    EXPECT_EQ(r.app.tourStep(), std::nullopt);
}

TEST(SnapshotRun, AddBridgesWaitsUntilNoTransitionNeedsOneThenTheQueueTakesTheSet) {
    RunRig r;
    r.skipReadiness();
    std::vector<LibraryTrack> set;
    for (double bpm : {90.0, 140.0, 141.0}) {
        LibraryTrack t = test::insertTrack(r.app.library(), "/music/" + std::to_string(int(bpm)) + ".wav");
        t.bpm = bpm;
        t.analysisVersion = 2;
        set.push_back(t);
    }
    r.app.library().setTracks = TrackList(set);
    // Guards the premise: from 90 to 140 BPM is a step that needs a bridge. Without it the wait
    // would end at once and the test would prove nothing.
    ASSERT_TRUE(SetPlanner::transitions(set)[0].needsBridge());
    r.start({"--size", "400x300", "--add-bridges", "--automix-queue"});
    for (int i = 0; i < 40; ++i) MainQueue::advance(0.05); // 2 s: still waiting
    EXPECT_TRUE(r.catcher.endings.empty());
    // As a bridge would: the hard step gone.
    const std::vector<LibraryTrack> bridged{set[1], set[2]};
    r.app.library().setTracks = TrackList(bridged);
    // Time counts from 0 again here, so the result measures only what follows the change of the
    // set.
    const auto at = runUntilEnded(r.catcher, 5);
    ASSERT_TRUE(at);
    EXPECT_NEAR(*at, 0.5, 0.15); // the next poll, 0.3 s and 0.1 s
    // Two entries, not three: the queue is filled after the wait, from the set as it is then.
    // Filled at the start, it would still hold the 90 BPM track.
    const auto& queue = r.app.automix().queue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].track.id, set[1].id);
    EXPECT_EQ(queue[1].track.id, set[2].id);
}

TEST(SnapshotRun, TheDemoSetIsOrderedGentleWaveHalfASecondOn) {
    RunRig r;
    r.skipReadiness();
    std::vector<std::int64_t> ids;
    for (double bpm : {128.0, 96.0, 140.0, 110.0, 122.0}) {
        LibraryTrack t = test::insertTrack(r.app.library(), "/music/" + std::to_string(int(bpm)) + ".wav");
        // The analysis goes through the repository and the library is reloaded below, so the set
        // is built from stored values, not from fields changed on copies as in the bridge tests.
        ASSERT_TRUE(r.app.library().repository().saveAnalysis(
            TrackAnalysis(200, BeatGrid(bpm, 0, 4), 0.9, MusicalKey::fromCamelot(8, true), 0.8, 5, std::nullopt), t.id));
        ids.push_back(t.id);
    }
    r.app.library().reload();
    ASSERT_TRUE(r.app.library().createSet(QStringLiteral("Demo Set")));
    r.app.library().appendToSet(ids);
    const auto before = r.app.library().setTracks().toVector();
    ASSERT_EQ(before.size(), 5u);
    // The expected order comes from the planner itself, applied to the set as it stood before the
    // run. The test therefore checks that the run applies this order, not how the order is worked
    // out.
    std::vector<std::int64_t> expected;
    for (const auto& t : SetPlanner::order(before, SetOrder::gentleWave)) expected.push_back(t.id);
    ASSERT_NE(expected, ids); // the order changes
    r.start({"--size", "400x300", "--demo-set"});
    const auto at = runUntilEnded(r.catcher, 5);
    ASSERT_TRUE(at);
    EXPECT_NEAR(*at, 0.9, 0.1); // 0.5 s, 0.3 s, 0.1 s
    std::vector<std::int64_t> after;
    for (const auto& t : r.app.library().setTracks()) after.push_back(t.id);
    EXPECT_EQ(after, expected);
}

TEST(SnapshotRun, AddBridgesGivesUpAfter100Polls) {
    RunRig r;
    r.skipReadiness();
    std::vector<LibraryTrack> set;
    // Nothing ever removes this step, so only the limit on polls can end the wait.
    for (double bpm : {90.0, 140.0}) {
        LibraryTrack t = test::insertTrack(r.app.library(), "/music/" + std::to_string(int(bpm)) + ".wav");
        t.bpm = bpm;
        t.analysisVersion = 2;
        set.push_back(t);
    }
    r.app.library().setTracks = TrackList(set);
    r.start({"--size", "400x300", "--add-bridges"});
    const auto at = runUntilEnded(r.catcher, 20);
    ASSERT_TRUE(at);
    // No sleep follows the last poll: 99 × 0.1 s is 9.9 s, and the usual 0.4 s brings the still at
    // about 10.3 s.
    EXPECT_NEAR(*at, 9.9 + 0.4, 0.15); // 99 sleeps between the 100 polls
}

// ---- the stills' sizes and pixels ----

TEST(SnapshotStill, SizesFromTheArgument) {
    AppHarness h;
    AppModel& app = h.build();
    struct Row {
        const char* size;
        QSize pixels;
    };
    // Sizes are in points, and the still has two pixels to a point each way. The separator is a
    // small x: "1280X800" isn't split and falls back to 1440 by 900, as do a missing height and a
    // missing argument. With more than two parts the first and the last count, so "1280xabcx800"
    // is 1280 by 800.
    for (const Row& row : {Row{"1280x800", {2560, 1600}}, Row{"1280X800", {2880, 1800}}, Row{"1280x", {2880, 1800}},
                           Row{nullptr, {2880, 1800}}, Row{"1280xabcx800", {2560, 1600}}, Row{"800x600", {1600, 1200}}}) {
        QStringList list{"--snapshot", "o.png"};
        if (row.size) list += {"--size", QString::fromLatin1(row.size)};
        const HarnessPlan plan = harness::planHarness(args(list));
        const QSize points(int(plan.size.width), int(plan.size.height));
        auto view = DevSnapshot::makeSnapshotView(app, points);
        const QImage still = DevSnapshot::renderStill(*view, points);
        EXPECT_EQ(still.size(), row.pixels) << (row.size ? row.size : "(none)");
        EXPECT_EQ(still.devicePixelRatio(), 2.0);
    }
}

// Each colour channel is compared on its own and must be within the tolerance; alpha is ignored.
bool near(QRgb a, QColor b, int tolerance) {
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

TEST(SnapshotStill, BackgroundDeckAccentAndAWaveformThatIsNotFlat) {
    AppHarness h;
    AppModel& app = h.build();
    settle(app, *h.fakes[0], 0);
    const QSize points(1440, 900);
    auto view = DevSnapshot::makeSnapshotView(app, points);
    EXPECT_FALSE(view->presentsDialogs());
    // From here on pixels are read in device pixels, while the view's geometry is in points; hence
    // the factor 2 in all the coordinates below.
    const QImage still = DevSnapshot::renderStill(*view, points).convertToFormat(QImage::Format_RGB32);
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/harness"));
    // Kept on disk for looking at. The result of the save isn't checked, so a folder that can't be
    // written doesn't fail the test.
    still.save(QStringLiteral(QF_SCREENS_DIR "/harness/snapshot-deck-a.png"));

    // Two pixels in from the left and just above the bottom edge, where the window background
    // shows.
    EXPECT_TRUE(near(still.pixel(2, still.height() - 3), Theme::background(), 2));

    // Deck A's card edge, halfway down, within a few pixels of its slot's left side.
    const QRect card(view->deckSlot(0)->mapTo(view.get(), QPoint(0, 0)), view->deckSlot(0)->size());
    const int y = 2 * card.center().y();
    bool accent = false;
    // 12 device pixels are 6 points. The wide tolerance of 40 lets an edge pixel blended with its
    // surroundings still count as the accent.
    for (int x = 2 * card.left(); x < 2 * card.left() + 12 && !accent; ++x)
        accent = near(still.pixel(x, y), Theme::deckA(), 40);
    EXPECT_TRUE(accent) << "no deck A accent at the card's edge";

    // The waveform strip: many lit pixels, and of more than one brightness.
    const QRect strip(view->waveformStrip(0)->mapTo(view.get(), QPoint(0, 0)), view->waveformStrip(0)->size());
    // Every second pixel both ways is sampled, about one a point. Grey values are put into steps
    // of 16, so small differences in shade don't count as levels: a flat block could pass the
    // count of lit pixels but not the count of levels.
    int lit = 0;
    QSet<int> levels;
    for (int py = 2 * strip.top(); py < 2 * strip.bottom(); py += 2)
        for (int px = 2 * strip.left(); px < 2 * strip.right(); px += 2) {
            const int g = qGray(still.pixel(px, py));
            if (g > 80) ++lit;
            levels.insert(g / 16);
        }
    EXPECT_GT(lit, 500);
    EXPECT_GT(levels.size(), 4);
}

// ---- the pad-mode scene ----

TEST(PadModeScene, LoopPageCueAt2PausedAndASavedLoopAt8) {
    AppHarness h;
    AppModel& app = h.build();
    // Only one name is given below, for deck A, so this mode has to survive on deck B.
    app.deck(1).padMode = DeckViewModel::PadMode::roll;
    // The waveform comes late: the scene waits for it.
    settle(app, *h.fakes[0], 0);
    // settle() gives the deck a waveform; it is taken away so that the scene begins with
    // everything else ready.
    app.deck(0).waveform = std::nullopt;
    harness::applyPadModes(app, {"loop"}).start();
    // Half a second of virtual time without a waveform, in which the scene must not touch the
    // pads.
    for (int i = 0; i < 10; ++i) MainQueue::advance(0.05);
    EXPECT_EQ(app.deck(0).padMode(), DeckViewModel::PadMode::hotCue); // still waiting
    app.deck(0).waveform = shapedWaveform(60);
    for (int i = 0; i < 20; ++i) MainQueue::advance(0.05);

    EXPECT_EQ(app.deck(0).padMode(), DeckViewModel::PadMode::loop);
    EXPECT_EQ(app.deck(1).padMode(), DeckViewModel::PadMode::roll);
    // Keyed by pad, from 0: the first is a plain cue, and the second carries a length in beats,
    // which makes it a saved loop.
    const auto cues = app.deck(0).hotCues();
    ASSERT_TRUE(cues.contains(0));
    EXPECT_DOUBLE_EQ(cues.at(0).position, 2.0);
    EXPECT_FALSE(cues.at(0).loopBeats);
    ASSERT_TRUE(cues.contains(1));
    EXPECT_DOUBLE_EQ(cues.at(1).position, 8.0);
    EXPECT_TRUE(cues.at(1).loopBeats);
    EXPECT_FALSE(app.deck(0).isPlaying());
    // The loop must have reached the engine deck, not just the view model's cues.
    ASSERT_FALSE(h.fakes[0]->loops.empty());
}

TEST(PadModeScene, NamesOnlyByCaseName) {
    struct Row {
        QStringList names;
        DeckViewModel::PadMode a, b;
    };
    using M = DeckViewModel::PadMode;
    // Names go to the decks by position, and names after the second are ignored. An unknown name,
    // a wrong case included, sets hot cues instead of leaving the deck alone, while a deck without
    // a name keeps its mode: {"LOOP"} gives hot cues on A and leaves roll on B.
    for (const Row& row : {Row{{"LOOP"}, M::hotCue, M::roll}, Row{{}, M::roll, M::roll},
                           Row{{"loop", "fx", "roll", "x"}, M::loop, M::fx}, Row{{"slicer", "nope"}, M::slicer, M::hotCue}}) {
        AppHarness h;
        AppModel& app = h.build();
        settle(app, *h.fakes[0], 0);
        // Both decks start on a mode other than hot cues, so a reset to hot cues can be told from
        // a deck left untouched.
        app.deck(0).padMode = M::roll;
        app.deck(1).padMode = M::roll;
        harness::applyPadModes(app, row.names).start();
        for (int i = 0; i < 20; ++i) MainQueue::advance(0.05);
        EXPECT_EQ(app.deck(0).padMode(), row.a) << row.names.join(',').toStdString();
        EXPECT_EQ(app.deck(1).padMode(), row.b) << row.names.join(',').toStdString();
    }
}

} // namespace qf::snapshot_tests
