/*
 * Checks what the deck model sends to a recording fake engine when its EQ, trim, filter and effect
 * controls are set, and what it keeps in the stored defaults. Setting a property forwards it at
 * once, so most tests set a value and then read the fake's last record or its whole list. Effect
 * types are read from the defaults during construction, so stored values must be in place before
 * the deck is built. Building the deck already sends the effect state, which is why many tests
 * clear the records before the step they judge. Only changes of effect type are written back;
 * switching a slot on or off is not.
 */
#include "DeckTestSupport.h"

#include "Core/Process.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qf;
using qf::test::DeckHarness;
using FX = qf::test::FakeDeck::FX;
using EQ = qf::test::FakeDeck::EQ;

// The two halves of a knob have different slopes: 26 dB of cut to the left and 6 dB of boost to
// the right, so -0.5 gives -13 and 0.5 gives 3. Each change sends all three bands together, so a
// knob is put back to 0 before the next one is tried.
TEST(DeckEQ, KnobsSendTheirBandGains) {
    struct Case {
        double knob;
        float db;
    };
    DeckHarness h;
    auto& deck = h.build();
    for (const auto& c : std::vector<Case>{{-1, -26}, {-0.5, -13}, {0, 0}, {0.5, 3}, {1, 6}}) {
        deck.eqLow = c.knob;
        EXPECT_EQ(h.fake->eqs.back(), (EQ{c.db, 0, 0})) << c.knob;
        deck.eqLow = 0;
        deck.eqMid = c.knob;
        EXPECT_EQ(h.fake->eqs.back(), (EQ{0, c.db, 0})) << c.knob;
        deck.eqMid = 0;
        deck.eqHigh = c.knob;
        EXPECT_EQ(h.fake->eqs.back(), (EQ{0, 0, c.db})) << c.knob;
        deck.eqHigh = 0;
    }
}

// A kill replaces the band's gain with -96 dB but leaves the knob's value alone. Moves made during
// the kill are remembered: the knob set to -0.5 takes effect as -13 once the kill is released. The
// mid band stays at 3 throughout, from its knob at 0.5.
TEST(DeckEQ, AKillOverridesTheKnobUntilReleased) {
    DeckHarness h;
    auto& deck = h.build();
    deck.eqMid = 0.5;
    deck.killLow = true;
    for (double knob : {-1.0, -0.3, 0.0, 0.7, 1.0}) {
        deck.eqLow = knob;
        EXPECT_EQ(h.fake->eqs.back(), (EQ{-96, 3, 0})) << knob;
    }
    deck.eqLow = -0.5;
    deck.killLow = false;
    EXPECT_EQ(h.fake->eqs.back(), (EQ{-13, 3, 0}));
    deck.killMid = true;
    deck.killHigh = true;
    EXPECT_EQ(h.fake->eqs.back(), (EQ{-13, -96, -96}));
    h.fake->clearRecords();
    deck.killHigh = true; // unchanged, sent again
    EXPECT_EQ(h.fake->eqs.size(), 1u);
}

// Trim is linear over 12 dB both ways, so 0.25 gives 3. The filter value is passed on unscaled.
TEST(DeckEQ, TrimAndFilterReachTheEngine) {
    struct Case {
        double knob;
        float db;
    };
    DeckHarness h;
    auto& deck = h.build();
    for (const auto& c : std::vector<Case>{{-1, -12}, {-0.5, -6}, {0.25, 3}, {1, 12}}) {
        deck.trim = c.knob;
        EXPECT_EQ(h.fake->trims.back(), c.db) << c.knob;
    }
    deck.filter = -1;
    deck.filter = 0.3;
    EXPECT_EQ(h.fake->filters, (std::vector<double>{-1, 0.3}));
}

// NaN and infinities pass through the gain conversion and reach the engine as they are. Stepping
// the beats cannot look up NaN among its choices, so it starts from 1 and one step up gives 2.
TEST(DeckEQ, NonFiniteKnobsAreForwardedWithoutHarm) {
    DeckHarness h;
    auto& deck = h.build();
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    deck.eqLow = nan;
    deck.eqHigh = inf;
    deck.trim = -inf;
    deck.filter = nan;
    deck.fxAmount = inf;
    deck.fxBeats = nan;
    EXPECT_TRUE(std::isnan(h.fake->eqs.back().low));
    EXPECT_EQ(h.fake->eqs.back().high, float(inf));
    EXPECT_EQ(h.fake->trims.back(), -float(inf));
    EXPECT_TRUE(std::isnan(h.fake->filters.back()));
    deck.stepFXBeats(1); // counts from one beat
    EXPECT_EQ(deck.fxBeats(), 2);
}

TEST(DeckFX, ConstructionPushesTheSlotsAmountAndBeats) {
    DeckHarness h;
    auto& deck = h.build();
    EXPECT_EQ(h.fake->fx, (std::vector<FX>{{0, FXType::echo, false}, {1, FXType::reverb, false},
                                           {2, FXType::flanger, false}}));
    EXPECT_EQ(h.fake->fxAmounts, (std::vector<double>{0.5}));
    EXPECT_EQ(h.fake->fxBeats, (std::vector<double>{1}));
    // The order is fixed as well: the three slots first, then the amount, then the beats.
    EXPECT_EQ(h.fake->log, (std::vector<std::string>{"setFX", "setFX", "setFX", "setFXAmount", "setFXBeats"}));
    EXPECT_FALSE(deck.isFXActive());
    EXPECT_FALSE(h.defaults->contains("fx.deck0.types")); // restoring writes nothing
}

// Types are stored as integers, one per slot, under a key that contains the deck's index. An entry
// outside the known types falls back to the default of its own slot: in {2, 12, 9} the 12 becomes
// reverb, the default of slot 1, while 2 and 9 are kept. A list that does not have exactly three
// entries, or a value of another kind, is dropped whole.
TEST(DeckFX, StoredTypesAreRestoredEntryByEntry) {
    using Slots = std::array<FXType, 3>;
    const Slots defaults = {FXType::echo, FXType::reverb, FXType::flanger};
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> store;
        Slots expected;
    };
    const QString key = "fx.deck1.types";
    const std::vector<Case> cases = {
        {"three", [&](UserDefaults& d) { d.setIntArray(key, {2, 12, 9}); }, {FXType::reverb, FXType::reverb, FXType::brake}},
        {"negative", [&](UserDefaults& d) { d.setIntArray(key, {-1, 10, 1}); }, {FXType::echo, FXType::noise, FXType::echoOut}},
        {"four", [&](UserDefaults& d) { d.setIntArray(key, {2, 2, 2, 2}); }, defaults},
        {"two", [&](UserDefaults& d) { d.setIntArray(key, {2, 2}); }, defaults},
        {"text", [&](UserDefaults& d) { d.setString(key, "[2,2,2]"); }, defaults},
        {"number", [&](UserDefaults& d) { d.setDouble(key, 2); }, defaults},
        {"other deck", [&](UserDefaults& d) { d.setIntArray("fx.deck0.types", {9, 9, 9}); }, defaults},
        {"missing", [](UserDefaults&) {}, defaults},
    };
    for (const auto& c : cases) {
        DeckHarness h(1);
        // The value has to be stored before build, because the deck reads it while being
        // constructed.
        c.store(*h.defaults);
        auto& deck = h.build();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(deck.fxSlots()[i].type, c.expected[i]) << c.name << " slot " << i;
            EXPECT_EQ(h.fake->fx[i], (FX{int(i), c.expected[i], false})) << c.name;
        }
    }
}

// One fractional entry discards the whole list, unlike an integer out of range, which costs only
// its own slot. Otherwise slot 0 would be reverb and slot 2 brake here.
TEST(DeckFX, ANonIntegerEntryCountsAsNoStoredValue) {
    TempDir dir("qf-deck-fx");
    const auto path = dir.path() / "defaults.json";
    {
        // The inner scope destroys the QFile, which flushes and closes it before UserDefaults
        // opens the same path.
        QFile file(QString::fromStdString(path.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"fx.deck0.types":[2,1.5,9]})");
    }
    UserDefaults store(QString::fromStdString(path.string()));
    DeckHarness h;
    // The services are put together by hand so that the deck reads the store backed by this file
    // instead of the harness's own defaults.
    DeckViewModel::Services services;
    services.defaults = &store;
    services.frameClock = h.clock.get();
    services.pollTimer = std::make_unique<test::ManualTimer>(h.poll);
    DeckViewModel deck(h.fake, std::move(services));
    EXPECT_EQ(deck.fxSlots()[0].type, FXType::echo);
    EXPECT_EQ(deck.fxSlots()[2].type, FXType::flanger);
}

// Noise, stored as 10, is the last type, so cycling from it wraps to echo, stored as 0. Every
// change writes all three slots, not just the one that moved.
TEST(DeckFX, CyclingWalksEveryTypeAndStoresAtOnce) {
    DeckHarness h;
    auto& deck = h.build();
    deck.setFXType(0, FXType::noise);
    EXPECT_EQ(h.defaults->intArray("fx.deck0.types"), (std::vector<std::int64_t>{10, 2, 3}));
    deck.cycleFXType(0);
    EXPECT_EQ(deck.fxSlots()[0].type, FXType::echo);
    EXPECT_EQ(h.defaults->intArray("fx.deck0.types"), (std::vector<std::int64_t>{0, 2, 3}));
    deck.cycleFXType(0);
    EXPECT_EQ(deck.fxSlots()[0].type, FXType::echoOut);
    EXPECT_EQ(h.defaults->intArray("fx.deck0.types"), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(h.fake->fx.back(), (FX{0, FXType::echoOut, false}));
    // Slot 0 is at 1 here, so ten more steps reach 11, which wraps to 0.
    for (int i = 0; i < 10; ++i) deck.cycleFXType(0);
    EXPECT_EQ(deck.fxSlots()[0].type, FXType::echo); // eleven steps: once round
}

// Choosing the type a slot already has is no change: nothing is sent, and the defaults key is not
// even created.
TEST(DeckFX, SettingTheTypeASlotHoldsChangesNothing) {
    DeckHarness h;
    auto& deck = h.build();
    h.fake->clearRecords();
    deck.setFXType(1, FXType::reverb);
    EXPECT_FALSE(h.defaults->contains("fx.deck0.types"));
    EXPECT_TRUE(h.fake->log.empty());
}

// Toggling always flips the slot, while setFX sends only if the state differs. Four calls
// therefore leave three records: on, off, on.
TEST(DeckFX, SwitchingSlotsSendsThem) {
    DeckHarness h;
    auto& deck = h.build();
    h.fake->clearRecords();
    deck.toggleFX(1);
    EXPECT_TRUE(deck.fxSlots()[1].enabled);
    EXPECT_TRUE(deck.isFXActive());
    deck.setFX(1, true); // already on: nothing sent
    deck.setFX(1, false);
    deck.toggleFX(1);
    EXPECT_EQ(h.fake->fx, (std::vector<FX>{{1, FXType::reverb, true}, {1, FXType::reverb, false},
                                           {1, FXType::reverb, true}}));
    EXPECT_FALSE(h.defaults->contains("fx.deck0.types")); // on/off is not stored
}

TEST(DeckFX, SlotsOutsideTheUserSlotsAreIgnored) {
    DeckHarness h;
    auto& deck = h.build();
    // This is a copy, so the later comparison is with the slots as they were before the calls.
    const auto before = deck.fxSlots();
    h.fake->clearRecords();
    deck.toggleFX(3);
    deck.toggleFX(-1);
    deck.setFX(5, true);
    deck.setFXType(-1, FXType::reverb);
    deck.setFXType(3, FXType::noise);
    deck.cycleFXType(3);
    EXPECT_EQ(deck.fxSlots(), before);
    EXPECT_TRUE(h.fake->log.empty());
    EXPECT_FALSE(h.defaults->contains("fx.deck0.types"));
}

// Steps move through a fixed list and stop at its ends, 0.125 and 8. A value that is not in the
// list, such as 1.5, counts as 1: one step up gives 2, one down gives 0.75. A step that hits the
// end still sends its value once.
TEST(DeckFX, BeatsStepThroughTheChoices) {
    struct Case {
        double from;
        int steps;
        double expected;
    };
    for (const auto& c : std::vector<Case>{{1, 1, 2}, {8, 1, 8}, {1.5, 1, 2}, {1, -1, 0.75}, {0.125, -3, 0.125},
                                           {0.75, 2, 2}, {1, 100, 8}, {1.5, -1, 0.75}}) {
        DeckHarness h;
        auto& deck = h.build();
        deck.fxBeats = c.from;
        h.fake->clearRecords();
        deck.stepFXBeats(c.steps);
        EXPECT_EQ(deck.fxBeats(), c.expected) << c.from << " " << c.steps;
        EXPECT_EQ(h.fake->fxBeats, (std::vector<double>{c.expected})) << c.from << " " << c.steps;
    }
}

// Amount and beats have no check for an unchanged value, so setting 0.8 twice sends it twice.
// Effect types and switches differ here, as they skip a repeat.
TEST(DeckFX, AmountAndBeatsAreSentOnEverySet) {
    DeckHarness h;
    auto& deck = h.build();
    h.fake->clearRecords();
    deck.fxAmount = 0.8;
    deck.fxAmount = 0.8;
    deck.fxBeats = 4;
    EXPECT_EQ(h.fake->fxAmounts, (std::vector<double>{0.8, 0.8}));
    EXPECT_EQ(h.fake->fxBeats, (std::vector<double>{4}));
}

// Only slots 0 and 2 are on, so only they are sent, in slot order. Clearing turns them off but
// keeps their types, so slot 2 stays on brake. A second clear finds nothing on and sends nothing.
TEST(DeckFX, ClearingSwitchesOffOnlyTheSlotsThatAreOn) {
    DeckHarness h;
    auto& deck = h.build();
    deck.toggleFX(0);
    deck.toggleFX(2);
    deck.setFXType(2, FXType::brake);
    h.fake->clearRecords();
    deck.clearFX();
    EXPECT_EQ(h.fake->fx, (std::vector<FX>{{0, FXType::echo, false}, {2, FXType::brake, false}}));
    EXPECT_EQ(deck.fxSlots()[1], (DeckViewModel::FXSlot{FXType::reverb, false}));
    EXPECT_EQ(deck.fxSlots()[2], (DeckViewModel::FXSlot{FXType::brake, false}));
    EXPECT_FALSE(deck.isFXActive());
    h.fake->clearRecords();
    deck.clearFX();
    EXPECT_TRUE(h.fake->log.empty());
}

} // namespace
