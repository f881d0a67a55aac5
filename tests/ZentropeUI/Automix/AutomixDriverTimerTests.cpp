// The app's own driver source, a precise Qt timer, keeps firing inside a
// menu's nested event loop and stops with the transition.
#include "AppTestSupport.h"
#include "AutomixAccess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>

#include <algorithm>

using namespace qf;
using namespace qf::test;

TEST(AutomixDriverTimer, firesInsideAMenuLoopAndNoMoreAfterTheTransitionEnds) {
    using A = AutomixAccess;
    AppHarness h;
    AppModel& app = h.build();
    AutomixController& c = app.automix();
    A::mixPlan(c) = AutomixPlan{AutomixStyle::fade, 0, 0, 8, 0, false};
    A::mixingDecks(c).emplace();
    A::mixingDecks(c)->out = 0;
    A::mixingDecks(c)->into = 1;
    c.status = AutomixController::Status::mixing;
    A::startDriver(c);
    FakeDeck& out = *h.fakes[0];
    out.clearRecords();

    // The menu stays open 300 ms, longer on a loaded machine until ten steps
    // came (each writes the outgoing deck's EQ once); the rate is not asserted.
    QMenu menu;
    menu.addAction(QStringLiteral("Hold"));
    QElapsedTimer open;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &menu, [&] {
        if ((open.elapsed() >= 300 && out.count("setEQ") >= 10) || open.elapsed() > 20000) menu.close();
    });
    int beforeMenu = -1;
    QTimer::singleShot(0, &menu, [&] { beforeMenu = out.count("setEQ"); });
    open.start();
    closer.start(20);
    menu.exec(QPoint(10, 10));
    closer.stop();
    EXPECT_GE(out.count("setEQ") - std::max(beforeMenu, 0), 10);

    A::finishMix(c, false);
    EXPECT_FALSE(A::driver(c));
    out.clearRecords();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(out.count("setEQ"), 0);
}
