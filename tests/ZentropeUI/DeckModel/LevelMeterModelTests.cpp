/*
 * Feeds readings to the level meter and checks the level it stores, the clip flag and when
 * observers are told. A reading passes through ingest, which lets the level fall gradually,
 * ignores changes too small to see and notifies the registered owners. Clip timing runs on a
 * manual uptime, so the tests advance it by hand instead of waiting.
 */
#include "ZentropeUI/DeckModel/LevelMeterModel.h"

#include "Tasks/Clock.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace {

using namespace qf;

// Registers its own address as the owner and captures this, so a Meter must stay where it was
// built.
struct Meter {
    ManualUptime uptime{1000};
    LevelMeterModel model;
    int notified = 0;
    Meter() {
        model.observe(this, [this] { ++notified; });
    }
};

TEST(LevelMeterModel, DecaysByTheFactorPerReading) {
    Meter m;
    m.model.ingest(1.0f, false);
    EXPECT_EQ(m.notified, 1);
    const float expected[] = {0.82f, 0.6724f, 0.551368f};
    for (int i = 0; i < 3; ++i) {
        m.model.ingest(0, false);
        EXPECT_FLOAT_EQ(m.model.level(), expected[i]);
        EXPECT_EQ(m.notified, 2 + i);
    }
}

// 0.82^n falls below the threshold's size after about 31 readings; the
// decay still goes on until the floor, and the observers hear of the 0.
TEST(LevelMeterModel, SilenceReachesZero) {
    Meter m;
    std::vector<float> heard;
    // A second owner key, so this observer joins the rig's own instead of replacing it.
    m.model.observe(&heard, [&] { heard.push_back(m.model.level()); });
    m.model.ingest(1.0f, false);
    float expected = 1.0f;
    for (int i = 0; i < 40; ++i) {
        m.model.ingest(0, false);
        expected *= LevelMeterModel::decay;
        if (expected < LevelMeterModel::floor) expected = 0;
        EXPECT_FLOAT_EQ(m.model.level(), expected) << "reading " << i; // stored on every reading
    }
    EXPECT_EQ(m.model.level(), 0);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), 0);
    // The last entry is left out because the final drop to 0 need not exceed the threshold.
    for (std::size_t i = 1; i + 1 < heard.size(); ++i) EXPECT_GT(heard[i - 1] - heard[i], 0.002f) << i;
    const auto count = heard.size();
    m.model.ingest(0, false); // silent and dark: nobody is told again
    EXPECT_EQ(heard.size(), count);
}

// A decay step too small to tell still counts towards the next notification.
TEST(LevelMeterModel, SmallDecayStepsAddUp) {
    Meter m;
    m.model.ingest(0.01f, false);
    ASSERT_EQ(m.notified, 1);
    m.model.ingest(0, false); // 0.0082: 0.0018 below what was told
    EXPECT_FLOAT_EQ(m.model.level(), 0.0082f);
    EXPECT_EQ(m.notified, 1);
    // The distance is measured from 0.01, the level last told. This step alone is only 0.001476
    // and would never be announced.
    m.model.ingest(0, false); // 0.006724: 0.003276 below
    EXPECT_FLOAT_EQ(m.model.level(), 0.006724f);
    EXPECT_EQ(m.notified, 2);
}

// A fall is limited to the decay: 0.8 * 0.82 = 0.656 lies above the reading of 0.5, so the level
// goes there and not straight down.
TEST(LevelMeterModel, DecayBeatsALowerReading) {
    Meter m;
    m.model.ingest(0.8f, false);
    m.model.ingest(0.5f, false);
    EXPECT_FLOAT_EQ(m.model.level(), 0.656f);
}

// A change must exceed 0.002 to be stored: exactly 0.002 is dropped and 0.003 kept. NaN leaves the
// level at 0.
TEST(LevelMeterModel, SmallChangesStoreNothing) {
    struct Case {
        float reading, stored;
        int notified;
    };
    const Case cases[] = {{0.0009f, 0, 0}, {0.002f, 0, 0}, {0.003f, 0.003f, 1}, {0.0f, 0, 0}, {NAN, 0, 0}};
    for (const auto& c : cases) {
        Meter m;
        m.model.ingest(c.reading, false);
        EXPECT_EQ(m.model.level(), c.stored) << c.reading;
        EXPECT_EQ(m.notified, c.notified) << c.reading;
    }
}

// The repeated 0.5 lies above the decayed 0.41, so the level stays put and any further
// notification must come from the clip flag. At 1.4 s the hold still runs; the next 0.1 s
// completes the 1.5 s and ends it.
TEST(LevelMeterModel, ClipHoldsForOneAndAHalfSeconds) {
    Meter m;
    EXPECT_FALSE(m.model.isClipping());
    m.model.ingest(0.5f, true);
    EXPECT_TRUE(m.model.isClipping());
    m.model.ingest(0.5f, false); // unchanged level, within the hold
    m.uptime.advance(1.4);
    m.model.ingest(0.5f, false);
    EXPECT_TRUE(m.model.isClipping());
    EXPECT_EQ(m.notified, 1);
    m.uptime.advance(0.1);
    m.model.ingest(0.5f, false);
    EXPECT_FALSE(m.model.isClipping());
    EXPECT_EQ(m.notified, 2); // the clip ending notifies although the level stayed
}

// Observing again under the same owner drops the old callback, so notified stays 0. The new entry
// goes to the end, which puts other first although it registered later than the rig.
TEST(LevelMeterModel, ObserveReplacesTheOwnersEntry) {
    Meter m;
    int other = 0, second = 0;
    m.model.observe(&other, [&] { ++other; });
    m.model.observe(&m, [&] { ++second; });
    ASSERT_EQ(m.model.observerCount(), 2u);
    EXPECT_EQ(m.model.observerOwner(0), &other);
    EXPECT_EQ(m.model.observerOwner(1), &m);
    m.model.ingest(1, false);
    EXPECT_EQ(m.notified, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(other, 1);
    m.model.removeObserver(&other);
    EXPECT_EQ(m.model.observerCount(), 1u);
}

} // namespace
