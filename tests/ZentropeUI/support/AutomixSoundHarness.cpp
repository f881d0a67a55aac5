/*
 * Runs the app model block by block against the scripted output, records the left channel with the
 * decks' state, and measures the recording. SoundRun::block() is the centre: it waits for the
 * decks, notes their state, pumps one block, moves the manual clocks by its length, and fires the
 * driver and the ticks that came due. tickOnce() watches Automix's status around each tick and
 * notes where every transition begins and hands over. The free functions make click tracks with
 * known beats and find levels, onsets and silences in the sound. The host time is shared by the
 * whole process, so two runs must not overlap.
 */
#include "AutomixSoundHarness.h"
#include "../../Platform/AudioTestSupport.h"

#include "Analysis/Loudness.h"
#include "Analysis/TrackAnalysis.h"
#include "Analysis/WaveformAnalyzer.h"
#include "Audio/EQNode.h"
#include "Audio/Engine.h"
#include "Audio/NullOutput.h"
#include "Audio/OutputNode.h"
#include "AudioEngine/DJEngine.h"
#include "AudioEngine/Deck.h"
#include "Core/HostClock.h"
#include "Core/MainQueue.h"
#include "Library/LibraryRepository.h"
#include "ZentropeUI/Automix/AutomixController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <thread>

namespace qf::test::sound {

namespace {

constexpr std::uint64_t kHostStart = 1'000'000'000;
// At file scope because manualHost() takes no argument and so has no run to ask. A new SoundRun
// sets it back to the start and block() moves it on.
std::atomic<std::uint64_t> hostNow{kHostStart};
std::uint64_t manualHost() { return hostNow.load(std::memory_order_relaxed); }

} // namespace

// ---- fixtures ----

PcmData clickTrackAudio(const ClickTrack& f) {
    PcmData d{2, kRate, 16, {}};
    const auto frames = std::int64_t(std::llround(f.seconds * kRate));
    d.samples.resize(std::size_t(frames * 2));
    const double period = 60 / f.bpm, full = double((1 << 15) - 1);
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        if (t < f.lead) continue; // the samples stay 0
        double v = 0;
        for (double hz : f.chord) v += f.partial * std::sin(2 * std::numbers::pi * hz * t);
        // The index of the latest beat, negative before the anchor, where no click sounds. At 120
        // BPM with anchor 0.5, t = 1.502 gives k = 2 and since = 0.002, so it is 2 ms into the
        // third beat. Beats 0, 4, 8 and so on are the downbeats.
        const double k = std::floor((t - f.anchor) / period);
        if (k >= 0) {
            const double since = t - (f.anchor + k * period);
            if (since < 0.005) {
                const double peak = std::int64_t(k) % 4 == 0 ? f.downbeatPeak : f.beatPeak;
                // The phase counts from the beat, not from the track's start, so every click has
                // the same shape. The 0.5 ms ramp softens its start.
                v += peak * std::min(1.0, since / 0.0005) * std::sin(2 * std::numbers::pi * f.click * since);
            }
        }
        // Nothing is clamped here: the chord's partials and the click's peak together must stay
        // within 1 to fit 16 bits.
        d.samples[std::size_t(2 * i)] = d.samples[std::size_t(2 * i + 1)] = std::int32_t(std::lround(v * full));
    }
    return d;
}

std::vector<float> clickTrackLeft(const ClickTrack& f, double seconds) {
    ClickTrack shorter = f;
    // Only the needed start is rendered; the samples are the same as in the full track.
    shorter.seconds = std::min(f.seconds, seconds);
    const PcmData d = clickTrackAudio(shorter);
    std::vector<float> x(std::size_t(d.frames()));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(d.samples[2 * i]) / float((1 << 15) - 1);
    return x;
}

// ---- measuring ----

double dB(double v) { return 20 * std::log10(std::max(v, 1e-12)); }

// The amplitude of the sine at `hz` near `centre`, from a Fourier sum at that one frequency over
// 8192 windowed samples. It gives -1 when the window would reach past either end of the recording.
double partialLevel(const std::vector<float>& x, std::size_t centre, double hz) {
    constexpr std::size_t n = 8192;
    if (centre < n / 2 || centre + n / 2 > x.size()) return -1;
    constexpr double a[] = {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368};
    double re = 0, im = 0, sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The window falls almost to zero at both ends, so the cut edges spread little of the
        // neighbouring partials into this one.
        const double ph = 2 * std::numbers::pi * double(i) / double(n - 1);
        const double w = a[0] - a[1] * std::cos(ph) + a[2] * std::cos(2 * ph) - a[3] * std::cos(3 * ph) +
                         a[4] * std::cos(4 * ph);
        const double s = double(x[centre - n / 2 + i]) * w;
        const double arg = 2 * std::numbers::pi * hz * double(i) / kRate;
        re += s * std::cos(arg);
        im -= s * std::sin(arg);
        sum += w;
    }
    // A sine of amplitude A sums to about A / 2 times the window's sum, so doubling and dividing
    // by that sum gives A back.
    return 2 * std::hypot(re, im) / sum;
}

// A band-pass a third of an octave wide around `hz`, with gain 1 at its centre. y[0] belongs to
// x[from], so callers must subtract `from` from their positions. The filter starts from silence at
// `from`, so the first samples still carry its settling.
std::vector<float> thirdOctaveBand(const std::vector<float>& x, std::size_t from, std::size_t to, double hz) {
    to = std::min(to, x.size());
    if (from >= to) return {};
    const double w0 = 2 * std::numbers::pi * hz / kRate;
    // The middle input coefficient of this band-pass is zero, which is why x1 is kept for the next
    // step but missing from the sum below.
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * (1.0 / 3) * w0 / std::sin(w0));
    const double a0 = 1 + alpha, b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w0) / a0,
                 a2 = (1 - alpha) / a0;
    std::vector<float> y(to - from);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        // The order matters: each older value is saved before the newer one overwrites it.
        x2 = x1, x1 = x[i], y2 = y1, y1 = v;
        y[i - from] = float(v);
    }
    return y;
}

// The index in `y` of the first sample to reach half the peak found within 20 ms either side of
// `around`. There is no onset if that stretch leaves the signal or its peak is under `floor`. In
// the second case peakOut is still written; in the first it keeps its old value.
std::optional<double> onset(const std::vector<float>& y, std::size_t around, double floor, float* peakOut) {
    const std::size_t reach = kRate / 50;
    if (around < reach || around + reach > y.size()) return std::nullopt;
    float peak = 0;
    for (std::size_t i = around - reach; i < around + reach; ++i) peak = std::max(peak, std::abs(y[i]));
    if (peakOut) *peakOut = peak;
    if (peak < floor) return std::nullopt;
    // A threshold relative to the peak puts the onset at the same point of a click however loud it
    // is played.
    for (std::size_t i = around - reach; i < around + reach; ++i)
        if (std::abs(y[i]) >= peak / 2) return double(i);
    return std::nullopt;
}

// How many samples after the true beat onset() reports this track's click, owing to the click's
// ramp and the band-pass. It is measured on the bare fixture so that clickGaps() can subtract it.
// With anchor 0.5 at 120 BPM it uses the beat at 2.5 s and renders up to 3.5 s of audio.
double detectorDelay(const ClickTrack& f) {
    const double beat = f.anchor + 4 * 60 / f.bpm; // a downbeat
    const auto x = clickTrackLeft(f, beat + 1);
    const auto y = thirdOctaveBand(x, 0, x.size(), f.click);
    const double at = beat * kRate;
    // A click that isn't found gives a hugely negative delay, which can't pass for a real one.
    return onset(y, std::size_t(at), 0.1).value_or(-1e9) - at;
}

// The longest stretch whose 10 ms windows, moved on 1 ms at a time, all stay below -60 dB mean
// power. The result is its length in seconds and its first frame, or an empty span if there is
// none or the range is shorter than one window.
QuietSpan longestQuiet(const std::vector<float>& x, std::size_t from, std::size_t to) {
    constexpr std::size_t hop = kRate / 1000, hopsPerWindow = 10, window = hop * hopsPerWindow;
    to = std::min(to, x.size());
    if (from + window > to) return {};
    // The energy of each 1 ms hop, then of each 10 ms window as a sum of ten.
    std::vector<double> hops((to - from) / hop);
    for (std::size_t h = 0; h < hops.size(); ++h)
        for (std::size_t i = from + h * hop; i < from + (h + 1) * hop; ++i) hops[h] += double(x[i]) * x[i];
    // The limit is scaled up to a whole window's energy, so the running sum can be compared
    // without dividing.
    const double quiet = std::pow(10, -60.0 / 10) * double(window);
    int run = 0, longest = 0;
    std::size_t longestEnd = 0;
    double energy = 0;
    for (std::size_t h = 0; h < hops.size(); ++h) {
        energy += hops[h];
        // The sum slides: the hop that has just left the window is taken out, so each step costs
        // one addition and one subtraction.
        if (h >= hopsPerWindow) energy -= hops[h - hopsPerWindow];
        if (h + 1 < hopsPerWindow) continue;
        const std::size_t s = h + 1 - hopsPerWindow; // the window's first hop
        run = energy < quiet ? run + 1 : 0;
        // Strictly longer, so the first of equal spans wins. longestEnd is the first hop of the
        // run's last window: if the windows at hops 5, 6 and 7 are quiet, longest is 3 and
        // longestEnd is 7, giving a span of 2 + 10 = 12 ms from hop 7 - 2 = 5.
        if (run > longest) longest = run, longestEnd = s;
    }
    if (longest == 0) return {};
    // `longest` windows 1 ms apart span (longest − 1) ms plus one window.
    return {double(longest - 1) * double(hop) / kRate + double(window) / kRate,
            from + (longestEnd - std::size_t(longest - 1)) * hop};
}

// The factor by which a channel EQ setting changes a sine at `hz`, 1 meaning unchanged. It renders
// the sine through an EQ node that Deck's own functions set up, so the figure follows the deck's
// bands and filter. A refused connection or render gives -1.
double channelEQGain(const ChannelEQ& setting, double hz) {
    audio::Engine engine(std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::manual));
    constexpr float amplitude = 0.25f;
    auto source = audio::test::sineSource(hz, amplitude, kRate);
    auto eq = std::make_shared<audio::EQNode>(std::uint32_t(Deck::kChannelEQBands.size()));
    Deck::configureChannelEQ(*eq);
    eq->band(0).setGain(setting.lowDb);
    eq->band(1).setGain(setting.midDb);
    eq->band(2).setGain(setting.highDb);
    Deck::applyFilter(*eq, setting.filter);
    engine.attach(source);
    engine.attach(eq);
    const auto format = audio::Format::standard(kRate, 2);
    if (!engine.connect(*source, *eq, format) || !engine.connect(*eq, *engine.outputNode(), format)) return -1;
    // Half a second to settle (parameter glides, bypass fades, the filters'
    // own ring), then the level over the next half.
    constexpr std::uint32_t block = 1024, settle = kRate / 2, measure = kRate / 2;
    audio::PCMBuffer buffer(format, block);
    std::vector<float> x;
    x.reserve(measure);
    // Whole blocks are rendered, so the kept sound can start a little after `settle` and its
    // length can differ from `measure`. The level below therefore divides by x.size().
    for (std::uint32_t done = 0; done < settle + measure; done += block) {
        if (!engine.renderOffline(block, buffer)) return -1;
        if (done >= settle) x.insert(x.end(), buffer.channel(0), buffer.channel(0) + block);
    }
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    // A sine's mean square is half its squared amplitude. A mean square of 0.0078125 means
    // amplitude 0.125, and against the source's 0.25 that is a gain of 0.5.
    return std::sqrt(2 * sum / double(x.size())) / amplitude;
}

// ---- the run ----

SoundRun::SoundRun() : SoundRun(Options()) {}

SoundRun::SoundRun(Options options) : waitForSketch_(options.waitForSketch) {
    hostNow.store(kHostStart, std::memory_order_relaxed);
    // Has to be set before build(), which calls it once. The options are captured by copy, since
    // this parameter is gone when the constructor returns.
    h_.extraServices = [options](AppModel::Services& s) {
        // The real decoder and waveform-and-loudness pass stay (the defaults).
        if (!options.separateStems)
            s.deckWork.separate = [](const std::shared_ptr<const DecodedTrack>&, const StemSeparator::Progress&,
                                     const StemSeparator::Cancelled&) { return std::shared_ptr<const StemBuffers>(); };
        if (options.beforeSketch)
            s.deckWork.sketch = [before = options.beforeSketch](const DecodedTrack& t) {
                before(t);
                return test::deckSketch(t); // the deck's own pass, as it runs without a seam
            };
    };
    // Installed before the model is built, so that whatever reads the host clock during the build
    // already gets manual time.
    HostClock::setSourceForTesting(&manualHost);
    // Seven minutes of audio without regrowing (the reservation is only
    // address space until written).
    left.reserve(std::size_t(420 * kRate));
    blocks.reserve(std::size_t(420 * kRate / kBlock));
    app_ = &h_.build();
    // Room for one block is enough because block() copies and clears the capture after each pump.
    h_.output->setCaptureCapacity(kBlock);
    automix().makeDriver = [this] { return std::make_unique<ForwardingTickSource>(driverSource); };
}

SoundRun::~SoundRun() {
    HostClock::setSourceForTesting(nullptr);
    // A failing run explains itself.
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "%s", report().c_str());
}

// Writes the click track as a WAV file and stores it with an analysis built from the fixture's own
// tempo and anchor, so the beat grid is exact and not detected. On failure the test is marked
// failed and an empty track, or the row as first inserted, is returned.
LibraryTrack SoundRun::import(const ClickTrack& f, const std::string& fileName) {
    const auto path = music_.path() / fileName;
    const PcmData audio = clickTrackAudio(f);
    writeWav(path, audio);
    // A fixture cut short (a full disk) would play as another run: a short or
    // unreadable track is skipped or ends early and every mix after it moves.
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    // A 44-byte header and two bytes for each 16-bit sample of both channels.
    const auto expected = std::uintmax_t(44 + audio.samples.size() * 2);
    if (ec || bytes != expected) {
        ADD_FAILURE() << "the fixture " << path << " holds " << (ec ? 0 : bytes) << " of " << expected
                      << " bytes: " << (ec ? ec.message() : std::string("cut short"));
        return {};
    }
    auto& library = app_->library();
    // The row and its analysis are stored before the model sees them, so
    // the library never queues an analysis of its own that would replace them.
    ImportedMetadata meta;
    meta.title = fileName;
    meta.duration = f.seconds;
    auto row = library.repository().insert(path.string(), meta, dateFromSecondsSince1970(1'700'000'000));
    EXPECT_TRUE(row.has_value()) << (row ? std::string() : row.error().description());
    if (!row) return {};
    const LibraryTrack t = *row;
    const TrackAnalysis analysis(f.seconds, BeatGrid(f.bpm, f.anchor, 4), 1, std::nullopt, 0, 5, std::nullopt);
    const auto saved = library.repository().saveAnalysis(analysis, t.id);
    EXPECT_TRUE(saved.has_value()) << (saved ? std::string() : saved.error().description());
    library.reload();
    // Read again because `t` was taken before the analysis was saved.
    auto stored = library.repository().track(t.id);
    EXPECT_TRUE(stored && *stored);
    return stored && *stored ? **stored : t;
}

std::vector<std::string> SoundRun::mixLines() const {
    std::vector<std::string> lines;
    for (const auto& l : logs.lines())
        if (l.category == "Automix" && l.message.starts_with("Automix: ")) lines.push_back(l.message);
    return lines;
}

// Holds virtual time still while the decks' loads finish on the wall clock, so a slow machine
// can't shift where a mix falls. The ASSERTs leave only this function; block() looks for the fatal
// failure and stops there.
void SoundRun::waitForDecks() {
    for (int i = 0; i < 2; ++i) {
        DeckViewModel& d = app_->deck(i);
        // An empty deck is ready once it isn't loading. A deck with a track also needs its
        // waveform and loudness, unless the run was told not to wait for them.
        const auto ready = [&] {
            return !d.isLoading() &&
                   (!d.track() || !waitForSketch_ || (d.waveform() && !d.isAnalyzingWaveform() && d.loudness));
        };
        if (!ready()) {
            ASSERT_TRUE(pumpUntil(ready, holdLimitSeconds)) << "deck " << i << " not ready";
        }
    }
    if (hold && hold()) {
        ASSERT_TRUE(pumpUntil([this] { return !hold(); }, holdLimitSeconds)) << "held too long";
    }
}

void SoundRun::waitForDueTime() {
    using Clock = std::chrono::steady_clock;
    if (!paceOrigin_) paceOrigin_ = {Clock::now(), now()};
    const auto due = paceOrigin_->first + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(now() - paceOrigin_->second));
    // A late block (a slow build: every block late) still lets the main
    // thread's work run once, as it would between sound card callbacks.
    MainQueue::drain();
    // Sleeps last 1 ms at most, and only when the queue was empty, so work posted meanwhile is
    // picked up quickly.
    while (Clock::now() < due)
        if (MainQueue::drain() == 0) std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(1)));
}

void SoundRun::block() {
    if (realTime && realTime()) {
        waitForDueTime();
    } else {
        // The next real-time stretch takes a new origin; with the old one, virtual time that ran
        // ahead in between would have to be waited out.
        paceOrigin_.reset();
        waitForDecks();
    }
    if (::testing::Test::HasFatalFailure()) return;
    // Moved along while no driver runs, so a new driver doesn't start with a backlog of firings
    // for the idle time.
    if (!driverSource.isRunning()) nextDrive_ = now() + kDriveSeconds;

    // Taken before the pump, so a record describes the decks at the first frame of its block, and
    // `frame` is that frame's index in `left`.
    BlockRecord rec;
    rec.frame = left.size();
    rec.time = now();
    rec.crossfader = app_->crossfader();
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& engineDeck = *app_->engine().decks().at(i);
        const DeckViewModel& d = app_->deck(int(i));
        auto& r = rec.deck[i];
        r.position = engineDeck.currentTime();
        r.tempo = engineDeck.tempoRatio();
        r.gain = engineDeck.channelMixer()->outputVolume();
        r.eqLow = d.eqLow();
        r.eqMid = d.eqMid();
        r.eqHigh = d.eqHigh();
        r.filter = d.filter();
        r.trim = d.trim();
        r.echoOut = d.automixEchoOut();
        r.playing = d.isPlaying();
    }
    blocks.push_back(rec);

    // The pump gets the host time of the block's start. All clocks move on only afterwards, by the
    // same block, so the driver and the ticks below see its end.
    h_.output->pump(kBlock, manualHost());
    frames_ += kBlock;
    hostNow.store(kHostStart + HostClock::fromSeconds(now()), std::memory_order_relaxed);
    uptime_.advance(double(kBlock) / kRate);
    const float* out = h_.output->captured(0);
    left.insert(left.end(), out, out + h_.output->capturedFrames());
    h_.output->clearCapture();

    // The due time grows by the period and isn't reset to now(), which keeps the average rate
    // although firings fall only on block ends. Running is checked each time because a firing can
    // end the driver.
    while (driverSource.isRunning() && now() >= nextDrive_) {
        driverSource.tick();
        nextDrive_ += kDriveSeconds;
    }
    while (now() >= nextTick_) {
        // Polled first, so that the tick works with the positions after this block.
        for (const auto& d : app_->decks()) d->pollOnce();
        tickOnce();
        nextTick_ += kTickSeconds;
    }
}

// The limit is a point on the run's clock, not a length of time from the call. False means that
// the limit was reached or a fatal failure stopped the run.
bool SoundRun::runWhile(const std::function<bool()>& keepGoing, double limitSeconds) {
    while (keepGoing()) {
        if (now() >= limitSeconds) return false;
        block();
        if (::testing::Test::HasFatalFailure()) return false;
    }
    return true;
}

void SoundRun::tickOnce() {
    using Status = AutomixController::Status;
    const Status before = automix().status();
    // Read before the tick, while the deck that is about to be mixed out is still the current one.
    const int outgoing = automix().currentDeck().value_or(0);
    app_->tickOnce();
    const Status after = automix().status();
    if (before != Status::mixing && after == Status::mixing) {
        Transition t;
        t.from = outgoing;
        // The tick follows the capture, so this is the first frame pumped after the mix began.
        t.beginFrame = left.size();
        t.plan = AutomixAccess::mixPlan(automix()).value_or(AutomixPlan{});
        t.mixStartBeat = AutomixAccess::mixStartBeat(automix());
        const DeckViewModel& out = app_->deck(outgoing);
        const DeckViewModel& in = app_->deck((outgoing + 1) % 2);
        t.outgoingBPM = out.track() ? out.track()->bpm.value_or(0) : 0;
        t.incomingBPM = in.track() ? in.track()->bpm.value_or(0) : 0;
        transitions.push_back(t);
    }
    // Read in the very tick that ends the mix, before later ticks can change the decks. With no
    // current deck, `to` is -1 and the incoming rate and trim are left as they were.
    if (before == Status::mixing && after != Status::mixing && !transitions.empty()) {
        Transition& t = transitions.back();
        DeckViewModel& out = app_->deck(t.from);
        t.outgoingStoppedAtEnd = !out.isPlaying();
        t.outgoingEndTime = out.currentTime();
        t.handOverFrame = left.size();
        t.to = automix().currentDeck().value_or(-1);
        t.outgoingRate = out.tempoRatio();
        // Trim is scaled by 12 to decibels: 0.5 becomes 6 dB.
        t.outgoingTrimDb = out.trim() * 12;
        if (t.to >= 0) {
            t.incomingRate = app_->deck(t.to).tempoRatio();
            t.incomingTrimDb = app_->deck(t.to).trim() * 12;
        }
        if (onHandOver) onHandOver(t);
    }
    // The inputs are traced once when a plan appears and again only after a tick without one; a
    // plan that directly replaces another adds no line.
    if (!automix().plan()) {
        planned_ = false;
    } else if (!planned_) {
        planned_ = true;
        tracePlanInputs();
    }
    // A message that stays up over many ticks is stored once, but it is stored again if it returns
    // after a different one.
    if (const auto& m = automix().message(); m && (messages.empty() || messages.back() != m->toStdString()))
        messages.push_back(m->toStdString());
    if (afterTick) afterTick();
}

// Writes one line with what the plan was based on, for report(). A tempo of -1 and a loudness of
// -999 mean that the value is missing.
void SoundRun::tracePlanInputs() {
    std::ostringstream line;
    line.precision(10);
    line << "at " << now() << " s:";
    for (int i = 0; i < 2; ++i) {
        const DeckViewModel& d = app_->deck(i);
        const auto audible = AutomixAccess::audible(automix(), d);
        line << " deck " << i << " {";
        if (d.track())
            line << "track " << d.track()->id << " \"" << d.track()->title << "\" bpm " << d.track()->bpm.value_or(-1);
        else
            line << "empty";
        line << ", at " << d.currentTime() << ", tempo " << d.tempoPercent() << " %, audible " << audible.lower
             << "–" << audible.upper << ", loudness " << d.loudness.value_or(-999) << ", structure "
             << (d.structure() ? "yes" : "no") << ", playing " << d.isPlaying() << "}";
    }
    const auto& queue = automix().queue();
    line << " head " << (queue.empty() ? std::string("none") : queue.front().track.title);
    if (const auto& plan = automix().plan())
        line << " → " << plan->style.rawValue() << " " << plan->bars << " bars at " << plan->mixOut << ", in "
             << plan->mixIn << ", sync " << plan->sync;
    planInputs.push_back(line.str());
}

std::string SoundRun::report() const {
    std::ostringstream out;
    out << "plan inputs:\n";
    for (const auto& l : planInputs) out << "  " << l << "\n";
    out << "messages:\n";
    for (const auto& m : messages) out << "  " << m << "\n";
    out << "log:\n";
    for (const auto& l : logs.lines()) out << "  [" << l.category << "] " << l.message << "\n";
    return out.str();
}

// When a deck's playhead first passed `position` between the two frames, as a time in the run. The
// positions are known only at block starts, so the time is interpolated: from 10.00 at 30.00 s to
// 10.03 at 30.02 s, position 10.015 was passed at 30.01 s.
std::optional<double> SoundRun::timeAtPosition(int deck, double position, std::size_t fromFrame,
                                               std::size_t toFrame) const {
    const auto d = std::size_t(deck);
    for (std::size_t b = 1; b < blocks.size(); ++b) {
        const auto& prev = blocks[b - 1];
        const auto& next = blocks[b];
        if (prev.frame < fromFrame) continue;
        if (next.frame > toFrame) break;
        const double p0 = prev.deck[d].position, p1 = next.deck[d].position;
        // p1 must lie beyond the position, so a stopped deck never matches and the division is
        // never by zero. A position exactly on a block start counts for the block it begins.
        if (p0 <= position && p1 > position)
            return prev.time + (position - p0) / (p1 - p0) * (next.time - prev.time);
    }
    return std::nullopt;
}

// Blocks are equally long, so the index is a plain division. A time past the end gives the last
// block, and one before the first gives null.
const BlockRecord* SoundRun::blockAt(double t) const {
    if (blocks.empty() || t < blocks.front().time) return nullptr;
    const auto frame = std::size_t(t * kRate);
    const std::size_t i = std::min(blocks.size() - 1, frame / kBlock);
    return &blocks[i];
}

// For each outgoing beat heard in the transition, the seconds by which the incoming click follows
// the outgoing one; negative when it comes first. Beats without two clear clicks are left out, so
// the result can be shorter than outgoingBeats.
std::vector<double> clickGaps(const SoundRun& r, const Transition& t, const std::vector<double>& outgoingBeats,
                              double outHz, double outDelay, double inHz, double inDelay) {
    // One second early, so that the band-passes have settled by the first beat. The transition
    // must begin at least a second into the recording, as the subtraction is unsigned.
    const std::size_t start = t.beginFrame - std::size_t(kRate);
    const auto outBand = thirdOctaveBand(r.left, start, t.handOverFrame, outHz);
    const auto inBand = thirdOctaveBand(r.left, start, t.handOverFrame, inHz);
    std::vector<double> gaps;
    for (double beat : outgoingBeats) {
        const auto at = r.timeAtPosition(t.from, beat, t.beginFrame, t.handOverFrame);
        if (!at) continue;
        const auto sample = std::size_t(*at * kRate) - start;
        float po = 0, pn = 0;
        const auto o = onset(outBand, sample, 0.01, &po), n = onset(inBand, sample, 0.01, &pn);
        // A click under a fifth of the other's peak may be just the other one leaking into its
        // band: with po = 0.5, pn = 0.09 is skipped.
        if (!o || !n || pn < 0.2f * po || po < 0.2f * pn) continue;
        // Each onset is first corrected by its own detector delay. Onsets at 1000 and 1030 with
        // delays of 20 and 26 are really 980 and 1004, a gap of 24 samples.
        gaps.push_back(((*n - inDelay) - (*o - outDelay)) / kRate);
    }
    return gaps;
}


} // namespace qf::test::sound
