// The app's own driver source, a precise Qt timer, keeps firing inside a
// menu's nested event loop and stops with the transition.
#include "AppTestSupport.h"
#include "AutomixAccess.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTimer>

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

    QMenu menu;
    menu.addAction(QStringLiteral("Hold"));
    QTimer::singleShot(300, &menu, &QMenu::close);
    menu.exec(QPoint(10, 10));
    // Each step writes the outgoing deck's EQ once; the rate is not asserted.
    EXPECT_GE(out.count("setEQ"), 10);

    A::finishMix(c, false);
    EXPECT_FALSE(A::driver(c));
    out.clearRecords();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(out.count("setEQ"), 0);
}
