// The watched-folder control of the library model: a fake event stream and
// a manual wall clock for the rules, real inotify once end to end.
#include "LibraryModelSupport.h"

#include "../Analysis/PipelineFixtures.h"
#include "../Library/FakeEventStream.h"
#include "Core/MainQueue.h"
#include "Tasks/Clock.h"
#include "Tasks/Tasks.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimeZone>

#include <fstream>

namespace {

using namespace qf;
using test::drainUntil;

// 2024-03-01 10:00:00 UTC, in seconds since 2001-01-01.
const QDateTime kTen(QDate(2024, 3, 1), QTime(10, 0), QTimeZone::utc());
// Checkpoints are stored on this scale. Whole seconds are exact in a double, so the tests can
// compare them with EXPECT_EQ.
double reference(const QDateTime& t) { return double(t.toSecsSinceEpoch()) - kReferenceDateOffset; }
LibraryDate date(const QDateTime& t) { return dateFromSecondsSince1970(double(t.toSecsSinceEpoch())); }

// Gives each test an empty folder, a clock that stands at ten until it is moved, and a stream that
// reports nothing by itself. A test hands file events to the watcher directly and moves the clock,
// so the waiting times cost no real time.
class Watch : public test::ModelFixture {
protected:
    // A fixed count keeps the tests alike on any machine. With two, both reads of an import can be
    // under way at once, which one test waits for.
    Watch() { Tasks::setProcessorCountForTesting(2); }

    LibraryViewModel& openWatching() {
        auto& m = open();
        // Must be set before a folder is watched, since the model asks for its stream then.
        // streamStarts is read as each stream is made, so a test can change it up to that point.
        m.watchStreams = [this](const QString&) {
            auto s = std::make_unique<test::FakeStream>();
            s->startResult = streamStarts;
            // A borrowed pointer: the stream belongs to whoever called the factory and is gone
            // when that owner lets it go.
            stream = s.get();
            ++streams;
            return s;
        };
        return m;
    }
    // Writes the file without reporting it. A catch-up can find it in the folder, but the watcher
    // hears of it only when the test calls received().
    std::string wav(const std::string& name) {
        const auto path = folder.path() / name;
        test::writeWav(path, test::clickPcm(1.0));
        return path.string();
    }
    QString folderPath() const { return QString::fromStdString(folder.path().string()); }
    double stored() const { return defaults->doubleValue(LibraryViewModel::watchCheckpointKey); }
    // Optional so that the test on the real stream can drop it and run in real time.
    std::optional<ManualWallClock> clock{std::in_place, kTen};
    TempDir folder{"qf-watched"};
    test::FakeStream* stream = nullptr;
    int streams = 0;
    bool streamStarts = true;
};

// Runs the main queue until the pools have nothing left to hand back.
void runAll() {
    // Done after 50 empty drains in a row, 2 ms apart, so about 100 ms of quiet; any work handled
    // starts the count again. Used where nothing is expected to happen. Where a result is
    // expected, drainUntil waits for it instead.
    for (int quiet = 0; quiet < 50;) {
        if (MainQueue::drain() == 0) {
            ++quiet;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else {
            quiet = 0;
        }
    }
}

// Saving keeps the later of the stored and the given time: 900 leaves 1000 alone and 1100 replaces
// it. Otherwise a late save could send the next catch-up over files already dealt with.
TEST_F(Watch, TheCheckpointOnlyMovesForward) {
    auto& m = openWatching();
    // No folder watched: nothing written.
    m.saveCheckpoint(date(kTen));
    EXPECT_FALSE(defaults->contains(LibraryViewModel::watchCheckpointKey));

    m.watchFolder(folderPath(), dateFromSecondsSinceReferenceDate(1000));
    EXPECT_EQ(stored(), 1000);
    EXPECT_EQ(defaults->string(LibraryViewModel::watchFolderKey), folderPath());
    m.saveCheckpoint(dateFromSecondsSinceReferenceDate(900));
    EXPECT_EQ(stored(), 1000);
    m.saveCheckpoint(dateFromSecondsSinceReferenceDate(1100));
    EXPECT_EQ(stored(), 1100);
    // Choosing a folder again sets it back.
    m.watchFolder(folderPath(), dateFromSecondsSinceReferenceDate(500));
    // An explicit choice of folder overrides the forward-only rule, and even the same folder gets
    // a second stream.
    EXPECT_EQ(stored(), 500);
    EXPECT_EQ(streams, 2);
}

TEST_F(Watch, ResumeWatchesTheStoredFolder) {
    auto& m = openWatching();
    m.resumeWatching(); // nothing stored
    EXPECT_EQ(streams, 0);
    EXPECT_FALSE(m.watchedFolder().has_value());

    // A folder without a checkpoint: from now, which the empty catch-up stores.
    defaults->setString(LibraryViewModel::watchFolderKey, folderPath());
    m.resumeWatching();
    ASSERT_TRUE(m.watcher());
    EXPECT_EQ(m.watchedFolder(), folderPath());
    // The catch-up runs from the main queue, and the clock has not moved, so it stores ten o'clock
    // exactly.
    ASSERT_TRUE(drainUntil([&] { return stored() == reference(kTen); }));
    // A watcher runs: nothing.
    m.resumeWatching();
    EXPECT_EQ(streams, 1);
}

// None of these paths gets as far as a stream. Folder and checkpoint stay in the defaults, so a
// drive that comes back can be caught up from the old time; stopWatching() is what clears them.
TEST_F(Watch, AFolderThatIsNotThere) {
    const QString gone = folderPath() + "/gone";
    const QString cases[] = {gone, QString(), QStringLiteral("relative/music")};
    for (const QString& path : cases) {
        auto& m = openWatching();
        defaults->setString(LibraryViewModel::watchFolderKey, path);
        defaults->setDouble(LibraryViewModel::watchCheckpointKey, 1000);
        m.resumeWatching();
        EXPECT_EQ(m.watchedFolder(), path);
        EXPECT_EQ(m.watchNotice(), QStringLiteral("Folder not found. Reconnect the drive, or choose another folder."));
        EXPECT_FALSE(m.watcher());
        EXPECT_TRUE(defaults->contains(LibraryViewModel::watchFolderKey));
        EXPECT_EQ(stored(), 1000);
        m.stopWatching();
        EXPECT_FALSE(m.watchedFolder().has_value());
        EXPECT_FALSE(m.watchNotice().has_value());
        EXPECT_FALSE(defaults->contains(LibraryViewModel::watchFolderKey));
        EXPECT_FALSE(defaults->contains(LibraryViewModel::watchCheckpointKey));
        // The model goes first, then a new store is made for the next round. The plain pointer
        // repo has to be set again, as it does not follow lib.repo.
        model.reset();
        lib.repo = LibraryRepository::open(std::nullopt).value();
        repo = lib.repo.get();
    }
    EXPECT_EQ(streams, 0);
}

// Here the folder exists but the stream refuses to start. The watcher is dropped, while the choice
// of folder stays both shown and stored.
TEST_F(Watch, AStreamThatWillNotStart) {
    streamStarts = false;
    auto& m = openWatching();
    m.watchFolder(folderPath(), date(kTen));
    EXPECT_EQ(m.watchNotice(), QStringLiteral("Couldn\u2019t watch this folder."));
    EXPECT_FALSE(m.watcher());
    EXPECT_EQ(m.watchedFolder(), folderPath());
    EXPECT_TRUE(defaults->contains(LibraryViewModel::watchFolderKey));
}

TEST_F(Watch, CatchUpSavesTheEarlierOfScanStartAndWatcher) {
    auto& m = openWatching();
    m.watchFolder(folderPath(), date(kTen));
    // A file first seen at 10:00:05 keeps the watcher waiting (it must stay 2 s unchanged).
    clock->advance(5);
    const auto waiting = wav("waiting.wav");
    // The watcher is reached through a const accessor; the cast lets the test play the stream's
    // part.
    const_cast<FolderWatcher*>(m.watcher())->received({{QString::fromStdString(waiting), true}});
    // The catch-up starts at 10:00:30.
    clock->advance(25);
    ASSERT_TRUE(drainUntil([&] { return stored() != reference(kTen); }));
    // The scan start alone would give 30. The file first seen at second 5 is still waiting, so the
    // checkpoint stops one second before it, at 4, and a later catch-up would still find the file.
    EXPECT_EQ(stored() - reference(kTen), 4);
}

TEST_F(Watch, AnEmptyCatchUpSavesTheScanStart) {
    auto& m = openWatching();
    m.watchFolder(folderPath(), date(kTen));
    clock->advance(30);
    // With no file waiting, nothing holds the checkpoint back from the scan start.
    ASSERT_TRUE(drainUntil([&] { return stored() == reference(kTen) + 30; }));
    EXPECT_FALSE(m.watchNotice().has_value());
}

TEST_F(Watch, ArrivalsAlreadyInTheLibraryStillSaveTheCheckpoint) {
    const auto known = wav("known.wav");
    lib.add(known, 500);
    auto& m = openWatching();
    // Starting an hour back makes the first save visible: the stored time moves from nine to ten.
    m.watchFolder(folderPath(), date(kTen.addSecs(-3600)));
    // The catch-up finds the known file, imports nothing and saves the scan start.
    ASSERT_TRUE(drainUntil([&] { return stored() == reference(kTen); }));
    const auto rows = m.tracks().size();
    clock->advance(10);
    auto* watcher = const_cast<FolderWatcher*>(m.watcher());
    watcher->received({{QString::fromStdString(known), true}});
    // Three seconds pass the two the file must stay unchanged, so check() hands it over at second
    // 13.
    clock->advance(3);
    watcher->check();
    ASSERT_TRUE(drainUntil([&] { return stored() == reference(kTen) + 13; }));
    EXPECT_EQ(m.tracks().size(), rows);
    EXPECT_FALSE(m.watchNotice().has_value());
    EXPECT_EQ(stored(), reference(kTen) + 13); // nothing pending: the watcher's now
    // The known path is dropped before its tags are read.
    EXPECT_TRUE(work->reads().empty());
}

TEST_F(Watch, ArrivalsImportQuietlyWithANotice) {
    auto& m = openWatching();
    m.watchFolder(folderPath(), date(kTen));
    // Lets the catch-up end while the folder is still empty, so what arrives below can come only
    // through the watcher.
    runAll();
    const auto a = wav("a.wav"), b = wav("b.wav");
    std::ofstream(folder.path() / "bad.mp3") << "random bytes, no audio";
    auto* watcher = const_cast<FolderWatcher*>(m.watcher());
    watcher->received({{QString::fromStdString(a), true},
                       {QString::fromStdString(b), true},
                       {QString::fromStdString((folder.path() / "bad.mp3").string()), true}});
    clock->advance(3);
    watcher->check();
    ASSERT_TRUE(drainUntil([&] { return m.watchNotice().has_value(); }));
    EXPECT_EQ(m.tracks().size(), 2u);
    EXPECT_FALSE(m.message().has_value()); // quiet
    const QString time = QLocale().toString(WallClock::now().toLocalTime().time(), QLocale::ShortFormat);
    // The broken file is neither counted nor reported, so three arrivals give "2 new". The time
    // comes from the manual clock, in local time and the default locale's short form.
    EXPECT_EQ(m.watchNotice(), QStringLiteral("2 new \u00B7 ") + time);
}

TEST_F(Watch, StoppingDuringACatchUpSavesNothing) {
    wav("one.wav");
    auto& m = openWatching();
    // Closed before the catch-up starts, so the import is held in its first read while watching is
    // stopped.
    work->readGate.close();
    m.watchFolder(folderPath(), date(kTen.addSecs(-3600)));
    ASSERT_TRUE(drainUntil([&] { return work->reading() == 1; }));
    m.stopWatching();
    work->readGate.open();
    ASSERT_TRUE(drainUntil([&] { return m.tracks().size() == 1; })); // the import finished
    // Gives a late save the chance to show itself. Saving after the stop would bring back a
    // checkpoint for a folder no longer watched.
    runAll();
    EXPECT_FALSE(defaults->contains(LibraryViewModel::watchFolderKey));
    EXPECT_FALSE(defaults->contains(LibraryViewModel::watchCheckpointKey));
}

TEST_F(Watch, CountingAndImportingTheWholeFolder) {
    auto& m = openWatching();
    std::optional<std::int64_t> count;
    m.unimportedFilesInWatchedFolder([&](std::int64_t n) { count = n; });
    // With no folder watched the callback runs before the call returns; the queue has not been
    // drained here.
    EXPECT_EQ(count, 0);
    m.importWatchedFolderNow(); // nothing watched: nothing happens
    runAll();
    EXPECT_TRUE(work->reads().empty());

    const auto known = wav("a.wav");
    wav("b.wav");
    wav("c.wav");
    std::ofstream(folder.path() / "notes.txt") << "no audio";
    ASSERT_TRUE(repo->insert(known, ImportedMetadata("A"), date(kTen)));
    m.reload();
    m.watchFolder(folderPath(), date(kTen.addSecs(3600 * 24 * 365 * 10))); // later than any file
    runAll();
    EXPECT_EQ(m.tracks().size(), 1u); // the catch-up found nothing that new
    // Clears the 0 left by the first call, so that the wait below sees the new answer.
    count.reset();
    m.unimportedFilesInWatchedFolder([&](std::int64_t n) { count = n; });
    ASSERT_TRUE(drainUntil([&] { return count.has_value(); }));
    // b.wav and c.wav. a.wav is already in the library and notes.txt is not audio.
    EXPECT_EQ(*count, 2);

    // Goes by what the library lacks, not by the checkpoint, which lies years ahead and kept the
    // catch-up from taking these same files.
    m.importWatchedFolderNow();
    ASSERT_TRUE(drainUntil([&] { return m.watchNotice().has_value(); }));
    EXPECT_EQ(m.tracks().size(), 3u);
    EXPECT_EQ(work->reads().size(), 2u);
    EXPECT_TRUE(m.watchNotice()->startsWith(QStringLiteral("2 new \u00B7 ")));
}

TEST_F(Watch, PreviewTouchesNeitherWatcherNorDefaults) {
    auto& m = openWatching();
    // Sets what is displayed and nothing else, so the path need not exist.
    m.previewWatching("/music/Incoming", "3 new \u00B7 21:04");
    EXPECT_EQ(m.watchedFolder(), QStringLiteral("/music/Incoming"));
    EXPECT_EQ(m.watchNotice(), QStringLiteral("3 new \u00B7 21:04"));
    EXPECT_FALSE(m.watcher());
    EXPECT_FALSE(defaults->contains(LibraryViewModel::watchFolderKey));
    EXPECT_EQ(streams, 0);
}

// Files handed over and still importing when the program ends must be found
// again: the checkpoint is stored only once their import is done.
TEST_F(Watch, AnImportCutShortIsCaughtUpAtTheNextStart) {
    // Near the real time, which the files' arrival dates follow.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 10, QTimeZone::utc());
    clock->set(start);
    auto& m = openWatching();
    m.watchFolder(folderPath(), date(start));
    runAll();
    EXPECT_EQ(stored(), reference(start));
    clock->advance(60);
    const auto a = wav("a.wav"), b = wav("b.wav");
    auto* watcher = const_cast<FolderWatcher*>(m.watcher());
    watcher->received({{QString::fromStdString(a), true}, {QString::fromStdString(b), true}});
    clock->advance(3);
    // Closed before the hand-over, so both reads begin but neither ends before the model is gone.
    work->readGate.close();
    watcher->check(); // hands both over; nothing pending now
    ASSERT_TRUE(drainUntil([&] { return work->reading() == 2; }));
    model.reset(); // quit mid-import
    work->readGate.open();
    Tasks::setProcessorCountForTesting(2); // the reads end (their rows may land)
    MainQueue::resetForTesting();
    // At the hand-over the clock stood at start + 63. Saving then would have put the checkpoint
    // past the arrival of both files, and the next catch-up would skip them.
    EXPECT_EQ(stored(), reference(start)); // not moved past the unimported files

    // The next start-up: over the same defaults and store, the catch-up
    // brings every file in (already-stored paths are skipped).
    auto reopened = LibraryRepository::open(std::filesystem::path(lib.folder.file("library.sqlite")));
    ASSERT_TRUE(reopened);
    // A read that ended after the quit may have stored its row. Removing both rows makes the
    // catch-up do the whole import in either case.
    for (const auto& path : {a, b}) lib.exec("DELETE FROM tracks WHERE path = ?", {SQLiteDatabase::Value::text(path)});
    lib.repo = std::move(*reopened);
    repo = lib.repo.get();
    auto& next = openWatching();
    next.resumeWatching();
    ASSERT_TRUE(drainUntil([&] { return next.tracks().size() == 2 && stored() > reference(start); }));
    EXPECT_GT(stored(), reference(start));
}

// On the real event stream: two WAV files and a broken one copied in.
TEST_F(Watch, EndToEndOnTheRealStream) {
    clock.reset(); // the settler waits in real time
    // This locale's short time has 24 hours and two-digit hours, the form the pattern below
    // expects.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    systemWork = true;
    // Plain open() leaves the model's own stream factory in place, so real file events arrive.
    auto& m = open();
    const double startedAt = secondsSinceReferenceDate(libraryNow()) - 1;
    m.watchFolder(folderPath(), libraryNow());
    // The files are made outside the watched folder and then copied in under their final names.
    const TempDir source("qf-source");
    test::writeWav(source / "one.wav", test::clickPcm(1.0));
    test::writeWav(source / "two.wav", test::clickPcm(1.0));
    std::ofstream(source / "bad.mp3") << "\x13\x37 not audio at all";
    for (const char* name : {"one.wav", "two.wav", "bad.mp3"})
        std::filesystem::copy_file(source / name, folder.path() / name);

    // Events from the stream need the Qt loop and finished work needs the main queue, so each
    // round serves both. The 1500 rounds bound the wait if no notice comes.
    for (int i = 0; i < 1500 && !m.watchNotice(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(m.tracks().size(), 2u);
    ASSERT_TRUE(m.watchNotice());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2 new \u00B7 \\d\\d:\\d\\d$")).match(*m.watchNotice()).hasMatch())
        << m.watchNotice()->toStdString();
    EXPECT_GT(stored(), startedAt);
}

} // namespace
