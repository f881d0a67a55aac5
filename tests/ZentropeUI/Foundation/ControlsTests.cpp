/*
 * Checks the hand-drawn controls from three sides: synthetic mouse events, the accessibility
 * interface, and pixels read from a rendered image. The control tests build a control, give it a
 * size where geometry matters, act on it and then compare its value or picture. Sizes must be set
 * before dragging or rendering, because travel and hit areas follow from them. A second group at
 * the end draws the announcer symbols on a bare image and checks the lookup from icon id to
 * symbol.
 */
#include "../support/WidgetTestSupport.h"

#include "Announcer/StingerSound.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QAccessible>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

using namespace qf;
using namespace qf::test;

// A fader whose cap travels 100 points.
struct Fader {
    // The cap is 22 high and the widget 122, which leaves 122 - 22 = 100 points of travel.
    VerticalFader fader{Theme::deckA(), 22};
    Fader() { fader.resize(42, 122); }
    // Half of 122 is 61, where the cap rests at value 0, so a press here grabs it. The render test
    // below samples the same x.
    QPointF centre() const { return {26, 61}; }
};

TEST(VerticalFader, DragMapsTravelAndSnapsAtTheCentre) {
    struct Case {
        double dy, value;
    };
    // The range -1 to 1 spans 100 points, so one point is 0.02 and down is positive: 10 points
    // give 0.2. One point up gives -0.02, which snaps to 0, while two points give -0.04 and stay.
    // 80 points would give 1.6 and are held at 1.
    const Case cases[] = {{50, 1}, {-1, 0}, {-2, -0.04}, {80, 1}, {-50, -1}, {10, 0.2}};
    for (const auto& c : cases) {
        // A new fader for each case, so that a drag starts at 0 and not where the last one ended.
        Fader f;
        EXPECT_EQ(f.fader.travel(122), 100);
        drag(&f.fader, f.centre(), {{0, c.dy}});
        EXPECT_NEAR(f.fader.value(), c.value, 1e-12) << c.dy;
    }
}

TEST(VerticalFader, DoubleClickResetsAndTheBindingReceivesEdits) {
    Fader f;
    double bound = 0.5;
    int writes = 0;
    // The getter and setter share one variable, so the fader shows 0.5 without a setValue call,
    // and edits land back in the test.
    f.fader.setBinding({[&] { return bound; }, [&](const double& v) {
                            bound = v;
                            ++writes;
                        }});
    EXPECT_EQ(f.fader.value(), 0.5);
    doubleClick(&f.fader, f.centre());
    EXPECT_EQ(bound, 0);
    // At least one write, not exactly one: the presses of a double click may write as well.
    EXPECT_GE(writes, 1);
    // A drag is measured from where it began, whatever the binding does meanwhile.
    sendMouse(&f.fader, QEvent::MouseButtonPress, f.centre());
    sendMouse(&f.fader, QEvent::MouseMove, f.centre() + QPointF(0, 10));
    // Changes the bound value in mid-drag. The next move is 20 points from the press, where the
    // value was 0, so the result is 20 × 0.02 = 0.4. Adding the last 10 points to the bound value
    // would give -0.7 instead.
    bound = -0.9;
    sendMouse(&f.fader, QEvent::MouseMove, f.centre() + QPointF(0, 20));
    // The release is sent at the starting point, yet 0.4 must remain: letting go does not set a
    // value from its own position.
    sendMouse(&f.fader, QEvent::MouseButtonRelease, f.centre(), Qt::NoButton);
    EXPECT_NEAR(bound, 0.4, 1e-12);
}

TEST(VerticalFader, AssistiveStepsLeaveTheCentre) {
    Fader f;
    f.fader.setAccessibleTexts("Tempo", "0.0 %");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&f.fader);
    // The steps below call through these pointers, so a missing interface has to end the test
    // here.
    ASSERT_TRUE(a && a->actionInterface() && a->valueInterface());
    EXPECT_EQ(a->text(QAccessible::Name), "Tempo");
    EXPECT_EQ(a->text(QAccessible::Value), "0.0 %");
    EXPECT_EQ(a->role(), QAccessible::Slider);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(f.fader.value(), 0.02);
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(f.fader.value(), 0.0); // exactly
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(f.fader.value(), -0.02);
    // From 0.01 a step of 0.02 would land on -0.01. Stopping at 0 lets a user who works by steps
    // find the exact centre from any offset.
    f.fader.setValue(0.01); // a step that crosses 0 stops there
    a->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(f.fader.value(), 0.0);
    // 0.99 + 0.02 would pass the end, so the step is cut to 1.
    f.fader.setValue(0.99);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(f.fader.value(), 1.0);
}

TEST(VerticalFader, BadValuesAndShortFaders) {
    Fader f;
    // NaN has no nearest end and becomes the centre, while the infinities and 3 are held at the
    // end on their side.
    const std::pair<double, double> cases[] = {{NAN, 0}, {INFINITY, 1}, {-INFINITY, -1}, {3, 1}};
    for (auto [in, shown] : cases) {
        f.fader.setValue(in);
        EXPECT_EQ(f.fader.value(), shown) << in;
    }
    // Travel is height minus cap, here 22 - 22 = 0 and 5 - 22 = -17. It is kept at 1 or more, so a
    // drag on a squeezed fader never divides by zero or runs backwards.
    EXPECT_EQ(f.fader.travel(22), 1);
    EXPECT_EQ(f.fader.travel(5), 1);
    // The cap at -1 sits at the top, at +1 at the bottom.
    f.fader.setValue(-1);
    QImage top = renderControl(f.fader);
    f.fader.setValue(1);
    QImage bottom = renderControl(f.fader);
    // At -1 the cap covers y 0 to 22 and at +1 y 100 to 122, so rows 3 and 118 fall inside it at
    // one end and on the slot at the other.
    EXPECT_EQ(pixel(top, 26, 3).alpha(), 255); // the cap, opaque
    EXPECT_LT(pixel(top, 26, 118).alpha(), 255); // the slot, translucent
    EXPECT_LT(pixel(bottom, 26, 3).alpha(), 255);
    EXPECT_EQ(pixel(bottom, 26, 118).alpha(), 255);
}

TEST(Knob, DragCoversTheRangeIn160Points) {
    struct Case {
        bool bipolar;
        double start, dy, value;
    };
    // Up raises a knob, the reverse of the fader. The whole range takes 160 points: a plain knob
    // moves 80 / 160 = 0.5, from 0.25 to 0.75. A bipolar range is 2 wide, so 2 points make 0.025
    // and snap to 0, while 3 points make 0.0375 and stay. The longer drags check that both ends
    // hold.
    const Case cases[] = {{false, 0.25, -80, 0.75}, {false, 0.25, -200, 1}, {false, 0.25, 100, 0},
                          {true, 0, -2, 0},         {true, 0, -3, 0.0375},  {true, 0, 200, -1}};
    for (const auto& c : cases) {
        Knob k("FILTER", Theme::deckA(), c.bipolar);
        k.resize(k.sizeHint());
        k.setValue(c.start);
        drag(&k, k.faceRect(QSizeF(k.size())).center(), {{0, c.dy}});
        EXPECT_NEAR(k.value(), c.value, 1e-12) << c.bipolar << " " << c.dy;
    }
}

TEST(Knob, DoubleClickRestoresTheDefaultAndTheLabelActs) {
    Knob k("HI", Theme::deckA(), false, 0.5);
    int taps = 0;
    k.setLabelAction([&] { ++taps; }, "Kill the highs");
    k.resize(k.sizeHint());
    // Moves away from the default first, since a reset from 0.5 to 0.5 would prove nothing.
    k.setValue(0.1);
    doubleClick(&k, k.faceRect(QSizeF(k.size())).center());
    EXPECT_EQ(k.value(), 0.5);
    // y 8 lies in the label above the face. The press and release there must run the action once
    // and leave the value alone.
    sendMouse(&k, QEvent::MouseButtonPress, QPointF(k.width() / 2.0, 8));
    sendMouse(&k, QEvent::MouseButtonRelease, QPointF(k.width() / 2.0, 8), Qt::NoButton);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(k.value(), 0.5);
}

TEST(Knob, AccessibilityValueAndSteps) {
    Knob k("TRIM", Theme::deckA());
    k.setValue(0.734);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&k);
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->text(QAccessible::Name), "TRIM");
    // Without a text of its own the knob reads out its value as a whole percentage, so 0.734
    // becomes 73. Once setValueText is called, that text replaces the percentage.
    EXPECT_EQ(a->text(QAccessible::Value), "73 percent");
    k.setValueText("+3.2 dB");
    EXPECT_EQ(a->text(QAccessible::Value), "+3.2 dB");
    k.setValue(0.98);
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(k.value(), 1.0);

    Knob b("FILTER", Theme::deckA(), true);
    QAccessibleInterface* ab = QAccessible::queryAccessibleInterface(&b);
    ab->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(b.value(), 0.05);
    ab->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    // Compared exactly: stepping up and back down must return to a true 0, the value at which a
    // bipolar knob is drawn as centred.
    EXPECT_EQ(b.value(), 0.0);
}

TEST(Knob, ABipolarKnobAtZeroPointsUpInGreen) {
    Knob k("FILTER", Theme::deckA(), true, 0, 40);
    k.resize(k.sizeHint());
    const QImage image = renderControl(k);
    const QPointF c = k.faceRect(QSizeF(k.size())).center();
    // The face is 40 across, so this samples 0.2 × 40 = 8 points above its centre, a spot the
    // pointer covers when it stands upright.
    const QColor up = pixel(image, int(c.x()), int(c.y() - 0.2 * 40));
    EXPECT_TRUE(near(up, Theme::systemGreen, 8)) << up.name().toStdString();
    k.setValue(0.5); // off zero: white, turned right
    const QImage turned = renderControl(k);
    // The wide tolerance makes this check stricter: even a colour within 60 of the green would
    // fail, so a faint remainder of the pointer is caught too.
    EXPECT_FALSE(near(pixel(turned, int(c.x()), int(c.y() - 0.2 * 40)), Theme::systemGreen, 60));
}

TEST(ChipButton, OnDrawsBlackTextOnItsAccent) {
    const QColor accent = Theme::cue();
    ChipButton chip("SYNC", accent);
    chip.setOn(true);
    chip.resize(chip.sizeHint());
    const QImage on = renderControl(chip);
    // x 4 lies left of the text, so it shows the plain fill.
    EXPECT_TRUE(near(pixel(on, 4, 13), accent));
    // Counts dark pixels in the middle of the chip. The 8 points left out on both sides keep the
    // edges from being counted as text.
    int black = 0;
    for (int y = 6; y < 20; ++y)
        for (int x = 8; x < chip.width() - 8; ++x)
            if (pixel(on, x, y).value() < 40) ++black;
    EXPECT_GT(black, 10);
    chip.setOn(false);
    const QImage off = renderControl(chip);
    EXPECT_TRUE(near(pixel(off, 4, 13), Theme::panelRaised()));
}

TEST(StatBox, ShortValuesKeepTheMinimumWidth) {
    StatBox box("BPM", "1");
    // The short value needs less room than 56, so the hint stops at that minimum. The long one
    // below must push it wider.
    EXPECT_EQ(box.sizeHint().width(), 56);
    StatBox wide("PLAYED", "1234567890:00");
    EXPECT_GT(wide.sizeHint().width(), 56);
}

TEST(Controls, NeverTakeKeyboardFocus) {
    TransportButton play("PLAY", Theme::play());
    ChipButton chip("KEY", Theme::deckA());
    PillButton pill("Load");
    ZeroLight light;
    Fader f;
    Knob knob("MID", Theme::deckA());
    StatBox box("BPM", "128");
    for (QWidget* w : std::initializer_list<QWidget*>{&play, &chip, &pill, &light, &f.fader, &knob, &box})
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(light.toolTip(), QString::fromUtf8("Not at zero \u2014 double-click the control to reset"));
    light.setOn(true);
    EXPECT_EQ(light.toolTip(), "At zero");
    // The lamp is hidden from assistive technology, so a screen reader has no separate stop for
    // it.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&light)->state().invisible);
}

TEST(TransportButton, ActiveFillsAndGlows) {
    TransportButton play("PLAY", Theme::play(), 44);
    play.resize(play.sizeHint());
    const QImage idle = renderControl(play);
    play.setActive(true);
    const QImage active = renderControl(play);
    EXPECT_TRUE(near(pixel(active, 32, 20), Theme::play())); // inside the circle, above the label
    EXPECT_EQ(pixel(idle, 3, 32).alpha(), 0);               // no glow while idle
    EXPECT_GT(pixel(active, 9, 32).alpha(), 0);              // the halo beside the circle
}

} // namespace

// The Announcer's glyphs fill their box and nothing outside it; each
// stinger's symbol id names one of them; the circles have their mark cut out.
namespace announcer_glyphs {
namespace {

using namespace qf;

QImage drawn(Symbol symbol) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The 24-point box sits 8 points in from each edge, so a glyph that spills over still lands on
    // the image and can be counted.
    drawSymbol(p, symbol, QRectF(8, 8, 24, 24), Qt::white);
    return image;
}

TEST(AnnouncerGlyphs, InkInsideTheBoxOnly) {
    const Symbol symbols[] = {Symbol::megaphone, Symbol::beacon, Symbol::bolt, Symbol::arrowUpRight,
                              Symbol::burst, Symbol::backward, Symbol::playCircle, Symbol::stopCircle};
    for (const Symbol symbol : symbols) {
        const QImage image = drawn(symbol);
        int inside = 0, outside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                // The rectangle tested below is one pixel larger than the box on each side, which
                // leaves room for antialiased edges. Ink beyond that counts as outside.
                if (qAlpha(image.pixel(x, y)) == 0) continue;
                (QRect(7, 7, 26, 26).contains(x, y) ? inside : outside) += 1;
            }
        EXPECT_GT(inside, 40) << int(symbol);
        EXPECT_EQ(outside, 0) << int(symbol);
    }
    // The play triangle and the stop square are holes in their discs.
    for (const Symbol symbol : {Symbol::playCircle, Symbol::stopCircle}) {
        const QImage image = drawn(symbol);
        // (20, 20) is the centre of the box, where the mark is cut out. (20, 9) is just under the
        // top edge, where the disc must be solid.
        EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0) << int(symbol);
        EXPECT_EQ(qAlpha(image.pixel(20, 9)), 255) << int(symbol);
    }
}

TEST(AnnouncerGlyphs, EveryStingerNamesASymbolAndTheIconIdsMapToTheCircles) {
    std::vector<Symbol> seen;
    for (const announcer::StingerSound stinger : announcer::StingerSound::allCases) {
        const std::string_view id = stinger.symbol();
        // The length is passed along because a string_view need not end in a null character.
        const auto symbol = symbolForIcon(QString::fromLatin1(id.data(), qsizetype(id.size())));
        ASSERT_TRUE(symbol.has_value()) << id;
        seen.push_back(*symbol);
    }
    // Compares order as well as content, so two stingers with swapped symbols would fail.
    EXPECT_EQ(seen, (std::vector<Symbol>{Symbol::megaphone, Symbol::beacon, Symbol::bolt, Symbol::arrowUpRight,
                                         Symbol::burst, Symbol::backward}));
    EXPECT_EQ(symbolForIcon(u"play.circle.fill"), Symbol::playCircle);
    EXPECT_EQ(symbolForIcon(u"stop.circle.fill"), Symbol::stopCircle);
    EXPECT_EQ(symbolForIcon(u"key.fill"), Symbol::key);
}

} // namespace
} // namespace announcer_glyphs
