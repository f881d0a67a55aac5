// The window test hooks in-process on the real delegate (offscreen), with
// their delays at 0 and their output and quit caught.
#include "Core/MainQueue.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeApp/WindowTestHooks.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/WelcomeTourOverlay.h"

#include <QAction>
#include <QMenu>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qf::app;

// Runs the real delegate inside the test process with its hooks' lines and quit codes collected in
// vectors, so a quit is recorded and the test goes on. A test builds Hooks with the arguments to
// try, turns the event loop with runUntil until a code arrives, then checks the lines, the window
// or the file written. The output lambdas keep a pointer to the object, which therefore must stay
// where it was built. Timing and output are set before launch(), so that no hook runs with the
// real ones.
struct Hooks {
    explicit Hooks(QStringList extra, windowhooks::Timing timing = {0, 0, 0}) {
        // Set before the delegate is made, so that the welcome tour does not lie over the window
        // in the pictures.
        defaults->setBool("tour.completed", true);
        QStringList arguments{"quillfen", "--library", folder.path()};
        arguments += extra;
        delegate = std::make_unique<AppDelegate>(*defaults, qf::LaunchArguments::parse(arguments));
        delegate->hookTiming = timing;
        delegate->hookOutput = {[this](const std::string& l) { out.push_back(l); },
                                [this](const std::string& l) { err.push_back(l); },
                                [this](int code) { quits.push_back(code); }};
        delegate->model();
        delegate->launch();
    }
    // Runs the event loop until `done` or 90 s: the 160 resize steps take
    // several seconds, far more on a loaded machine or a sanitizer build.
    bool runUntil(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        // Work arrives both through MainQueue and through Qt's events, so each round serves both.
        // The slice of 5 ms keeps `done` checked often.
        while (!done() && t.elapsed() < 90000) {
            qf::MainQueue::drain();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Asked once more, so a condition met in the last round still counts and a timeout returns
        // false.
        return done();
    }
    QTemporaryDir folder;
    // Declared before the delegate and so destroyed after it, which matters because the delegate
    // is built on *defaults.
    std::unique_ptr<qf::UserDefaults> defaults = qf::UserDefaults::inMemory();
    std::unique_ptr<AppDelegate> delegate;
    std::vector<std::string> out, err;
    std::vector<int> quits;
};

// A file that cannot be opened gives empty bytes, which never equal the "old picture" expected
// below.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(WindowTestHooks, TheResizeLinesAndSizes) {
    // 5.25 is exact in binary, a true tie between 5.2 and 5.3, and is expected to go to the even
    // digit. 12.06 is no tie and rounds up to 12.1.
    EXPECT_EQ(windowhooks::resizeLine(3, 1145, 640, 5.25), "RESIZE step 3 width 1145 height 640 took 5.2 ms");
    EXPECT_EQ(windowhooks::resizeLine(0, 1100, 991, 12.06), "RESIZE step 0 width 1100 height 991 took 12.1 ms");
    // With the height varied, step 39 is still tall and step 40 is the first low one. Without it
    // the window's own height, here 700, comes back.
    EXPECT_EQ(windowhooks::resizeHeight(39, true, 700), 991);
    EXPECT_EQ(windowhooks::resizeHeight(40, true, 700), 640);
    EXPECT_EQ(windowhooks::resizeHeight(39, false, 700), 700);
    // The width climbs and falls by 15 in rounds of 80 steps: step 0 is 1100, 39 is 1685, 40 is
    // 1700, 79 is 1115, and 80 starts again at 1100.
    for (int k : {0, 39, 40, 79, 80, 159})
        EXPECT_EQ(windowhooks::resizeWidth(k), k % 80 < 40 ? 1100 + 15 * (k % 80) : 1700 - 15 * (k % 80 - 40)) << k;
}

TEST(WindowTestHooks, TheResizeTestRunsItsHundredAndSixtyStepsKeepingTheBottomEdge) {
    // The 30 ms leave the loop time to come round between two steps, so that the window can be
    // checked while it still has the size of the line just printed.
    Hooks h({"--resize-test"}, {0, 0, 30});
    QMainWindow* window = h.delegate->window();
    ASSERT_NE(window, nullptr);
    const int height = window->height();
    const QPoint bottomLeft = window->geometry().bottomLeft();
    std::size_t checked = 0;
    ASSERT_TRUE(h.runUntil([&] {
        // After each step: that width and height, the corner where it was.
        if (h.out.size() > checked && h.quits.empty()) {
            // The number of lines so far, so the newest step is one less. Should two lines arrive
            // in one round, only the newer is compared, since the window no longer has the older
            // size.
            checked = h.out.size();
            EXPECT_EQ(window->width(), windowhooks::resizeWidth(int(checked) - 1));
            EXPECT_EQ(window->height(), height);
            // The bottom edge stays. (The offscreen platform shifts a moved
            // window's client right by its 2-point frame margin per resize,
            // so the left edge is not checked here.)
            EXPECT_EQ(window->geometry().bottom(), bottomLeft.y());
        }
        return !h.quits.empty();
    }));
    ASSERT_EQ(h.out.size(), 160u);
    const QRegularExpression line(QStringLiteral("^RESIZE step \\d+ width \\d+ height \\d+ took \\d+\\.\\d ms$"));
    for (int k = 0; k < 160; ++k) {
        const QString l = QString::fromStdString(h.out[std::size_t(k)]);
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
        // Worked out again here instead of calling resizeWidth, so the printed lines are checked
        // against the numbers themselves.
        const int width = k % 80 < 40 ? 1100 + 15 * (k % 80) : 1700 - 15 * (k % 80 - 40);
        EXPECT_TRUE(l.startsWith(QStringLiteral("RESIZE step %1 width %2 height %3 took ").arg(k).arg(width).arg(height)))
            << l.toStdString();
    }
    EXPECT_EQ(h.quits, std::vector<int>{0});
    EXPECT_TRUE(h.err.empty());
}

TEST(WindowTestHooks, TheResizeHeightVariesOnlyWithTheResizeTest) {
    Hooks h({"--resize-test", "--resize-height", "--resize-test"});
    ASSERT_TRUE(h.runUntil([&] { return !h.quits.empty(); }));
    ASSERT_EQ(h.out.size(), 160u); // given twice, armed once
    // Index 39 is step 39, the last tall one. The spaces around the number keep it from matching
    // part of a longer one.
    EXPECT_NE(h.out[39].find(" height 991 "), std::string::npos) << h.out[39];
    EXPECT_NE(h.out[40].find(" height 640 "), std::string::npos) << h.out[40];

    Hooks alone({"--resize-height"});
    // Nothing is expected to happen, so there is no condition to wait for; with all delays at 0,
    // 100 ms is ample for a hook to show itself.
    QTest::qWait(100);
    EXPECT_TRUE(alone.out.empty());
    EXPECT_TRUE(alone.quits.empty());
}

TEST(WindowTestHooks, TheWindowShotIsThePngOfTheMainView) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.png");
    Hooks h({"--window-shot", path});
    ASSERT_TRUE(h.runUntil([&] { return !h.quits.empty(); }));
    EXPECT_EQ(h.quits, std::vector<int>{0});
    EXPECT_TRUE(h.err.empty());
    EXPECT_TRUE(h.out.empty());
    const QImage png(path);
    // A null image would make the pixel read below meaningless, so the test ends here.
    ASSERT_FALSE(png.isNull());
    png.save(QStringLiteral(QF_SCREENS_DIR "/window-shot.png"));
    qf::MainView* view = h.delegate->mainView();
    // The picture is in device pixels: a view of 1100 points at a ratio of 2 would give 2200.
    EXPECT_EQ(png.size(), view->size() * view->devicePixelRatioF());
    // The header's panel colour in its flexible space, the deck row below it.
    const QColor header = png.pixelColor(250, 19); // between the title and the themes button
    // Each channel may differ by 3, which leaves room for small colour conversions in the picture.
    EXPECT_LE(std::abs(header.red() - qf::Theme::panel().red()), 3)
        << header.name().toStdString() << " " << qf::Theme::panel().name().toStdString();
    EXPECT_LE(std::abs(header.green() - qf::Theme::panel().green()), 3);
    EXPECT_LE(std::abs(header.blue() - qf::Theme::panel().blue()), 3);
    // The sample at y 19 lies in the middle of the first 38 rows, and the deck row has to begin
    // below them.
    EXPECT_GT(view->deckRow()->geometry().top(), 38);
}

TEST(WindowTestHooks, AFailedShotWritesNothingSaysWhyAndEndsWithOne) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("no/such/folder/out.png");
    {
        Hooks h({"--window-shot", missing});
        ASSERT_TRUE(h.runUntil([&] { return !h.quits.empty(); }));
        EXPECT_EQ(h.quits, std::vector<int>{1});
        ASSERT_EQ(h.err.size(), 1u);
        // Searching backwards from position 0 is a test for a prefix. The reason after the colon
        // comes from the system and is left open.
        EXPECT_EQ(h.err[0].rfind("Couldn\u2019t write the window shot to " + missing.toStdString() + ": ", 0), 0u)
            << h.err[0];
        EXPECT_TRUE(h.out.empty());
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
    {
        // A folder at the path.
        Hooks h({"--window-shot", dir.path()});
        ASSERT_TRUE(h.runUntil([&] { return !h.quits.empty(); }));
        EXPECT_EQ(h.quits, std::vector<int>{1});
        EXPECT_EQ(h.err.size(), 1u);
    }
    {
        // An existing file in a read-only folder is left byte for byte.
        const QString locked = dir.filePath("locked");
        ASSERT_TRUE(QDir().mkpath(locked));
        const QString path = locked + "/out.png";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old picture");
        f.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        // Without write permission on the folder no file can be created, renamed or replaced in
        // it, while the execute right still lets the path be reached.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        Hooks h({"--window-shot", path});
        ASSERT_TRUE(h.runUntil([&] { return !h.quits.empty(); }));
        // Given back before the checks, because the temporary folder cannot delete the file in it
        // otherwise.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The superuser writes in spite of the permissions, so the shot succeeds and there is no
        // failure to test.
        if (h.quits == std::vector<int>{0}) GTEST_SKIP() << "running with rights that ignore permissions";
        EXPECT_EQ(h.quits, std::vector<int>{1});
        EXPECT_EQ(bytesOf(path), QByteArray("old picture"));
    }
}

TEST(WindowTestHooks, AShotWithoutAPathArmsNothing) {
    Hooks h({"--window-shot"});
    QTest::qWait(100);
    EXPECT_TRUE(h.quits.empty());
    EXPECT_TRUE(h.err.empty());
}

TEST(WindowTestHooks, TheMenuPrintoutComesFirstAndQuits) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.png");
    Hooks h({"--window-shot", path, "--dump-menus"}, {80, 0, 0});
    ASSERT_TRUE(h.runUntil([&] { return !h.quits.empty(); }));
    // Waits past the 80 ms delay, so a shot still pending after the quit would show up as a file
    // or a second code.
    QTest::qWait(120);
    EXPECT_EQ(h.quits, std::vector<int>{0});
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_EQ(h.out.size(), 1u);
    QFile expected(QStringLiteral(QF_SOURCE_DIR "/tests/App/dump-menus.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    // The line is handed over without its newline, while the text file ends in one.
    EXPECT_EQ(h.out[0] + "\n", expected.readAll().toStdString());
}

} // namespace

namespace {

TEST(WelcomeTourMenu, HelpWelcomeTourStartsTheTourOnACompletedConfiguration) {
    // A static value shared by all overlays in the process. At 0 the tour appears without
    // animation, and the end of the test puts 200 back for the tests after it.
    qf::WelcomeTourOverlay::motionMs = 0;
    Hooks h({});
    QAction* tour = nullptr;
    for (QMenu* m : h.delegate->window()->menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->text() == QStringLiteral("Welcome Tour")) tour = a;
    // The menus are searched by the visible text, so a renamed entry ends the test here, before
    // the null pointer is used.
    ASSERT_NE(tour, nullptr);
    qf::WelcomeTourOverlay* overlay = h.delegate->mainView()->tourOverlay();
    h.runUntil([] { return true; });
    EXPECT_FALSE(overlay->isVisible());
    tour->trigger();
    h.runUntil([&] { return overlay->isVisible(); });
    EXPECT_EQ(overlay->step(), 0);
    EXPECT_EQ(h.delegate->model().tourStep(), 0);
    qf::WelcomeTourOverlay::motionMs = 200;
}

} // namespace
