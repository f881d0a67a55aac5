// Where the tutorial overlay puts its ring, caption and drawn panel.
#include "ZentropeUI/Harness/TutorialOverlayGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qf::tutorial::overlay {
namespace {

// Checks the overlay's placement functions by value, with no widget or painting involved. A fixed
// 1280 × 720 view goes into the caption, panel and pill functions together with a text size or a
// target, and the returned rectangles are compared with numbers worked out by hand. The tests
// share only this constant, so their order does not matter.
const QSizeF kView(1280, 720);

TEST(TutorialOverlayGeometry, RingIsTheWarmYellowAroundTheTargetGrownBySix) {
    const QColor c = ring();
    EXPECT_EQ(c.red(), 255);
    EXPECT_EQ(c.green(), 209);
    EXPECT_EQ(c.blue(), 51);
    EXPECT_EQ(ringRect(QRectF(100, 50, 40, 30)), QRectF(94, 44, 52, 42));
}

TEST(TutorialOverlayGeometry, CaptionSitsCentredSixteenAboveTheBottomAndGrowsUpwards) {
    const QRectF one = captionBox(QSizeF(100, 26), kView);
    EXPECT_DOUBLE_EQ(one.bottom(), 720 - 16);
    EXPECT_DOUBLE_EQ(one.center().x(), 640);
    // The padding adds 44 across and 24 down in total, so a 100 × 26 text gives a 144 × 50 box.
    EXPECT_DOUBLE_EQ(one.width(), 100 + 44);
    EXPECT_DOUBLE_EQ(one.height(), 26 + 24);
    const QRectF three = captionBox(QSizeF(captionTextWidth(), 78), kView);
    EXPECT_DOUBLE_EQ(three.width(), 820);
    EXPECT_DOUBLE_EQ(three.bottom(), one.bottom());
    EXPECT_LT(three.top(), one.top());
}

TEST(TutorialOverlayGeometry, PanelPlacementOverATargetOrInTheCorner) {
    struct Case {
        std::optional<QRectF> target;
        double scale;
    };
    // The scale is the smaller of (width − 24) / 430 and (height − 24) / 260, capped at 1.35. The
    // third target would allow 476 / 260 = 1.83 and gets the cap; the fourth is limited by its
    // width, the fifth by its height.
    const Case cases[] = {
        {QRectF(100, 80, 454, 284), 1.0},
        {QRectF(100, 80, 604.5, 375), 1.35},
        {QRectF(0, 0, 1280, 500), 1.35},
        {QRectF(200, 300, 300, 200), (300 - 24) / 430.0},
        {QRectF(200, 300, 1000, 120), (120 - 24) / 260.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target->width());
        const PanelPlacement p = panelPlacement(c.target, kView);
        EXPECT_NEAR(p.scale, c.scale, 1e-9);
        EXPECT_NEAR(p.panel.center().x(), c.target->center().x(), 1e-9);
        EXPECT_NEAR(p.panel.center().y(), c.target->center().y(), 1e-9);
        EXPECT_NEAR(p.panel.width(), 430 * c.scale, 1e-9);
        EXPECT_NEAR(p.panel.height(), 260 * c.scale, 1e-9);
        ASSERT_TRUE(p.backdrop);
        EXPECT_EQ(*p.backdrop, *c.target);
    }
    EXPECT_NEAR(panelPlacement(QRectF(0, 0, 300, 200), kView).scale, 0.642, 5e-4);

    // No target: 0.75 about the bottom-right corner of a 430 × 260 frame
    // centred at (W − 229, H − 170).
    const PanelPlacement corner = panelPlacement(std::nullopt, kView);
    EXPECT_DOUBLE_EQ(corner.scale, 0.75);
    EXPECT_FALSE(corner.backdrop);
    // Half the full-size frame is added back: right = 1051 + 215 = 1266, bottom = 550 + 130 = 680.
    // Scaling keeps that corner fixed, so only the left and top edges move.
    EXPECT_DOUBLE_EQ(corner.panel.right() - 215, 1280 - 229);
    EXPECT_DOUBLE_EQ(corner.panel.bottom() - 130, 720 - 170);
    EXPECT_DOUBLE_EQ(corner.panel.width(), 322.5);
    EXPECT_DOUBLE_EQ(corner.panel.height(), 195);
}

TEST(TutorialOverlayGeometry, PillIsCentredNearTheBottomRight) {
    const QRectF pill = pillRect(QSizeF(80, 16), kView);
    EXPECT_EQ(pill.center(), QPointF(1280 - 120, 720 - 22));
    EXPECT_DOUBLE_EQ(pill.width(), 100);
    EXPECT_DOUBLE_EQ(pill.height(), 26);
}

TEST(TutorialOverlayGeometry, RippleGrowsAndFades) {
    EXPECT_DOUBLE_EQ(ripple(0).scale, 0.6);
    EXPECT_DOUBLE_EQ(ripple(0).opacity, 0.95);
    EXPECT_DOUBLE_EQ(ripple(1).scale, 2.6);
    EXPECT_DOUBLE_EQ(ripple(1).opacity, 0);
    EXPECT_DOUBLE_EQ(ripple(2).scale, 2.6); // clamped
}

} // namespace
} // namespace qf::tutorial::overlay
