/*
 * Runs the single-instance lock, the quit signals and the saved window frame against the real Qt
 * event loop. The first instance hears of a later start, and a raised signal ends the loop,
 * through event processing, so those tests run the loop before they look. The frame tests pass one
 * in-memory store from window to window, which stands for an app closed and started again.
 */
#include "Core/Process.h"
#include "Window/FrameKeeper.h"
#include "Window/QuitSignals.h"
#include "Window/SingleInstance.h"
#include "Window/WindowFrame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

using namespace qf;
using namespace qf::window;

// Runs the event loop until `done` or a generous bound.
template <class Done> bool spinUntil(Done done) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Asked once more after the loop, so a condition met in the last round counts even if the
    // deadline has passed.
    return done();
}

TEST(SingleInstance, ALaterStartOnTheSameFolderHandsOver) {
    TempDir dir("qf-instance");
    const QString folder = QString::fromStdString((dir.path() / "Library").string());
    int reopens = 0;
    SingleInstance first(folder, [&] { ++reopens; });
    ASSERT_EQ(first.role(), SingleInstance::Role::primary);

    SingleInstance second(folder + "/.", {}); // another spelling of the same folder
    EXPECT_EQ(second.role(), SingleInstance::Role::handedOver);
    EXPECT_TRUE(spinUntil([&] { return reopens == 1; }));

    SingleInstance other(QString::fromStdString((dir.path() / "Other").string()), {});
    EXPECT_EQ(other.role(), SingleInstance::Role::primary); // another folder runs on its own
    // Gives a wrongly sent notice the chance to arrive before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(reopens, 1);
}

TEST(SingleInstance, TheLockIsFreeAgainAfterTheFirstEnds) {
    TempDir dir("qf-instance");
    const QString folder = QString::fromStdString(dir.path().string());
    { SingleInstance first(folder, {}); }
    // The first instance was destroyed at the end of the braces above, which is what releases the
    // lock.
    SingleInstance again(folder, {});
    EXPECT_EQ(again.role(), SingleInstance::Role::primary);
}

TEST(QuitSignals, SigtermEndsTheEventLoop) {
    ASSERT_TRUE(installQuitSignals());
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        // A bound in case the signal never arrives: the test then fails.
        QTimer failsafe;
        failsafe.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&failsafe, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        failsafe.start(30000);
        // The zero timer fires once exec is running, so the signal meets a live loop.
        QTimer::singleShot(0, [sig] { std::raise(sig); });
        EXPECT_EQ(QCoreApplication::exec(), 0) << sig;
        EXPECT_FALSE(timedOut) << sig;
    }
}

TEST(FrameKeeper, FirstFrameThenTheSavedOne) {
    auto store = UserDefaults::inMemory();
    const auto visible = FrameKeeper::visibleRect(nullptr);
    ASSERT_TRUE(visible);
    QRect saved;
    {
        QWidget window;
        FrameKeeper keeper(&window, *store, "QuillfenProMain");
        EXPECT_FALSE(keeper.restore());
        EXPECT_EQ(window.geometry(), firstFrame(visible));
        window.show();
        window.setGeometry(QRect(visible->topLeft() + QPoint(30, 40), QSize(1200, 700)));
        // Read back rather than assumed, as the platform may adjust the requested geometry.
        saved = window.geometry();
        keeper.save();
    }
    ASSERT_TRUE(store->data("QuillfenProMain"));
    QWidget window;
    FrameKeeper keeper(&window, *store, "QuillfenProMain");
    EXPECT_TRUE(keeper.restore());
    EXPECT_EQ(window.geometry(), saved);
}

TEST(FrameKeeper, ADamagedFrameIsIgnoredAndAnOffScreenOneComesBack) {
    auto store = UserDefaults::inMemory();
    store->setData("QuillfenProMain", QByteArray("not a frame"));
    const auto visible = FrameKeeper::visibleRect(nullptr);
    {
        QWidget window;
        FrameKeeper keeper(&window, *store, "QuillfenProMain");
        EXPECT_FALSE(keeper.restore());
        EXPECT_EQ(window.geometry(), firstFrame(visible));
    }
    {
        QWidget window;
        window.setGeometry(QRect(visible->right() + 4000, visible->bottom() + 3000, 1200, 700));
        // saveGeometry makes a valid record for a place beyond the screen's lower right corner, so
        // it is read but then has to be moved.
        store->setData("QuillfenProMain", window.saveGeometry());
    }
    QWidget window;
    FrameKeeper keeper(&window, *store, "QuillfenProMain");
    EXPECT_TRUE(keeper.restore());
    // Only the size of this rectangle matters: it lies far above the visible area, so rescued
    // centres it.
    EXPECT_EQ(window.frameGeometry(), rescued(QRect(0, 0 - 100000, 1200, 700), visible)); // centred
    EXPECT_FALSE(FrameKeeper::savedFrame(QByteArray("\x01\xd9\xd0\xcb", 4)));
}

} // namespace
