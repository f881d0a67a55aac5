/*
 * Tests the canvas that repaints on frame ticks and the helper that turns wheel events into scroll
 * deltas. Ticks are sent by hand, so the number of redraw requests is exact, while the painting
 * itself comes later from the event loop and has to be waited for. The wheel tests use a small
 * child and parent pair and deliver events up the chain themselves.
 */
#include "../support/WidgetTestSupport.h"

#include "ZentropeUI/Foundation/FrameCanvas.h"
#include "ZentropeUI/Foundation/ScrollWheelCatcher.h"
#include "ZentropeUI/Foundation/TimeFormat.h"
#include "ZentropeUI/Harness/DevFlags.h"

#include <QAccessible>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace qf;
using namespace qf::test;

// A frame clock under the test's control. The clock owns the tick source, and the raw pointer is
// kept to fire it. Members are built in this order and destroyed in reverse, so the defaults and
// the source must stay above the clock that takes them.
struct Clock {
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    ManualTickSource* source = new ManualTickSource;
    FrameClock clock{std::unique_ptr<TickSource>(source), defaults.get()};
};

TEST(FrameCanvas, RepaintsOnTicksWhileItsWindowIsExposed) {
    Clock c;
    int draws = 0;
    QSizeF drawnSize;
    FrameCanvas canvas(
        FrameClock::Rate::everyFrame,
        [&](QPainter&, QSizeF size) {
            ++draws;
            drawnSize = size;
        },
        {}, nullptr, c.clock);
    canvas.resize(80, 30);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    c.clock.setRunning(true);
    c.source->tick();
    // Counts requests, not paints: the tick only schedules an update, so this holds before
    // anything is drawn.
    EXPECT_EQ(canvas.redrawRequests(), 1);
    const int before = draws;
    // Waits up to 20 × 10 ms and stops at the first new paint.
    for (int i = 0; i < 20 && draws == before; ++i) QTest::qWait(10);
    EXPECT_GT(draws, before);
    EXPECT_EQ(drawnSize, QSizeF(80, 30));

    canvas.hide();
    // Hiding may reach the window system late. Without this wait the next tick could still find
    // the window exposed and count.
    for (int i = 0; i < 100 && canvas.windowHandle()->isExposed(); ++i) QTest::qWait(10);
    ASSERT_FALSE(canvas.windowHandle()->isExposed());
    c.source->tick();
    EXPECT_EQ(canvas.redrawRequests(), 1); // not exposed: skipped
    EXPECT_TRUE(canvas.testAttribute(Qt::WA_TransparentForMouseEvents));
    {
        // The override ends with this block, so the flag does not leak into other tests.
        DevFlags::ScopedOverride recording({.tutorial = true});
        c.source->tick();
        EXPECT_EQ(canvas.redrawRequests(), 2); // a tutorial recording keeps drawing
    }
}

TEST(FrameCanvas, KeepsItsRateAndLeavesTheClockWhenDestroyed) {
    Clock c;
    auto canvas = std::make_unique<FrameCanvas>(FrameClock::Rate::quarterRate, FrameCanvas::Draw{},
                                                FrameCanvas::ValueProvider{}, nullptr, c.clock);
    EXPECT_EQ(c.clock.targetCount(), 1u);
    c.clock.setRunning(true);
    for (int i = 0; i < 4; ++i) c.source->tick();
    // At a quarter of the rate, four ticks make one request. The canvas is never shown here, so
    // having no exposed window yet is not treated like being hidden.
    EXPECT_EQ(canvas->redrawRequests(), 1);
    canvas.reset();
    EXPECT_EQ(c.clock.targetCount(), 0u);
    // The source outlives the canvas. This tick must not reach the destroyed object.
    c.source->tick();
}

TEST(FrameCanvas, ReadsAsStaticTextWithTheProvidersValue) {
    Clock c;
    double seconds = 75.98;
    FrameCanvas canvas(FrameClock::Rate::quarterRate, {}, [&] { return TimeFormat::clock(seconds); }, nullptr,
                       c.clock);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    // Tenths are cut, not rounded: 75.98 reads 1:15.9 and not 1:16.0. The provider is asked at the
    // time of the query, so the change to 3600 below shows without a tick, and minutes run on past
    // 59.
    EXPECT_EQ(a->text(QAccessible::Value), "1:15.9");
    seconds = 3600;
    EXPECT_EQ(a->text(QAccessible::Value), "60:00.0");
}

// A waveform stand-in that offers its wheel events to the catcher.
class Wave : public QWidget {
public:
    using QWidget::QWidget;
    // What the handler reports back: true keeps the event, false passes it on to the parent. The
    // delta is recorded in both cases.
    bool consume = true;
    std::vector<QPointF> seen;

protected:
    void wheelEvent(QWheelEvent* e) override {
        catchScroll(e, [this](double dx, double dy) {
            seen.emplace_back(dx, dy);
            return consume;
        });
    }
};

class Parent : public QWidget {
public:
    // Wheel events that got past the child. They are accepted here, which ends the delivery loop.
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* e) override {
        ++wheels;
        e->accept();
    }
};

// Delivers a wheel event as the window system does: an event left ignored
// goes on to the parent. (Qt propagates only spontaneous wheel events, which
// a test cannot make; this loop is that rule.)
bool sendWheel(QWidget* w, QPoint pixels, QPoint angle, bool inverted = false) {
    QWheelEvent e(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), pixels, angle, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, inverted);
    for (QWidget* target = w; target; target = target->parentWidget()) {
        e.accept(); // as QApplication does before each delivery
        QApplication::sendEvent(target, &e);
        // True if the first widget took the event, false if an ancestor did or nobody.
        if (e.isAccepted()) return target == w;
    }
    return false;
}

TEST(ScrollWheelCatcher, ScalesWheelsAndTrackpads) {
    Parent parent;
    Wave* wave = new Wave(&parent);
    wave->resize(50, 50);
    struct Case {
        QPoint pixels, angle;
        bool inverted;
        QPointF delta;
    };
    // An angle is divided by 10, so a notch of 120 gives 12. Where pixels are present they win:
    // the trackpad case gives 3, not 24 / 10 = 2.4.
    const Case cases[] = {
        {{}, {0, 120}, false, {0, 12}},  // one notch, one line
        {{}, {0, -240}, false, {0, -24}},
        {{}, {60, 0}, false, {6, 0}},    // half a line sideways
        {{0, 3}, {0, 24}, false, {0, 3}}, // a trackpad: its pixels, ×1
        // Inverted (natural) scrolling: the signs arrive already in the user's direction.
        {{0, -4}, {0, -32}, true, {0, -4}},
    };
    for (const auto& c : cases) {
        wave->seen.clear();
        EXPECT_TRUE(sendWheel(wave, c.pixels, c.angle, c.inverted));
        // Has to stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(wave->seen.size(), 1u);
        EXPECT_EQ(wave->seen[0], c.delta);
    }
    EXPECT_EQ(parent.wheels, 0);
}

TEST(ScrollWheelCatcher, ADeclinedEventReachesTheParent) {
    Parent parent;
    Wave* wave = new Wave(&parent);
    wave->resize(50, 50);
    wave->consume = false;
    EXPECT_FALSE(sendWheel(wave, {}, {0, 120}));
    EXPECT_EQ(wave->seen.size(), 1u);
    EXPECT_EQ(parent.wheels, 1);
    wave->consume = true;
    EXPECT_TRUE(sendWheel(wave, {}, {0, 120}));
    EXPECT_EQ(parent.wheels, 1);
}

} // namespace
