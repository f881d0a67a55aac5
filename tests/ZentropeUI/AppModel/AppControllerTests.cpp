// The controller hub in the app model (AppHarness, fake engine decks unless
// a test says otherwise, the harness's in-process MIDI port): the lights the
// models make, controller events on the real deck, mixer, library and
// Automix models, soft takeover and the jog on the real decks, the hub's
// place in construction, and a DDJ-SB2 driving the engine's own decks.
#include "AppTestSupport.h"
#include "ControllerManagerAccess.h"
#include "EngineDecks.h"

#include "Core/MainQueue.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qf;
using namespace qf::test;

namespace {

using E = ControllerEvent;
using Words = std::vector<std::uint32_t>;

// Sends controller events into the app's hub and checks what the deck, mixer, library and Automix
// models do with them, and which MIDI words go back as lights. Most tests hand an event directly
// to the hub; those about the whole path inject MIDI words into the in-process port and wait for
// the models to change. Lights need a connected device, so plug() comes before tick(), and after
// the first tick a list holds just what has changed. The device name has to be the same for
// plugging, injecting and reading back.
const std::string kControllerDevice = "DDJ-SB2 MIDI 1";

// Packs one channel message into a word. The low four bits of the status are the channel: 0x90 is
// a note-on on the first channel, 0x97 one on the eighth.
std::uint32_t midiWord(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return midi::channelVoiceWord(status, data1, data2);
}

// For ticks that may carry other lights as well; where the whole list is known, the tests compare
// it exactly.
bool hasWord(const Words& words, std::uint32_t w) { return std::find(words.begin(), words.end(), w) != words.end(); }

// Waits up to five seconds and returns false on a timeout. Qt's wait handles Qt events, but the
// main queue has to be drained by hand on each round before the condition is asked.
template <class Pred>
bool waitForHub(Pred done) {
    return QTest::qWaitFor([&] {
        MainQueue::drain();
        return done();
    }, 5000);
}

// Holds a harness and the model built from it. The harness is declared first because app is a
// reference to the model that h.build() returns, and members are initialised in the order of their
// declaration.
struct ControllerRig {
    AppHarness h;
    AppModel& app;

    explicit ControllerRig(AppHarness::Options options = {}) : h(std::move(options)), app(h.build()) {}

    ControllerManager& hub() { return app.controllers(); }
    // Skips the MIDI decoding: the event reaches the hub as if it had already been translated.
    void apply(const ControllerEvent& e) { ControllerManagerAccess::apply(hub(), e); }
    void plug() {
        // The hub needs both ends under one name: the destination takes the lights, the source
        // brings the events. The wait below ends once the hub reports a connected device.
        h.midi->addDestination(kControllerDevice);
        h.midi->addSource(kControllerDevice, 0x2001);
        ASSERT_TRUE(waitForHub([&] { return hub().connectedDevice().has_value(); }));
    }
    // The words every list since the last call held.
    Words sent() {
        Words words;
        const auto lists = h.midi->sent(kControllerDevice);
        for (std::size_t i = seenLists; i < lists.size(); ++i)
            for (const midi::Packet& p : lists[i]) words.insert(words.end(), p.words.begin(), p.words.begin() + p.wordCount);
        // The port keeps its whole history, so the count marks where the next call has to start.
        seenLists = lists.size();
        return words;
    }
    Words tick() {
        // Throws away what was sent earlier, so the result belongs to this tick alone.
        sent();
        hub().tick();
        return sent();
    }
    // A fake deck holding a 300 s track of the given tempo (none: no grid).
    void load(int i, std::optional<double> bpm = std::nullopt) {
        // Engine side and model side are filled in separately, because no real load takes place.
        // The track's id is the deck index plus one.
        h.fakes[std::size_t(i)]->loadTrack(300);
        app.deck(i).track = trackRecord(i + 1, bpm, std::nullopt, bpm ? std::optional<double>(0) : std::nullopt);
        app.deck(i).duration = 300;
    }
    void play(int i) {
        // Sets the state on both sides without calling play, so the fake's log gets no entry from
        // it.
        h.fakes[std::size_t(i)]->playing = true;
        app.deck(i).isPlaying = true;
    }
    // How many of the port's lists sent() has already gone through.
    std::size_t seenLists = 0;
};

// ---- lights from the models ----

TEST(AppControllers, LightsFromTheDeckModels) {
    ControllerRig r;
    r.plug();
    // The first tick sends the starting state of the lights; it is taken out of the way so that
    // the later lists show just the changes.
    r.tick();
    DeckViewModel& a = r.app.deckA();
    r.load(0, 120);
    Words words = r.tick();
    EXPECT_TRUE(hasWord(words, midiWord(0x90, 0x0C, 0x7F))); // loaded, stopped: cue lit
    EXPECT_TRUE(hasWord(words, midiWord(0x90, 0x48, 0x7F)));

    a.hotCues = DeckViewModel::HotCueMap{{0, HotCue(0, 1.0)}, {5, HotCue(5, 3.0)}};
    words = r.tick();
    // Two new cues light four notes, in pairs 0x08 apart. The exact comparison also shows that the
    // lights already sent are not repeated.
    EXPECT_EQ(words, (Words{midiWord(0x97, 0x00, 0x7F), midiWord(0x97, 0x08, 0x7F), midiWord(0x97, 0x41, 0x7F),
                            midiWord(0x97, 0x49, 0x7F)}));

    a.loopRange = ClosedRange<double>{10, 12}; // four beats at 120 BPM
    a.loopActive = true;
    words = r.tick();
    EXPECT_TRUE(hasWord(words, midiWord(0x97, 0x12, 0x7F)));
    EXPECT_TRUE(hasWord(words, midiWord(0x97, 0x22, 0x7F)));
    a.loopActive = false; // exited, range kept
    words = r.tick();
    EXPECT_TRUE(hasWord(words, midiWord(0x97, 0x12, 0x00)));
    EXPECT_TRUE(hasWord(words, midiWord(0x97, 0x22, 0x00)));

    a.stemStatus = DeckViewModel::StemStatus::separating(0.4);
    EXPECT_TRUE(r.tick().empty()); // still dark
    a.stemStatus = DeckViewModel::StemStatus{DeckViewModel::StemStatus::Kind::ready};
    // The instrumental stem is left out. Its pair, 0x72 and 0x7A, was dark before and stays dark,
    // so it is missing from the list.
    a.stemsOn = DeckViewModel::StemSet{Stem::vocals, Stem::drums};
    words = r.tick();
    EXPECT_EQ(words, (Words{midiWord(0x97, 0x70, 0x7F), midiWord(0x97, 0x78, 0x7F), midiWord(0x97, 0x71, 0x7F),
                            midiWord(0x97, 0x79, 0x7F), midiWord(0x97, 0x73, 0x7F), midiWord(0x97, 0x7B, 0x7F)}));
    a.hasVocalStem = false;
    a.stemsOn = DeckViewModel::StemSet{Stem::vocals, Stem::drums, Stem::instrumental};
    words = r.tick();
    // Switching the instrumental stem on lights 0x72 and 0x7A. Without a vocal stem the pairs at
    // 0x70 and 0x73 go out although vocals are in the set, and the drums' pair at 0x71 doesn't
    // change and isn't sent.
    EXPECT_EQ(words, (Words{midiWord(0x97, 0x70, 0x00), midiWord(0x97, 0x78, 0x00), midiWord(0x97, 0x72, 0x7F),
                            midiWord(0x97, 0x7A, 0x7F), midiWord(0x97, 0x73, 0x00), midiWord(0x97, 0x7B, 0x00)}));

    r.app.deckB().fxSlots.modify([](DeckViewModel::FXSlots& fx) { fx[2].enabled = true; });
    EXPECT_EQ(r.tick(), (Words{midiWord(0x95, 0x49, 0x7F), midiWord(0x95, 0x65, 0x7F)}));
}

TEST(AppControllers, SamplerPadsStayDarkWithoutASamplerModel) {
    ControllerRig r;
    r.plug();
    // The first tick also sends lights that are off, which is why the dark pads can be found as
    // words with velocity 0.
    const Words words = r.tick();
    for (std::uint8_t status : {0x97, 0x98})
        for (std::uint8_t pad = 0x30; pad <= 0x33; ++pad) EXPECT_TRUE(hasWord(words, midiWord(status, pad, 0x00)));
    r.apply(E::Sampler{0}); // a trigger has no pad to play
    r.apply(E::SamplerStop{3});
    EXPECT_TRUE(r.tick().empty());
}

// ---- events on the real models ----

TEST(AppControllers, TransportEvents) {
    ControllerRig r;
    FakeDeck& fake = *r.h.fakes[0];
    r.load(0);
    fake.clearRecords();
    r.apply(E::Play{0});
    r.apply(E::Play{0});
    // One event serves both ways: the first starts the deck, the second pauses it.
    EXPECT_EQ(fake.count("play"), 1);
    EXPECT_EQ(fake.count("pause"), 1);
    EXPECT_FALSE(r.app.deckA().isPlaying());

    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing);
        r.app.deckA().cuePoint = 12;
        fake.playhead = 40;
        if (playing) r.play(0);
        fake.clearRecords();
        r.apply(E::Stutter{0});
        // Stutter goes back from 40 to the cue point at 12 in either state, but calls play only on
        // a stopped deck.
        EXPECT_EQ(fake.seeks, std::vector<double>{12});
        EXPECT_EQ(fake.count("play"), playing ? 0 : 1);
        EXPECT_TRUE(fake.playing);
        // Leaves the deck stopped for the second round, which relies on it.
        r.app.deckA().pause();
    }

    r.play(0);
    fake.clearRecords();
    r.apply(E::JumpToStart{0});
    ASSERT_GE(fake.log.size(), 2u);
    // The pause has to come before the seek, so that the deck doesn't play on from the start.
    EXPECT_EQ(fake.log.front(), "pause");
    EXPECT_EQ(fake.seeks.back(), 0);

    fake.playhead = 30;
    fake.clearRecords();
    r.apply(E::JogTurn{0, -4, E::JogSurface::search, 1});
    ASSERT_EQ(fake.seeks.size(), 1u);
    // Four steps back move the playhead by 0.2 s, from 30 to 29.8, so a step is worth 0.05 s.
    EXPECT_NEAR(fake.seeks[0], 29.8, 1e-12);
}

TEST(AppControllers, TempoRangeModesAndMixerEvents) {
    ControllerRig r;
    DeckViewModel& a = r.app.deckA();
    // The wide range has to be set first, or 20 percent would be clamped at once. Stepping on from
    // fifty wraps round to eight, and the tempo is pulled in to 8.
    a.tempoRange = TempoRange::fifty;
    a.setTempo(20);
    r.apply(E::TempoRange{0});
    EXPECT_EQ(a.tempoRange(), TempoRange::eight);
    EXPECT_DOUBLE_EQ(a.tempoPercent(), 8);

    r.apply(E::EQ{0, E::Band::low, -1});
    r.apply(E::Kill{0, E::Band::mid});
    ASSERT_FALSE(r.h.fakes[0]->eqs.empty());
    // Each call carries all three bands: low fully down gives -26 dB, the killed mid -96 dB, and
    // high stays at 0.
    EXPECT_EQ(r.h.fakes[0]->eqs.back(), (FakeDeck::EQ{-26, -96, 0}));

    DeckViewModel& b = r.app.deckB();
    b.stemsOn = DeckViewModel::StemSet{Stem::drums};
    r.apply(E::StemsReset{1});
    EXPECT_EQ(b.stemsOn(), (DeckViewModel::StemSet{Stem::vocals, Stem::drums, Stem::instrumental}));
    EXPECT_EQ(r.h.fakes[1]->stemLevels.back(), (FakeDeck::StemLevels{1, 1, 1}));

    r.apply(E::TempoRange{1});
    r.apply(E::VinylMode{1});
    r.apply(E::HeadphoneCue{1});
    // Quantize names no deck: it switches the app's setting, and both decks follow.
    r.apply(E::Quantize{});
    EXPECT_EQ(b.tempoRange(), TempoRange::sixteen);
    EXPECT_EQ(b.jogMode(), DeckViewModel::JogMode::cdj);
    EXPECT_TRUE(b.cueEnabled());
    EXPECT_FALSE(r.app.quantize());
    EXPECT_FALSE(a.quantize());
    EXPECT_FALSE(b.quantize());
}

TEST(AppControllers, FXBeatsWritesOnlyANewChoice) {
    ControllerRig r;
    DeckViewModel& a = r.app.deckA();
    FakeDeck& fake = *r.h.fakes[0];
    fake.clearRecords();
    int announcements = 0;
    // Counts the model's announcements, so that a write of the same value would show even if the
    // deck ignored it.
    QObject::connect(&a, &ObservableObject::willChange, [&] { ++announcements; });
    r.apply(E::FXBeats{0, 0.5}); // index 4: the default 1 beat
    EXPECT_TRUE(fake.fxBeats.empty());
    EXPECT_EQ(announcements, 0);
    // With 2 in place, the same knob position is a new choice and is written.
    a.fxBeats = 2;
    r.apply(E::FXBeats{0, 0.5});
    EXPECT_EQ(a.fxBeats(), 1);
    r.apply(E::FXBeats{0, 0});
    EXPECT_EQ(a.fxBeats(), 0.125);
    r.apply(E::FXBeats{0, 1});
    EXPECT_EQ(a.fxBeats(), 8);
}

TEST(AppControllers, EventsTheModelsRefuse) {
    ControllerRig r;
    r.apply(E::Play{0}); // an empty deck
    EXPECT_FALSE(r.app.deckA().isPlaying());

    r.apply(E::Sync{1});
    // The empty deck has no tempo, so the refusal arrives as the app's notice; the refused load
    // below is reported on the deck itself.
    EXPECT_EQ(r.app.notice(), "Deck B needs a BPM before it can sync. Wait for analysis or tap the tempo.");

    r.load(0);
    r.play(0);
    const LibraryTrack t = insertTrack(r.app.library(), "/music/next.mp3");
    r.app.library().selection = LibraryViewModel::Selection{t.id};
    r.apply(E::Load{0});
    EXPECT_EQ(r.app.deckA().errorMessage(), "Deck A is playing. Pause it before loading another track.");
}

TEST(AppControllers, BrowseEventsOnTheLibrary) {
    ControllerRig r;
    LibraryViewModel& library = r.app.library();
    r.apply(E::BrowsePress{}); // nothing selected
    EXPECT_FALSE(r.app.deckA().isLoading());
    // An id that isn't in the library must be passed over like an empty selection.
    library.selection = LibraryViewModel::Selection{999}; // no such track
    r.apply(E::BrowsePress{});
    EXPECT_FALSE(r.app.deckA().isLoading());

    const LibraryTrack t = insertTrack(library, "/music/one.mp3");
    library.selection = LibraryViewModel::Selection{t.id};
    r.app.activeDeckIndex = 0;
    r.apply(E::BrowsePress{});
    // Checks that the load has begun on the active deck; the test doesn't wait for it to end.
    EXPECT_TRUE(r.app.deckA().isLoading());

    library.selection = LibraryViewModel::Selection{};
    r.apply(E::Browse{1});
    // With nothing selected, one step forward selects the first track, here the one track there
    // is.
    EXPECT_EQ(library.selection(), LibraryViewModel::Selection{t.id});

    r.apply(E::BrowseShiftPress{});
    EXPECT_EQ(r.app.browserTab(), BrowserTab::groups);
    // From the sampler tab the next press wraps round to the library.
    r.app.browserTab = BrowserTab::sampler;
    r.apply(E::BrowseShiftPress{});
    EXPECT_EQ(r.app.browserTab(), BrowserTab::library);
}

TEST(AppControllers, AutomixToggleStartsWhenOffAndStopsOtherwise) {
    ControllerRig r;
    AutomixController& automix = r.app.automix();
    r.load(0);
    r.play(0); // a playing deck carries on as Automix's current track
    r.apply(E::AutomixToggle{});
    EXPECT_EQ(automix.status(), AutomixController::Status::playing);
    r.apply(E::AutomixToggle{});
    EXPECT_EQ(automix.status(), AutomixController::Status::off);
}

TEST(AppControllers, SoftTakeoverOnTheMixer) {
    ControllerRig r;
    DeckViewModel& a = r.app.deckA();
    a.volume = 0.2;
    r.apply(E::ChannelFader{0, 0.9});
    // Nothing has been recorded for this fader yet, so its first event is taken at once, however
    // far it is from 0.2.
    EXPECT_EQ(a.volume(), 0.9);
    a.volume = 0.3;
    r.apply(E::ChannelFader{0, 0.8});
    // The model was moved to 0.3 by other means, so the fader has lost its hold: 0.8 is too far
    // away and is ignored.
    EXPECT_EQ(a.volume(), 0.3);
    r.apply(E::ChannelFader{0, 0.34});
    // 0.34 is still above 0.3, so the fader hasn't crossed the value; being within 0.04 of it is
    // enough to take over.
    EXPECT_EQ(a.volume(), 0.34);

    r.apply(E::Crossfader{0.2});
    EXPECT_EQ(r.app.crossfader(), 0.2);
    r.app.crossfader = -0.5;
    r.apply(E::Crossfader{0.1});
    EXPECT_EQ(r.app.crossfader(), -0.5);
    r.apply(E::Crossfader{-0.7});
    // -0.7 is as much as 0.2 away, but on its way from 0.1 the crossfader passed -0.5, and
    // crossing the value takes over too.
    EXPECT_EQ(r.app.crossfader(), -0.7);
    r.apply(E::Crossfader{0});
    EXPECT_EQ(r.app.crossfader(), 0);

    // The tempo clamps to its range: what is recorded is what the deck holds.
    a.tempoRange = TempoRange::eight;
    r.apply(E::Tempo{0, 0.5});
    // Half the travel in the eight percent range gives 4 percent.
    EXPECT_DOUBLE_EQ(a.tempoPercent(), 4);
}

TEST(AppControllers, TheJogOnTheDecks) {
    ControllerRig r;
    FakeDeck& fake = *r.h.fakes[0];
    r.load(0);
    fake.clearRecords();
    r.apply(E::JogTurn{0, 2, E::JogSurface::ring, 1.00});
    r.apply(E::JogTurn{0, 2, E::JogSurface::ring, 1.01});
    ASSERT_EQ(fake.bends.size(), 2u);
    // The bend comes from the speed between two events, so it is checked on the second, 0.01 s
    // after the first.
    EXPECT_NEAR(fake.bends[1], 0.06, 1e-12);

    // Vinyl: the touch scratches, and the top turns at the smoothed speed.
    r.app.deckA().jogMode = DeckViewModel::JogMode::vinyl;
    // Vinyl mode has to be on before the touch, since it is what makes a touch start a scratch.
    r.apply(E::JogTouch{0, true});
    ASSERT_TRUE(r.app.deckA().isScratching());
    fake.clearRecords();
    r.apply(E::JogTurn{0, 2, E::JogSurface::top, 1.02});
    ASSERT_EQ(fake.scratches.size(), 1u);
    EXPECT_TRUE(fake.scratches[0].active);
    EXPECT_NEAR(fake.scratches[0].rate, 0.2, 1e-12);
    fake.clearRecords();
    r.apply(E::JogTurn{0, 2, E::JogSurface::ring, 1.03}); // the ring while scratching
    // While the top is held, the ring sends the deck nothing at all, not even a bend.
    EXPECT_TRUE(fake.log.empty());
}

// ---- the hub's place in the app model ----

TEST(AppControllers, TheMIDIServiceIsOpenedAtStepTwentyOneOutsideDeveloperModes) {
    for (const bool snapshot : {false, true}) {
        SCOPED_TRACE(snapshot);
        AppHarness h;
        if (snapshot)
            h.options.arguments = QStringList{QStringLiteral("quillfen"), QStringLiteral("--library"), h.folderPath(),
                                              QStringLiteral("--snapshot")};
        std::vector<std::string> opened;
        // Wraps the factory of the MIDI client, to note which step of the construction was the
        // last one recorded when the client was asked for.
        h.extraServices = [&](AppModel::Services& s) {
            // The port is captured by value, so the factory shares in its ownership; the list and
            // the harness are captured by reference and outlive the model's construction.
            s.midi = [&, port = h.midi] {
                opened.push_back(h.steps.back());
                return port->makeClient();
            };
        };
        AppModel& app = h.build();
        EXPECT_EQ(opened, snapshot ? std::vector<std::string>{}
                                   : std::vector<std::string>{"controllersWatchingAndCrashCheck"});
        EXPECT_EQ(app.controllers().isStarted(), !snapshot);
        EXPECT_EQ(app.controllers().host() != nullptr, true);
    }
}

TEST(AppControllers, WithoutASequencerMIDIStaysOffWithTheReason) {
    // The error appears only where the system offers no ALSA sequencer, so the test is skipped on
    // machines that have one.
    if (QFile::exists(QStringLiteral("/dev/snd/seq")))
        GTEST_SKIP() << "this machine has an ALSA sequencer, so MIDI starts";
    AppHarness h;
    // An empty factory takes the harness's in-process port away, leaving the app to open the
    // system's MIDI.
    h.extraServices = [](AppModel::Services& s) { s.midi = {}; };
    AppModel& app = h.build();
    EXPECT_EQ(app.controllers().errorMessage(), "Couldn\u2019t create the MIDI client (error -2).");
    app.tickOnce(); // the rest runs
}

TEST(AppControllers, ADDJSB2DrivesTheEnginesOwnDecks) {
    ControllerRig r(engineDecks());
    Deck& engineDeck = *r.app.engine().decks().front();
    // The tone goes straight into the engine's deck, so the model is given its track and the
    // matching ten seconds by hand.
    engineDeck.load(toneTrack(440, 10));
    r.app.deckA().track = trackRecord(1);
    r.app.deckA().duration = 10;
    r.plug();
    r.h.midi->inject(kControllerDevice, Words{midiWord(0x90, 0x0B, 0x7F)}, 1'000'000'000);
    ASSERT_TRUE(waitForHub([&] { return engineDeck.isPlaying(); }));
    // The fader sends 14 bits as two controllers, the low part numbered 0x20 above the high one.
    // Both are 0, so the channel goes fully down.
    r.h.midi->inject(kControllerDevice, Words{midiWord(0xB0, 0x13, 0x00), midiWord(0xB0, 0x33, 0x00)}, 1'010'000'000);
    ASSERT_TRUE(waitForHub([&] { return r.app.deckA().volume() == 0; }));
    EXPECT_EQ(engineDeck.channelMixer()->outputVolume(), 0.0f);
    // The light for play uses the same note as the button, and the tick picks it up from the
    // running deck.
    EXPECT_TRUE(hasWord(r.tick(), midiWord(0x90, 0x0B, 0x7F)));
}

TEST(AppControllers, ReleasedWhileThePortInjects) {
    // Held by pointer so that the whole rig can be destroyed in the middle of the test.
    auto r = std::make_unique<ControllerRig>();
    r->load(0);
    r->plug();
    // A share of its own keeps the port alive for the feeder after the rig has gone.
    std::shared_ptr<midi::InProcessPort> port = r->h.midi;
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int i = 0; i < 10'000 && !stop; ++i)
            port->inject(kControllerDevice, Words{midiWord(0xB0, 0x13, std::uint8_t(i & 0x7F)), midiWord(0xB0, 0x33, 0)},
                         std::uint64_t(i) * 1'000'000);
    });
    // Gives the feeder time to be in the middle of its injections when the hub is torn down.
    QTest::qWait(5);
    MainQueue::drain();
    r.reset(); // the hub goes first; what its thread posted finds nothing
    MainQueue::drain();
    // The thread uses stop and port, so it has to be stopped and joined before they go out of
    // scope. The last drain runs whatever it posted in the meantime.
    stop = true;
    feeder.join();
    MainQueue::drain();
}

} // namespace
