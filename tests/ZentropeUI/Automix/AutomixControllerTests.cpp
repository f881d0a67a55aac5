// The Automix controller on its own: the stored options, the queue
// operations, the refresh of changed tracks, the status text and the
// measuring operations (on a deck model over a FakeDeck).
#include "AutomixAccess.h"
#include "DeckTestSupport.h"

#include "Core/Process.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/Automix/AutomixController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;
using namespace qf::test;

namespace {

using Item = AutomixController::Item;
using Status = AutomixController::Status;
using Tracks = AutomixController::Tracks;

// Tests use this key to plant stored bytes before a controller exists and to read back what it
// wrote.
const QString kKey = QString::fromLatin1(AutomixController::settingsKey);

// Without tempo, grid or tempo map. Tests that need those set them on a copy.
LibraryTrack track(std::int64_t id, const std::string& title) {
    return LibraryTrack{.id = id, .path = "/music/" + title + ".wav", .title = title, .duration = 200};
}

const LibraryTrack X = track(1, "X"), Y = track(2, "Y"), Z = track(3, "Z"), P = track(4, "P"), Q = track(5, "Q"),
                   T = track(6, "T"), H = track(9, "H");

// Building the controller is a separate step, so a test can first put something in the store for
// it to read. The announcement count then tells how many changes an operation made, which matters
// as much here as the resulting queue.
struct ControllerRig {
    // Declared before the controller, which is built on a reference to it: members are destroyed
    // in reverse order, so the store outlives its user.
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::unique_ptr<AutomixController> automix;
    int announcements = 0;

    AutomixController& build() {
        automix = std::make_unique<AutomixController>(*defaults);
        // Connected after construction, so what happens while the controller is created is not
        // counted. The lambda holds the rig's address, so the rig must stay where it is.
        QObject::connect(automix.get(), &ObservableObject::willChange, [this] { ++announcements; });
        return *automix;
    }
    // The controller with X, Y, Z queued, announcements counted from here.
    AutomixController& withXYZ() {
        auto& c = build();
        c.add({X, Y, Z});
        announcements = 0;
        return c;
    }
    // Gives the first entry with that title, or a null id if there is none. Entry ids are random,
    // so tests look them up by title.
    QUuid idOf(const std::string& title) const {
        for (const auto& item : automix->queue())
            if (item.track.title == title) return item.id;
        return {};
    }
};

} // namespace

// ---- settings ----

TEST(AutomixSettingsStore, ReadsTheStoredOptionsOrTheDefaultsAsAWhole) {
    // Stored options count as a whole or not at all. A missing field takes its default, so style
    // and bars alone are enough, but one field of the wrong type or an unknown style discards the
    // valid ones beside it too.
    AutomixSettings bassSwap16;
    bassSwap16.style = AutomixStyle::bassSwap;
    bassSwap16.bars = 16;
    // Its stored form leaves out bridgeRampBars, so that field has to come out at its default
    // while the others are read.
    AutomixSettings allButRamp;
    allButRamp.style = AutomixStyle::filter;
    allButRamp.bars = 4;
    allButRamp.matchTempo = false;
    allButRamp.glideBack = false;
    allButRamp.useBridges = false;
    allButRamp.maxSyncChange = 12;
    allButRamp.matchLoudness = false;
    const QByteArray first = R"({"style":"Bass Swap","bars":16})";
    const struct Case {
        const char* name;
        // Runs before the controller is built, because the stored value is read at construction.
        std::function<void(UserDefaults&)> store;
        AutomixSettings expected;
    } cases[] = {
        {"nothing", [](UserDefaults&) {}, AutomixSettings()},
        {"bass swap 16", [&](UserDefaults& d) { d.setData(kKey, first); }, bassSwap16},
        {"all but the ramp",
         [](UserDefaults& d) {
             d.setData(kKey, R"({"style":"Filter Sweep","bars":4,"matchTempo":false,"glideBack":false,)"
                             R"("useBridges":false,"maxSyncChange":12,"matchLoudness":false})");
         },
         allButRamp},
        {"bars as text", [](UserDefaults& d) { d.setData(kKey, R"({"bars":"8"})"); }, AutomixSettings()},
        {"unknown style", [](UserDefaults& d) { d.setData(kKey, R"({"style":"Wobble"})"); }, AutomixSettings()},
        {"mis-cased style", [](UserDefaults& d) { d.setData(kKey, R"({"style":"bass swap"})"); }, AutomixSettings()},
        {"a wrong type deep in", [](UserDefaults& d) { d.setData(kKey, R"({"style":"Bass Swap","bars":16,"matchTempo":1})"); },
         AutomixSettings()},
        {"the JSON as text", [&](UserDefaults& d) { d.setString(kKey, QString::fromUtf8(first)); }, AutomixSettings()},
        {"empty bytes", [](UserDefaults& d) { d.setData(kKey, ""); }, AutomixSettings()},
        {"an open brace", [](UserDefaults& d) { d.setData(kKey, "{"); }, AutomixSettings()},
        {"an array", [](UserDefaults& d) { d.setData(kKey, "[]"); }, AutomixSettings()},
        {"invalid UTF-8", [](UserDefaults& d) { d.setData(kKey, QByteArray("{\"bars\":16,\"note\":\"\xff\xfe\"}")); },
         AutomixSettings()},
    };
    for (const auto& c : cases) {
        ControllerRig r;
        c.store(*r.defaults);
        // Looked at both as bytes and as text, since one case stores its JSON as a string and a
        // check of the bytes alone could miss a change to it.
        const auto storedBefore = r.defaults->data(kKey);
        const auto textBefore = r.defaults->string(kKey);
        auto& automix = r.build();
        EXPECT_EQ(automix.settings(), c.expected) << c.name;
        // Creation writes nothing: a damaged value stays until the first assignment.
        EXPECT_EQ(r.defaults->data(kKey), storedBefore) << c.name;
        EXPECT_EQ(r.defaults->string(kKey), textBefore) << c.name;
    }
}

TEST(AutomixSettingsStore, EveryAssignmentIsWrittenAndCreationWritesNothing) {
    // A file store counts its saves, so a write of the same value shows.
    TempDir dir("qf-automix-settings");
    UserDefaults store(QString::fromStdString((dir.path() / "defaults.json").string()));
    store.setData(kKey, R"({"style":"Power Cut"})");
    ASSERT_TRUE(store.sync());
    // Taken after the test's own write has been synced, so any later rise comes from the
    // controller.
    const int before = store.saveCount();

    AutomixController automix(store);
    EXPECT_EQ(automix.settings().style, AutomixStyle::cut);
    ASSERT_TRUE(store.sync());
    // The sync found nothing to save, so reading the options at construction did not write them
    // back.
    EXPECT_EQ(store.saveCount(), before);

    for (int i = 1; i <= 2; ++i) {
        // Assigns the value it already has. Nothing skips the write as unchanged, so each pass
        // adds exactly one save: before + 1, then before + 2.
        automix.settings = automix.settings();
        ASSERT_TRUE(store.sync());
        EXPECT_EQ(store.saveCount(), before + i);
    }
    // One field changed in place is an assignment too.
    automix.settings.modify([](AutomixSettings& s) { s.bars = 32; });
    const auto written = store.data(kKey);
    ASSERT_TRUE(written);
    const auto read = AutomixSettings::fromJson(written->toStdString());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->bars, 32);
    // The style read at the start is still there: changing one field in place writes the whole
    // document, not just that field.
    EXPECT_EQ(read->style, AutomixStyle::cut);
}

TEST(AutomixSettingsStore, TheCurrentValueReplacesBytesStoredBehindItsBack) {
    ControllerRig r;
    r.defaults->setData(kKey, "{");
    auto& automix = r.build();
    EXPECT_EQ(r.defaults->data(kKey), QByteArray("{"));
    // Changes the store without the controller knowing. It does not read the store again, so the
    // next assignment overwrites these bytes.
    r.defaults->setData(kKey, "other bytes");
    automix.settings = automix.settings();
    // The unreadable brace gave the defaults at construction, so the defaults' exact document is
    // what gets written.
    EXPECT_EQ(r.defaults->data(kKey), QByteArray::fromStdString(*AutomixSettings().toJson()));
}

TEST(AutomixSettingsStore, AValueWithoutADocumentKeepsTheEarlierOne) {
    ControllerRig r;
    auto& automix = r.build();
    AutomixSettings sixteen;
    sixteen.bars = 16;
    automix.settings = sixteen;
    const auto earlier = r.defaults->data(kKey);
    ASSERT_TRUE(earlier);
    AutomixSettings broken = sixteen;
    // JSON has no way to write NaN, so this value yields no document and the write is skipped. The
    // store keeps the document with 16 bars while the controller works with the new value.
    broken.maxSyncChange = std::numeric_limits<double>::quiet_NaN();
    automix.settings = broken;
    EXPECT_EQ(r.defaults->data(kKey), earlier);
    EXPECT_TRUE(std::isnan(automix.settings().maxSyncChange)); // the value itself is kept
}

// ---- the queue ----

TEST(AutomixQueue, AddAndPlayNextMakeNewEntriesInOneChange) {
    ControllerRig r;
    auto& automix = r.build();
    automix.add({X, Y});
    EXPECT_EQ(queueTitles(automix), "X,Y");
    // One announcement for the whole call, not one per track. Empty lists return without any, so
    // observers do not redraw for nothing.
    EXPECT_EQ(r.announcements, 1);
    automix.add({});
    automix.playNext({});
    EXPECT_EQ(queueTitles(automix), "X,Y");
    EXPECT_EQ(r.announcements, 1);
    for (const auto& item : automix.queue()) {
        EXPECT_FALSE(item.id.isNull());
        EXPECT_FALSE(item.isAutoBridge);
    }
    EXPECT_EQ(automix.nextItem()->track, X);

    // Replaces the queue, which announces a change of its own, so the count restarts before
    // playNext is measured.
    automix.load(Tracks{P, Q});
    r.announcements = 0;
    automix.playNext({X, Y});
    // The added tracks go to the front as a block in the order given. Inserting them one at a time
    // at the front would give Y,X.
    EXPECT_EQ(queueTitles(automix), "X,Y,P,Q");
    EXPECT_EQ(r.announcements, 1);
}

TEST(AutomixQueue, OneTrackQueuedTwiceIsTwoEntries) {
    ControllerRig r;
    auto& automix = r.build();
    automix.add({T, T});
    ASSERT_EQ(automix.queue().size(), 2u);
    const QUuid first = automix.queue()[0].id, second = automix.queue()[1].id;
    EXPECT_NE(first, second);
    // Removal goes by entry id. By track id it would take both entries, as they hold the same
    // track.
    automix.remove(first);
    ASSERT_EQ(automix.queue().size(), 1u);
    EXPECT_EQ(automix.queue()[0].id, second);
    EXPECT_EQ(automix.queue()[0].track, T);
}

TEST(AutomixQueue, RemoveAndMoveByPosition) {
    using P = AutomixController::Positions;
    // A destination is a position in the queue as it was before the move, with the moved entries
    // going in ahead of what stood there. Moving 0 to 2 puts X before Z: with X taken out the
    // insertion point falls from 2 to 1, giving Y,X,Z. Moving 0 and 2 to 1 leaves Y, drops the
    // point to 0 and gives X,Z,Y, so moved entries keep their order.
    const struct Case {
        const char* name;
        std::function<void(AutomixController&)> op;
        std::string after;
        // A move of an existing entry announces a change even when the order comes out the same,
        // as with 1 to 1 or 1 to 2. If no given position exists in the queue, nothing is
        // announced.
        int announcements;
    } cases[] = {
        {"remove 0 and 2", [](auto& c) { c.remove(P{0, 2}); }, "Y", 1},
        {"move 0 to 2", [](auto& c) { c.move(P{0}, 2); }, "Y,X,Z", 1},
        {"move 2 to 0", [](auto& c) { c.move(P{2}, 0); }, "Z,X,Y", 1},
        {"move 0 and 2 to 1", [](auto& c) { c.move(P{0, 2}, 1); }, "X,Z,Y", 1},
        {"move 0 to the end", [](auto& c) { c.move(P{0}, 3); }, "Y,Z,X", 1},
        {"move 1 to 1", [](auto& c) { c.move(P{1}, 1); }, "X,Y,Z", 1},
        {"move 1 to 2", [](auto& c) { c.move(P{1}, 2); }, "X,Y,Z", 1},
        // Rows drawn before the queue changed: stale positions are ignored,
        // a destination is held to the queue.
        {"remove 5 and -1", [](auto& c) { c.remove(P{5, -1}); }, "X,Y,Z", 0},
        {"remove 1 and 3", [](auto& c) { c.remove(P{1, 3}); }, "X,Z", 1},
        {"move 0 and 7 to 99", [](auto& c) { c.move(P{0, 7}, 99); }, "Y,Z,X", 1},
        {"move 2 to -4", [](auto& c) { c.move(P{2}, -4); }, "Z,X,Y", 1},
        {"move nothing", [](auto& c) { c.move(P{}, 0); }, "X,Y,Z", 0},
        {"clear", [](auto& c) { c.clearQueue(); }, "", 1},
    };
    for (const auto& c : cases) {
        // A new rig for each case, since every operation is described from X,Y,Z.
        ControllerRig r;
        auto& automix = r.withXYZ();
        c.op(automix);
        EXPECT_EQ(queueTitles(automix), c.after) << c.name;
        EXPECT_EQ(r.announcements, c.announcements) << c.name;
    }
}

TEST(AutomixQueue, MoveToTopIsARemovalThenAnInsertion) {
    // The second pair moves an entry that is already at the top: it is still taken out and put
    // back, with two announcements.
    for (const auto& [title, after] : {std::pair{"Z", "Z,X,Y"}, std::pair{"X", "X,Y,Z"}}) {
        ControllerRig r;
        auto& automix = r.withXYZ();
        const QUuid id = r.idOf(title);
        std::vector<std::string> seen;
        // The signal comes before each change, so the first title list is the full queue and the
        // second is the queue between removal and insertion. An observer reading the queue then
        // must cope with the entry being absent.
        QObject::connect(&automix, &ObservableObject::willChange, [&] { seen.push_back(queueTitles(automix)); });
        automix.moveToTop(id);
        EXPECT_EQ(queueTitles(automix), after);
        EXPECT_EQ(r.announcements, 2) << title;
        EXPECT_EQ(automix.queue()[0].id, id);
        // The second announcement comes while the entry is out of the queue.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].find(title), std::string::npos) << seen[1];
    }
    ControllerRig r;
    auto& automix = r.withXYZ();
    // An id not in the queue ends the operation before either step, so nothing is announced.
    automix.moveToTop(QUuid::createUuid());
    automix.remove(QUuid::createUuid());
    EXPECT_EQ(queueTitles(automix), "X,Y,Z");
    EXPECT_EQ(r.announcements, 0);
}

TEST(AutomixQueue, LoadingASetReplacesTheQueueAndWhileOffTheHistory) {
    ControllerRig r;
    auto& automix = r.withXYZ();
    automix.history = Tracks{H};
    automix.load(Tracks{X, Y});
    EXPECT_EQ(queueTitles(automix), "X,Y");
    // The controller is off here, so loading a set starts afresh and drops the old history.
    EXPECT_TRUE(automix.history().empty());

    // While a run plays, the history and the playing entry stay.
    const Item playing = Item::make(H);
    // The run's state is set by hand, so no deck is needed. With the status at playing, load may
    // replace nothing but the queue.
    automix.history = Tracks{H};
    automix.current = playing;
    automix.status = Status::playing;
    automix.load(Tracks{Z, X});
    EXPECT_EQ(queueTitles(automix), "Z,X");
    EXPECT_EQ(automix.history(), Tracks{H});
    EXPECT_EQ(automix.current(), playing);
    EXPECT_EQ(automix.status(), Status::playing);

    // A set that is a bridge track stays an ordinary entry.
    LibraryTrack bridge = track(20, "Bridge");
    // The tempo map makes this a bridge track, but isAutoBridge marks entries Automix put in by
    // itself, which a loaded set is not.
    bridge.tempoMap = TempoMap(120, 128, 16, 32, 16, 4, 0);
    automix.load(Tracks{bridge});
    EXPECT_FALSE(automix.queue()[0].isAutoBridge);
}

TEST(AutomixQueue, QueueOperationsLeaveTheRunAlone) {
    ControllerRig r;
    auto& automix = r.withXYZ();
    const Item playing = Item::make(H), starting = Item::make(P);
    automix.current = playing;
    automix.currentDeck = 1;
    automix.status = Status::starting;
    automix.history = Tracks{H};
    // The entry being started and the request to mix now are reached through the test access, so
    // the check covers internal state as well as what the controller publishes.
    AutomixAccess::startingItem(automix) = starting;
    AutomixAccess::mixNowRequested(automix) = true;
    // From X,Y,Z the queue goes to X,Y,Z,Q, then T,X,Y,Z,Q; removing position 1 gives T,Y,Z,Q, the
    // move gives Y,T,Z,Q, moveToTop gives Q,Y,T,Z, and the clear empties it. Each operation really
    // changes the queue, so the unchanged run below means something.
    automix.add({Q});
    automix.playNext({T});
    automix.remove(AutomixController::Positions{1});
    automix.move(AutomixController::Positions{0}, 2);
    automix.moveToTop(r.idOf("Q"));
    automix.clearQueue();
    EXPECT_EQ(automix.current(), playing);
    EXPECT_EQ(automix.currentDeck(), 1);
    EXPECT_EQ(automix.status(), Status::starting);
    EXPECT_EQ(automix.history(), Tracks{H});
    EXPECT_EQ(AutomixAccess::startingItem(automix), starting);
    EXPECT_TRUE(AutomixAccess::mixNowRequested(automix));
}

TEST(AutomixQueue, AChangedTrackRefreshesEveryQueuedCopyAndTheCurrentOne) {
    ControllerRig r;
    auto& automix = r.build();
    const LibraryTrack seven = track(7, "Seven");
    LibraryTrack renamed = seven;
    renamed.title = "Seven (Edit)";
    renamed.bpm = 124;
    // Two entries hold the changed track, one of them marked as an automatic bridge, with an
    // unrelated track between them. A refresh that stopped at the first match or rebuilt entries
    // would be caught.
    automix.queue = AutomixController::Items{Item::make(seven), Item::make(X), Item::make(seven, true)};
    const auto before = automix.queue();
    const Item playing = Item::make(seven);
    automix.current = playing;
    automix.history = Tracks{seven};
    const Item starting = Item::make(seven);
    AutomixAccess::startingItem(automix) = starting;
    r.announcements = 0;

    automix.trackDidChange(renamed);
    const auto& after = automix.queue();
    ASSERT_EQ(after.size(), 3u);
    // Entry id and flag must survive the refresh, as the queue operations find entries by id.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].isAutoBridge, before[i].isAutoBridge);
    }
    EXPECT_EQ(after[0].track, renamed);
    EXPECT_EQ(after[1].track, X);
    EXPECT_EQ(after[2].track, renamed);
    EXPECT_EQ(automix.current()->id, playing.id);
    EXPECT_EQ(automix.current()->track, renamed);
    // History and the entry being started keep the track as it was: the refresh covers the queue
    // and the current entry.
    EXPECT_EQ(automix.history(), Tracks{seven});
    EXPECT_EQ(AutomixAccess::startingItem(automix), starting);
    EXPECT_EQ(r.announcements, 2); // the queue once, the current entry once

    // A track Automix does not hold changes nothing.
    r.announcements = 0;
    // Without a match there is no announcement either, so edits elsewhere in the library do not
    // disturb observers.
    automix.trackDidChange(track(8, "Elsewhere"));
    EXPECT_EQ(r.announcements, 0);
}

TEST(AutomixQueue, ItemsAreEqualOnlyWithTheSameIdTrackAndFlag) {
    const Item a = Item::make(X);
    Item b = a;
    EXPECT_EQ(a, b);
    b.isAutoBridge = true;
    EXPECT_NE(a, b);
    b = a;
    // The whole track is compared, not just its id, so an edit to any detail such as the rating
    // makes the entries differ.
    b.track.rating = 3;
    EXPECT_NE(a, b);
    // Each make gives a new id, so two entries for one track are different.
    EXPECT_NE(a, Item::make(X));
}

// ---- status text ----

TEST(AutomixStatusText, EachStateReadsAsWritten) {
    using In = AutomixController::StatusInputs;
    const auto planOf = [](AutomixStyle style, std::int64_t bars, bool sync) {
        AutomixPlan p;
        p.style = style;
        p.bars = bars;
        p.sync = sync;
        return p;
    };
    const std::optional<QString> intro = QStringLiteral("Intro");
    // Given even to cases whose text must ignore it, such as off, to show that the status decides
    // first.
    const auto fade = planOf(AutomixStyle::fade, 16, false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Takes each input explicitly, so a case can combine values a running controller might not
    // hold together.
    const auto make = [](Status status, bool bridge, std::optional<QString> title, std::optional<double> seconds,
                         std::optional<AutomixPlan> plan, std::optional<AutomixPlan> mixPlan) {
        In in;
        in.status = status;
        in.preparingBridge = bridge;
        in.firstTitle = std::move(title);
        in.secondsToMix = seconds;
        in.plan = std::move(plan);
        in.mixPlan = std::move(mixPlan);
        return in;
    };
    struct Case {
        In in;
        QString text;
    };
    // While playing, a bridge being made comes first, then a missing title, then the countdown,
    // which needs a plan: 5.0 s without one reads as getting ready. Tenths are cut off, not
    // rounded, so 75.98 s shows 1:15.9, and negative or NaN times show 0:00.0. An empty title
    // still counts as a title, and a %2 inside one must not be taken for a placeholder. While
    // mixing, the mix plan wins over the planned one, and one bar is singular.
    const std::vector<Case> cases = {
        {make(Status::off, false, intro, 3.0, fade, fade), "Automix is off"},
        {make(Status::starting, false, intro, std::nullopt, std::nullopt, std::nullopt), "Loading the first track…"},
        {make(Status::playing, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt), "Making a Bridge track…"},
        {make(Status::playing, true, intro, 12.34, fade, std::nullopt), "Making a Bridge track…"},
        {make(Status::playing, false, std::nullopt, 12.34, fade, std::nullopt),
         "Playing the last track — add more to keep going"},
        {make(Status::playing, false, intro, 12.34, fade, std::nullopt), "Mixing into “Intro” in 0:12.3"},
        {make(Status::playing, false, intro, 75.98, fade, std::nullopt), "Mixing into “Intro” in 1:15.9"},
        {make(Status::playing, false, intro, -3.0, fade, std::nullopt), "Mixing into “Intro” in 0:00.0"},
        {make(Status::playing, false, intro, nan, fade, std::nullopt), "Mixing into “Intro” in 0:00.0"},
        {make(Status::playing, false, intro, 5.0, std::nullopt, std::nullopt), "Getting “Intro” ready…"},
        {make(Status::playing, false, QString(), std::nullopt, std::nullopt, std::nullopt), "Getting “” ready…"},
        {make(Status::playing, false, QStringLiteral("50%2 Off"), 1.0, fade, std::nullopt),
         "Mixing into “50%2 Off” in 0:01.0"},
        {make(Status::mixing, false, intro, std::nullopt, std::nullopt, std::nullopt), "Mixing…"},
        {make(Status::mixing, false, intro, std::nullopt, planOf(AutomixStyle::bassSwap, 8, true), std::nullopt),
         "Bass Swap · 8 bars · synced"},
        {make(Status::mixing, false, intro, std::nullopt, planOf(AutomixStyle::fade, 16, false),
          planOf(AutomixStyle::cut, 1, false)),
         "Power Cut · 1 bar"},
        {make(Status::mixing, false, intro, std::nullopt, planOf(AutomixStyle::echoOut, 2, false), std::nullopt),
         "Echo Out · 2 bars"},
        {make(Status::mixing, false, std::nullopt, std::nullopt, std::nullopt, planOf(AutomixStyle::filter, 4, true)),
         "Filter Sweep · 4 bars · synced"},
    };
    for (const auto& c : cases) EXPECT_EQ(AutomixController::statusText(c.in), c.text) << c.text.toStdString();
}

TEST(AutomixStatusText, TheControllerReadsItsOwnState) {
    ControllerRig r;
    auto& automix = r.build();
    EXPECT_EQ(automix.statusText(), "Automix is off");
    automix.add({track(11, "Intro")});
    // A queued title with no plan yet, so there is no countdown to show.
    automix.status = Status::playing;
    EXPECT_EQ(automix.statusText(), "Getting “Intro” ready…");
    AutomixPlan plan;
    plan.style = AutomixStyle::bassSwap;
    plan.bars = 8;
    automix.plan = plan;
    automix.secondsToMix = 12.34;
    EXPECT_EQ(automix.statusText(), "Mixing into “Intro” in 0:12.3");
    automix.status = Status::mixing;
    AutomixPlan cut;
    cut.style = AutomixStyle::cut;
    cut.bars = 1;
    // The mix under way can differ from the plan still held, here a Bass Swap over 8 bars. The
    // text has to follow what is being mixed.
    AutomixAccess::mixPlan(automix) = cut;
    EXPECT_EQ(automix.statusText(), "Power Cut · 1 bar");
    // The plan and the 12.34 s are still set from above, yet once the status is back at playing
    // the bridge text outranks the countdown.
    automix.preparingBridge = true;
    automix.status = Status::playing;
    EXPECT_EQ(automix.statusText(), "Making a Bridge track…");
    EXPECT_TRUE(automix.isOn());
}

// ---- measuring operations ----

namespace {

// Declaration order matters: the deck reference is set from the harness and the controller
// reference from its rig, so each owner has to come before its reference. The deck is handed to
// each measuring call directly.
struct MeasureRig {
    DeckHarness h{0};
    DeckViewModel& deck = h.build();
    ControllerRig r;
    AutomixController& automix = r.build();
};

} // namespace

TEST(AutomixMeasures, TheAudibleRangeOfATrack) {
    // At 10 bins a second only bins 2 and 3 are loud enough, so sound runs from 2 ÷ 10 = 0.2 s to
    // the end of bin 3, 4 ÷ 10 = 0.4 s. A peak of 0.04 further down still counts as quiet.
    const std::vector<float> peaks = {0, 0.01f, 0.2f, 0.3f, 0.01f};
    // The end is held to the duration (0.35), but not to before the start: a duration of 0.1 gives
    // 0.2 to 0.2. With no usable waveform, whether missing, empty, all quiet or without a positive
    // bin rate, the range is the whole track, and at least 0.1 s long when the duration is 0.
    const struct Case {
        const char* name;
        std::optional<WaveformData> waveform;
        double duration;
        ClosedRange<double> expected;
    } cases[] = {
        {"peaks", WaveformData(10, peaks, peaks, peaks, peaks), 10, {0.2, 0.4}},
        {"peaks, a short duration", WaveformData(10, peaks, peaks, peaks, peaks), 0.35, {0.2, 0.35}},
        {"peaks, a duration before the sound", WaveformData(10, peaks, peaks, peaks, peaks), 0.1, {0.2, 0.2}},
        {"no waveform, no duration", std::nullopt, 0, {0, 0.1}},
        {"no waveform", std::nullopt, 200, {0, 200}},
        {"every peak quiet", WaveformData(10, {0.04f, 0.01f}, {0, 0}, {0, 0}, {0.04f, 0.01f}), 60, {0, 60}},
        {"no bins", WaveformData::empty(), 60, {0, 60}},
        {"no bin rate", WaveformData(0, peaks, peaks, peaks, peaks), 60, {0, 60}},
        {"a negative bin rate", WaveformData(-10, peaks, peaks, peaks, peaks), 60, {0, 60}},
    };
    for (const auto& c : cases) {
        MeasureRig m;
        m.deck.waveform = c.waveform;
        m.deck.duration = c.duration;
        const auto range = AutomixAccess::audible(m.automix, m.deck);
        EXPECT_NEAR(range.lower, c.expected.lower, 1e-9) << c.name;
        EXPECT_NEAR(range.upper, c.expected.upper, 1e-9) << c.name;
        // Holds in every case, so callers can subtract the ends without getting a negative length.
        EXPECT_GE(range.upper, range.lower) << c.name;
    }
}

TEST(AutomixMeasures, BeatPositionsAndPeriods) {
    LibraryTrack gridded = track(30, "Gridded");
    gridded.bpm = 128;
    gridded.gridAnchor = 0.1;
    LibraryTrack bridge = track(31, "Bridge");
    bridge.bpm = 128;
    bridge.gridAnchor = 0.1;
    // Set beside a conflicting tempo of 128 and an anchor of 0.1, to show that the map wins over
    // both.
    bridge.tempoMap = TempoMap(100, 140, 32, 64, 32, 4, 0.25);
    const LibraryTrack plain = track(32, "Plain");

    MeasureRig m;
    // Without a track or a grid, beats are counted at 120 BPM from 0: 3 s × 2 beats a second is 6,
    // and a beat lasts 0.5 s.
    EXPECT_DOUBLE_EQ(AutomixAccess::beatPosition(m.automix, m.deck, 3), 6); // no track
    EXPECT_DOUBLE_EQ(AutomixAccess::incomingBeatPeriod(m.automix, m.deck), 0.5);
    m.deck.track = plain;
    EXPECT_DOUBLE_EQ(AutomixAccess::beatPosition(m.automix, m.deck, 3), 6); // no grid
    EXPECT_DOUBLE_EQ(AutomixAccess::incomingBeatPeriod(m.automix, m.deck), 0.5);
    m.deck.track = gridded;
    // (10 − 0.1) × 128 ÷ 60 = 21.12 beats from the anchor, and a beat lasts 60 ÷ 128 = 0.46875 s.
    EXPECT_NEAR(AutomixAccess::beatPosition(m.automix, m.deck, 10), 21.12, 1e-9);
    EXPECT_DOUBLE_EQ(AutomixAccess::incomingBeatPeriod(m.automix, m.deck), 0.46875);
    m.deck.track = bridge;
    // The times reach every section of the map: 32 intro beats at 100 BPM take 19.2 s and the ramp
    // about 32.3 s, so 5 s is in the intro, 30 s in the ramp and 60 s in the outro.
    for (double t : {0.0, 5.0, 30.0, 60.0})
        EXPECT_DOUBLE_EQ(AutomixAccess::beatPosition(m.automix, m.deck, t), bridge.tempoMap->beatPosition(t));
    // The period at the map's starting tempo, 60 ÷ 100, which is where an incoming track begins,
    // and not the 0.46875 s its bpm would give.
    EXPECT_DOUBLE_EQ(AutomixAccess::incomingBeatPeriod(m.automix, m.deck), 0.6);
}

TEST(AutomixMeasures, AChannelResetLeavesKillsTrimAndVolume) {
    MeasureRig m;
    DeckViewModel& d = m.deck;
    // Everything the reset should touch is moved off neutral except the mid band, which stays at 0
    // to show that an unchanged control is left alone.
    d.eqLow = 0.4;
    d.eqHigh = -0.2;
    d.filter = -0.3;
    d.killMid = true;
    d.trim = 0.2;
    d.volume = 0.7;
    d.setAutomixEchoOut(true);
    // Drops what the set-up sent to the fake deck, so the records below come from the reset alone.
    // The announcement count also begins after the set-up.
    m.h.fake->clearRecords();
    int announced = 0;
    QObject::connect(&d, &ObservableObject::willChange, [&] { ++announced; });

    AutomixAccess::resetChannel(m.automix, d);
    EXPECT_EQ(d.eqLow(), 0);
    EXPECT_EQ(d.eqMid(), 0);
    EXPECT_EQ(d.eqHigh(), 0);
    EXPECT_EQ(d.filter(), 0);
    EXPECT_FALSE(d.automixEchoOut());
    // Kills, trim and volume are not the reset's to change, so they must come through exactly as
    // set.
    EXPECT_TRUE(d.killMid());
    EXPECT_EQ(d.trim(), 0.2);
    EXPECT_EQ(d.volume(), 0.7);
    EXPECT_EQ(announced, 3); // low, high and filter; the mid band was already 0
    ASSERT_FALSE(m.h.fake->fx.empty());
    // Switching the echo off reaches the engine as an effect call, though it adds nothing to the
    // three announcements.
    EXPECT_EQ(m.h.fake->fx.front(), (FakeDeck::FX{3, FXType::echoOut, false}));
    ASSERT_FALSE(m.h.fake->filters.empty());
    EXPECT_EQ(m.h.fake->filters.back(), 0);

    // A neutral channel sends nothing.
    m.h.fake->clearRecords();
    announced = 0;
    // The kill, trim and volume are still off neutral, yet a second reset sends nothing: each
    // control is compared with its neutral value first, so repeating the call costs the deck no
    // work.
    AutomixAccess::resetChannel(m.automix, d);
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(m.h.fake->log.empty());
}
