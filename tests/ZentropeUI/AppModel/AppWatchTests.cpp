// The hub's side of the watched folder: the chooser's request, the offer to
// import what the folder already holds, and the watch resumed at start-up.
#include "AppTestSupport.h"
#include "../LibraryModel/FakeFileWork.h"

#include "Core/MainQueue.h"
#include "Library/LibraryRepository.h"
#include "Tasks/Clock.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using qf::AppModel;
using qf::test::AppHarness;

// Runs the main queue for about `ms` milliseconds, for answers that may never come.
void drainFor(int ms) {
    // A pass that ran queued work does not sleep and an idle pass sleeps about a millisecond, so
    // `ms` really counts passes. With an idle queue, drainFor(500) waits at least about half a
    // second; a busy queue makes the figure only approximate.
    for (int i = 0; i < ms; ++i)
        if (qf::MainQueue::drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What the hub asked for, with the callbacks that answer it, so a test decides when and how the
// user replies. The services hold a reference to this object, which is why the tests declare it
// before the harness: it is then destroyed after it.
struct Recorded {
    std::vector<AppModel::FolderRequest> requests;
    // Holds the answer to the latest request only and is empty until the chooser has opened.
    // Calling an empty std::function throws, so a request must have arrived first.
    std::function<void(QString)> chooserAnswer;
    std::vector<AppModel::Question> questions;
    std::function<void(bool)> questionAnswer;
};

// Each test that uses this calls it before build(), so the model is built with the recording
// services. Neither service answers by itself; a question stays open until the test calls the
// stored callback.
void install(AppHarness& h, Recorded& r) {
    h.extraServices = [&r](AppModel::Services& s) {
        s.chooseFolder = [&r](const AppModel::FolderRequest& request, std::function<void(QString)> done) {
            r.requests.push_back(request);
            r.chooserAnswer = std::move(done);
        };
        s.ask = [&r](const AppModel::Question& q, std::function<void(bool)> done) {
            r.questions.push_back(q);
            r.questionAnswer = std::move(done);
        };
    };
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, so the
// calling test carries on with the file missing.
void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really audio");
}

// A folder named "Incoming" holding `count` audio files.
QString incoming(const QTemporaryDir& dir, int count) {
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("Incoming"));
    // With a count of 0 the folder must still exist, because it is then watched as an empty
    // folder.
    QDir().mkpath(folder);
    // Writes t0.mp3, t1.mp3 and so on. The contents are plain text, yet the offer is expected to
    // count these files as audio.
    for (int i = 0; i < count; ++i) touch(QDir(folder).filePath(QStringLiteral("t%1.mp3").arg(i)));
    return folder;
}

TEST(AppWatch, TheChooserAsksForAFolderAndCancellingDoesNothing) {
    // Holds the wall clock still, so the stored checkpoint can be compared with the present time
    // further down without any time passing in between.
    qf::ManualWallClock wall(QDateTime(QDate(2026, 3, 7), QTime(21, 0), Qt::UTC));
    Recorded r;
    AppHarness h;
    install(h, r);
    auto& app = h.build();
    app.chooseWatchFolder();
    ASSERT_EQ(r.requests.size(), 1u);
    EXPECT_EQ(r.requests[0].title, QStringLiteral("Watch a Folder for New Music"));
    EXPECT_EQ(r.requests[0].message,
              QStringLiteral("New music that lands in this folder (downloads, copies, unzipped albums) is added to the "
                             "library and analysed automatically."));
    EXPECT_EQ(r.requests[0].prompt, QStringLiteral("Watch"));
    EXPECT_EQ(r.requests[0].startFolder, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    // An empty path is how the chooser reports that it was cancelled.
    r.chooserAnswer(QString());
    EXPECT_FALSE(app.library().watchedFolder().has_value());

    // A chosen folder is watched from a second before the chooser opened.
    QTemporaryDir dir;
    const QString folder = incoming(dir, 0);
    app.chooseWatchFolder();
    r.chooserAnswer(folder);
    EXPECT_EQ(app.library().watchedFolder(), std::optional<QString>(folder));
    const double stored = h.defaults->doubleValue(QString::fromLatin1(qf::LibraryViewModel::watchCheckpointKey));
    // The checkpoint is stored in seconds from another reference date, so the offset brings it to
    // seconds since 1970. The clock stands at 1772917200, so the sum must be 1772917199.
    EXPECT_DOUBLE_EQ(stored + qf::kReferenceDateOffset, qf::WallClock::secondsSinceEpoch() - 1);

    // Next time the chooser starts in the watched folder.
    app.chooseWatchFolder();
    EXPECT_EQ(r.requests.back().startFolder, folder);
}

TEST(AppWatch, OffersToImportWhatTheFolderAlreadyHolds) {
    // A null `informative` marks the case where no question may appear.
    struct Case {
        int files;
        const char* informative;
        const char* button;
    };
    // One file and several files take different wording throughout: "isn’t" and "it" against
    // "aren’t" and "them", and the button names the number only for several.
    const Case cases[] = {
        {0, nullptr, nullptr},
        {1, "It already has 1 audio file that isn’t in your library. Import it too?", "Import It"},
        {12, "It already has 12 audio files that aren’t in your library. Import them too?", "Import All 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        Recorded r;
        AppHarness h;
        install(h, r);
        auto& app = h.build();
        QTemporaryDir dir;
        const QString folder = incoming(dir, c.files);
        app.startWatching(folder, qf::distantPast());
        if (!c.informative) {
            // There is no event to wait for when nothing should happen, so the queue runs for a
            // fixed time before the list is checked.
            drainFor(500);
            EXPECT_TRUE(r.questions.empty());
            continue;
        }
        // The count runs in the background and its answer comes through the main queue, so the
        // queue has to be drained until the question arrives. The assertions stop the test before
        // questions[0] is read from an empty list.
        ASSERT_TRUE(qf::test::drainUntil([&] { return !r.questions.empty(); }));
        ASSERT_EQ(r.questions.size(), 1u);
        EXPECT_EQ(r.questions[0].text, QStringLiteral("Now watching “Incoming”"));
        EXPECT_EQ(r.questions[0].informativeText, QString::fromUtf8(c.informative));
        EXPECT_EQ(r.questions[0].acceptButton, QString::fromUtf8(c.button));
        EXPECT_EQ(r.questions[0].rejectButton, QStringLiteral("Only New Music"));
    }
}

TEST(AppWatch, AFolderChangedWhileCountingShowsNothing) {
    Recorded r;
    AppHarness h;
    install(h, r);
    auto& app = h.build();
    QTemporaryDir one, two;
    app.startWatching(incoming(one, 3), qf::distantPast());
    // The queue is not drained between the two calls, so the answer for the first folder can only
    // arrive once the second is being watched. Three files would have raised a question, so
    // silence shows that the outdated count was dropped.
    app.library().watchFolder(incoming(two, 0), qf::distantPast());
    drainFor(500);
    EXPECT_TRUE(r.questions.empty());
}

TEST(AppWatch, OnlyNewMusicImportsNothing) {
    Recorded r;
    AppHarness h;
    install(h, r);
    auto& app = h.build();
    QTemporaryDir dir;
    // The watch starts from an hour ahead of the clock, so the two files just written date from
    // before it and are not new music. Only accepting the offer could bring them in.
    app.startWatching(incoming(dir, 2), qf::dateFromSecondsSince1970(qf::WallClock::secondsSinceEpoch() + 3600));
    ASSERT_TRUE(qf::test::drainUntil([&] { return !r.questions.empty(); }));
    // False is the reject button, "Only New Music".
    r.questionAnswer(false);
    drainFor(300);
    EXPECT_TRUE(app.library().tracks().empty());
}

TEST(AppWatch, TheWatchResumesAtStartUp) {
    QTemporaryDir dir;
    const QString folder = incoming(dir, 0);
    AppHarness h;
    // The folder has to be in the defaults before build(), since the watch is taken up while the
    // model is built.
    h.defaults->setString(QString::fromLatin1(qf::LibraryViewModel::watchFolderKey), folder);
    auto& app = h.build();
    EXPECT_EQ(app.library().watchedFolder(), std::optional<QString>(folder));
    EXPECT_NE(app.library().watcher(), nullptr);
}

TEST(AppWatch, DeveloperModeDoesNotResume) {
    QTemporaryDir dir;
    const QString folder = incoming(dir, 0);
    AppHarness h;
    // The stored folder is the same as in the test above; only these arguments differ, so they are
    // what keeps the watcher from being created.
    h.options.arguments = QStringList{QStringLiteral("quillfen"), QStringLiteral("--library"), h.folderPath(),
                                      QStringLiteral("--snapshot")};
    h.defaults->setString(QString::fromLatin1(qf::LibraryViewModel::watchFolderKey), folder);
    auto& app = h.build();
    EXPECT_EQ(app.library().watcher(), nullptr);
}

} // namespace
