// Automix's run through the app model: start, the starting step, stop, Mix
// Now and the tick, on the hub with FakeDecks, a manual uptime and a decoder
// double that a test holds or fails; and the app model's wiring of Automix.
#include "AppTestSupport.h"
#include "AutomixAccess.h"

#include "Core/Log.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Automix/AutomixController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

using namespace qf;
using namespace qf::test;

// A namespace of this file's own: its tracks X, Y, Z differ from the
// controller tests' ones, which share its unity batch.
namespace automix_run {
namespace {

using Status = AutomixController::Status;
using Item = AutomixController::Item;

// Analysed, so the library is never asked to analyse them; not stored, so
// a load keeps the record as given.
LibraryTrack track(std::int64_t id, const std::string& title) {
    // The path follows from the id: id 1 gives "/music/1.wav". The same string keys the decoder's
    // gate and its set of undecodable files, so a test picks out one track's decode by its id
    // alone. No tempo is set; a test that needs one sets it on a copy.
    return LibraryTrack{.id = id, .path = "/music/" + std::to_string(id) + ".wav", .title = title, .duration = 120,
                        .analysisVersion = 2};
}

const LibraryTrack X = track(1, "Intro"), Y = track(2, "Second"), Z = track(3, "Third");

// State shared by the test and the decode work, which runs off the test's thread: a held decode
// blocks at the gate while the test goes on pumping. The mutex guards the set of undecodable
// paths, which the decode callback reads.
struct Decoder {
    Gate gate;
    std::mutex mutex;
    std::set<std::string> undecodable;
};

// The app under test with every outside input in the test's hand. The uptime starts at 1000, so
// expected tick times are 1000 plus the advances made. fakes refers into h and therefore has to be
// declared after it.
struct RunRig {
    ManualUptime uptime{1000};
    std::shared_ptr<Decoder> decoder = std::make_shared<Decoder>();
    AppHarness h;
    AppModel* app = nullptr;
    std::vector<std::shared_ptr<FakeDeck>>& fakes = h.fakes;

    // The services are replaced through extraServices, which has to be set before build() makes
    // the app. The decode callback holds its own shared pointer to the decoder, so it never
    // depends on the rig being alive.
    RunRig() {
        h.extraServices = [d = decoder](AppModel::Services& s) {
            s.deckWork.decode = [d](const std::filesystem::path& path) -> DeckViewModel::DecodeResult {
                // The gate comes before the lookup and outside the lock: a held decode is judged
                // only once it is released, and it never blocks other users of the set while it
                // waits.
                d->gate.pass("decode:" + path.string());
                {
                    std::lock_guard lock(d->mutex);
                    if (d->undecodable.count(path.string()))
                        return std::unexpected(AudioDecodingError::unreadable(path.filename().string(), "Invalid data"));
                }
                // 120 × 1000 samples at 1000 Hz make 120 s, the duration track() states, so the
                // decoded length and the library record agree.
                const std::vector<float> silence(120 * 1000, 0.0f);
                return DecodedTrack::copyOf(silence, silence, 1000);
            };
            // An empty sketch comes back at once, so no real waveform or loudness pass runs on the
            // silence.
            s.deckWork.sketch = [](const DecodedTrack&) { return DeckViewModel::TrackSketch{}; };
        };
        app = &h.build();
    }
    // Runs before any member is destroyed, so a decode still held, by a test that never releases
    // it or by one that failed halfway, gets past the gate before the app is torn down.
    ~RunRig() { decoder->gate.openAll(); }

    AutomixController& automix() { return app->automix(); }
    DeckViewModel& deck(int i) { return app->deck(i); }
    // A deck playing `t` as if the user had started it.
    void playing(int i, std::optional<LibraryTrack> t) {
        // The fake and the deck model are set separately and must agree, as nothing here goes
        // through the deck's own load or play. Without a track only the two playing flags are set:
        // a deck that runs with nothing from the library on it.
        if (t) {
            fakes[std::size_t(i)]->loadTrack(t->duration);
            deck(i).track = *t;
            deck(i).duration = t->duration;
        }
        fakes[std::size_t(i)]->playing = true;
        deck(i).isPlaying = true;
    }
    // Has to be called before the load begins, or the decode may already have passed the gate.
    void hold(const LibraryTrack& t) { decoder->gate.hold("decode:" + t.path); }
    void release(const LibraryTrack& t) { decoder->gate.open("decode:" + t.path); }
    // Waits (bounded) until the deck's load has settled.
    bool settled(int i) { return pumpUntil([&] { return !deck(i).isLoading(); }); }
    // Waits until the held decode of `t` has reached the gate.
    bool decoding(const LibraryTrack& t) {
        // A waiting count above 0 shows that the load has really begun and is blocked. A test that
        // asserts this knows that what follows happens in the middle of a load, not before it.
        return pumpUntil([&] { return decoder->gate.waiting("decode:" + t.path) > 0; });
    }
};

} // namespace

// ---- the app model's wiring ----

TEST(AutomixInTheApp, MadeAtStepEightLinkedAfterTheEngineStartAndReadFromTheAppsDefaults) {
    AppHarness h;
    // Stored before build(), since the settings are read while the app is being made. Style and
    // bars are both checked below, so a default left in place would show.
    h.defaults->setData(QString::fromLatin1(AutomixController::settingsKey), R"({"style":"Echo Out","bars":2})");
    std::vector<std::string> steps;
    h.extraServices = [&](AppModel::Services& s) {
        // The hook already installed is moved into the new one and called first, so the harness
        // still hears of each step while the test notes their order.
        s.onStep = [&, inner = std::move(s.onStep)](std::string_view step) {
            if (inner) inner(step);
            steps.emplace_back(step);
        };
    };
    auto& app = h.build();
    // Gives a step's position in the order announced. A name never announced gives steps.size(),
    // and one more than that is no position at all, so the two "+ 1" checks also prove that their
    // earlier step ran.
    const auto at = [&](const char* name) { return std::find(steps.begin(), steps.end(), name) - steps.begin(); };
    EXPECT_LT(at("decks"), at("automix"));
    EXPECT_EQ(at("automix") + 1, at("sessionStore"));
    EXPECT_EQ(at("startEngine") + 1, at("automixAndControllerLinks"));
    const auto& all = AppModel::constructionSteps();
    // The list counts from 0: index 7 is the eighth step, index 14 the fifteenth.
    EXPECT_EQ(all[7].name, "automix");
    EXPECT_TRUE(all[7].built);
    EXPECT_EQ(all[14].name, "automixAndControllerLinks");
    EXPECT_TRUE(all[14].built);

    EXPECT_EQ(app.automix().app.data(), &app);
    EXPECT_EQ(app.automix().bridges, app.bridges().maker().get()) << "the Bridges model's maker";
    EXPECT_EQ(app.automix().settings().style, AutomixStyle::echoOut);
    EXPECT_EQ(app.automix().settings().bars, 2);
    EXPECT_EQ(app.automix().status(), Status::off);
}

TEST(AutomixInTheApp, AChangedTrackReachesTheDecksBeforeTheQueue) {
    RunRig r;
    const LibraryTrack seven = track(7, "Seven");
    LibraryTrack renamed = seven;
    renamed.title = "Seven (Extended)";
    r.deck(0).track = seven;
    auto& automix = r.automix();
    // The changed track is queued twice with another between, so an update that stopped at its
    // first match would leave the last title old.
    automix.add({seven, X, seven});
    std::vector<std::string> deckTitleAtAnnouncement;
    // willChange comes before the queue's own change, so the deck title read here tells which was
    // updated first. The single entry expected below also shows that two renamed entries make one
    // announcement.
    QObject::connect(&automix, &ObservableObject::willChange,
                     [&] { deckTitleAtAnnouncement.push_back(r.deck(0).track()->title); });
    // Calling an empty std::function throws, so the wiring is asserted before it is used.
    ASSERT_TRUE(r.app->library().onTrackChanged);
    r.app->library().onTrackChanged(renamed);
    ASSERT_EQ(deckTitleAtAnnouncement.size(), 1u);
    EXPECT_EQ(deckTitleAtAnnouncement[0], "Seven (Extended)");
    EXPECT_EQ(queueTitles(automix), "Seven (Extended),Intro,Seven (Extended)");
}

// ---- start ----

TEST(AutomixStart, AdoptsTheLowestDeckPlayingATrack) {
    RunRig r;
    r.playing(0, X);
    r.playing(1, Y);
    // Drops what the set-up itself recorded. The empty logs at the end then show that adopting a
    // playing deck sends nothing to either engine deck.
    for (auto& f : r.fakes) f->clearRecords();
    auto& automix = r.automix();
    automix.start();
    EXPECT_EQ(automix.status(), Status::playing);
    ASSERT_TRUE(automix.current());
    EXPECT_EQ(automix.current()->track, X);
    EXPECT_FALSE(automix.current()->isAutoBridge);
    EXPECT_FALSE(automix.current()->id.isNull());
    EXPECT_EQ(automix.currentDeck(), 0);
    EXPECT_TRUE(automix.queue().empty());
    EXPECT_EQ(automix.message(), "Add tracks to the queue — Automix mixes into them as Deck A ends.");
    for (auto& f : r.fakes) EXPECT_TRUE(f->log.empty());
}

TEST(AutomixStart, AdoptingWithAQueueClearsTheOldMessage) {
    RunRig r;
    r.playing(1, Y);
    auto& automix = r.automix();
    automix.add({X});
    automix.message = QStringLiteral("old");
    automix.start();
    EXPECT_EQ(automix.status(), Status::playing);
    EXPECT_EQ(automix.currentDeck(), 1);
    EXPECT_EQ(automix.current()->track, Y);
    EXPECT_FALSE(automix.message());
    EXPECT_EQ(queueTitles(automix), "Intro");
}

TEST(AutomixStart, ADeckPlayingWithoutATrackIsNotAdopted) {
    RunRig r;
    // Each deck meets half of the condition: A plays but has no track, B has a track but stands
    // still. There is nothing to adopt, and with an empty queue nothing to load either.
    r.playing(0, std::nullopt);
    r.deck(1).track = Y; // loaded, stopped
    auto& automix = r.automix();
    automix.start();
    EXPECT_EQ(automix.status(), Status::off);
    EXPECT_FALSE(automix.current());
    EXPECT_EQ(automix.message(), "The Automix queue is empty. Add tracks from the library, or load a set.");
}

TEST(AutomixStart, LoadsTheFirstEntryOntoTheActiveDeck) {
    RunRig r;
    // The held decode keeps the load from finishing, so the state between start and the first
    // track's arrival can be examined.
    r.hold(X);
    r.app->activeDeckIndex = 1;
    auto& automix = r.automix();
    automix.add({X, Y});
    // Moves the clock from 1000 to 1005 with no tick between, so a last tick of 1005 can only come
    // from start itself.
    r.uptime.advance(5);
    automix.start();
    EXPECT_EQ(automix.status(), Status::starting);
    ASSERT_TRUE(AutomixAccess::startingItem(automix));
    EXPECT_EQ(AutomixAccess::startingItem(automix)->track, X);
    EXPECT_EQ(AutomixAccess::startingDeck(automix), 1);
    EXPECT_EQ(AutomixAccess::lastTick(automix), 1005);
    EXPECT_EQ(queueTitles(automix), "Second");
    EXPECT_TRUE(r.deck(1).isLoading());
    EXPECT_FALSE(r.deck(0).isLoading());
    EXPECT_EQ(r.app->activeDeckIndex(), 1);
    EXPECT_EQ(automix.statusText(), "Loading the first track…");
}

TEST(AutomixStart, ChangesNothingWhileOnOrWithoutTheApp) {
    // The status is forced, with no run behind it. Counting willChange is stricter than comparing
    // values: it also catches an assignment that is announced.
    for (Status s : {Status::starting, Status::playing, Status::mixing}) {
        RunRig r;
        auto& automix = r.automix();
        automix.add({X});
        automix.status = s;
        automix.message = QStringLiteral("kept");
        int announced = 0;
        QObject::connect(&automix, &ObservableObject::willChange, [&] { ++announced; });
        automix.start();
        EXPECT_EQ(announced, 0);
        EXPECT_EQ(automix.message(), "kept");
        EXPECT_EQ(queueTitles(automix), "Intro");
        EXPECT_FALSE(r.deck(0).isLoading());
    }
    RunRig r;
    auto& automix = r.automix();
    automix.add({X});
    // With the app gone, start, mixNow and stop all return without effect. Even the text given to
    // stop is not kept, and the entry stays queued.
    automix.app = nullptr;
    automix.start();
    automix.mixNow();
    automix.stop(QStringLiteral("ignored"));
    EXPECT_EQ(automix.status(), Status::off);
    EXPECT_FALSE(automix.message());
    EXPECT_EQ(queueTitles(automix), "Intro");
    EXPECT_FALSE(r.deck(0).isLoading());
}

// ---- the starting step ----

TEST(AutomixStarting, StartsTheLoadedTrackFromZeroWithTheCrossfaderOnItsSide) {
    RunRig r;
    r.hold(X);
    r.app->activeDeckIndex = 1;
    DeckViewModel& b = r.deck(1);
    // Every control is moved off its neutral value, so both halves of the rule show: low EQ,
    // filter and echo are reset for the new track, while the kill switch, trim and volume stay as
    // the user left them.
    b.eqLow = 0.4;
    b.filter = -0.3;
    b.killHigh = true;
    b.trim = 0.2;
    b.volume = 0.6;
    b.setAutomixEchoOut(true);
    auto& automix = r.automix();
    automix.add({X, Y});
    automix.start();
    ASSERT_TRUE(r.decoding(X));
    // Ticks during a held decode must neither start the deck nor give up on it, however many pass.
    for (int i = 0; i < 5; ++i) {
        r.uptime.advance(0.033);
        r.app->tickOnce();
        EXPECT_EQ(automix.status(), Status::starting);
    }
    // The sink is in place before the decode is released, so it exists by the time the start is
    // logged.
    log::TestSink log;
    r.release(X);
    // The decode completes on the main queue; the pump runs no tick (the
    // tick timer is manual), so the first app tick after it starts the track.
    ASSERT_TRUE(pumpUntil([&] { return b.hasTrack() && !b.isLoading(); }));
    EXPECT_EQ(automix.status(), Status::starting);
    auto& fake = *r.fakes[1];
    // Cleared after the load and before the tick, so the seek, the play and the echo command found
    // below all belong to the start. The echo switched on during set-up is dropped here too.
    fake.clearRecords();
    int announced = 0;
    QObject::connect(&b, &ObservableObject::willChange, [&] { ++announced; });
    r.uptime.advance(0.033);
    r.app->tickOnce();

    EXPECT_EQ(automix.status(), Status::playing);
    EXPECT_EQ(automix.current()->track.id, X.id);
    EXPECT_EQ(automix.currentDeck(), 1);
    EXPECT_FALSE(AutomixAccess::startingItem(automix));
    EXPECT_EQ(queueTitles(automix), "Second");
    EXPECT_EQ(b.eqLow(), 0);
    EXPECT_EQ(b.filter(), 0);
    EXPECT_FALSE(b.automixEchoOut());
    EXPECT_TRUE(b.killHigh());
    EXPECT_EQ(b.trim(), 0.2);
    EXPECT_EQ(b.volume(), 0.6);
    // 1.0 is deck B's end of the crossfader; deck A's is -1.0, as the next test shows.
    EXPECT_EQ(r.app->crossfader(), 1.0);
    EXPECT_TRUE(b.isPlaying());
    EXPECT_TRUE(fake.playing);
    EXPECT_EQ(std::count(fake.fx.begin(), fake.fx.end(), FakeDeck::FX{3, FXType::echoOut, false}), 1);
    // The engine deck is sought to 0 and then played.
    const auto seek = std::find(fake.log.begin(), fake.log.end(), "seek");
    const auto play = std::find(fake.log.begin(), fake.log.end(), "play");
    // Both calls must be found before their order is compared: a missing play would give end(),
    // which lies after any seek and would pass the comparison.
    ASSERT_NE(seek, fake.log.end());
    ASSERT_NE(play, fake.log.end());
    EXPECT_LT(seek, play);
    ASSERT_EQ(fake.seeks.size(), 1u);
    EXPECT_EQ(fake.seeks[0], 0);
    // eqLow, filter and isPlaying: the mid band, already 0, is not assigned.
    EXPECT_EQ(announced, 3);
    EXPECT_TRUE(log.contains("Automix", "Automix started with Intro"));
}

TEST(AutomixStarting, TheCrossfaderGoesToDeckAsSide) {
    RunRig r;
    // Neither end nor centre, so arriving at -1.0 takes a real move.
    r.app->crossfader = 0.4;
    auto& automix = r.automix();
    automix.add({X});
    automix.start();
    ASSERT_TRUE(r.settled(0));
    r.app->tickOnce();
    EXPECT_EQ(automix.status(), Status::playing);
    EXPECT_EQ(automix.currentDeck(), 0);
    EXPECT_EQ(r.app->crossfader(), -1.0);
}

TEST(AutomixStarting, AFailedFirstLoadEndsTheStartAndDropsTheEntry) {
    // Three ways to lose the first load. The decoder's error names the file, "1.wav", while the
    // message around it names the title. The title with "%2" guards the message's formatting:
    // filled in by chained QString::arg calls, its "%2" would be taken for the next placeholder
    // and replaced by the error text.
    const struct Case {
        const char* name;
        LibraryTrack first;
        bool undecodable;
        bool aPlaysWithoutATrack;
        QString message;
    } cases[] = {
        {"undecodable", X, true, false,
         QString::fromStdString("Couldn’t load “Intro”: " +
                                AudioDecodingError::unreadable("1.wav", "Invalid data").description())},
        {"refused", X, false, true,
         "Couldn’t load “Intro”: Deck A is playing. Pause it before loading another track."},
        {"a title with a placeholder", track(1, "50%2 Off"), true, false,
         QString::fromStdString("Couldn’t load “50%2 Off”: " +
                                AudioDecodingError::unreadable("1.wav", "Invalid data").description())},
    };
    for (const auto& c : cases) {
        RunRig r;
        if (c.undecodable) r.decoder->undecodable.insert(c.first.path);
        // A deck without a track can't be adopted, so start goes on to load the entry onto deck A,
        // and the deck refuses because it is playing.
        if (c.aPlaysWithoutATrack) r.playing(0, std::nullopt);
        auto& automix = r.automix();
        automix.add({c.first, Y});
        automix.start();
        // Failure is never reported by start itself. Even a refused load leaves the run starting
        // until the next tick looks at the deck and ends it.
        EXPECT_EQ(automix.status(), Status::starting) << c.name;
        ASSERT_TRUE(r.settled(0)) << c.name;
        r.app->tickOnce();
        EXPECT_EQ(automix.status(), Status::off) << c.name;
        EXPECT_EQ(automix.message(), c.message) << c.name;
        // The failed entry is not put back, so another start would go on with the second track
        // instead of failing on the same one again.
        EXPECT_EQ(queueTitles(automix), "Second") << c.name;
        EXPECT_FALSE(AutomixAccess::startingItem(automix)) << c.name;
        EXPECT_FALSE(automix.current()) << c.name;
    }
}

TEST(AutomixStarting, AnErrorOnTheDeckThatHoldsTheEntryIsIgnored) {
    RunRig r;
    auto& automix = r.automix();
    automix.add({X});
    automix.start();
    ASSERT_TRUE(r.settled(0));
    // Set after the track has landed, so the tick finds both the wanted track and an error on the
    // deck. The track decides; otherwise an unrelated message could end a good start.
    r.deck(0).errorMessage = QStringLiteral("A later complaint");
    r.app->tickOnce();
    EXPECT_EQ(automix.status(), Status::playing);
    EXPECT_FALSE(automix.message());
}

TEST(AutomixStarting, WithoutTheEntryTheRunGoesOff) {
    RunRig r;
    auto& automix = r.automix();
    // Starting with no entry behind it, a state forced here. The tick turns the run off, since
    // there is no load that could ever bring it further.
    automix.status = Status::starting;
    r.app->tickOnce();
    EXPECT_EQ(automix.status(), Status::off);
}

// ---- stop ----

TEST(AutomixStop, WhileStartingTheEntryGoesBackAndTheDeckKeepsItStopped) {
    RunRig r;
    r.hold(X);
    r.app->activeDeckIndex = 1;
    auto& automix = r.automix();
    automix.add({X, Y});
    automix.start();
    ASSERT_TRUE(r.decoding(X));
    // Copied before stop, which clears the starting entry. The same id at the head of the queue
    // later proves that the entry itself went back, not a new one made from its track.
    const QUuid id = AutomixAccess::startingItem(automix)->id;
    automix.stop(std::nullopt);
    EXPECT_EQ(automix.status(), Status::off);
    EXPECT_EQ(queueTitles(automix), "Intro,Second");
    EXPECT_EQ(automix.queue()[0].id, id);
    EXPECT_FALSE(AutomixAccess::startingItem(automix));

    auto& fake = *r.fakes[1];
    fake.clearRecords();
    // Stopping doesn't cancel the load. The decode still completes and the track lands on the
    // deck, but with the run off the tick neither seeks nor plays it.
    r.release(X);
    ASSERT_TRUE(r.settled(1));
    r.app->tickOnce();
    EXPECT_EQ(r.deck(1).track()->id, X.id);
    EXPECT_FALSE(r.deck(1).isPlaying());
    EXPECT_FALSE(fake.playing);
    EXPECT_EQ(fake.plays, 0);
    EXPECT_TRUE(fake.seeks.empty());
}

TEST(AutomixStop, ASetLoadedWhileStartingStaysBehindTheReturningEntry) {
    RunRig r;
    r.hold(X);
    auto& automix = r.automix();
    automix.add({X});
    automix.start();
    // The first entry left the queue when the start took it, so the set is loaded into an empty
    // queue. Stop then puts the entry in front of the set rather than behind it.
    automix.load(AutomixController::Tracks{Y, Z});
    automix.stop(std::nullopt);
    EXPECT_EQ(queueTitles(automix), "Intro,Second,Third");
}

TEST(AutomixStop, LeavesTheDecksPlayingAndUndoesOnlySyncAndTheCurve) {
    RunRig r;
    // Copies with a tempo and a grid anchor, which the shared tracks lack, for the sync link made
    // below.
    LibraryTrack a = X, b = Y;
    a.bpm = 120;
    a.gridAnchor = 0.0;
    b.bpm = 124;
    b.gridAnchor = 0.0;
    r.playing(0, a);
    r.playing(1, b);
    auto& automix = r.automix();
    automix.start();
    ASSERT_EQ(automix.status(), Status::playing);
    const Item current = *automix.current();
    r.deck(0).eqLow = -0.5;
    r.app->crossfader = 0.3;
    r.app->automixLink(0, 1);
    // A bend other than 0 on the follower, so that its return to 0 is a change the engine must be
    // told of.
    r.deck(1).writeSyncBend(0.02);
    r.app->setAutomixCurve(AppModel::CrossfaderCurve::smooth);
    // Checked first, because the checks after stop expect these to be gone and would prove nothing
    // had they never been set.
    ASSERT_TRUE(r.deck(0).isSyncMaster());
    ASSERT_TRUE(r.deck(1).syncEnabled());
    ASSERT_EQ(r.app->masterDeckIndex(), 0);
    // Each piece of run state gets a value it doesn't have at rest, so a field that stop forgot to
    // clear would show below.
    automix.plan = AutomixPlan{};
    automix.secondsToMix = 4.0;
    automix.progress = 0.5;
    AutomixAccess::glide(automix) = {{1, 0.5}};
    AutomixAccess::loadedItemID(automix) = QUuid::createUuid();
    // From here the records hold only what stop does: no pause on either deck and a single bend on
    // the follower.
    for (auto& f : r.fakes) f->clearRecords();

    automix.stop(QStringLiteral("Bye"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(r.deck(i).isPlaying());
        EXPECT_TRUE(r.fakes[std::size_t(i)]->playing);
        EXPECT_EQ(r.fakes[std::size_t(i)]->pauses, 0);
        EXPECT_FALSE(r.deck(i).syncEnabled());
        EXPECT_FALSE(r.deck(i).isSyncMaster());
        EXPECT_EQ(r.deck(i).syncBend, 0);
    }
    EXPECT_EQ(r.deck(0).eqLow(), -0.5);
    EXPECT_EQ(r.app->crossfader(), 0.3);
    // The follower's bend goes back to 0 on the engine; the master's was 0.
    EXPECT_TRUE(r.fakes[0]->bends.empty());
    EXPECT_EQ(r.fakes[1]->bends, std::vector<double>{0.0});
    EXPECT_FALSE(r.app->masterDeckIndex());
    EXPECT_FALSE(r.app->automixCurve());
    // The gains are back on the user's curve at the kept position.
    const auto gains = AppModel::crossfaderGains(0.3, r.app->crossfaderCurve());
    const double v0 = r.deck(0).volume(), v1 = r.deck(1).volume();
    EXPECT_FLOAT_EQ(r.app->engine().decks()[0]->channelMixer()->outputVolume(), float(gains.a * v0 * v0));
    EXPECT_FLOAT_EQ(r.app->engine().decks()[1]->channelMixer()->outputVolume(), float(gains.b * v1 * v1));
    EXPECT_EQ(automix.status(), Status::off);
    EXPECT_FALSE(automix.plan());
    EXPECT_FALSE(automix.secondsToMix());
    EXPECT_EQ(automix.progress(), 0);
    EXPECT_FALSE(AutomixAccess::glide(automix));
    EXPECT_FALSE(AutomixAccess::loadedItemID(automix));
    EXPECT_FALSE(AutomixAccess::mixPlan(automix));
    EXPECT_FALSE(AutomixAccess::mixNowRequested(automix));
    EXPECT_EQ(automix.message(), "Bye");
    // The current track and its deck outlive the run, unlike the plan, the countdown and the
    // progress.
    EXPECT_EQ(automix.current(), current);
    EXPECT_EQ(automix.currentDeck(), 0);

    // A second stop, with the run already off, is not ignored: given no text, it clears the old
    // message.
    automix.message = QStringLiteral("old");
    automix.stop(std::nullopt);
    EXPECT_FALSE(automix.message());
}

TEST(AutomixStop, ToggleStopsWhileOnAndStartsWhileOff) {
    RunRig r;
    r.hold(X);
    auto& automix = r.automix();
    automix.add({X});
    automix.toggle();
    EXPECT_EQ(automix.status(), Status::starting);
    // Toggling passes no text to stop, so an old message goes and the entry taken by the start
    // comes back.
    automix.message = QStringLiteral("old");
    automix.toggle();
    EXPECT_EQ(automix.status(), Status::off);
    EXPECT_FALSE(automix.message());
    EXPECT_EQ(queueTitles(automix), "Intro");
}

TEST(AutomixMixNow, OnlyWhilePlayingWithAQueue) {
    // The first two rows differ only in the queue, and the last three have a queue but the wrong
    // status, so each condition is shown to be needed by itself.
    const struct Case {
        Status status;
        bool queued;
        bool requested;
    } cases[] = {
        {Status::playing, true, true},   {Status::playing, false, false}, {Status::off, true, false},
        {Status::starting, true, false}, {Status::mixing, true, false},
    };
    for (const auto& c : cases) {
        RunRig r;
        auto& automix = r.automix();
        if (c.queued) automix.add({X});
        automix.status = c.status;
        automix.mixNow();
        EXPECT_EQ(AutomixAccess::mixNowRequested(automix), c.requested) << int(c.status) << c.queued;
    }
}

// ---- the tick ----

TEST(AutomixTick, TheGlideGetsTheTimeSinceTheLastTickAtMostAFifthOfASecond) {
    RunRig r;
    auto& automix = r.automix();
    auto steps = AutomixAccess::recordTicks(automix);
    r.playing(0, X);
    // Start sets the last tick to 1010. Were it left at 1000, the first glide step would measure
    // 10.033 s and be cut to 0.2 instead of getting 0.033.
    r.uptime.advance(10); // long after creation
    automix.start();
    ASSERT_EQ(automix.status(), Status::playing);
    r.uptime.advance(0.033);
    automix.tick();
    // A stall of 3 s reaches the glide as 0.2 s, so a late tick can't make it jump. The last tick
    // still takes the full time, 1000 + 10 + 0.033 + 3 = 1013.033, so the part cut off is not made
    // up later.
    r.uptime.advance(3);
    automix.tick();
    // Two steps a tick, the status's own step first and the glide after it, so the glide's entries
    // are at 1 and 3.
    ASSERT_EQ(steps->size(), 4u);
    EXPECT_EQ((*steps)[0].name, "playingTick");
    EXPECT_EQ((*steps)[1].name, "applyGlide");
    EXPECT_NEAR((*steps)[1].dt, 0.033, 1e-9);
    EXPECT_EQ((*steps)[3].name, "applyGlide");
    EXPECT_EQ((*steps)[3].dt, 0.2);
    EXPECT_DOUBLE_EQ(AutomixAccess::lastTick(automix), 1013.033);

    steps->clear();
    automix.status = Status::mixing;
    // The pair of decks a mix runs between, set by hand because the status was forced and no
    // transition was begun.
    AutomixAccess::mixingDecks(automix) = {{0, 1}};
    r.uptime.advance(0.05);
    automix.tick();
    ASSERT_EQ(steps->size(), 2u);
    EXPECT_EQ((*steps)[0].name, "mixingTick");
    EXPECT_EQ((*steps)[1].name, "applyGlide");
}

TEST(AutomixTick, TheStartingStepAndTheGlideRunInOnePass) {
    RunRig r;
    auto& automix = r.automix();
    auto steps = AutomixAccess::recordTicks(automix);
    automix.add({X});
    automix.start();
    ASSERT_TRUE(r.settled(0));
    r.uptime.advance(0.033);
    automix.tick();
    EXPECT_EQ(automix.status(), Status::playing);
    // The starting step has already turned the status to playing, yet no playing step follows in
    // the same pass: each tick runs the step of the status it began with, then the glide.
    ASSERT_EQ(steps->size(), 2u);
    EXPECT_EQ((*steps)[0].name, "startingTick");
    EXPECT_EQ((*steps)[1].name, "applyGlide");
}

TEST(AutomixTick, OffOrWithoutTheAppTheTickOnlyMovesTheTime) {
    RunRig r;
    auto& automix = r.automix();
    auto steps = AutomixAccess::recordTicks(automix);
    EXPECT_EQ(AutomixAccess::lastTick(automix), 1000); // made at the harness's uptime
    r.uptime.advance(1);
    // The app's own tick reaches Automix even while it is off. Keeping the time up to date then
    // means a later run doesn't measure from a stale moment.
    r.app->tickOnce();
    EXPECT_EQ(AutomixAccess::lastTick(automix), 1001);
    automix.status = Status::playing;
    // The status says playing but there is no app to act on, so tick() is called directly. Only
    // the time moves, to 1002, and the record stays empty across both cases.
    automix.app = nullptr;
    r.uptime.advance(1);
    automix.tick();
    EXPECT_EQ(AutomixAccess::lastTick(automix), 1002);
    EXPECT_TRUE(steps->empty());
}

} // namespace automix_run
