/*
 * Checks how changes in a watched folder become lists of paths, each flagged as arrived or merely
 * changed. The inotify stream watches the root at once, adds the subfolders through a background
 * walk, and gathers events until a delay ends or flushNow() is called. The polling stream compares
 * a new listing with the one before it. The folder stream begins with inotify and goes on by
 * polling when the watch limit is met. Results of background jobs come back through the Qt event
 * loop, so tests that depend on them have to give that loop a turn.
 */
#include "Core/Log.h"
#include "Files/FileTimes.h"
#include "Files/InotifyEventStream.h"
#include "Files/PollingEventStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <unistd.h>

using namespace qf::files;

namespace {

// An ASSERT in a void helper returns from the helper only, so after a failed open the calling test
// goes on with a failure recorded. The file is closed on return, so inotify has seen the whole
// write by the next line of the test.
void write(const QString& path, int bytes = 10, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile f(path);
    ASSERT_TRUE(f.open(mode)) << path.toStdString();
    f.write(QByteArray(bytes, 'x'));
}

// Path → arrived, the last flag seen for each.
std::map<QString, bool> collect(const std::vector<FileEvent>& events) {
    // Order and repeats are lost here: a.mp3 true followed by a.mp3 false leaves one entry, false.
    // Tests that care about order or duplicates compare the vector itself.
    std::map<QString, bool> out;
    for (const auto& e : events) out[e.path] = e.arrived;
    return out;
}

// Holds background jobs until the test runs them.
struct HeldJobs {
    std::vector<std::function<void()>> jobs;
    // The runner keeps a pointer to this object, so it must outlive the streams that use it.
    BackgroundRunner runner() {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void runAll() {
        // The list is emptied before the jobs run, so a job that queues another does not disturb
        // the loop; the new one waits for the next runAll().
        auto now = std::move(jobs);
        jobs.clear();
        for (auto& job : now) job();
        // Lets results that the jobs queued for this thread arrive before the test checks them.
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(FileTimes, SizeOnlyForRegularFiles) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.mp3");
    write(file, 1234);
    // The link leads to a regular file of 1234 bytes, so an empty answer for it shows that the
    // link itself is examined and not its target.
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(dir.filePath("link.mp3")).constData()), 0);
    QDir(dir.path()).mkdir("sub");
    EXPECT_EQ(regularFileSize(file), 1234);
    EXPECT_EQ(regularFileSize(dir.filePath("link.mp3")), std::nullopt);
    EXPECT_EQ(regularFileSize(dir.filePath("sub")), std::nullopt);
    EXPECT_EQ(regularFileSize(dir.filePath("missing.mp3")), std::nullopt);
}

TEST(FileTimes, ChangeTimeFollowsArrivalByRename) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.mp3");
    const double before = nowUnixSeconds();
    write(file);
    const auto created = changeTime(file);
    ASSERT_TRUE(created);
    // Coarse file-system clocks may lag the wall clock by one tick.
    EXPECT_GE(*created, before - 0.02);
    ::usleep(20'000);
    // A rename leaves the modification time alone but updates the inode's change time, so a file
    // moved into place can be told from an old one. The pause above keeps the two times in
    // different clock ticks.
    const QString renamed = dir.filePath("b.mp3");
    ASSERT_TRUE(QFile::rename(file, renamed));
    EXPECT_GT(*changeTime(renamed), *created);
    EXPECT_EQ(changeTime(file), std::nullopt);
}

TEST(InotifyStream, ArrivalsRenamesAndNewFolders) {
    QTemporaryDir dir;
    const QString w = dir.path();
    // What is made before start() is old stock: an append or a rename inside the watched tree must
    // not turn it into an arrival.
    write(w + "/old.mp3");
    write(w + "/old2.mp3");
    QDir(w).mkpath("x.mp3.download");
    QDir(w).mkpath(".hidden");
    write(w + "/.hidden/h.mp3");

    InotifyEventStream stream(w);
    std::vector<FileEvent> got;
    stream.setCallback([&](std::vector<FileEvent> e) { got.insert(got.end(), e.begin(), e.end()); });
    ASSERT_TRUE(stream.start());
    EXPECT_TRUE(stream.start());

    write(w + "/a.mp3");
    write(w + "/old.mp3", 5, QIODevice::Append);
    ASSERT_TRUE(QFile::rename(w + "/old2.mp3", w + "/old3.mp3"));
    write(w + "/y.mp3.part");
    ASSERT_TRUE(QFile::rename(w + "/y.mp3.part", w + "/y.mp3"));
    write(w + "/x.mp3.download/x.mp3");
    ASSERT_TRUE(QFile::rename(w + "/x.mp3.download/x.mp3", w + "/x.mp3"));
    ASSERT_TRUE(QFile::rename(w + "/.hidden/h.mp3", w + "/h.mp3"));
    // The tracks may be written before Album has a watch of its own. Their events would then be
    // missing, and the stream has to look inside the new folder to find them.
    QDir(w).mkdir("Album");
    write(w + "/Album/1.mp3");
    write(w + "/Album/2.mp3");
    stream.flushNow();

    const auto seen = collect(got);
    // A rename reports both paths. old2.mp3 to old3.mp3 stays a change, as the file was already
    // known, while y.mp3 arrives when it sheds its .part name. x.mp3 and h.mp3 arrive because they
    // come out of folders whose contents are not reported, which is also why their former paths
    // are absent.
    const std::map<QString, bool> expected{
        {w + "/a.mp3", true},      {w + "/old.mp3", false},      {w + "/old2.mp3", false},
        {w + "/old3.mp3", false},  {w + "/y.mp3.part", false},   {w + "/y.mp3", true},
        {w + "/x.mp3", true},      {w + "/h.mp3", true},         {w + "/Album/1.mp3", true},
        {w + "/Album/2.mp3", true},
    };
    EXPECT_EQ(seen, expected);

    // The album folder is watched now: a later file in it arrives too.
    got.clear();
    write(w + "/Album/3.mp3");
    stream.flushNow();
    EXPECT_EQ(collect(got), (std::map<QString, bool>{{w + "/Album/3.mp3", true}}));
}

TEST(InotifyStream, FolderRenamedInsideTheTreeKeepsItsWatchAndArrivals) {
    QTemporaryDir dir;
    const QString w = dir.path();
    InotifyEventStream stream(w);
    std::vector<FileEvent> got;
    stream.setCallback([&](std::vector<FileEvent> e) { got.insert(got.end(), e.begin(), e.end()); });
    ASSERT_TRUE(stream.start());
    QDir(w).mkdir("A");
    write(w + "/A/t.mp3");
    stream.flushNow();
    got.clear();
    ASSERT_TRUE(QDir(w).rename("A", "B"));
    write(w + "/B/t.mp3", 3, QIODevice::Append);
    write(w + "/B/u.mp3");
    stream.flushNow();
    // The append alone would be a change, so true for t.mp3 shows that its recent arrival in A
    // followed it to B. u.mp3 shows that the watch set up for A now reports paths under B.
    EXPECT_EQ(collect(got), (std::map<QString, bool>{{w + "/B/t.mp3", true}, {w + "/B/u.mp3", true}}));
}

TEST(InotifyStream, BurstIsDeliveredOnceAfterHalfASecond) {
    QTemporaryDir dir;
    InotifyEventStream stream(dir.path());
    int calls = 0;
    std::vector<FileEvent> got;
    stream.setCallback([&](std::vector<FileEvent> e) {
        ++calls;
        got = std::move(e);
    });
    ASSERT_TRUE(stream.start());
    write(dir.filePath("b.mp3"));
    write(dir.filePath("a.mp3"));
    // This third write must neither add an entry nor move b.mp3 behind a.mp3.
    write(dir.filePath("b.mp3"), 20, QIODevice::Append);
    // The limit of 8 s leaves a slow machine plenty of room beyond the expected half second, and a
    // lost delivery fails the test without hanging it.
    QElapsedTimer t;
    t.start();
    while (calls == 0 && t.elapsed() < 8000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(calls, 1);
    // Distinct paths in first-seen order.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].path, dir.filePath("b.mp3"));
    EXPECT_EQ(got[1].path, dir.filePath("a.mp3"));
}

TEST(InotifyStream, RootGoingAwayIsLoggedOnceAndStops) {
    QTemporaryDir parent;
    const QString w = parent.filePath("W");
    QDir().mkpath(w);
    InotifyEventStream stream(w);
    int gone = 0;
    stream.setGoneCallback([&] { ++gone; });
    ASSERT_TRUE(stream.start());
    qf::log::TestSink sink;
    // Removing the root can raise more than one inotify event, so the counts of exactly one below
    // check that the loss is reported once.
    ASSERT_TRUE(QDir(w).removeRecursively());
    stream.flushNow();
    EXPECT_EQ(gone, 1);
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(sink.count("Watch", ("Watched folder went away: " + w).toStdString()), 1);
}

TEST(InotifyStream, FoldersAreWatchedInTheBackgroundAndNothingMadeMeanwhileIsLost) {
    QTemporaryDir dir;
    const QString w = dir.path();
    QDir(w).mkpath("A/B");
    QDir(w).mkpath("C");
    write(w + "/A/old.mp3");
    ::usleep(50'000); // the old file's change time clearly before the start

    // Declared before the stream so that it is destroyed after it.
    HeldJobs held;
    InotifyEventStream stream(w, {}, held.runner());
    std::vector<FileEvent> got;
    stream.setCallback([&](std::vector<FileEvent> e) { got.insert(got.end(), e.begin(), e.end()); });
    int walked = 0;
    stream.setWalkedCallback([&] { ++walked; });
    ASSERT_TRUE(stream.start());
    // start() returned with only the root watched; the rest waits for the job.
    EXPECT_TRUE(stream.isRunning());
    EXPECT_TRUE(stream.isWalking());
    EXPECT_EQ(stream.watchCount(), 1);
    ASSERT_EQ(held.jobs.size(), 1u);

    // While the walk has not reached them: the root, an old folder, a new one.
    write(w + "/new.mp3");
    // A/B has no watch yet, so no event tells of this file. The walk has to find it by a change
    // time later than the start, the same test that keeps the older old.mp3 out.
    write(w + "/A/B/early.mp3");
    QDir(w).mkdir("D");
    write(w + "/D/d.mp3");
    held.runAll();
    EXPECT_FALSE(stream.isWalking());
    EXPECT_EQ(walked, 1);
    // The root, A, A/B, C and the new D.
    EXPECT_EQ(stream.watchCount(), 5);
    write(w + "/A/B/late.mp3");
    write(w + "/C/c.mp3");
    stream.flushNow();

    EXPECT_EQ(collect(got), (std::map<QString, bool>{{w + "/new.mp3", true},
                                                     {w + "/A/B/early.mp3", true},
                                                     {w + "/D/d.mp3", true},
                                                     {w + "/A/B/late.mp3", true},
                                                     {w + "/C/c.mp3", true}}));
}

TEST(InotifyStream, AStopOrAnEndDuringTheWalkIsSafeAndAStartAfterItWatchesAgain) {
    QTemporaryDir dir;
    const QString w = dir.path();
    QDir(w).mkpath("A");
    HeldJobs held;
    InotifyEventStream stream(w, {}, held.runner());
    int calls = 0, walked = 0;
    stream.setCallback([&](std::vector<FileEvent>) { ++calls; });
    stream.setWalkedCallback([&] { ++walked; });
    ASSERT_TRUE(stream.start());
    write(w + "/a.mp3");
    // The walk job is still held here, so both flags must drop without waiting for it.
    stream.stop();
    EXPECT_FALSE(stream.isRunning());
    EXPECT_FALSE(stream.isWalking());
    held.runAll(); // the walk ends on a descriptor nobody reads any more
    // The stopped run leaves nothing behind: its walk is not announced, and the write of a.mp3 is
    // not delivered.
    EXPECT_EQ(walked, 0);
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(stream.start());
    held.runAll();
    EXPECT_EQ(walked, 1);
    // The root and A, so the second start did a walk of its own.
    EXPECT_EQ(stream.watchCount(), 2);
    std::vector<FileEvent> got;
    stream.setCallback([&](std::vector<FileEvent> e) { got = std::move(e); });
    write(w + "/A/b.mp3");
    stream.flushNow();
    // Compared as a vector, so a leftover event for a.mp3 from the first run would show.
    EXPECT_EQ(got, (std::vector<FileEvent>{{w + "/A/b.mp3", true}}));

    // A stream destroyed while its walk runs: the late result is dropped.
    auto gone = std::make_unique<InotifyEventStream>(w, PathFilter{}, held.runner());
    ASSERT_TRUE(gone->start());
    gone.reset();
    held.runAll();
}

TEST(InotifyStream, ALimitMetByTheWalkSendsWhatItSawThenStops) {
    QTemporaryDir dir;
    const QString w = dir.path();
    for (const char* sub : {"A", "B", "C", "D", "E"}) QDir(w).mkdir(sub);
    InotifyEventStream stream(w); // the real background pool
    // The root and its five subfolders need 6 watches, so a budget of 3 is certain to run out
    // during the walk.
    stream.setWatchBudget(3);
    std::vector<FileEvent> got;
    stream.setCallback([&](std::vector<FileEvent> e) { got.insert(got.end(), e.begin(), e.end()); });
    int walked = 0;
    stream.setWalkedCallback([&] { ++walked; });
    ASSERT_TRUE(stream.start());
    write(w + "/a.mp3");
    QElapsedTimer t;
    t.start();
    while (walked == 0 && t.elapsed() < 8000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // The walk is announced even when the limit cuts it short, which lets the loop above use it as
    // the end signal.
    ASSERT_EQ(walked, 1);
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(stream.lastFailure(), InotifyEventStream::Failure::limit);
    // inotify_add_watch() gives this same error when the user's watch limit is reached, so the
    // budget behaves like the real limit.
    EXPECT_EQ(stream.errorNumber(), ENOSPC);
    EXPECT_EQ(got, (std::vector<FileEvent>{{w + "/a.mp3", true}}));
}

TEST(InotifyStream, MissingFolderDoesNotStart) {
    InotifyEventStream stream("/nonexistent/qf-watch");
    EXPECT_FALSE(stream.start());
    // Kept apart from limit, the failure after which the folder stream turns to polling.
    EXPECT_EQ(stream.lastFailure(), InotifyEventStream::Failure::other);
}

TEST(PollingStream, CompareTable) {
    using S = PollingEventStream::Stamp;
    const PollingEventStream::Listing before{{"/w/same", S{1, 1, 1}}, {"/w/grown", S{1, 1, 1}},
                                             {"/w/touched", S{1, 1, 1}}, {"/w/gone", S{1, 1, 1}}};
    const PollingEventStream::Listing after{{"/w/same", S{1, 1, 1}}, {"/w/grown", S{2, 1, 1}},
                                            {"/w/touched", S{1, 1, 2}}, {"/w/new", S{0, 1, 1}}};
    // Results come in path order. A path found only in the second listing has arrived; one that is
    // gone, or whose stamp differs in a single field, has changed; an equal stamp gives no event.
    const auto events = PollingEventStream::compare(before, after);
    const std::vector<FileEvent> expected{
        {"/w/gone", false}, {"/w/grown", false}, {"/w/new", true}, {"/w/touched", false}};
    EXPECT_EQ(events, expected);
}

TEST(PollingStream, FirstListingIsTheBaseline) {
    QTemporaryDir dir;
    write(dir.filePath("old.mp3"));
    QDir(dir.path()).mkdir("z.download");
    // Jobs run at once on this thread; the result still comes back queued.
    PollingEventStream stream(dir.path(), [](std::function<void()> job) { job(); }, 60'000);
    std::vector<FileEvent> got;
    stream.setCallback([&](std::vector<FileEvent> e) { got = std::move(e); });
    ASSERT_TRUE(stream.start());
    // Takes in the first listing, which pollNow() needs as the side to compare with.
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.empty());
    write(dir.filePath("a.mp3"));
    write(dir.filePath("old.mp3"), 3, QIODevice::Append);
    write(dir.filePath("z.download/in.mp3"));
    stream.pollNow();
    // in.mp3 is absent because the contents of a .download folder are not reported.
    EXPECT_EQ(got, (std::vector<FileEvent>{{dir.filePath("a.mp3"), true}, {dir.filePath("old.mp3"), false}}));
}

TEST(PollingStream, MissingRootDoesNotStartAndVanishingRootIsGone) {
    PollingEventStream missing("/nonexistent/qf-watch", [](std::function<void()> job) { job(); });
    EXPECT_FALSE(missing.start());

    QTemporaryDir parent;
    const QString w = parent.filePath("W");
    QDir().mkpath(w);
    PollingEventStream stream(w, [](std::function<void()> job) { job(); }, 60'000);
    int gone = 0;
    stream.setGoneCallback([&] { ++gone; });
    ASSERT_TRUE(stream.start());
    // The baseline has to be in before the folder goes, so that the loss is met by a later poll.
    QCoreApplication::processEvents();
    qf::log::TestSink sink;
    QDir(w).removeRecursively();
    stream.pollNow();
    EXPECT_EQ(gone, 1);
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(sink.count("Watch", ("Watched folder went away: " + w).toStdString()), 1);
}

TEST(FolderStream, LocalFolderStartsAndStopsTwice) {
    QTemporaryDir dir;
    auto stream = makeFolderEventStream(dir.path());
    qf::log::TestSink sink;
    ASSERT_TRUE(stream->start());
    // Starting a running stream succeeds, just as stopping a stopped one below does no harm.
    EXPECT_TRUE(stream->start());
    EXPECT_TRUE(sink.containsPrefix("Watch", ("Watching " + dir.path()).toStdString()));
    stream->stop();
    stream->stop();
    EXPECT_FALSE(stream->isRunning());
    EXPECT_FALSE(makeFolderEventStream("/nonexistent/qf-watch")->start());
}

TEST(FolderStream, ALimitMetAfterTheStartGoesOnByPolling) {
    QTemporaryDir dir;
    const QString w = dir.path();
    for (const char* sub : {"A", "B", "C", "D", "E"}) QDir(w).mkdir(sub);
    qf::log::TestSink sink;
    // Jobs run inside the call that hands them over, and 3 watches cannot cover the 6 folders, so
    // inotify has to give up.
    auto stream = makeFolderEventStream(w, {}, [](std::function<void()> job) { job(); }, 3);
    std::vector<FileEvent> got;
    stream->setCallback([&](std::vector<FileEvent> e) { got.insert(got.end(), e.begin(), e.end()); });
    int gone = 0;
    stream->setGoneCallback([&] { ++gone; });
    ASSERT_TRUE(stream->start());
    write(w + "/a.mp3");
    // Matched only up to the opening bracket, which leaves the reason inside it free to vary.
    const std::string polling = ("Watching " + w + " by listing it every 2 s (inotify can't cover the tree: ").toStdString();
    QElapsedTimer t;
    t.start();
    // The log line marks the switch, since isRunning() is expected to hold before and after it.
    while (!sink.containsPrefix("Watch", polling) && t.elapsed() < 8000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_TRUE(sink.containsPrefix("Watch", polling));
    // What inotify saw before the limit is sent; polling carries on from there.
    EXPECT_EQ(got, (std::vector<FileEvent>{{w + "/a.mp3", true}}));
    EXPECT_TRUE(stream->isRunning());
    QCoreApplication::processEvents(); // the polling baseline
    got.clear();
    write(w + "/E/e.mp3");
    // Room for several of the 2 s polls.
    t.restart();
    while (got.empty() && t.elapsed() < 8000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(got, (std::vector<FileEvent>{{w + "/E/e.mp3", true}}));
    // Changing the method is not losing the folder, so this callback must stay silent.
    EXPECT_EQ(gone, 0);
    stream->stop();
    EXPECT_FALSE(stream->isRunning());
}
