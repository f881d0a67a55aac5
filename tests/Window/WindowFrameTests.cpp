/*
 * Checks firstFrame and rescued on plain rectangles, so both rules can be tried without a real
 * screen or window.
 */
#include "Window/WindowFrame.h"

#include <gtest/gtest.h>

namespace {

using namespace qf::window;

TEST(WindowFrame, FirstFrameTable) {
    struct Case {
        std::optional<QRect> visible;
        QRect frame;
    };
    // In the second row the size stops at 1500 by 980 and is centred: x = (2560 - 1500) / 2 = 530,
    // y = 25 + (1415 - 980) / 2 = 242 in whole numbers.
    const Case cases[] = {
        {QRect(0, 0, 1512, 944), QRect(20, 10, 1472, 924)},
        {QRect(0, 25, 2560, 1415), QRect(530, 242, 1500, 980)},
        {QRect(0, 0, 1280, 800), QRect(20, 10, 1240, 780)},
        {QRect(0, 0, 1024, 768), QRect(-38, 10, 1100, 748)}, // overhangs both sides
        {QRect(0, 0, 1440, 900), QRect(20, 10, 1400, 880)},
        {std::nullopt, QRect(20, 10, 1400, 880)},
        {QRect(1512, 0, 1512, 944), QRect(1532, 10, 1472, 924)}, // a second screen
    };
    for (const auto& c : cases) EXPECT_EQ(firstFrame(c.visible), c.frame) << c.frame.width();
}

TEST(WindowFrame, OnlyAFrameOffItsScreenIsCentred) {
    const QRect screen(0, 0, 1512, 944);
    EXPECT_EQ(rescued(QRect(100, 50, 1200, 800), screen), QRect(100, 50, 1200, 800));
    EXPECT_EQ(rescued(QRect(1400, 900, 1200, 800), screen), QRect(1400, 900, 1200, 800)); // a corner still shows
    // Nothing overlaps, so the size stays and only the position changes: (1512 - 1200) / 2 = 156,
    // (944 - 800) / 2 = 72.
    EXPECT_EQ(rescued(QRect(4000, 50, 1200, 800), screen), QRect(156, 72, 1200, 800));
    EXPECT_EQ(rescued(QRect(-3000, -2000, 1472, 924), screen), QRect(20, 10, 1472, 924));
    EXPECT_EQ(rescued(QRect(4000, 50, 1200, 800), std::nullopt), QRect(4000, 50, 1200, 800));
}

} // namespace
