// The jog platter on the recording fake: what each mouse event sends, the
// drag's arithmetic, lost releases, and the print's turn and looks in pixels.
#include "DeckViewTestSupport.h"
#include "WidgetTestSupport.h"
#include "../support/Screenshot.h"

#include "Tasks/Clock.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/JogPlatterView.h"
#include "ZentropeUI/Foundation/ScaleScope.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

namespace jog_platter_tests {

using namespace qf;
using test::settle;
using Scratch = test::FakeDeck::Scratch;

// Drives a jog platter with hand-built mouse events and a clock set by hand, then compares what
// reached the recording deck, or which pixels were painted, with worked-out numbers. The Platter
// fixture ties these together: its helpers send events to the view, the view calls the deck model,
// and the fake keeps the scratches and bends that result. Model changes are announced late, so a
// test that alters the model must call settle() before it looks at the view. Time moves when a
// test sets or advances the uptime, which makes the velocities exact. The print tests grab the
// view and compare single pixels with colours blended over the disc's grey.
constexpr double t0 = 1000;

// A point on the circle of radius 50 about the platter's centre.
QPointF onCircle(double a) { return {80 + 50 * std::cos(a), 80 + 50 * std::sin(a)}; }

using test::over;

// The disc's grey at a distance from the centre.
QColor discAt(double distance) {
    // A straight fade from 0.17 at the centre to 0.06 at the rim, 80 units out: halfway, at 40,
    // the level is 0.115. The pixel tests need this because the translucent inks take on the grey
    // beneath them.
    const double level = 0.17 + (0.06 - 0.17) * distance / 80;
    return QColor::fromRgbF(float(level), float(level), float(level));
}

// A plain parent that carries a scale scope, so a test can change the scale above the platter and
// see the print follow.
class Host : public QWidget {
public:
    Host() : scope(new ScaleScope(this)) {}
    ScaleScope* scope;
};

// One platter, 160 by 160, in a shown window. The centre is at (80, 80), which onCircle() and the
// pixel positions below count on, so the size can't change without them.
struct Platter {
    explicit Platter(bool withTrack = true) {
        DeckViewModel& deck = withTrack ? test::deckWithTrack(h, 200) : h.build();
        view = new JogPlatterView(deck, &host, *h.clock);
        view->setGeometry(0, 0, 160, 160);
        host.resize(160, 160);
        // The window has to be really visible: Qt sends no hide event to a widget that was never
        // shown, and the lost-release test depends on one.
        host.show();
        settle();
        // Building the deck and loading the track may leave records of their own; clearing them
        // lets a test count from its first event.
        h.fake->clearRecords();
    }
    // The theme is shared by the whole process, so a palette applied by one test is put back
    // before the next one runs.
    ~Platter() { Theme::apply(ThemePalette::standard()); }
    DeckViewModel& deck() { return h.model(); }
    void press(QPointF at) { test::sendMouse(view, QEvent::MouseButtonPress, at); }
    void move(QPointF at) { test::sendMouse(view, QEvent::MouseMove, at); }
    // The button state is NoButton because Qt leaves the button being released out of a release
    // event's buttons. The position defaults to the centre since the tests here don't need a
    // particular one.
    void release(QPointF at = {80, 80}) { test::sendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton); }
    // grab() paints the widget and its children on the spot, so no event loop has to run before
    // the pixels are read.
    QImage shot() { return view->grab().toImage(); }

    ManualUptime uptime{t0};
    test::DeckHarness h;
    // Declared after the harness so that it is destroyed first: the view is its child and still
    // refers to the harness's deck and clock while it goes.
    Host host;
    JogPlatterView* view;
};

TEST(JogPlatter, ADragScratchesWithTheSmoothedVelocity) {
    Platter p;
    struct Row {
        const char* event;
        double angle, time;
        double velocity;
        std::vector<Scratch> scratches;
    };
    // Each row lists all the scratches recorded so far, not just the new one, so an extra or
    // missing call shows up at the row where it happens.
    const std::vector<Row> rows = {
        {"press", 0, t0, 0, {{true, 0}}},
        {"move", 0.1, t0 + 0.01, 5.0, {{true, 0}, {true, 1.4323944878}}},
        {"move", 0.2, t0 + 0.02, 7.5, {{true, 0}, {true, 1.4323944878}, {true, 2.1485917317}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        p.uptime.set(row.time);
        if (std::string_view(row.event) == "press") p.press(onCircle(row.angle));
        else p.move(onCircle(row.angle));
        EXPECT_NEAR(p.view->velocity(), row.velocity, 1e-9);
        ASSERT_EQ(p.h.fake->scratches.size(), row.scratches.size());
        for (std::size_t i = 0; i < row.scratches.size(); ++i) {
            EXPECT_EQ(p.h.fake->scratches[i].active, row.scratches[i].active);
            EXPECT_NEAR(p.h.fake->scratches[i].rate, row.scratches[i].rate, 1e-9);
        }
    }
    EXPECT_TRUE(p.h.fake->bends.empty());
    p.h.fake->clearRecords();
    p.release();
    EXPECT_EQ(p.view->velocity(), 0);
    EXPECT_FALSE(p.view->lastAngle());
    // A release sends both an end of scratch and a zero bend, whichever of the two the drag was
    // using.
    EXPECT_EQ(p.h.fake->scratches, (std::vector<Scratch>{{false, 0}}));
    EXPECT_EQ(p.h.fake->bends, (std::vector<double>{0}));
    p.h.fake->clearRecords();
    // A second press starts from rate 0 again: nothing of the previous drag's velocity is carried
    // over.
    p.press(onCircle(0));
    EXPECT_EQ(p.h.fake->scratches, (std::vector<Scratch>{{true, 0}}));
}

// The press itself sends nothing in this mode, so the move's bend is the first record. It is the
// scratch rate for the same move times 0.12: 1.4324 * 0.12 = 0.1719. The release sets the bend
// back to 0 without ending a scratch that never began.
TEST(JogPlatter, InCdjModeTheSameDragBendsTheTempo) {
    Platter p;
    p.deck().jogMode = DeckViewModel::JogMode::cdj;
    settle();
    p.press(onCircle(0));
    p.uptime.set(t0 + 0.01);
    p.move(onCircle(0.1));
    EXPECT_TRUE(p.h.fake->scratches.empty());
    ASSERT_EQ(p.h.fake->bends.size(), 1u);
    EXPECT_NEAR(p.h.fake->bends[0], 0.1718873385, 1e-9);
    p.release();
    EXPECT_TRUE(p.h.fake->scratches.empty());
    EXPECT_EQ(p.h.fake->bends.back(), 0);
}

// Across the left side atan2 jumps from +pi to -pi: the step goes the short
// way, clockwise; and two readings 1 ms apart count as 1/240 s.
TEST(JogPlatter, TheAngleStepTakesTheShortWayAndTimeHasAFloor) {
    {
        // From 3.1 to -3.1 the plain difference is -6.2, nearly a full turn backwards. Adding 2 pi
        // gives 0.0832 rad forwards; over 0.01 s that is 8.32 rad/s, and the smoothing halves it
        // to 4.159.
        Platter p;
        p.press(onCircle(3.1));
        p.uptime.advance(0.01);
        p.move(onCircle(-3.1));
        EXPECT_NEAR(p.view->velocity(), 0.5 * (2 * std::numbers::pi - 6.2) / 0.01, 1e-6);
        EXPECT_NEAR(p.view->velocity(), 4.159, 1e-3);
    }
    {
        // With the floor, 0.01 rad over 1/240 s is 2.4 rad/s, halved to 1.2. Taken over the real
        // millisecond it would be 10, halved to 5, so events that arrive close together would make
        // the rate leap.
        Platter p;
        p.press(onCircle(0));
        p.uptime.advance(0.001);
        p.move(onCircle(0.01));
        EXPECT_NEAR(p.view->velocity(), 1.2, 1e-9);
        ASSERT_EQ(p.h.fake->scratches.size(), 2u);
        EXPECT_NEAR(p.h.fake->scratches[1].rate, 1.2 / DeckViewModel::jogUnit, 1e-9);
        EXPECT_NEAR(p.h.fake->scratches[1].rate, 0.34377, 1e-5);
    }
}

// Every move reaches the engine deck inside its own event: no poll, tick or
// timer runs between them.
TEST(JogPlatter, EachMoveSendsItsRateAtOnce) {
    // A steady turn at jogUnit radians a second should settle at rate 1. Smoothing leaves half the
    // error after each move, so after 10 moves the rate is 1 - 1/1024 = 0.99902, just inside the
    // 0.001 allowed, and after 60 the error is negligible.
    Platter p;
    p.press(onCircle(0));
    double angle = 0;
    for (int i = 1; i <= 60; ++i) {
        angle += DeckViewModel::jogUnit / 60;
        p.uptime.advance(1.0 / 60);
        // The running angle passes pi near the end of the turn (jogUnit is about 3.49), so it is
        // wrapped into -pi to pi, as atan2 would report it. The rate must not jump there.
        p.move(onCircle(std::remainder(angle, 2 * std::numbers::pi)));
        // The press accounts for the extra one: after move i there are i + 1 scratches.
        ASSERT_EQ(p.h.fake->scratches.size(), std::size_t(i + 1));
        if (i == 10) EXPECT_NEAR(p.h.fake->scratches.back().rate, 1, 0.001);
    }
    EXPECT_NEAR(p.h.fake->scratches.back().rate, 1, 1e-6);
}

TEST(JogPlatter, ACornerPressGoesToTheCardAndAReleaseAnywhereEndsTheScratch) {
    test::DeckHarness h;
    DeckViewModel& deck = test::deckWithTrack(h, 200);
    DeckPanelView panel(deck, false, DeckActions::standard(deck), nullptr, *h.clock);
    int activations = 0;
    panel.onActivate = [&] { ++activations; };
    // 634 is the width of a deck in the full-size row, (1512 - 24 - 200 - 20) / 2. The platter
    // must come out at 160 square here, as checked below, or onCircle() would miss its centre.
    panel.resize(634, int(panel.fullHeight()));
    panel.show();
    settle();
    h.fake->clearRecords();
    JogPlatterView* platter = panel.platter();
    ASSERT_EQ(platter->size(), QSize(160, 160));
    // The point (3, 3) lies about 109 from the centre, outside the disc's radius of 80. The event
    // is built here rather than through the helper so that its accepted flag can be read after it
    // is sent.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), platter->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(platter, &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_TRUE(h.fake->scratches.empty());
    test::sendMouse(platter, QEvent::MouseButtonRelease, QPointF(3, 3), Qt::NoButton);
    EXPECT_EQ(activations, 1);

    // A touch activates on release like any click of the card, wherever the pointer is then.
    test::sendMouse(platter, QEvent::MouseButtonPress, onCircle(0));
    EXPECT_EQ(h.fake->scratches, (std::vector<Scratch>{{true, 0}}));
    // The point is far outside the platter, yet the release still ends the scratch: once a drag
    // has begun, its end doesn't depend on where the pointer is.
    test::sendMouse(platter, QEvent::MouseButtonRelease, QPointF(400, 400), Qt::NoButton);
    EXPECT_EQ(h.fake->scratches.back(), (Scratch{false, 0}));
    EXPECT_FALSE(platter->lastAngle());
}

// Whatever takes the release away ends the scratch once, as a release would.
TEST(JogPlatter, ALostReleaseEndsTheScratchOnce) {
    const std::vector<std::pair<const char*, std::function<void(Platter&)>>> losses = {
        {"hidden", [](Platter& p) { p.view->hide(); }},
        {"disabled", [](Platter& p) { p.view->setEnabled(false); }},
        {"deactivated",
         [](Platter& p) {
             // Sent straight to the host, so the case doesn't depend on the desktop really moving
             // the focus to another window.
             QEvent e(QEvent::WindowDeactivate);
             QApplication::sendEvent(&p.host, &e);
         }},
        {"modal box",
         [](Platter& p) {
             auto* box = new QMessageBox(QMessageBox::Information, "Quillfen Pro", "A notice", QMessageBox::Ok, &p.host);
             // The box is made with new and would otherwise stay alive as the host's child after
             // it is closed.
             box->setAttribute(Qt::WA_DeleteOnClose);
             box->setWindowModality(Qt::ApplicationModal);
             box->show();
             settle();
             box->close();
         }},
    };
    for (const auto& [name, lose] : losses) {
        SCOPED_TRACE(name);
        Platter p;
        p.press(onCircle(0));
        p.uptime.advance(0.01);
        p.move(onCircle(0.1));
        // Cleared just before the loss, so the single record expected below can come from nothing
        // but the loss.
        p.h.fake->clearRecords();
        lose(p);
        EXPECT_EQ(p.h.fake->scratches, (std::vector<Scratch>{{false, 0}}));
        EXPECT_FALSE(p.view->lastAngle());
        EXPECT_EQ(p.view->velocity(), 0);
        // The real release may still arrive after the loss. It must add no second end of scratch.
        p.release();
        EXPECT_EQ(p.h.fake->scratches.size(), 1u);
    }
    // The panel rebuilt under the hand.
    test::DeckHarness h;
    DeckViewModel& deck = test::deckWithTrack(h, 200);
    // The harness is declared first and so outlives the panel: destroying the panel in mid-drag
    // still has to reach the deck to end the scratch.
    auto panel = std::make_unique<DeckPanelView>(deck, false, DeckActions::standard(deck), nullptr, *h.clock);
    panel->resize(634, int(panel->fullHeight()));
    panel->show();
    settle();
    test::sendMouse(panel->platter(), QEvent::MouseButtonPress, onCircle(0));
    h.fake->clearRecords();
    panel.reset();
    EXPECT_EQ(h.fake->scratches, (std::vector<Scratch>{{false, 0}}));
}

TEST(JogPlatter, HoverAndOtherButtonsSendNothing) {
    Platter p;
    test::sendMouse(p.view, QEvent::MouseMove, onCircle(0.3), Qt::NoButton);
    EXPECT_TRUE(p.h.fake->log.empty());
    p.press(onCircle(0));
    // The left button stays in the button state throughout, as it does when a second button is
    // clicked during a drag. Neither the right press nor its release may restart or end the
    // scratch.
    QMouseEvent right(QEvent::MouseButtonPress, onCircle(1), p.view->mapToGlobal(onCircle(1)), Qt::RightButton,
                      Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(p.view, &right);
    QMouseEvent rightUp(QEvent::MouseButtonRelease, onCircle(1), p.view->mapToGlobal(onCircle(1)), Qt::RightButton,
                        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.view, &rightUp);
    EXPECT_EQ(p.h.fake->scratches, (std::vector<Scratch>{{true, 0}}));
    EXPECT_TRUE(p.view->lastAngle());
}

TEST(JogPlatter, TheTooltipFollowsTheModeAndAssistiveTechnologySkipsIt) {
    Platter p;
    EXPECT_EQ(p.view->toolTip(), "Drag in a circle to scratch");
    p.deck().jogMode = DeckViewModel::JogMode::cdj;
    // The tooltip follows the mode once the model's change has been announced, which happens here.
    settle();
    EXPECT_EQ(p.view->toolTip(), "Drag in a circle to nudge the tempo (pitch bend)");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(p.view);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->state().invisible);
    EXPECT_TRUE(a->text(QAccessible::Name).isEmpty());
}

// ---- the print ----------------------------------------------------------------------

TEST(JogPlatterPrint, TurnsWithThePlayhead) {
    // The print makes one turn in 1.8 s, 200 degrees a second, so 0.45 s is a quarter turn
    // clockwise and 2.7 s a turn and a half. A playhead before the start turns it the other way.
    Platter p;
    const QColor accent = Theme::deckAccent(0);
    struct Row {
        double playhead;
        QPoint accentAt;
        std::optional<QPoint> notAccent;
    };
    // The centre falls on the border between pixels 79 and 80, so pixel 20 on one side mirrors 139
    // on the other: both pixel centres are 59.5 away.
    const std::vector<Row> rows = {{0, {80, 20}, {}},
                                   {0.45, {139, 79}, QPoint(80, 20)},
                                   {1.8, {80, 20}, {}},
                                   {2.7, {80, 139}, {}},
                                   {-0.45, {20, 79}, QPoint(80, 20)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.playhead);
        p.h.fake->playhead = row.playhead;
        const QImage image = p.shot();
        EXPECT_TRUE(test::isColour(image, row.accentAt, accent, 6));
        if (row.notAccent) EXPECT_FALSE(test::isColour(image, *row.notAccent, accent, 40));
    }
    // The last row's -0.45 s times 200 is -90: the angle keeps its sign instead of being turned
    // into 270.
    EXPECT_EQ(p.view->spin()->angleNow(), -90);
    // A non-finite playhead reads as 0: the print at its start angle.
    for (double bad : {test::kNaN, test::kInf, -test::kInf}) {
        p.h.fake->playhead = bad;
        EXPECT_EQ(p.view->spin()->angleNow(), 0);
    }
}

TEST(JogPlatterPrint, RepaintsOnlyWhenTheAngleMoves) {
    Platter p;
    p.h.fake->playhead = 10;
    // Painted once before counting, so the first paint at the new playhead isn't mistaken for an
    // update caused by the clock.
    p.shot();
    const int before = p.view->spin()->spinUpdates();
    for (int i = 0; i < 60; ++i) p.h.clock->step();
    EXPECT_EQ(p.view->spin()->spinUpdates(), before);
    for (int i = 0; i < 60; ++i) {
        p.h.fake->playhead += 1.0 / 60;
        p.h.clock->step();
        // repaint() paints at once, where an update would wait for an event loop that this loop
        // never runs. Each step moves the print by 200 / 60 = 3.33 degrees, so each one must
        // count.
        p.view->spin()->repaint();
    }
    EXPECT_EQ(p.view->spin()->spinUpdates(), before + 60);
}

TEST(JogPlatterPrint, AnEmptyDeckIsDim) {
    const QColor accent = Theme::deckAccent(0);
    for (bool loaded : {true, false}) {
        SCOPED_TRACE(loaded);
        Platter p(loaded);
        const QImage image = p.shot();
        // Measured to the middle of pixel (80, 1), hence the halves: 78.5 from the centre, where
        // the disc's grey is about 0.062.
        const double ring = std::hypot(80.5 - 80, 1.5 - 80);
        EXPECT_TRUE(test::isColour(image, {80, 1}, over(accent, loaded ? 0.9 : 0.25, discAt(ring)), 5));
        if (!loaded) {
            const double marker = std::hypot(0.5, 20.5 - 80);
            EXPECT_TRUE(test::isColour(image, {80, 20}, over(Qt::white, 0.5, discAt(marker)), 5));
        }
    }
    // The light palette comes after the loop because each Platter restores the standard theme as
    // it goes. On a light panel the empty deck's marker is black at 0.55 instead of white at 0.5.
    ThemePalette light = ThemePalette::standard();
    light[ThemePalette::Role::panel] = u"#F2F2F2";
    Theme::apply(light);
    ASSERT_TRUE(Theme::panelIsLight());
    Platter p(false);
    EXPECT_TRUE(test::isColour(p.shot(), {80, 20}, over(Qt::black, 0.55, discAt(std::hypot(0.5, 59.5))), 5));
}

// The brightest ink of the name is white at 0.6 loaded, 0.35 empty, over the disc.
TEST(JogPlatterPrint, TheNameIsDimmerWithoutATrack) {
    for (bool loaded : {true, false}) {
        SCOPED_TRACE(loaded);
        Platter p(loaded);
        const QImage image = p.shot();
        // Smoothed glyph edges are mixed with the disc and come out darker, so the brightest pixel
        // is the one closest to full ink. The area searched starts at row 30, inside the marker's
        // circle, so the marker can't win.
        int brightest = 0;
        for (int y = 30; y < 50; ++y)
            for (int x = 50; x < 110; ++x) brightest = std::max(brightest, qGray(image.pixel(x, y)));
        // At 37.6 from the centre the grey is 0.118. White at 0.6 over it gives 0.647, or 165 of
        // 255; at 0.35 it gives 0.427, or 109.
        const QColor expected = over(Qt::white, loaded ? 0.6 : 0.35, discAt(37.6));
        EXPECT_NEAR(brightest, expected.red(), 10);
    }
}

TEST(JogPlatterPrint, RendersOnlyForANewLook) {
    Platter p;
    p.deck().isPlaying = true;
    p.h.fake->playing = true;
    p.shot();
    SpinningPrintView* spin = p.view->spin();
    const int first = spin->printRenders();
    EXPECT_EQ(first, 1);
    // Ten seconds of playback with 30 grabs along the way: turning the print must reuse the
    // picture already rendered.
    for (int i = 0; i < 600; ++i) {
        p.h.fake->advance(1.0 / 60);
        p.h.clock->step();
        if (i % 20 == 0) p.shot();
    }
    EXPECT_EQ(spin->printRenders(), first);

    ThemePalette palette = ThemePalette::standard();
    palette[ThemePalette::Role::deckA] = u"#FF00FF";
    Theme::apply(palette);
    p.shot();
    EXPECT_EQ(spin->printRenders(), first + 1);
    EXPECT_TRUE(test::isColour(p.shot(), {80, 1}, over(QColor(255, 0, 255), 0.9, discAt(78.5)), 5));
    // The colour check above grabbed the view once more, and that second look at the same palette
    // must not render again.
    EXPECT_EQ(spin->printRenders(), first + 1);

    p.deck().track = std::nullopt;
    settle();
    p.shot();
    EXPECT_EQ(spin->printRenders(), first + 2);

    p.host.scope->setScale(0.8);
    // The new scale makes the square 128 pixels wide, so the picture kept for 160 no longer fits
    // and one more render is due.
    p.view->setGeometry(p.host.scope->scaled(QRectF(0, 0, 160, 160)));
    p.shot();
    EXPECT_EQ(spin->printRenders(), first + 3);
}

// The name curves over the top: upper half, on its circle, centred on twelve o'clock.
TEST(JogPlatterPrint, TheNameRunsOverTheTop) {
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter's own scope ends the painting before the image is read.
        QPainter painter(&image);
        PlatterPrint{80, Theme::deckAccent(0), true}.draw(painter);
    }
    // Starting values that any ink will replace. If none is found, left stays at 160 and right at
    // -1, and the ASSERT_LE below fails instead of letting an empty image pass.
    int left = 160, right = -1, top = 160, topX = -1;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) {
            if (qAlpha(image.pixel(x, y)) < 40) continue;
            const double r = std::hypot(x + 0.5 - 80, y + 0.5 - 80);
            if (r > 49) continue; // the marker
            EXPECT_LT(y, 80) << x << "," << y;
            // The band is 37.6, the radius of the name's circle, give or take 6.
            EXPECT_GE(r, 31.6) << x << "," << y;
            EXPECT_LE(r, 43.6) << x << "," << y;
            left = std::min(left, x);
            right = std::max(right, x);
            if (y < top) {
                top = y;
                topX = x;
            }
        }
    ASSERT_LE(left, right);
    // The right edge of pixel x is x + 1, so both sides are measured from the centre line to the
    // outer edge of the ink.
    EXPECT_NEAR(80 - left, right + 1 - 80, 3);
    EXPECT_NEAR(topX, 80, 8);
}

TEST(CurvedText, LaysCharactersOutCentredOnTwelve) {
    const QFont font = Theme::font(10, Theme::Weight::heavy);
    const QFontMetricsF m(font);
    const auto glyphs = CurvedText::layout("AB\u0301C", 40, font, 1);
    ASSERT_EQ(glyphs.size(), 3u); // the combining accent stays with its letter
    EXPECT_EQ(glyphs[1].text, "B\u0301");
    double total = 0;
    for (const auto& g : glyphs) total += g.advance;
    // The last argument, 1, is spacing added to each character's own width.
    EXPECT_NEAR(glyphs[0].advance, m.horizontalAdvance("A") + 1, 1e-9);
    // The text is centred on angle 0, and each character is turned by the angle of its own middle:
    // half the total back, half its advance forward, divided by the radius of 40, hence the 80.
    // With three advances of 8 the first would be at -24/80 + 8/80 = -0.2 rad and the last at 0.2.
    EXPECT_NEAR(glyphs[0].rotation, -total / 80 + glyphs[0].advance / 80, 1e-9);
    EXPECT_NEAR(glyphs[2].rotation, total / 80 - glyphs[2].advance / 80, 1e-9);
}

} // namespace
