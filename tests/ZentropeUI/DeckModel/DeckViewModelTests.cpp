/*
 * Checks the deck model's state outside transport: its initial values, the stored loop length,
 * tempo limits, set hooks, FX slots and what it derives from its track and library. Most tests
 * build the model through DeckHarness, change a property and then compare the published value with
 * what the fake engine recorded. Records are cleared before a count wherever construction or
 * earlier steps have already sent commands. Two tests assemble the services themselves, one to
 * watch a file-backed defaults store and one to run the model on a real engine deck.
 */
#include "DeckTestSupport.h"

#include "AudioEngine/Deck.h"
#include "Core/Process.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qf;
using qf::test::DeckHarness;
using qf::test::FakeLibrary;
using qf::test::trackRecord;

// The id is the engine's index unchanged, while the label knows just two letters here: index 5
// keeps id 5 and still reads "B".
TEST(DeckViewModel, IdentityFollowsTheEngineDeck) {
    for (const auto& [index, label] : std::vector<std::pair<int, QString>>{{0, "A"}, {1, "B"}, {5, "B"}}) {
        DeckHarness h(index);
        auto& deck = h.build();
        EXPECT_EQ(deck.id, index);
        EXPECT_EQ(deck.label, label) << index;
        EXPECT_EQ(deck.accent(), Theme::deckAccent(index));
    }
}

TEST(DeckViewModel, AFreshDeckHoldsTheInitialValues) {
    DeckHarness h;
    auto& deck = h.build();
    EXPECT_FALSE(deck.hasTrack());
    EXPECT_EQ(deck.volume(), 0.85);
    EXPECT_EQ(deck.tempoRange(), TempoRange::eight);
    EXPECT_EQ(deck.padMode(), DeckViewModel::PadMode::hotCue);
    EXPECT_EQ(deck.jogMode(), DeckViewModel::JogMode::vinyl);
    EXPECT_EQ(deck.loopLength(), 4);
    EXPECT_EQ(deck.slicerBeats(), 8);
    EXPECT_TRUE(deck.quantize());
    EXPECT_TRUE(deck.hasVocalStem());
    EXPECT_EQ(deck.stemsOn().size(), 3u);
    EXPECT_EQ(deck.stemStatus(), DeckViewModel::StemStatus{});
    // The same -1 that a stopped playhead move resets this field to.
    EXPECT_EQ(deck.lastStillTime, -1);
    EXPECT_EQ(deck.meter.level(), 0);
    EXPECT_EQ(deck.tapTempo.maxTaps, 16);
    EXPECT_FALSE(deck.automixEchoOut());
    // Only the FX state reaches the engine at construction.
    for (const auto& command : h.fake->log)
        EXPECT_TRUE(command == "setFX" || command == "setFXAmount" || command == "setFXBeats") << command;
}

// A stored value is taken over only if it is a number and one of the offered lengths; 3, 0, NaN
// and the text "8" all leave the default of 4. A restored value is written back to the store,
// whereas a rejected or missing one causes no write, so a bad entry stays as it was and a missing
// key is not created.
TEST(DeckViewModel, TheSavedLoopLengthIsRestoredOnlyWhenItIsOneOfTheLengths) {
    struct Case {
        const char* name;
        std::function<void(UserDefaults&, const QString&)> store;
        double expected;
        bool written;
    };
    const std::vector<Case> cases = {
        {"0.25", [](UserDefaults& d, const QString& k) { d.setDouble(k, 0.25); }, 0.25, true},
        {"1/32", [](UserDefaults& d, const QString& k) { d.setDouble(k, 1.0 / 32); }, 1.0 / 32, true},
        {"3", [](UserDefaults& d, const QString& k) { d.setDouble(k, 3); }, 4, false},
        {"0", [](UserDefaults& d, const QString& k) { d.setDouble(k, 0); }, 4, false},
        {"NaN", [](UserDefaults& d, const QString& k) { d.setDouble(k, std::nan("")); }, 4, false},
        {"text", [](UserDefaults& d, const QString& k) { d.setString(k, "8"); }, 4, false},
        {"missing", [](UserDefaults&, const QString&) {}, 4, false},
    };
    for (const auto& c : cases) {
        // A file store counts its saves, so a write-back shows even when it
        // writes the value already there.
        TempDir dir("qf-deck-defaults");
        // Declared after dir, so the store is destroyed before its directory is.
        UserDefaults store(QString::fromStdString((dir.path() / "defaults.json").string()));
        // Lends the fake engine, clock and poll timer only. build() is not called, so the model
        // under test is the one made below on this file store. Index 2 is what makes the key
        // "deck2.loopLength".
        DeckHarness h(2);
        const QString key = "deck2.loopLength";
        c.store(store, key);
        // Flushes the prepared entry before the count is taken; otherwise its save could be
        // mistaken for one made by the deck.
        ASSERT_TRUE(store.sync());
        const int saves = store.saveCount();
        const bool present = store.contains(key);
        DeckViewModel::Services services;
        services.defaults = &store;
        services.frameClock = h.clock.get();
        services.pollTimer = std::make_unique<test::ManualTimer>(h.poll);
        DeckViewModel deck(h.fake, std::move(services));
        EXPECT_EQ(deck.loopLength(), c.expected) << c.name;
        // Flushes again, so that a write the deck left pending is counted before the comparison.
        ASSERT_TRUE(store.sync());
        EXPECT_EQ(store.saveCount() > saves, c.written) << c.name;
        EXPECT_EQ(store.contains(key), present) << c.name;
        if (c.written) {
            EXPECT_EQ(store.doubleValue(key), c.expected) << c.name;
        }
    }
}

// The key carries the deck's index, so two decks sharing one store keep separate lengths.
TEST(DeckViewModel, SettingTheLoopLengthStoresItUnderTheDecksKey) {
    DeckHarness h(1);
    auto& deck = h.build();
    deck.loopLength = 16;
    EXPECT_EQ(h.defaults->doubleValue("deck1.loopLength"), 16);
    EXPECT_FALSE(h.defaults->contains("deck0.loopLength"));
}

// Narrowing loses the old tempo for good: 20 on ±50 becomes 8 on ±8, and going back to ±50 leaves
// it at 8. A range change sends the ratio even when the tempo is unchanged, so the count after
// clearRecords is 1, not 0.
TEST(DeckViewModel, ChangingTheTempoRangeClampsTheTempo) {
    DeckHarness h;
    auto& deck = h.build();
    deck.tempoRange = TempoRange::fifty;
    deck.setTempo(20);
    EXPECT_EQ(deck.tempoPercent(), 20);
    EXPECT_DOUBLE_EQ(h.fake->tempoRatios.back(), 1.2);

    deck.tempoRange = TempoRange::eight;
    EXPECT_EQ(deck.tempoPercent(), 8);
    EXPECT_DOUBLE_EQ(h.fake->tempoRatios.back(), 1.08);

    h.fake->clearRecords();
    deck.tempoRange = TempoRange::fifty;
    EXPECT_EQ(deck.tempoPercent(), 8);
    ASSERT_EQ(h.fake->tempoRatios.size(), 1u); // re-applied all the same
    EXPECT_DOUBLE_EQ(h.fake->tempoRatios.back(), 1.08);

    deck.tempoRange = TempoRange::sixteen;
    deck.setTempo(-40);
    EXPECT_EQ(deck.tempoPercent(), -16);
    EXPECT_DOUBLE_EQ(deck.tempoRatio(), 0.84);
}

// NaN compares false with both bounds, so a plain clamp would let it through; it has to be
// ignored, with the old 3 kept and nothing sent. Infinities do compare, and end at the bounds 8
// and -8.
TEST(DeckViewModel, NonFiniteTemposNeverPoisonTheTempo) {
    DeckHarness h;
    auto& deck = h.build();
    deck.setTempo(3);
    h.fake->clearRecords();
    deck.setTempo(std::nan(""));
    EXPECT_EQ(deck.tempoPercent(), 3);
    EXPECT_TRUE(h.fake->tempoRatios.empty());
    deck.setTempo(std::numeric_limits<double>::infinity());
    EXPECT_EQ(deck.tempoPercent(), 8);
    deck.setTempo(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(deck.tempoPercent(), -8);
}

// Raw values must match exactly, including case: "CDJ" is a mode and "cdj" is not. An unknown
// value gives an empty optional rather than the nearest choice, so 10 does not become ±8 or ±16.
TEST(DeckViewModel, TempoRangesAndTheirLabels) {
    EXPECT_EQ(TempoRanges::label(TempoRange::eight), "±8%");
    EXPECT_EQ(TempoRanges::label(TempoRange::sixteen), "±16%");
    EXPECT_EQ(TempoRanges::label(TempoRange::fifty), "±50%");
    EXPECT_EQ(TempoRanges::fromRawValue(16), TempoRange::sixteen);
    EXPECT_EQ(TempoRanges::fromRawValue(10), std::nullopt);
    EXPECT_EQ(DeckViewModel::rawValue(DeckViewModel::PadMode::hotCue), "HOT CUE");
    EXPECT_EQ(DeckViewModel::padModeFromRawValue("SLICER"), DeckViewModel::PadMode::slicer);
    EXPECT_EQ(DeckViewModel::jogModeFromRawValue("CDJ"), DeckViewModel::JogMode::cdj);
    EXPECT_EQ(DeckViewModel::jogModeFromRawValue("cdj"), std::nullopt);
}

// The hooks fire per set, not per change. Assignment, the binding and Qt's property system must
// all take the same path, which is why the count goes up by one for each of them.
TEST(DeckViewModel, HooksRunOnEverySetAlsoOfAnUnchangedValue) {
    DeckHarness h;
    auto& deck = h.build();
    int mixChanges = 0;
    std::vector<bool> cues;
    deck.onMixChange = [&] { ++mixChanges; };
    deck.onCueChange = [&](bool on) { cues.push_back(on); };
    deck.volume = 0.5;
    deck.volume = 0.5;
    EXPECT_EQ(mixChanges, 2);
    deck.volume.binding().set(0.7);
    EXPECT_EQ(mixChanges, 3);
    // setProperty returns true only for a property declared on the class; a mistyped name would
    // create a dynamic property and return false.
    EXPECT_TRUE(deck.setProperty("volume", 0.6)); // the property system's write is a set too
    EXPECT_EQ(mixChanges, 4);
    EXPECT_EQ(deck.property("volume").toDouble(), 0.6);
    deck.cueEnabled = true;
    deck.cueEnabled = true;
    deck.cueEnabled = false;
    EXPECT_EQ(cues, (std::vector<bool>{true, true, false}));

    // Without hooks a set does nothing further.
    deck.onMixChange = nullptr;
    deck.onCueChange = nullptr;
    deck.volume = 0.1;
    deck.cueEnabled = true;
}

// The automix echo is switched in engine slot 3, apart from the slots the model publishes. Hence
// fxSlots must equal the copy taken beforehand, and isFXActive stays false while the echo is on.
TEST(DeckViewModel, AutomixEchoOutUsesEngineSlotThreeOnly) {
    DeckHarness h;
    auto& deck = h.build();
    const auto before = deck.fxSlots();
    h.fake->clearRecords();
    deck.setAutomixEchoOut(true);
    ASSERT_EQ(h.fake->fx.size(), 1u);
    EXPECT_EQ(h.fake->fx[0], (test::FakeDeck::FX{3, FXType::echoOut, true}));
    EXPECT_TRUE(deck.automixEchoOut());
    EXPECT_EQ(deck.fxSlots(), before);
    EXPECT_FALSE(deck.isFXActive());
    deck.setAutomixEchoOut(false);
    EXPECT_EQ(h.fake->fx.back(), (test::FakeDeck::FX{3, FXType::echoOut, false}));
}

// The analysed tempo wins over the file's tag: 124 with a tag of 128 gives 124, and the tag counts
// only when there is no analysis. The effective tempo scales that by the ratio, so 128 at +2 % is
// 128 * 1.02 = 130.56.
TEST(DeckViewModel, TrackTempoPrefersTheAnalysedTempo) {
    struct Case {
        std::optional<double> bpm, tag, expected;
    };
    for (const auto& c : std::vector<Case>{{124, 128, 124}, {std::nullopt, 128, 128}, {std::nullopt, std::nullopt, std::nullopt}}) {
        DeckHarness h;
        auto& deck = h.build();
        EXPECT_EQ(deck.trackBPM(), std::nullopt); // no track
        deck.track = trackRecord(1, c.bpm, c.tag);
        EXPECT_EQ(deck.trackBPM(), c.expected);
        EXPECT_EQ(deck.effectiveBPM().has_value(), c.expected.has_value());
    }
    DeckHarness h;
    auto& deck = h.build();
    deck.track = trackRecord(1, 128);
    deck.setTempo(2);
    EXPECT_DOUBLE_EQ(*deck.effectiveBPM(), 130.56);
}

// The loop's seconds are turned into beats by the track tempo: 2 s at 120 BPM is 2 * 120 / 60 = 4.
// A tempo alone is not enough; the track also needs a first beat, the last argument of
// trackRecord, and there must be a loop.
TEST(DeckViewModel, LoopBeatsNeedAGrid) {
    DeckHarness h;
    auto& deck = h.build();
    deck.loopRange = ClosedRange<double>{10, 12};
    EXPECT_EQ(deck.loopBeats(), std::nullopt); // no track
    deck.track = trackRecord(1, 120, std::nullopt, 0.0);
    EXPECT_TRUE(deck.canLoop());
    EXPECT_DOUBLE_EQ(*deck.loopBeats(), 4);
    deck.track = trackRecord(1, 120); // a live tempo: no grid
    EXPECT_FALSE(deck.canLoop());
    EXPECT_EQ(deck.loopBeats(), std::nullopt);
    deck.track = trackRecord(1, 120, std::nullopt, 0.0);
    deck.loopRange = std::nullopt;
    EXPECT_EQ(deck.loopBeats(), std::nullopt);
}

TEST(DeckViewModel, AnalysisStateNeedsTheLibraryLink) {
    DeckHarness h;
    auto& deck = h.build();
    // Declared after h and so destroyed before the deck, which therefore meets a vanished library
    // at the end of this test too.
    FakeLibrary library;
    library.analyzing = {7};
    EXPECT_FALSE(deck.isTrackAnalyzing()); // no track, no link
    deck.track = trackRecord(7);
    EXPECT_FALSE(deck.isTrackAnalyzing()); // no link
    deck.library = &library;
    EXPECT_TRUE(deck.isTrackAnalyzing());
    deck.track = trackRecord(8);
    EXPECT_FALSE(deck.isTrackAnalyzing());
    deck.track = trackRecord(7);
    {
        // Dies at the end of this block while the deck is still linked to it. The queries below
        // must find the link empty instead of following a dangling pointer.
        FakeLibrary gone;
        deck.library = &gone;
    }
    EXPECT_FALSE(deck.isTrackAnalyzing()); // the link went away with its library
    EXPECT_FALSE(deck.structure().has_value());
}

// Setting the track is announced every time, the structure only when it differs from the current
// one. Structures are looked up by track id: the renamed track 1 finds the same one, so there is
// one signal; track 2 has none, so the structure is cleared and there are two; removing the track
// then finds it already empty, which leaves one.
TEST(DeckViewModel, AStructureIsPublishedOnlyWhenItChanges) {
    DeckHarness h;
    auto& deck = h.build();
    FakeLibrary library;
    TrackStructure sections;
    sections.sections = {TrackSection{SectionKind::intro, 0, 8, 0, 16, 0.5}};
    sections.barLength = 2;
    library.structures[1] = sections;
    deck.library = &library;

    // Created after the library is linked, so that nothing announced by the linking is counted.
    QSignalSpy announced(&deck, &ObservableObject::willChange);
    deck.track = trackRecord(1, 120, std::nullopt, 0.0);
    EXPECT_EQ(announced.count(), 2); // track and structure
    EXPECT_EQ(deck.structure(), sections);

    announced.clear();
    auto renamed = trackRecord(1, 120, std::nullopt, 0.0);
    renamed.title = "Renamed";
    deck.track = renamed;
    EXPECT_EQ(announced.count(), 1); // track only
    EXPECT_EQ(deck.track()->title, "Renamed");

    announced.clear();
    deck.track = trackRecord(2);
    EXPECT_EQ(announced.count(), 2);
    EXPECT_EQ(deck.structure(), std::nullopt);

    announced.clear();
    deck.track = std::nullopt;
    EXPECT_EQ(announced.count(), 1);
}

// Runs the model against a real engine deck instead of the fake. The harness lends only its
// defaults, clock and poll timer; the id 1 comes from the engine deck through the adapter. The
// ratio of 1.04 is read from engineDeck itself, which shows that the command arrived.
TEST(DeckViewModel, DrivesARealEngineDeckThroughTheAdapter) {
    // Declared first so that it outlives the model that drives it.
    Deck engineDeck(1);
    DeckHarness h;
    DeckViewModel::Services services;
    services.defaults = h.defaults.get();
    services.frameClock = h.clock.get();
    services.pollTimer = std::make_unique<test::ManualTimer>(h.poll);
    DeckViewModel deck(std::make_shared<EngineDeckControl>(engineDeck), std::move(services));
    EXPECT_EQ(deck.id, 1);
    EXPECT_EQ(deck.label, "B");
    deck.setTempo(4);
    EXPECT_DOUBLE_EQ(engineDeck.tempoRatio(), 1.04);
    EXPECT_FALSE(deck.hasTrack());
    EXPECT_EQ(deck.currentTime(), 0);
    deck.trim = 0.5;
    deck.eqLow = -1;
    deck.toggleFX(0);
    deck.pollOnce(); // an empty deck polls like any other
    EXPECT_FALSE(deck.isPlaying());
    EXPECT_EQ(deck.playheadVersion(), 1);
}

} // namespace
