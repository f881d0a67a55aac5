#pragma once
// Automix heard on the real engine and decoder. The app model runs with the
// null output in manual mode (48 kHz stereo), pumped by hand in 256-frame
// blocks on one manual clock: the host clock's test source and the uptime
// both move by each block's length. After each block the driver's manual
// source fires once for every 8 ms of audio passed, and each deck's poll and
// then the app's tick run for every 33 ms. Audio is held (events processed,
// a bounded wait) while a deck loads or lacks its waveform or loudness, and
// while the test's own `hold` is true. Every block is recorded (output frame;
// each engine deck's time, tempo and channel gain; each deck model's mixer
// state), and so is every transition.
//
// Fixtures are generated: clicks on an exact grid over a held chord, written
// as WAV files and stored in the temporary library with their exact grid.
//
//     qf::test::sound::SoundRun r;
//     const auto t = r.import(qf::test::sound::ClickTrack{124, 1500, {220, 330, 660}}, "t124.wav");
//     r.automix().add({t, t});
//     r.automix().start();
//     r.runWhile([&] { return r.automix().isOn(); }, 400);
//     double level = qf::test::sound::partialLevel(r.left, r.transitions[0].handOverFrame, 660);
#include "AppTestSupport.h"
#include "AutomixAccess.h"
#include "AutomixScenario.h"
#include "../../Platform/MediaFixtures.h"

#include "Core/Log.h"
#include "Library/LibraryTrack.h"
#include "Library/AutomixPlanner.h"
#include "Tasks/Clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qf::test::sound {

inline constexpr int kRate = 48000;
inline constexpr std::uint32_t kBlock = 256;
inline constexpr double kTickSeconds = 0.033;
inline constexpr double kDriveSeconds = 0.008;

// ---- fixtures ----

// Clicks at anchor + k × 60/bpm s: a 5 ms burst at `click` Hz with a 0.5 ms
// rise, `downbeatPeak` on every fourth beat from the anchor and `beatPeak`
// elsewhere, over partials of `partial` each held for the whole length;
// nothing at all (clicks and partials) before `lead` s.
struct ClickTrack {
    double bpm;
    double click; // Hz
    std::vector<double> chord;
    double seconds = 48;
    double anchor = 0.25;
    double partial = 0.08;
    double downbeatPeak = 0.6;
    double beatPeak = 0.4;
    double lead = 0;
};

// The two fixture tracks: clicks at 1.5 kHz over an A chord, and at 4 kHz over a D chord.
inline const ClickTrack kT124{124, 1500, {220, 330, 660}};
inline const ClickTrack kT128{128, 4000, {293.66, 587.33, 880}};

// Stereo 16-bit at kRate, both channels alike.
PcmData clickTrackAudio(const ClickTrack& f);
// The left channel of the fixture as floats, its first `seconds`.
std::vector<float> clickTrackLeft(const ClickTrack& f, double seconds);

// ---- measuring ----

double dB(double v);
// The amplitude of a sine at `hz` in x around `centre`, by a flat-top
// windowed DFT of 8192 samples; −1 where the window leaves x.
double partialLevel(const std::vector<float>& x, std::size_t centre, double hz);
// A third-octave band-pass (peak gain 1) at `hz` over x[from, to).
std::vector<float> thirdOctaveBand(const std::vector<float>& x, std::size_t from, std::size_t to, double hz);
// The onset of the click near sample `around` of a band: the first sample
// within ±20 ms reaching half the window's peak (returned in `peak`); none
// below `floor`.
std::optional<double> onset(const std::vector<float>& band, std::size_t around, double floor, float* peak = nullptr);
// The delay in samples of the band-and-onset detector on the fixture's own
// click (a downbeat), to subtract from every onset found at that click.
double detectorDelay(const ClickTrack& f);
// The longest span in x[from, to) over which every 10 ms window (1 ms apart)
// has an RMS below −60 dBFS, in seconds (0 when there is none), and where it
// starts, in samples.
struct QuietSpan {
    double seconds = 0;
    std::size_t at = 0;
};
QuietSpan longestQuiet(const std::vector<float>& x, std::size_t from, std::size_t to);

// The gain at `hz` of a stand-alone EQ node with the deck's channel layout
// (Deck::kChannelEQBands), its bands at these dB and its filter knob at
// `filter`: measured offline on a steady sine once it has settled.
struct ChannelEQ {
    float lowDb = 0, midDb = 0, highDb = 0;
    double filter = 0;
};
double channelEQGain(const ChannelEQ& eq, double hz);

// ---- the run ----

// What each block rendered with, read just before it was pumped.
struct BlockRecord {
    std::size_t frame = 0; // of the master, where the block starts
    double time = 0;       // the same in seconds
    struct Deck {
        double position = 0; // engine deck currentTime
        double tempo = 1;    // engine deck tempo ratio
        float gain = 0;      // engine channel gain
        // The deck model's mixer state, as the 33 ms path last wrote it.
        double eqLow = 0, eqMid = 0, eqHigh = 0, filter = 0, trim = 0;
        bool echoOut = false;
        bool playing = false;
    };
    std::array<Deck, 2> deck;
    double crossfader = 0;
};

// One transition as the run saw it.
struct Transition {
    int from = 0; // outgoing deck
    int to = -1;  // the deck Automix holds afterwards
    AutomixPlan plan;
    double mixStartBeat = 0;
    double outgoingBPM = 0;             // the outgoing track's own tempo
    double incomingBPM = 0;             // the incoming track's own tempo
    std::size_t beginFrame = 0;         // of the master, when the transition began
    std::size_t handOverFrame = 0;      // when it ended
    bool outgoingStoppedAtEnd = false;
    double outgoingEndTime = 0;         // its position at the end
    double outgoingRate = 1, incomingRate = 1; // tempo ratios at the end
    double incomingTrimDb = 0;          // after the loudness match
    double outgoingTrimDb = 0;
};

class SoundRun {
public:
    struct Options {
        // The decks' stem separation (two long jobs per loaded track on the
        // utility pool). Automix never reads stems; without them a run under
        // parallel load takes a fraction of the time.
        bool separateStems = true;
        // Called on the utility pool before each deck's waveform-and-loudness
        // pass (which then runs as usual): a test may hold it there.
        std::function<void(const DecodedTrack&)> beforeSketch;
        // Each block waits for the loaded decks' waveform and loudness, which
        // Automix plans with. A run that never reads them skips the wait: on
        // the niced utility pool a loaded two-core machine can take a minute.
        bool waitForSketch = true;
    };
    SoundRun();
    explicit SoundRun(Options options);
    ~SoundRun();
    SoundRun(const SoundRun&) = delete;
    SoundRun& operator=(const SoundRun&) = delete;

    AppModel& app() { return *app_; }
    AutomixController& automix() { return app_->automix(); }
    // Audio seconds pumped.
    double now() const { return double(frames_) / kRate; }

    // Writes the fixture into a temporary music folder and stores its row
    // with an exact grid (no features), so nothing is re-analysed; returns the
    // stored row. Waveform and loudness come from the real load.
    LibraryTrack import(const ClickTrack& f, const std::string& fileName);

    // One block: the waits, the record, the pump, then the driver firings and
    // the polls and ticks it passed. Stops at the first fatal failure.
    void block();
    // Blocks while `keepGoing` and under `limitSeconds` of audio; false at the
    // limit or on a fatal failure.
    bool runWhile(const std::function<bool()>& keepGoing, double limitSeconds);

    // Audio is held, with events processed, while this is true (bounded by
    // `holdLimitSeconds` of wall time, then a fatal failure).
    std::function<bool()> hold;
    // While this is true, audio goes at the real-time pace of a sound card
    // and waits for nothing else: no block waits for a deck's load, waveform
    // or loudness, and each one is pumped once the wall clock reaches its
    // due time (events processed meanwhile); one that is late goes at once.
    // So the pools' work lands wherever its real duration puts it.
    std::function<bool()> realTime;
    double holdLimitSeconds = 60;
    // Called at each hand-over, right after the tick that ended the mix.
    std::function<void(Transition&)> onHandOver;
    // Called after every app tick.
    std::function<void()> afterTick;

    // The master's left channel, every frame pumped.
    std::vector<float> left;
    std::vector<BlockRecord> blocks;
    std::vector<Transition> transitions;
    // Automix's log lines that start with "Automix: ".
    std::vector<std::string> mixLines() const;
    // The inputs of each transition's first plan (both decks' tracks, tempo,
    // audible range, loudness, structure; the queue's head), one line each.
    std::vector<std::string> planInputs;
    // Every message Automix showed, in order.
    std::vector<std::string> messages;
    // The plan inputs, the messages and the whole log; printed when the run
    // ends with the test failed.
    std::string report() const;

    // The audio time at which deck `deck` passes `position`, interpolated
    // between the records of the blocks in [fromFrame, toFrame); none when
    // it does not.
    std::optional<double> timeAtPosition(int deck, double position, std::size_t fromFrame,
                                         std::size_t toFrame) const;
    // The record of the block playing at audio time t.
    const BlockRecord* blockAt(double t) const;

    ManualTickSource driverSource;
    log::TestSink logs;

private:
    void waitForDecks();
    void waitForDueTime();
    void tickOnce();
    void tracePlanInputs();
    bool planned_ = false;

    ManualUptime uptime_{1000};
    TempDir music_{"qf-automix-sound"};
    AppHarness h_{AppHarness::Options{2, false, std::nullopt}};
    AppModel* app_ = nullptr;
    bool waitForSketch_ = true;
    std::uint64_t frames_ = 0;
    double nextTick_ = kTickSeconds;
    double nextDrive_ = kDriveSeconds;
    // The wall time and audio time at which real-time pacing last began.
    std::optional<std::pair<std::chrono::steady_clock::time_point, double>> paceOrigin_;
};

// Where a transition's outgoing and incoming clicks are both heard (each
// band's peak at 0.01 or more and at least 0.2 × the other's, since each
// click leaks into the other's band some 18 dB down), how far apart they
// start: incoming − outgoing, each less its detector's delay, in seconds.
// `outgoingBeats` are positions in the outgoing track.
std::vector<double> clickGaps(const SoundRun& r, const Transition& t, const std::vector<double>& outgoingBeats,
                              double outHz, double outDelay, double inHz, double inDelay);

} // namespace qf::test::sound
