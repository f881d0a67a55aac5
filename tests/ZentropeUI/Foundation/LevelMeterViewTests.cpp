/*
 * Renders the level meter into transparent images and reads single pixels back to check its
 * geometry and colours. A fully opaque pixel counts as bar or clip light, a translucent one as the
 * meter's background, and alpha 0 as outside both. Some tests hand a level straight to the static
 * drawing call, while others push readings through a LevelMeterModel and render a view attached to
 * it. The repaint test counts paint events in a shown window instead.
 */
#include "../support/WidgetTestSupport.h"

#include "ZentropeUI/Foundation/LevelMeterView.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

namespace {

using namespace qf;
using namespace qf::test;

// Goes through the static draw call with no model or widget, so the level is drawn as given,
// without the decay a model adds. The transparent fill is what lets the alpha checks tell gap,
// background and bar apart.
QImage meter(int w, int h, float level, bool clipping) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    LevelMeterView::draw(p, QSizeF(w, h), level, clipping);
    return image;
}

bool isBar(const QColor& c) { return c.alpha() == 255; } // the background is translucent

// The first row, from the top, of the bar in column x.
int barTop(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y)
        if (isBar(pixel(image, x, y))) return y;
    // -1 keeps "no bar at all" distinct from a bar that starts in row 0.
    return -1;
}

TEST(LevelMeterView, FillIsLinearInDecibels) {
    struct Case {
        float level;
        int top; // -1: no bar
    };
    // 200 high: full 0, 0.5 (-6 dB) at 200 × (1 - 0.8746) = 25.
    const Case cases[] = {{1.0f, 0}, {2.0f, 0}, {0.5f, 25}, {0.0039f, -1}, {0, -1}, {NAN, -1}};
    // Losing 0.1254 of the height for 6.02 dB puts the empty end at -48 dB. 0.0039 is about -48.2
    // dB, just under it, so no bar shows. 2.0 stays at full height and NaN draws as silence.
    for (const auto& c : cases) {
        const QImage image = meter(6, 200, c.level, false);
        const int top = barTop(image, 3);
        if (c.top < 0) EXPECT_EQ(top, -1) << c.level;
        else EXPECT_NEAR(top, c.top, 1) << c.level;
    }
    EXPECT_NEAR(LevelMeterView::fill(0.5f), 0.875, 0.001);
    // The lowest third is the play colour.
    EXPECT_TRUE(near(pixel(meter(6, 200, 1, false), 3, 190), Theme::play(), 4));
}

// A full reading, then a paused deck's silence: the bar is gone.
TEST(LevelMeterView, GoesDarkAfterSilence) {
    LevelMeterModel model;
    LevelMeterView view(&model);
    view.resize(6, 200);
    model.ingest(1.0f, false);
    EXPECT_EQ(barTop(renderTransparent(view), 3), 0);
    // The level falls over several readings; 40 silent ones must bring it to exactly 0, since the
    // next check allows no remainder.
    for (int i = 0; i < 40; ++i) model.ingest(0, false);
    EXPECT_EQ(model.level(), 0);
    EXPECT_EQ(barTop(renderTransparent(view), 3), -1);
}

TEST(LevelMeterView, AVerticalClipLightSitsAboveAOnePointGap) {
    const QImage image = meter(6, 200, 0, true);
    for (int y = 0; y <= 4; ++y) EXPECT_TRUE(near(pixel(image, 3, y), Theme::systemRed)) << y;
    EXPECT_EQ(pixel(image, 3, 5).alpha(), 0);
    EXPECT_GT(pixel(image, 3, 6).alpha(), 100); // the meter's background from y = 6
    EXPECT_GT(pixel(image, 3, 199).alpha(), 100);
    // A full level fills the 194 points below the gap.
    const QImage full = meter(6, 200, 1, true);
    EXPECT_EQ(barTop(full, 3), 0); // the red light is opaque too
    EXPECT_TRUE(isBar(pixel(full, 3, 7)));
}

TEST(LevelMeterView, AHorizontalClipLightSitsAtTheRightEnd) {
    const QImage image = meter(120, 6, 1, true);
    // Of the 120 columns the light takes 115 to 119 and the gap 113 and 114, so the meter itself
    // ends at column 112.
    EXPECT_TRUE(isBar(pixel(image, 112, 3)));
    EXPECT_EQ(pixel(image, 113, 3).alpha(), 0);
    EXPECT_EQ(pixel(image, 114, 3).alpha(), 0);
    for (int x = 115; x < 120; ++x) EXPECT_TRUE(near(pixel(image, x, 3), Theme::systemRed)) << x;
    const QImage half = meter(120, 6, 0.5f, false);
    // Counts opaque columns from the left: 0.875 × 120 = 105, with room for a blended edge.
    EXPECT_NEAR(0.875 * 120, [&] {
        int x = 0;
        while (x < 120 && isBar(pixel(half, x, 3))) ++x;
        return x;
    }(), 1.5);
}

class CountingView : public LevelMeterView {
public:
    using LevelMeterView::LevelMeterView;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        LevelMeterView::paintEvent(e);
    }
};

class CountingSibling : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(LevelMeterView, ALevelChangeRepaintsTheMeterOnly) {
    LevelMeterModel model;
    QWidget window;
    window.resize(200, 200);
    CountingView view(&model, &window);
    view.setGeometry(10, 10, 6, 100);
    CountingSibling sibling(&window);
    sibling.setGeometry(50, 10, 60, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Showing the window paints both widgets, so those paints are let through before the counters
    // are reset.
    QTest::qWait(50);
    view.paints = sibling.paints = 0;
    model.ingest(1, false);
    // The repaint arrives through the event loop; this polls for up to 20 × 10 ms and stops at the
    // first one.
    for (int i = 0; i < 20 && view.paints == 0; ++i) QTest::qWait(10);
    EXPECT_GE(view.paints, 1);
    EXPECT_EQ(sibling.paints, 0);
}

TEST(LevelMeterView, AttachingKeepsOneEntryAndAGoneModelDrawsEmpty) {
    // On the heap so that it can be deleted below while the view is still attached to it.
    auto* first = new LevelMeterModel;
    LevelMeterModel second;
    LevelMeterView view(first);
    view.attach(first);
    EXPECT_EQ(first->observerCount(), 1u);
    view.attach(&second);
    EXPECT_EQ(first->observerCount(), 0u);
    EXPECT_EQ(second.observerCount(), 1u);
    view.attach(first);
    first->ingest(1, false);
    view.resize(6, 100);
    EXPECT_EQ(barTop(renderTransparent(view), 3), 0);
    delete first;
    EXPECT_EQ(view.meter(), nullptr);
    const QImage empty = renderTransparent(view);
    EXPECT_EQ(barTop(empty, 3), -1);
    EXPECT_GT(pixel(empty, 3, 50).alpha(), 100);
    // It takes its tooltip's events but leaves a press to the view beneath.
    EXPECT_FALSE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 50), QPointF(3, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A mouse event starts out accepted, so a false result means the view itself ignored the
    // press.
    QApplication::sendEvent(&view, &press);
    EXPECT_FALSE(press.isAccepted());
}

TEST(LevelMeterView, TheBarFollowsThePlayColour) {
    ThemePalette p;
    p.set(ThemePalette::Role::play, u"#0000FF");
    Theme::apply(p);
    // The pixel is taken before the standard palette returns, because the palette is shared state
    // that outlives this test.
    const QColor low = pixel(meter(6, 200, 1, false), 3, 190);
    Theme::apply(ThemePalette::standard());
    EXPECT_TRUE(near(low, QColor(0, 0, 255), 4));
}

} // namespace
