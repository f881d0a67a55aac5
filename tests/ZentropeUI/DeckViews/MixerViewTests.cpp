/*
 * Drives the mixer panel against a fake host and two fake decks, in both directions: input on a
 * control must land in a deck model or on the host, and values set there must show in what the
 * control draws, reads out and gives as help. Volume, trim, EQ, filter and cue belong to a deck;
 * crossfader, headphone mix, curve and quantize belong to the host. Tests write a value, let
 * pending updates run, then look at the widget; accessibility actions stand in for keyboard-like
 * steps.
 */
#include "DeckViewTestSupport.h"

#include "ZentropeUI/DeckViews/MixerView.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

using namespace qf;
using test::settle;
using Row = ChannelStripView::Row;

// The view is declared after the decks and the host it is built on, so it is destroyed before
// them.
struct Mixer {
    Mixer() : a(0), b(1) {
        test::deckWithTrack(a, 200);
        test::deckWithTrack(b, 200);
        // Counts deck A's mix changes alone; moving deck B's controls leaves mixChanges as it is.
        a.model().onMixChange = [this] { ++mixChanges; };
        view = std::make_unique<MixerView>(host, a.model(), b.model());
        view->resize(200, int(view->fullHeight()));
        view->show(); // a hidden widget gets its resize only when shown
        settle();
    }
    // Needed after writing a host field directly when a test looks at lights, opacity or tooltips:
    // the view is told of the change, then its pending updates run.
    void announce() {
        host.announce();
        settle();
    }

    test::DeckHarness a, b;
    test::FakeMixerHost host;
    std::unique_ptr<MixerView> view;
    int mixChanges = 0;
};

// Performs an action the way assistive technology would. The ASSERT returns from this helper
// alone, so the calling test carries on after a failure and reports its later expectations too.
void act(QWidget* control, const QString& action) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    ASSERT_TRUE(iface && iface->actionInterface());
    iface->actionInterface()->doAction(action);
}
// Has no null check: the control must have an accessible interface.
QString accessibleValue(QWidget* control) {
    return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Value);
}

// A drag that ends near the middle snaps to exactly 0, while an accessible step that lands near it
// keeps its value.
TEST(Mixer, CrossfaderDetentWhileDraggingOnly) {
    Mixer m;
    m.host.crossfaderValue = 0.5;
    m.announce();
    HorizontalCrossfader* xf = m.view->crossfader();
    EXPECT_FALSE(m.view->centreLight()->isOn());
    const double travel = xf->travel(xf->width());
    // The range -1 to 1 spans the width, so 0.5 sits at about (0.5 + 1) / 2 = 0.75 of it, where
    // the handle is.
    const QPointF at(xf->width() * 0.75, xf->height() / 2.0);
    // Offsets count from the press point, and one unit of value is half the travel. The last
    // offset is -0.48 units, so the raw value would be 0.5 - 0.48 = 0.02, which the detent turns
    // into 0.
    test::drag(xf, at, {QPointF(-5, 0), QPointF((0.02 - 0.5) * travel / 2, 0)});
    EXPECT_EQ(m.host.crossfaderValue, 0);
    settle();
    EXPECT_TRUE(m.view->centreLight()->isOn());

    m.host.crossfaderValue = 0.07;
    m.announce();
    // One step is 0.1, so 0.07 becomes -0.03 and must not be pulled to 0.
    act(xf, QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(m.host.crossfaderValue, -0.03, 1e-12);
    settle();
    // The spoken value allows more slack than the light: -0.03 already reads as the centre, yet
    // the light stays off.
    EXPECT_EQ(accessibleValue(xf), "Center");
    EXPECT_FALSE(m.view->centreLight()->isOn());

    // Written without announce(): the step starts from the host's current value, -0.02 + 0.1 =
    // 0.08, which is far enough out to read as a side.
    m.host.crossfaderValue = -0.02;
    act(xf, QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(m.host.crossfaderValue, 0.08, 1e-12);
    EXPECT_EQ(accessibleValue(xf), "Toward B");
    m.host.crossfaderValue = -0.3;
    EXPECT_EQ(accessibleValue(xf), "Toward A");
    EXPECT_EQ(xf->accessibleName(), "Crossfader");
}

// Rest is 0.5 for a channel fader and 0 for the crossfader and the cue mix, wherever on the
// control the click falls.
TEST(Mixer, DoubleClicksPutControlsAtRest) {
    Mixer m;
    ChannelFader* fader = m.view->strip(0)->fader();
    m.a.model().volume = 0.2;
    test::doubleClick(fader, QPointF(fader->width() / 2.0, fader->height() / 2.0));
    EXPECT_EQ(m.a.model().volume(), 0.5);
    EXPECT_GE(m.mixChanges, 1);

    m.host.crossfaderValue = -0.6;
    HorizontalCrossfader* xf = m.view->crossfader();
    // Pressed near the left end on purpose: the result must be the centre, not the value under the
    // pointer.
    test::doubleClick(xf, QPointF(10, xf->height() / 2.0));
    EXPECT_EQ(m.host.crossfaderValue, 0);

    Knob* mix = m.view->cueMixKnob();
    // The host starts at -0.4, so the reset below is shown to go to 0 and not back to the starting
    // value.
    EXPECT_EQ(m.host.headphoneMixValue, -0.4);
    test::doubleClick(mix, mix->faceRect(QSizeF(mix->size())).center());
    EXPECT_EQ(m.host.headphoneMixValue, 0);
}

TEST(Mixer, CueMixReadsItsEnds) {
    Mixer m;
    struct R {
        double v;
        const char* text;
    };
    // The limits belong to the blend: -0.95 and 0.95 still read BLEND, and 0.96 is the first value
    // here to read MASTER.
    for (R r : {R{-1, "CUE"}, R{-0.95, "BLEND"}, R{0, "BLEND"}, R{0.95, "BLEND"}, R{0.96, "MASTER"}}) {
        m.host.headphoneMixValue = r.v;
        m.announce();
        EXPECT_EQ(m.view->cueMixKnob()->valueText(), r.text) << r.v;
        EXPECT_EQ(accessibleValue(m.view->cueMixKnob()), r.text);
    }
}

// Trim runs at 12 dB per unit, so -0.5 gives -6. EQ is lopsided: -1 gives -26 dB and 1 gives +6
// dB.
TEST(Mixer, HelpTexts) {
    EXPECT_EQ(ChannelStripView::trimHelp(0.003), "Trim 0 dB — double-click to reset");
    // 0.01 is 0.12 dB, which rounds to 0 but keeps its plus sign; 0.003 above is close enough to
    // the centre to lose it.
    EXPECT_EQ(ChannelStripView::trimHelp(0.01), "Trim +0 dB — double-click to reset");
    EXPECT_EQ(ChannelStripView::trimHelp(-0.5), "Trim -6 dB — double-click to reset");
    EXPECT_EQ(ChannelStripView::eqHelp("HI", -1, false),
              "HI -26 dB — click the label to kill, double-click the knob to reset");
    EXPECT_EQ(ChannelStripView::eqHelp("LOW", 1, false),
              "LOW +6 dB — click the label to kill, double-click the knob to reset");
    EXPECT_EQ(ChannelStripView::eqHelp("MID", 0.001, false),
              "MID 0 dB — click the label to kill, double-click the knob to reset");
}

// A label click kills the band: the knob's help says so, its accent is red
// and its label lit, whatever the knob's position.
TEST(Mixer, EQLabelKills) {
    Mixer m;
    DeckViewModel& deck = m.a.model();
    deck.eqHigh = -1;
    settle();
    Knob* hi = m.view->strip(0)->knob(Row::highRow);
    EXPECT_EQ(hi->toolTip(), "HI -26 dB — click the label to kill, double-click the knob to reset");
    // A click 8 points from the top hits the label; the same click lower down would land on the
    // knob's face.
    test::click(hi, QPointF(hi->width() / 2.0, 8)); // the label
    EXPECT_TRUE(deck.killHigh());
    ASSERT_FALSE(m.a.fake->eqs.empty());
    // The deck gets the kill gain in place of the gain for the knob's position, which stays at -1.
    EXPECT_EQ(m.a.fake->eqs.back().high, DeckControl::killGain);
    settle();
    EXPECT_EQ(hi->toolTip(), "HI killed — click the label to kill, double-click the knob to reset");
    EXPECT_EQ(hi->accent(), Theme::systemRed);
    EXPECT_TRUE(hi->isLabelLit());
    EXPECT_EQ(m.view->strip(0)->knob(Row::midRow)->accent(), Theme::deckAccent(0));
    test::click(hi, QPointF(hi->width() / 2.0, 8));
    settle();
    EXPECT_FALSE(deck.killHigh());
    EXPECT_FALSE(hi->isLabelLit());
    EXPECT_EQ(hi->accent(), Theme::deckAccent(0));
}

TEST(Mixer, ChannelFader) {
    Mixer m;
    ChannelFader* fader = m.view->strip(1)->fader();
    m.b.model().volume = 0.999;
    // The percentage is cut off, not rounded: 0.999 reads 99, so 100 is kept for a fader that is
    // fully up.
    EXPECT_EQ(accessibleValue(fader), "99 percent");
    EXPECT_EQ(fader->accessibleName(), "Deck B volume");
    act(fader, QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(m.b.model().volume(), 1);
    // Up is louder: half the travel up from 0.25 is 0.75.
    m.a.model().volume = 0.25;
    ChannelFader* a = m.view->strip(0)->fader();
    const double travel = a->travel(a->height());
    const int before = m.mixChanges;
    test::drag(a, QPointF(15, a->height() / 2.0), {QPointF(0, -travel / 2)});
    EXPECT_NEAR(m.a.model().volume(), 0.75, 1e-9);
    EXPECT_GT(m.mixChanges, before);
    // Twice the travel downwards overshoots the range, and the volume stops at 0.
    test::drag(a, QPointF(15, 5), {QPointF(0, 2 * travel)});
    EXPECT_EQ(m.a.model().volume(), 0);
}

// The meter is found under the pointer and shows its help, while a press on
// it goes on to the strip beneath.
TEST(Mixer, TheMeterShowsItsTooltipAndPassesClicks) {
    Mixer m;
    for (int i : {0, 1}) {
        ChannelStripView* strip = m.view->strip(i);
        LevelMeterView* meter = strip->meter();
        const QPoint centre = meter->geometry().center();
        // childAt passes over widgets that are transparent to the mouse, so finding the meter
        // shows that it can receive the tooltip event.
        QWidget* under = m.view->childAt(strip->mapTo(m.view.get(), centre));
        ASSERT_EQ(under, meter) << i;
        const QPoint local = meter->rect().center();
        QHelpEvent help(QEvent::ToolTip, local, meter->mapToGlobal(local));
        QApplication::sendEvent(meter, &help);
        EXPECT_TRUE(QToolTip::isVisible()) << i;
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Deck ") + (i == 0 ? u'A' : u'B') + QStringLiteral(" level, before the fader"));
        QToolTip::hideText();
        // A mouse event starts out accepted, so finding it unaccepted afterwards means that the
        // press was ignored.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(meter->mapToGlobal(local)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(meter, &press);
        EXPECT_FALSE(press.isAccepted()) << i; // handed on to the strip
    }
}

TEST(Mixer, TwoOutputDeviceDimsCueControlsWhichStillToggle) {
    Mixer m;
    EXPECT_EQ(m.view->cueMixKnob()->drawOpacity(), 1);
    m.host.cueAvailable = false;
    m.announce();
    EXPECT_EQ(m.view->cueMixKnob()->drawOpacity(), 0.4);
    const QString help = "Headphone cue needs an interface with 4 outputs, like the DDJ-SB2";
    EXPECT_EQ(m.view->cueMixKnob()->toolTip(), help);
    for (int i : {0, 1}) {
        CueButton* cue = m.view->strip(i)->cueButton();
        EXPECT_EQ(cue->drawOpacity(), 0.5);
        EXPECT_EQ(cue->toolTip(), help);
    }
    CueButton* cueA = m.view->strip(0)->cueButton();
    test::click(cueA);
    EXPECT_TRUE(m.a.model().cueEnabled());
    // Dimming does not disable the knob: a step of 0.05 still takes the host from -0.4 to -0.35.
    act(m.view->cueMixKnob(), QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(m.host.headphoneMixValue, -0.35, 1e-12);

    m.host.cueAvailable = true;
    m.announce();
    EXPECT_EQ(cueA->drawOpacity(), 1);
    EXPECT_EQ(cueA->toolTip(), "Cue Deck A in the headphones (before the fader)");
    EXPECT_EQ(cueA->accessibleName(), "Cue Deck A");
    EXPECT_EQ(cueA->accessibleDescription(), "On");
}

// Deck B lists the same rows with each row's main and side views swapped, so
// the meters sit at the mixer's outer edges.
TEST(Mixer, DeckBStripIsMirrored) {
    Mixer m;
    ChannelStripView* a = m.view->strip(0);
    ChannelStripView* b = m.view->strip(1);
    // Counts through the rows as integers, so trimRow to cueRow must stay consecutive in the enum.
    for (int r = Row::trimRow; r <= Row::cueRow; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(a->sideRect(Row(r)).left(), 0);
        EXPECT_EQ(a->mainRect(Row(r)).left(), 10);
        EXPECT_EQ(b->mainRect(Row(r)).left(), 0);
        EXPECT_EQ(b->sideRect(Row(r)).left(), 52);
        EXPECT_EQ(a->mainRect(Row(r)).top(), b->mainRect(Row(r)).top());
    }
    // Mapped into the panel's coordinates, since positions inside two different strips cannot be
    // compared directly.
    const QRect meterA(a->meter()->mapTo(m.view.get(), QPoint(0, 0)), a->meter()->size());
    const QRect meterB(b->meter()->mapTo(m.view.get(), QPoint(0, 0)), b->meter()->size());
    EXPECT_LT(meterA.left(), a->fader()->mapTo(m.view.get(), QPoint(0, 0)).x());
    EXPECT_GT(meterB.left(), b->fader()->mapTo(m.view.get(), QPoint(0, 0)).x());
    EXPECT_EQ(meterA.width(), 6);
    EXPECT_GE(a->mainRect(Row::faderRow).height(), 70);
}

TEST(Mixer, CurveMenuAndQuantize) {
    Mixer m;
    EXPECT_EQ(m.view->curveButton()->text(), "BLEND");
    QMenu* menu = m.view->curveMenu();
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, QStringList({"Smooth", "Blend  ✓", "Scratch Cut"}));
    // The action's place in the menu is the curve number the host receives, so reordering the menu
    // would change what is chosen.
    menu->actions()[2]->trigger();
    EXPECT_EQ(m.host.curve, 2);
    settle();
    EXPECT_EQ(m.view->curveButton()->text(), "SCRATCH CUT");
    EXPECT_EQ(m.view->curveMenu()->actions()[2]->text(), "Scratch Cut  ✓");
    EXPECT_EQ(m.view->curveMenu()->actions()[1]->text(), "Blend");

    EXPECT_TRUE(m.view->quantizeChip()->isOn());
    test::click(m.view->quantizeChip());
    EXPECT_FALSE(m.host.quantizeOn);
    EXPECT_FALSE(m.view->quantizeChip()->isOn());
    EXPECT_EQ(m.view->quantizeChip()->accessibleDescription(), "Off");
}

// Values from elsewhere (a controller, a restored session) outside their
// ranges are drawn and read clamped; NaN reads as the centre or the bottom.
TEST(Mixer, OutOfRangeValuesAreClampedByTheControls) {
    Mixer m;
    m.a.model().volume = 1.7;
    EXPECT_EQ(accessibleValue(m.view->strip(0)->fader()), "100 percent");
    m.a.model().volume = NAN;
    EXPECT_EQ(accessibleValue(m.view->strip(0)->fader()), "0 percent");
    m.host.crossfaderValue = NAN;
    EXPECT_EQ(accessibleValue(m.view->crossfader()), "Center");
    m.host.crossfaderValue = -4;
    EXPECT_EQ(accessibleValue(m.view->crossfader()), "Toward A");
    // The step starts from the clamped value, not the stored one: -4 counts as -1, and -1 + 0.1 =
    // -0.9.
    act(m.view->crossfader(), QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(m.host.crossfaderValue, -0.9, 1e-12);
    m.a.model().eqLow = 3;
    EXPECT_EQ(m.view->strip(0)->knob(Row::lowRow)->value(), 1);
    // Painted while deck A's volume is still NaN and its low EQ is still 3, so drawing has to cope
    // with both.
    test::renderTransparent(*m.view); // draws without trouble
}

TEST(Mixer, KnobsWriteTheDeck) {
    Mixer m;
    Knob* trim = m.view->strip(1)->knob(Row::trimRow);
    act(trim, QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(m.b.model().trim(), 0.05, 1e-12);
    // One step of 0.05 at 12 dB per unit reaches the engine as 0.6.
    EXPECT_NEAR(m.b.fake->trims.back(), 0.6f, 1e-6);
    Knob* filter = m.view->strip(1)->knob(Row::filterRow);
    EXPECT_EQ(filter->accent(), Theme::rollColor);
    act(filter, QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(m.b.model().filter(), -0.05, 1e-12);
    EXPECT_EQ(m.a.model().trim(), 0);
}

} // namespace
