/*
 * Tests the layout and display settings against an in-memory store. Values are loaded when a
 * settings object is built, so the tests fill the store first and then construct, or construct a
 * second object to see what was saved. Getter and setter share a name: a call with an argument
 * writes, saves and signals. The measured deck height is the exception, since it signals but is
 * never stored.
 */
#include "ZentropeUI/Foundation/LayoutSettings.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <cmath>

namespace {

using namespace qf;

// The keys LayoutSettings saves together. The key notation belongs to DisplaySettings and is not
// in this list.
const QStringList kLayoutKeys = {"layout.waveformsVisible", "layout.waveformHeight",  "layout.deckScale",
                                 "layout.waveformPosition", "layout.waveformColors", "layout.beatGridVisible"};

TEST(LayoutSettings, AFreshStoreLoadsTheDefaults) {
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    DisplaySettings display(*store);
    EXPECT_TRUE(layout.waveformsVisible());
    EXPECT_EQ(layout.waveformHeight(), 80);
    EXPECT_EQ(layout.deckScale(), 1);
    EXPECT_EQ(layout.waveformPosition(), WaveformPosition::top);
    EXPECT_EQ(layout.waveformColors(), WaveformColors::spectrum);
    EXPECT_TRUE(layout.beatGridVisible());
    EXPECT_EQ(layout.naturalDeckHeight(), 0);
    EXPECT_EQ(display.keyNotation(), KeyNotation::camelot);
    for (const auto& key : kLayoutKeys) EXPECT_FALSE(store->contains(key)); // loading writes nothing
}

TEST(LayoutSettings, StoredNumbersAreClampedOrFallBack) {
    struct Case {
        double stored, height, scale;
    };
    // One stored number under both keys.
    const Case cases[] = {{20, 44, 1},    {200, 160, 1}, {0, 80, 1},        {-5, 80, 1},
                          {0.3, 44, 0.5}, {1.4, 44, 1},  {INFINITY, 80, 1}, {0.75, 44, 0.75}};
    for (const auto& c : cases) {
        auto store = UserDefaults::inMemory();
        store->setDouble("layout.waveformHeight", c.stored);
        store->setDouble("layout.deckScale", c.stored);
        LayoutSettings layout(*store);
        EXPECT_EQ(layout.waveformHeight(), c.height) << c.stored;
        EXPECT_EQ(layout.deckScale(), c.scale) << c.stored;
    }
}

TEST(LayoutSettings, ValuesOfTheWrongKindFallBack) {
    auto store = UserDefaults::inMemory();
    // Text is not converted: "no" does not count as false and "120" below does not count as a
    // number. The real boolean beside them is read, which shows that one bad value does not spoil
    // the others.
    store->setString("layout.waveformsVisible", "no");
    store->setBool("layout.beatGridVisible", false);
    store->setString("layout.waveformHeight", "120");
    store->setString("layout.waveformPosition", "bottom");
    // Raw values are matched with their case, so "Mono" is unknown while "mono" further down is
    // accepted.
    store->setString("layout.waveformColors", "Mono");
    store->setString("display.keyNotation", "Musical");
    LayoutSettings layout(*store);
    DisplaySettings display(*store);
    EXPECT_TRUE(layout.waveformsVisible());
    EXPECT_FALSE(layout.beatGridVisible());
    EXPECT_EQ(layout.waveformHeight(), 80);
    EXPECT_EQ(layout.waveformPosition(), WaveformPosition::top);
    EXPECT_EQ(layout.waveformColors(), WaveformColors::spectrum);
    EXPECT_EQ(display.keyNotation(), KeyNotation::camelot);

    store->setString("layout.waveformPosition", "belowDecks");
    store->setString("layout.waveformColors", "mono");
    store->setString("display.keyNotation", "musical");
    // Builds new objects, because the ones above loaded their values before the store was
    // rewritten.
    EXPECT_EQ(LayoutSettings(*store).waveformPosition(), WaveformPosition::belowDecks);
    EXPECT_EQ(LayoutSettings(*store).waveformColors(), WaveformColors::mono);
    EXPECT_EQ(DisplaySettings(*store).keyNotation(), KeyNotation::musical);
}

TEST(LayoutSettings, WritingOneFieldEvenUnchangedWritesAllSix) {
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    QSignalSpy spy(&layout, &LayoutSettings::willChange);
    // 80 is already the value. The write still signals once and saves all six keys, so a store
    // that was empty now holds the full set.
    layout.waveformHeight(80);
    EXPECT_EQ(spy.count(), 1);
    for (const auto& key : kLayoutKeys) EXPECT_TRUE(store->contains(key)) << key.toStdString();
    EXPECT_EQ(store->boolValue("layout.waveformsVisible"), true);
    EXPECT_EQ(store->doubleValue("layout.waveformHeight"), 80);
    EXPECT_EQ(store->string("layout.waveformPosition"), "top");
    EXPECT_EQ(store->string("layout.waveformColors"), "spectrum");

    layout.waveformColors(WaveformColors::deck);
    layout.deckScale(0.7);
    // A second object on the same store shows that both changes were saved and not just held in
    // memory.
    LayoutSettings again(*store);
    EXPECT_EQ(again.waveformColors(), WaveformColors::deck);
    EXPECT_EQ(again.deckScale(), 0.7);
}

TEST(LayoutSettings, ResetKeepsColoursAndBeatGrid) {
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    // Moves all six fields off their defaults, so the checks after the reset can tell restored
    // fields from kept ones.
    layout.waveformsVisible(false);
    layout.waveformHeight(120);
    layout.deckScale(0.6);
    layout.waveformPosition(WaveformPosition::belowDecks);
    layout.waveformColors(WaveformColors::mono);
    layout.beatGridVisible(false);
    layout.reset();
    EXPECT_TRUE(layout.waveformsVisible());
    EXPECT_EQ(layout.waveformHeight(), 80);
    EXPECT_EQ(layout.deckScale(), 1);
    EXPECT_EQ(layout.waveformPosition(), WaveformPosition::top);
    EXPECT_EQ(layout.waveformColors(), WaveformColors::mono);
    EXPECT_FALSE(layout.beatGridVisible());
    // The kept colour must also survive in the store, since a reset saves too.
    EXPECT_EQ(store->string("layout.waveformColors"), "mono");
}

TEST(LayoutSettings, AcceptDeckHeight) {
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    QSignalSpy spy(&layout, &LayoutSettings::willChange);
    struct Step {
        double height;
        const char* key;
        double recorded;
    };
    // 250.3 under K3 makes K3 current but keeps 250; the last line proves K3 is
    // current (under K3 only growth counts, so 200 is refused).
    const Step steps[] = {{300, "K", 300},    {299.8, "K", 300}, {300.4, "K", 300}, {300.6, "K", 300.6},
                          {250, "K2", 250},   {250.3, "K3", 250}, {0, "K4", 250},   {-1, "K4", 250},
                          {NAN, "K4", 250},   {200, "K3", 250}};
    for (const auto& s : steps) {
        layout.acceptDeckHeight(s.height, s.key);
        EXPECT_EQ(layout.naturalDeckHeight(), s.recorded) << s.height << " " << s.key;
    }
    // The three recorded heights, 300, 300.6 and 250. Refused ones send no signal.
    EXPECT_EQ(spy.count(), 3);
    for (const auto& key : kLayoutKeys) EXPECT_FALSE(store->contains(key));
}

TEST(LayoutSettings, KeyNotationWritesItsRawValueEveryTime) {
    auto store = UserDefaults::inMemory();
    DisplaySettings display(*store);
    QSignalSpy spy(&display, &DisplaySettings::willChange);
    display.keyNotation(KeyNotation::camelot);
    // The value was camelot already, yet the write signals and is saved.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(store->string("display.keyNotation"), "camelot");
    display.keyNotation(KeyNotation::musical);
    EXPECT_EQ(store->string("display.keyNotation"), "musical");
}

TEST(LayoutSettings, EnumerationsAndBothTexts) {
    // Each value must come back from its own raw text, or a saved choice would be lost at the next
    // load.
    for (auto v : allWaveformPositions) EXPECT_EQ(waveformPositionFromRaw(rawValue(v)), v);
    for (auto v : allWaveformColors) EXPECT_EQ(waveformColorsFromRaw(rawValue(v)), v);
    for (auto v : allKeyNotations) EXPECT_EQ(keyNotationFromRaw(rawValue(v)), v);
    EXPECT_EQ(label(WaveformColors::deck), "Deck Colour");
    EXPECT_EQ(label(KeyNotation::musical), "Musical (A minor, C major)");
    EXPECT_EQ(label(WaveformPosition::belowDecks), "Below Decks");
    // The number counts semitones up from C, so 9 is A and 2 is D; the flag marks minor.
    const MusicalKey aMinor(9, true), dMajor(2, false);
    // The chosen notation comes first and the other follows, so both are always readable.
    EXPECT_EQ(bothTexts(aMinor, KeyNotation::camelot), QString::fromUtf8("8A  \u00B7  A minor"));
    EXPECT_EQ(bothTexts(aMinor, KeyNotation::musical), QString::fromUtf8("A minor  \u00B7  8A"));
    EXPECT_EQ(bothTexts(dMajor, KeyNotation::musical), QString::fromUtf8("D major  \u00B7  10B"));
}

} // namespace
