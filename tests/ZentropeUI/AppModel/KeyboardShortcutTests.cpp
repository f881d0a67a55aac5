// Keyboard shortcuts: the key → action table, and the app model's filter on
// the hub's fakes (keys sent through the application, as Qt delivers them).
#include "AppTestSupport.h"

#include "Tasks/Clock.h"
#include "ZentropeUI/AppModel/KeyboardShortcuts.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

namespace {

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

TEST(KeyboardShortcutTable, KeysAndTexts) {
    // One key press as Qt reports it: the key code, the modifiers and the text it typed. The text
    // is UTF-16 so that a row can hold a letter from another script.
    struct Row {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char16_t* text;
        KeyAction action;
    };
    // Shift is harmless on letters and Space but turns the arrows into load commands, and on
    // digits it types another character, which has no action. Alt, Ctrl and Meta switch a shortcut
    // off, while the keypad flag does not. Text of two characters, as in the last row, matches
    // nothing even though the key code is C.
    const Row rows[] = {
        {Qt::Key_Space, kNone, u" ", KeyAction::togglePlay},
        {Qt::Key_Space, kShift, u" ", KeyAction::togglePlay},
        {Qt::Key_Space, Qt::MetaModifier, u" ", KeyAction::none},
        {Qt::Key_Right, kNone, u"", KeyAction::skipForward},
        {Qt::Key_Left, kNone, u"", KeyAction::skipBack},
        {Qt::Key_Right, kShift, u"", KeyAction::loadOnB},
        {Qt::Key_Left, kShift, u"", KeyAction::loadOnA},
        {Qt::Key_Up, kNone, u"", KeyAction::none},
        {Qt::Key_C, kNone, u"c", KeyAction::cue},
        {Qt::Key_C, kShift, u"C", KeyAction::cue},
        {Qt::Key_C, Qt::AltModifier, u"c", KeyAction::none},
        {Qt::Key_S, Qt::ControlModifier, u"s", KeyAction::none},
        {Qt::Key_S, kNone, u"s", KeyAction::sync},
        {Qt::Key_K, kNone, u"k", KeyAction::keyLock},
        {Qt::Key_T, kNone, u"t", KeyAction::tap},
        {Qt::Key_L, kNone, u"l", KeyAction::autoLoop},
        {Qt::Key_0, kNone, u"0", KeyAction::resetTempo},
        {Qt::Key_ParenRight, kShift, u")", KeyAction::none},
        {Qt::Key_1, kNone, u"1", KeyAction::activateA},
        {Qt::Key_1, Qt::KeypadModifier, u"1", KeyAction::activateA},
        {Qt::Key_2, kNone, u"2", KeyAction::activateB},
        {Qt::Key_At, kShift, u"@", KeyAction::none},
        {Qt::Key_Exclam, kShift, u"!", KeyAction::none},
        {Qt::Key_Q, kNone, u"q", KeyAction::flipQuantize},
        {Qt::Key_Q, kShift, u"Q", KeyAction::flipQuantize},
        {Qt::Key_X, kNone, u"x", KeyAction::none},
        {Qt::Key_unknown, kNone, u"\u0441", KeyAction::none}, // the C key on a Russian layout
        {Qt::Key_Shift, kShift, u"", KeyAction::none},
        {Qt::Key_C, kNone, u"cc", KeyAction::none},
    };
    for (const Row& row : rows)
        EXPECT_EQ(keyAction(row.key, row.modifiers, QString::fromUtf16(row.text)), row.action)
            << "key " << row.key << " text " << QString::fromUtf16(row.text).toStdString();
}

// Records the key presses that reach it past the application's filters.
class KeyTarget final : public QObject {
public:
    std::vector<int> keys;
    // The event still goes to the base class, so recording does not change how it is handled.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(e)->key());
        return QObject::event(e);
    }
};

// sendEvent runs the application's event filters and then the target before it returns, so results
// can be checked at once and the event can live on the stack. No window or focus is involved.
void press(QObject& target, int key, const QString& text, Qt::KeyboardModifiers modifiers = kNone) {
    QKeyEvent e(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&target, &e);
}

TEST(KeyboardShortcuts, TheActiveDeckTakesTheKeyAndTheWindowNeverSeesIt) {
    AppHarness h;
    auto& app = h.build();
    KeyTarget target;
    app.activeDeckIndex = 1;
    press(target, Qt::Key_C, "c");
    EXPECT_EQ(h.fakes[1]->cues, 1);
    EXPECT_EQ(h.fakes[0]->cues, 0);
    // The digits change which deck is active, so the next C must cue the other deck.
    press(target, Qt::Key_1, "1");
    EXPECT_EQ(app.activeDeckIndex(), 0);
    press(target, Qt::Key_C, "c");
    EXPECT_EQ(h.fakes[0]->cues, 1);
    press(target, Qt::Key_2, "2");
    EXPECT_EQ(app.activeDeckIndex(), 1);
    EXPECT_TRUE(target.keys.empty());

    press(target, Qt::Key_X, "x");
    press(target, Qt::Key_Up, "");
    press(target, Qt::Key_C, "c", Qt::AltModifier);
    // Only keys without a deck action arrive, in the order they were pressed. The C in this list
    // is the one held with Alt.
    EXPECT_EQ(target.keys, (std::vector<int>{Qt::Key_X, Qt::Key_Up, Qt::Key_C}));
    EXPECT_EQ(h.fakes[1]->cues, 1); // Alt+C did not cue again
}

TEST(KeyboardShortcuts, QuantizeFlipsOnEveryDeckAndKeyLockOnTheEngine) {
    AppHarness h;
    auto& app = h.build();
    KeyTarget target;
    press(target, Qt::Key_Q, "q");
    // Quantize starts switched on, so the first press turns it off and the second, with Shift
    // held, turns it back on. The hub's value and each deck's own value must agree after both.
    EXPECT_FALSE(app.quantize());
    for (const auto& d : app.decks()) EXPECT_FALSE(d->quantize());
    press(target, Qt::Key_Q, "Q", kShift);
    EXPECT_TRUE(app.quantize());
    for (const auto& d : app.decks()) EXPECT_TRUE(d->quantize());

    press(target, Qt::Key_K, "k");
    EXPECT_TRUE(app.deckA().keyLock());
    // The engine must have been told exactly once, with true. The key goes to deck A because no
    // other deck was made active.
    EXPECT_EQ(h.fakes[0]->keyLocks, std::vector<bool>{true});
}

TEST(KeyboardShortcuts, SyncOnAnUnanalysedDeckRefusesButTheKeyIsTaken) {
    AppHarness h;
    auto& app = h.build();
    KeyTarget target;
    press(target, Qt::Key_S, "s");
    // A refused action still uses up the key. Otherwise S would go on to the window although it
    // had been understood as a shortcut.
    EXPECT_TRUE(target.keys.empty());
    EXPECT_FALSE(app.deckA().syncEnabled());
    EXPECT_EQ(app.notice(), QStringLiteral("Deck A needs a BPM before it can sync. Wait for analysis or tap the tempo."));
}

// Both fake decks hold a 300 s track at 120 BPM on a grid anchored at 0.1 s.
struct LoadedHub {
    // Members are built in this order: the manual uptime before the harness, and the harness
    // before `app`, which the constructor binds to the model that build() returns.
    ManualUptime uptime{100};
    AppHarness h;
    AppModel& app;
    FakeLibrary library;
    KeyTarget target;
    LoadedHub() : app(h.build()) {
        for (int i = 0; i < 2; ++i) {
            // The fake engine and the deck model each keep their own idea of the track, so both
            // get the same 300 s length.
            h.fakes[std::size_t(i)]->loadTrack(300);
            app.deck(i).track = trackRecord(i + 1, 120, std::nullopt, 0.1);
            app.deck(i).duration = 300;
            // At 120 BPM a beat lasts 0.5 s, so 10.3 lies (10.3 - 0.1) / 0.5 = 20.4 beats past the
            // anchor, deliberately between two beats.
            h.fakes[std::size_t(i)]->playhead = 10.3;
        }
        app.deckA().library = &library;
    }
};

TEST(KeyboardShortcuts, TransportLoopAndTapOnTheActiveDeck) {
    LoadedHub r;
    FakeDeck& a = *r.h.fakes[0];
    press(r.target, Qt::Key_Space, " ");
    EXPECT_EQ(a.plays, 1);
    EXPECT_TRUE(r.app.deckA().isPlaying());
    press(r.target, Qt::Key_Space, " ", kShift);
    EXPECT_EQ(a.pauses, 1);
    press(r.target, Qt::Key_Right, "");
    ASSERT_FALSE(a.seeks.empty());
    // Right skips 5 s, from 10.3 to 15.3. That is ten whole beats, so the position within the beat
    // stays the same.
    EXPECT_DOUBLE_EQ(a.seeks.back(), 15.3);

    press(r.target, Qt::Key_L, "l");
    ASSERT_TRUE(r.app.deckA().loopRange());
    EXPECT_TRUE(r.app.deckA().loopActive());
    // Four beats of 0.5 s make a loop of 2.0 s.
    EXPECT_NEAR(r.app.deckA().loopRange()->upper - r.app.deckA().loopRange()->lower, 2.0, 1e-9);
    press(r.target, Qt::Key_L, "l");
    EXPECT_FALSE(r.app.deckA().loopActive());

    for (int i = 0; i < 4; ++i) {
        // The taps fall at 200, 200.5, 201 and 201.5 s. Gaps of 0.5 s give 60 / 0.5 = 120 BPM, and
        // four taps must lead to a single saved grid.
        r.uptime.set(200 + 0.5 * i);
        press(r.target, Qt::Key_T, "t");
    }
    EXPECT_EQ(r.app.deckA().tapCount(), 4);
    ASSERT_EQ(r.library.grids.size(), 1u);
    EXPECT_EQ(r.library.grids[0].grid.bpm, 120);
    EXPECT_TRUE(r.target.keys.empty());
}

TEST(KeyboardShortcuts, ZeroOnASyncedFollowerEndsItsSync) {
    LoadedHub r;
    r.app.deckA().play();
    r.app.toggleSync(1); // A, playing, becomes the master
    ASSERT_TRUE(r.app.deckB().syncEnabled());
    r.app.activeDeckIndex = 1;
    // Moves B away from zero so that the reset has something to undo.
    r.app.deckB().setTempo(3);
    press(r.target, Qt::Key_0, "0");
    EXPECT_EQ(r.app.deckB().tempoPercent(), 0);
    EXPECT_FALSE(r.app.deckB().syncEnabled());
}

TEST(KeyboardShortcuts, ZeroOnTheMasterAndTheFollowerFollowsAtTheNextTick) {
    LoadedHub r;
    r.app.deckA().play();
    r.app.deckA().setTempo(4);
    r.app.toggleSync(1);
    ASSERT_EQ(r.app.masterDeckIndex(), 0);
    // Both tracks are 120 BPM, so with A at +4 % (124.8 BPM) B needs the same 4 % to match.
    EXPECT_NEAR(r.app.deckB().tempoPercent(), 4, 1e-9);
    press(r.target, Qt::Key_0, "0");
    EXPECT_EQ(r.app.deckA().tempoPercent(), 0);
    // The reset changes the master alone. The follower picks up the new tempo on the hub's next
    // tick, so checking B before this call would be too early.
    r.app.tickOnce();
    EXPECT_NEAR(r.app.deckB().tempoPercent(), 0, 1e-9);
    EXPECT_TRUE(r.app.deckB().syncEnabled());
}

TEST(KeyboardShortcuts, EveryKeyPassesOnceTheModelIsGone) {
    AppHarness h;
    h.build();
    KeyTarget target;
    // The filter must go away with the model. A filter left behind would still take these keys,
    // both of which are deck shortcuts.
    h.model.reset();
    press(target, Qt::Key_C, "c");
    press(target, Qt::Key_Space, " ");
    EXPECT_EQ(target.keys, (std::vector<int>{Qt::Key_C, Qt::Key_Space}));
}

} // namespace
