/*
 * Tests the chain that turns file events in a watched folder into batches of finished downloads: a
 * path filter, a settler that holds each file until its size stops changing, and a watcher that
 * joins the two. The earlier tests drive these parts by hand with a manual clock and a fake
 * stream, so seconds pass by assignment and check() is called directly. The last two use real
 * files and real time, and pump the Qt event loop while they wait. Their callbacks fill the batch
 * lists without a lock, so they rely on being called on the thread that pumps.
 */
#include "Core/Log.h"
#include "Files/PollingEventStream.h"
#include "Library/DownloadSettler.h"
#include "Library/FolderWatcher.h"
#include "Library/WatchedFolder.h"
#include "FakeEventStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace qf;

namespace {

// The file is flushed and closed when f leaves scope, so its new size is on disk on return.
// WriteOnly truncates, Append grows the file, and zero bytes still creates it. A failed open is a
// fatal failure but leaves only this helper; the calling test carries on.
void write(const QString& path, int bytes = 10, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile f(path);
    ASSERT_TRUE(f.open(mode)) << path.toStdString();
    f.write(QByteArray(bytes, 'x'));
}

using test::FakeStream;

struct ManualClock {
    double now = 1000.0;
    // The closure keeps a pointer to this clock, so the clock must outlive the watcher and stay
    // where it is. Assigning now changes what the watcher reads next.
    FolderWatcher::Clock fn() {
        return [this] { return now; };
    }
};

} // namespace

TEST(WatchedFolder, Candidates) {
    // The extension is matched without regard to case, and a hidden or .download component
    // anywhere rules the path out. The last two rows show that parents above /w count too.
    const std::vector<std::pair<QString, bool>> rows{
        {"/w/T.MP3", true},
        {"/w/sub/a.flac", true},
        {"/w/t.ogg", false},
        {"/w/.t.mp3", false},
        {"/w/.hidden/t.mp3", false},
        {"/w/a.Mp3.download/t.mp3", false},
        {"/w/X.DOWNLOAD/sub/t.mp3", false},
        {"/w/t.mp3.download", false},
        {"/d.download/w/t.mp3", false},
        {"/.h/w/t.mp3", false},
    };
    for (const auto& [path, expected] : rows) EXPECT_EQ(WatchedFolder::isCandidate(path), expected) << path.toStdString();
}

TEST(WatchedFolder, FilesSinceADate) {
    QTemporaryDir dir;
    write(dir.filePath("a.mp3"));
    QDir(dir.path()).mkdir("sub");
    write(dir.filePath("sub/b.flac"));
    write(dir.filePath("c.ogg"));
    write(dir.filePath(".d.mp3"));
    const QStringList all = WatchedFolder::files(dir.path(), distantPast());
    // Compared as sets, which leaves the order of the listing open.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()),
              (QSet<QString>{dir.filePath("a.mp3"), dir.filePath("sub/b.flac")}));
    // An hour ahead of now, so the files just written all fall before the date.
    const LibraryDate later = dateFromSecondsSince1970(secondsSince1970(libraryNow()) + 3600);
    EXPECT_TRUE(WatchedFolder::files(dir.path(), later).isEmpty());
}

TEST(DownloadSettler, SettlesAfterTwoSecondsOfStillness) {
    DownloadSettler s(2.0);
    // Size 100 is first seen at 0, so the file is ready at exactly 2.0 and not at 1.9. Taking it
    // also removes its record.
    s.observe("/w/a.mp3", 100, 0);
    EXPECT_TRUE(s.takeReady(1.9).isEmpty());
    EXPECT_EQ(s.takeReady(2.0), QStringList{"/w/a.mp3"});
    EXPECT_TRUE(s.isEmpty());

    s.observe("/w/a.mp3", 100, 0);
    // The size changes at 1, which moves readiness to 1 + 2 = 3, while firstSeen keeps the time of
    // the first sighting.
    s.observe("/w/a.mp3", 200, 1);
    s.observe("/w/a.mp3", 200, 1.5); // unchanged: its change time stays 1
    EXPECT_EQ(s.record("/w/a.mp3")->firstSeen, 0);
    EXPECT_TRUE(s.takeReady(2.9).isEmpty());
    EXPECT_EQ(s.takeReady(3.0), QStringList{"/w/a.mp3"});

    // An empty file never becomes ready, however long it is still. An observation without a size
    // drops its record.
    s.observe("/w/zero.mp3", 0, 0);
    EXPECT_TRUE(s.takeReady(100).isEmpty());
    s.observe("/w/zero.mp3", std::nullopt, 101);
    EXPECT_TRUE(s.isEmpty());

    for (const char* p : {"/w/c.mp3", "/w/a.mp3", "/w/b.mp3"}) s.observe(p, 5, 10);
    // Ready files come out sorted by path, not in the order they were observed.
    EXPECT_EQ(s.takeReady(12), (QStringList{"/w/a.mp3", "/w/b.mp3", "/w/c.mp3"}));
}

TEST(DownloadSettler, EarliestPendingAndCheckpoint) {
    ManualClock clock;
    FolderWatcher watcher("/w", {}, {}, clock.fn());
    // With nothing pending, the checkpoint is simply the clock's present time.
    EXPECT_EQ(secondsSinceReferenceDate(watcher.checkpoint()), 1000.0);

    DownloadSettler s;
    EXPECT_EQ(s.earliestPending(), std::nullopt);
    s.observe("/w/a.mp3", 1, 100.0);
    s.observe("/w/b.mp3", 1, 97.5);
    // The smallest time wins, though b was observed after a.
    EXPECT_EQ(s.earliestPending(), 97.5);
    // 97.5 - 1 = 96.5 seconds after the reference date, which itself lies 978307200 seconds after
    // 1970.
    EXPECT_DOUBLE_EQ(secondsSince1970(dateFromSecondsSinceReferenceDate(*s.earliestPending() - 1.0)), 978307296.5);
}

class WatcherTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ManualClock clock;
    int made = 0;
    // Borrowed from the watcher, which owns the stream; null until the factory has run.
    FakeStream* stream = nullptr;
    std::vector<QStringList> batches;

    std::unique_ptr<FolderWatcher> makeWatcher(bool startResult = true) {
        return std::make_unique<FolderWatcher>(
            dir.path(), [this](QStringList files) { batches.push_back(files); },
            [this, startResult](const QString&) {
                auto s = std::make_unique<FakeStream>();
                s->startResult = startResult;
                stream = s.get();
                ++made;
                return s;
            },
            clock.fn());
    }
};

TEST_F(WatcherTest, StartTwiceMakesOneStreamAndStopKeepsPending) {
    auto w = makeWatcher();
    EXPECT_TRUE(w->start());
    EXPECT_TRUE(w->start());
    EXPECT_EQ(made, 1);
    // The start time is set two seconds back from the clock: 1000 - 2 = 998.
    EXPECT_EQ(w->startedAt(), 998.0);
    write(dir.filePath("a.mp3"));
    stream->send({{dir.filePath("a.mp3"), true}});
    EXPECT_FALSE(w->settler().isEmpty());
    w->stop();
    // A second stop must be harmless. Stopping ends the timer but keeps the files that had not
    // settled.
    w->stop();
    EXPECT_FALSE(w->isRunning());
    EXPECT_FALSE(w->isTimerActive());
    EXPECT_FALSE(w->settler().isEmpty());
}

TEST_F(WatcherTest, StreamThatWontStartIsLogged) {
    auto w = makeWatcher(false);
    // The sink has to exist before start(), which is where the message is logged.
    log::TestSink sink;
    EXPECT_FALSE(w->start());
    EXPECT_EQ(sink.count("Watch", ("Couldn’t watch " + dir.path()).toStdString()), 1);
    EXPECT_FALSE(w->isRunning());
}

TEST_F(WatcherTest, OnlyArrivedCandidatesArePending) {
    auto w = makeWatcher();
    ASSERT_TRUE(w->start());
    // Each file fails one condition: old.mp3 has a good name but is not flagged as arrived,
    // new.ogg is flagged but has the wrong extension. Neither may start the timer.
    write(dir.filePath("old.mp3"));
    write(dir.filePath("new.ogg"));
    stream->send({{dir.filePath("old.mp3"), false}, {dir.filePath("new.ogg"), true}});
    EXPECT_TRUE(w->settler().isEmpty());
    EXPECT_FALSE(w->isTimerActive());
}

TEST_F(WatcherTest, ZeroByteFileWaitsAndIsForgottenWhenDeleted) {
    auto w = makeWatcher();
    ASSERT_TRUE(w->start());
    write(dir.filePath("zero.mp3"), 0);
    stream->send({{dir.filePath("zero.mp3"), true}});
    EXPECT_TRUE(w->isTimerActive());
    // Ten seconds is far beyond the settling time, yet an empty file stays pending and keeps the
    // timer going.
    clock.now += 10;
    w->check();
    EXPECT_TRUE(w->isTimerActive());
    EXPECT_TRUE(batches.empty());
    // No event announces the removal, so check() has to notice for itself that the file is gone.
    QFile::remove(dir.filePath("zero.mp3"));
    clock.now += 1;
    w->check();
    EXPECT_FALSE(w->isTimerActive());
    EXPECT_TRUE(batches.empty());
}

TEST_F(WatcherTest, SettledFilesComeInOneSortedBatchOnce) {
    auto w = makeWatcher();
    ASSERT_TRUE(w->start());
    for (const char* n : {"c.mp3", "a.mp3", "b.mp3"}) write(dir.filePath(n));
    stream->send({{dir.filePath("c.mp3"), true}, {dir.filePath("a.mp3"), true}});
    clock.now += 0.5;
    // b arrives at 1000.5, half a second after the others, so the check at 1002.1 must leave it
    // for a later batch.
    stream->send({{dir.filePath("b.mp3"), true}});
    clock.now += 1.6;
    w->check(); // a and c settled at 2.1 s; b only 1.6 s
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (QStringList{dir.filePath("a.mp3"), dir.filePath("c.mp3")}));
    clock.now += 1;
    w->check();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1], QStringList{dir.filePath("b.mp3")});
    EXPECT_FALSE(w->isTimerActive());
    // Files already handed over must not come back on a later check.
    clock.now += 5;
    w->check();
    EXPECT_EQ(batches.size(), 2u);
}

TEST_F(WatcherTest, CheckpointIsOneSecondBeforeTheEarliestPending) {
    auto w = makeWatcher();
    ASSERT_TRUE(w->start());
    write(dir.filePath("a.mp3"));
    // The file is first seen at 1005, so the checkpoint is 1004 even when the clock has moved on
    // to 1030.
    clock.now = 1005;
    stream->send({{dir.filePath("a.mp3"), true}});
    clock.now = 1030;
    EXPECT_EQ(secondsSinceReferenceDate(w->checkpoint()), 1004.0);
}

namespace {

// Writes the scenario of a real download folder from a worker thread while
// the main thread runs the event loop; returns each file's last write time.
struct Scenario {
    QString w;
    std::map<QString, double> lastWrite; // reference-date seconds
    std::mutex mutex;

    // Called right after a write, so the stamp is never earlier than the write. The lock guards
    // the map, which the worker fills and the main thread reads.
    void stamp(const QString& path) {
        std::lock_guard lock(mutex);
        lastWrite[path] = secondsSinceReferenceDate(libraryNow());
    }

    void run(std::atomic<bool>& done) {
        const QString a = w + "/a.mp3", b = w + "/b.mp3";
        // The pauses of 100 ms are far shorter than the settling time, so a and b must not be
        // handed over half written.
        for (int i = 0; i < 10; ++i) {
            write(a, 4096, QIODevice::Append);
            stamp(a);
            write(b, 4096, QIODevice::Append);
            stamp(b);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // While it grows, the file sits under a .download folder and is no candidate; the rename
        // brings it in under its final name.
        QDir(w).mkdir("x.mp3.download");
        for (int i = 0; i < 3; ++i) write(w + "/x.mp3.download/x.mp3", 4096, QIODevice::Append);
        QFile::rename(w + "/x.mp3.download/x.mp3", w + "/x.mp3");
        stamp(w + "/x.mp3");
        write(w + "/y.mp3.part", 4096);
        QFile::rename(w + "/y.mp3.part", w + "/y.mp3");
        stamp(w + "/y.mp3");
        // An inotify watch covers one directory, so files written straight after mkdir can come
        // before the watch on Album and must still be found.
        QDir(w).mkdir("Album");
        write(w + "/Album/1.mp3", 4096);
        write(w + "/Album/2.mp3", 4096);
        stamp(w + "/Album/1.mp3");
        stamp(w + "/Album/2.mp3");
        // Changing or renaming files that were there before the start must hand over nothing.
        // These paths get no stamp, nor do the empty and the deleted file, so a delivery of one
        // fails as unexpected.
        write(w + "/old.mp3", 100, QIODevice::Append);
        QFile::rename(w + "/old2.mp3", w + "/old3.mp3");
        write(w + "/zero.mp3", 0);
        write(w + "/gone.mp3", 100);
        QFile::remove(w + "/gone.mp3");
        done = true;
    }
};

// Must run before the watcher starts, so that these files count as old. Under a hidden folder the
// path filter would refuse every file and the test could only time out.
void prepareFolder(const QString& w) {
    ASSERT_FALSE(w.contains("/.")) << "the test folder must not lie under a hidden folder: " << w.toStdString();
    write(w + "/old.mp3");
    write(w + "/old2.mp3");
}

} // namespace

TEST(FolderWatcherReal, InotifyHandsOverEachSettledDownloadOnce) {
    QTemporaryDir dir;
    const QString w = dir.path();
    prepareFolder(w);
    std::vector<std::pair<double, QStringList>> batches;
    FolderWatcher watcher(w, [&](QStringList files) {
        batches.emplace_back(secondsSinceReferenceDate(libraryNow()), files);
    });
    ASSERT_TRUE(watcher.start());
    Scenario scenario{w, {}, {}};
    std::atomic<bool> done = false;
    std::thread writer([&] { scenario.run(done); });
    QElapsedTimer t;
    t.start();
    auto handed = [&] {
        int n = 0;
        for (const auto& b : batches) n += int(b.second.size());
        return n;
    };
    // Ends early only when the writer has finished and six files have come; otherwise it gives up
    // after 8 s.
    while (t.elapsed() < 8000 && !(done && handed() >= 6))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Joined before the results are read, and before scenario and done, which the thread uses by
    // reference, go away.
    writer.join();
    // Anything further would come within about 3 s of the last write.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    std::map<QString, int> times;
    bool abTogether = false;
    for (const auto& [at, files] : batches) {
        // True only if b directly follows a in the same batch. If b is missing, indexOf gives -1,
        // which can't equal a's index plus one.
        if (files.contains(w + "/a.mp3"))
            abTogether = files.indexOf(w + "/a.mp3") + 1 == files.indexOf(w + "/b.mp3");
        for (const QString& f : files) {
            ++times[f];
            std::lock_guard lock(scenario.mutex);
            ASSERT_TRUE(scenario.lastWrite.count(f)) << "unexpected file " << f.toStdString();
            // A stamp taken slightly late makes the gap look short: a write stamped at 10.03 and
            // handed over at 12.00 gives 1.97, which still passes the limit of 1.95.
            EXPECT_GE(at - scenario.lastWrite[f], 2.0 - 0.05) << f.toStdString();
        }
    }
    EXPECT_TRUE(abTogether);
    const std::map<QString, int> expected{{w + "/a.mp3", 1}, {w + "/b.mp3", 1},       {w + "/x.mp3", 1},
                                          {w + "/y.mp3", 1}, {w + "/Album/1.mp3", 1}, {w + "/Album/2.mp3", 1}};
    // Comparing whole maps catches a missing file, a repeated one and an extra one alike.
    EXPECT_EQ(times, expected);
}

TEST(FolderWatcherReal, PollingStreamHandsOverDownloadsAndNotOldFiles) {
    QTemporaryDir dir;
    const QString w = dir.path();
    prepareFolder(w);
    std::vector<QStringList> batches;
    FolderWatcher watcher(w, [&](QStringList files) { batches.push_back(files); }, [](const QString& f) {
        return std::make_unique<files::PollingEventStream>(f, files::BackgroundRunner{}, 200);
    });
    ASSERT_TRUE(watcher.start());
    // Let the baseline listing land before anything changes.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // The main thread sleeps here without pumping events, so what the watcher queues for it waits
    // until the loops below. old.mp3 grows along with the others but was in the baseline.
    for (int i = 0; i < 5; ++i) {
        write(w + "/a.mp3", 4096, QIODevice::Append);
        write(w + "/b.mp3", 4096, QIODevice::Append);
        write(w + "/old.mp3", 10, QIODevice::Append);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    t.restart();
    while (t.elapsed() < 8000 && batches.empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    t.restart();
    while (t.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The pumping after the first batch leaves time for a second, so a size of one also rules out
    // repeats.
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (QStringList{w + "/a.mp3", w + "/b.mp3"}));
}
