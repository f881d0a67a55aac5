/*
 * Checks the arithmetic behind the main window's layout: the text key for a window size and its
 * settings, the deck scale that fits a given height, and the handle drags that change both. The
 * pure functions are fed plain numbers, while the drag tests go through a settings object on an
 * in-memory store, so nothing persists between tests. A drag holds its start value until it is
 * ended, so the order of calls matters there.
 */
#include "ZentropeUI/Shell/MainLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace qf;
using namespace qf::mainlayout;

TEST(MainLayout, LayoutKeyWritesShortestDecimalsAndTruncatedSizes) {
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    EXPECT_EQ(layoutKey(QSizeF(1440, 900), layout), "1440x900 1.0 true 80.0 top");
    // Sizes are cut, not rounded: 1439.7 gives 1439, where rounding would give 1440.
    EXPECT_TRUE(layoutKey(QSizeF(1439.7, 899.9), layout).startsWith("1439x899 "));
    layout.deckScale = 0.7;
    layout.waveformsVisible = false;
    layout.waveformHeight = 52.5;
    layout.waveformPosition = WaveformPosition::belowDecks;
    EXPECT_EQ(layoutKey(QSizeF(1200, 700), layout), "1200x700 0.7 false 52.5 belowDecks");
    struct Case {
        double v;
        const char* text;
    };
    for (const Case& c : {Case{1, "1.0"}, {80, "80.0"}, {0.1, "0.1"}, {0.8911, "0.8911"}, {1.0 / 3, "0.3333333333333333"},
                          {-2, "-2.0"}})
        EXPECT_EQ(shortestDecimal(c.v), c.text) << c.v;
}

// Leaves waveform visibility and position at their defaults; the expected scales count on those
// meaning visible and above the decks.
ScaleInputs inputs(double h, double natural, double bound) {
    ScaleInputs in;
    in.height = h;
    in.naturalDeckHeight = natural;
    in.deckScale = bound;
    return in;
}

TEST(MainLayout, DeckScaleFitsTheWindowWithinTheUsersBound) {
    struct Case {
        double height, natural, bound, scale;
    };
    // The scale is the height left over divided by the natural deck height, capped by the bound,
    // then floored at 0.5. At 640 that is 239 / 560, about 0.43, so the floor applies; it also
    // wins over a bound of 0.3.
    const Case cases[] = {
        {900, 560, 1, 499.0 / 560}, // 900 − 38 − 170 − 9 − 150 − 34 = 499
        {640, 560, 1, 0.5},         // the fit is below half size
        {900, 0, 0.7, 0.7},         // not measured yet: the bound alone
        {900, 0, 0.3, 0.5},
        {2000, 560, 0.7, 0.7},      // a tall window keeps the bound
        {2000, 560, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(deckScale(inputs(c.height, c.natural, c.bound)), c.scale) << c.height << " " << c.bound;
    EXPECT_NEAR(deckScale(inputs(900, 560, 1)), 0.8911, 1e-4);
}

TEST(MainLayout, DeckScaleBudgetFollowsTheWaveforms) {
    ScaleInputs in = inputs(900, 560, 1);
    in.waveformsVisible = false; // no waveform block: 669 / 560 is above the bound
    EXPECT_DOUBLE_EQ(deckScale(in), 1);
    in.height = 700; // 700 − 38 − 9 − 150 − 34 = 469
    EXPECT_DOUBLE_EQ(deckScale(in), 469.0 / 560);
    in.waveformsVisible = true;
    in.height = 900;
    in.position = WaveformPosition::belowDecks; // five points more below the decks
    EXPECT_DOUBLE_EQ(deckScale(in), 494.0 / 560);
    // A NaN bound must not spread into the layout: the result is the 0.5 floor, although 494 / 560
    // would fit.
    in.deckScale = NAN;
    EXPECT_DOUBLE_EQ(deckScale(in), 0.5);
}

TEST(MainLayout, WaveformHandleHalvesTheTravelAndClamps) {
    struct Case {
        double start, dy;
        bool downGrows;
        double height;
    };
    // Half the travel is added or subtracted, then held to 44–160: 80 − 20 / 2 = 70, while 80 −
    // 200 / 2 = −20 becomes 44.
    const Case cases[] = {{80, 20, false, 70}, {80, 20, true, 90},   {80, -200, true, 44},
                          {80, 400, true, 160}, {80, -400, false, 160}, {50, 0, true, 50}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(waveformHeightForDrag(c.start, c.dy, c.downGrows), c.height) << c.start << " " << c.dy;
}

TEST(MainLayout, HandleDragsMeasureFromTheFirstMovement) {
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    HandleDrags drags(layout);
    drags.waveformDrag(10, false);
    // 80 − 20 / 2 = 70; counting from the 75 just written would give 65.
    drags.waveformDrag(20, false); // from the start value, not from the last write
    EXPECT_DOUBLE_EQ(layout.waveformHeight(), 70);
    drags.end();
    EXPECT_FALSE(drags.dragStart());
    // Ending the drag dropped the old start, so this one begins at 70 and adds 10.
    drags.waveformDrag(20, true);
    EXPECT_DOUBLE_EQ(layout.waveformHeight(), 80);
    drags.end();
    drags.waveformDrag(-500, true);
    EXPECT_DOUBLE_EQ(layout.waveformHeight(), 44);
    drags.end();
    drags.waveformReset();
    EXPECT_DOUBLE_EQ(layout.waveformHeight(), 80);
    EXPECT_DOUBLE_EQ(store->doubleValue("layout.waveformHeight"), 80);
}

TEST(MainLayout, LibraryDragBeforeMeasurementChangesNothing) {
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    layout.deckScale = 0.8;
    HandleDrags drags(layout);
    drags.libraryDrag(-50, 0.8);
    EXPECT_EQ(drags.dragStart(), 0.8); // only the start is taken
    EXPECT_DOUBLE_EQ(layout.deckScale(), 0.8);
    drags.end();

    // With a natural height known, travel converts to scale: −50 / 500 is −0.1, taking 0.8 to 0.7.
    layout.acceptDeckHeight(500, "k");
    drags.libraryDrag(-50, 0.8);
    EXPECT_DOUBLE_EQ(layout.deckScale(), 0.7);
    drags.libraryDrag(-500, 0.3);
    EXPECT_DOUBLE_EQ(layout.deckScale(), 0.5);
    drags.libraryDrag(500, 0.3);
    EXPECT_DOUBLE_EQ(layout.deckScale(), 1);
    drags.end();
    // The last drag left the scale at 1, so it is moved away first; otherwise the reset would show
    // no effect.
    layout.deckScale = 0.6;
    drags.libraryReset();
    EXPECT_DOUBLE_EQ(layout.deckScale(), 1);
}

} // namespace
