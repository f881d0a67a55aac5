/*
 * Drives the app model through virtual time as a small event loop. run() jumps to the nearer of
 * the next app tick and the next driver firing, moves the fake decks and the manual uptime by that
 * gap, and then fires the event. give(), play() and pause() write the fake engine deck and its
 * view model together, so that the two agree before the next poll.
 */
#include "AutomixScenario.h"

#include "AudioEngine/DJEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qf::test {

namespace {

constexpr double tickPeriod = 0.033;
constexpr double drivePeriod = 0.008;

} // namespace

AutomixScenario::AutomixScenario() {
    model = &h.build();
    automix().makeDriver = [this] { return std::make_unique<ForwardingTickSource>(driverSource); };
    for (auto& f : h.fakes) f->clearRecords();
}

AutomixScenario::~AutomixScenario() = default;

LibraryTrack AutomixScenario::track(std::int64_t id, double bpm, double anchor, double seconds) {
    LibraryTrack t = trackRecord(id, bpm, std::nullopt, anchor);
    t.duration = seconds;
    return t;
}

void AutomixScenario::give(int i, const LibraryTrack& t, ClosedRange<double> audible,
                           std::optional<double> loudness) {
    DeckViewModel& d = deck(i);
    if (d.loadTask) d.loadTask->cancel();
    fake(i).loadTrack(t.duration);
    d.track = t;
    d.duration = t.duration;
    constexpr double bins = 10;
    std::vector<float> peaks(std::size_t(std::ceil(t.duration * bins)), 0.0f);
    for (std::size_t b = 0; b < peaks.size(); ++b) {
        const double start = double(b) / bins;
        // A bin sounds only if it lies wholly inside the span; 1e-9 absorbs rounding. For {0.4,
        // 205.5} that is bins 4 to 2054.
        if (start >= audible.lower - 1e-9 && start + 1 / bins <= audible.upper + 1e-9) peaks[b] = 0.5f;
    }
    d.waveform = WaveformData(bins, peaks, peaks, peaks, peaks);
    d.loudness = loudness;
    d.errorMessage = std::nullopt;
    d.isLoading = false;
}

void AutomixScenario::play(int i, double at) {
    fake(i).playhead = at;
    fake(i).playing = true;
    deck(i).isPlaying = true;
}

void AutomixScenario::pause(int i) {
    fake(i).playing = false;
    deck(i).isPlaying = false;
}

void AutomixScenario::tick() {
    for (auto& d : model->decks()) d->pollOnce();
    const int starts = driverSource.starts();
    model->tickOnce();
    // Counting starts, not asking whether the source runs, also catches a driver replaced within
    // one tick.
    if (driverSource.starts() != starts) nextDrive_ = now + drivePeriod;
}

void AutomixScenario::fireDriver() {
    ++driverFirings;
    driverSource.tick();
}

void AutomixScenario::run(double seconds) {
    const double end = now + seconds;
    while (true) {
        const double drive = driverRunning() ? nextDrive_ : std::numeric_limits<double>::infinity();
        const double next = std::min(nextTick_, drive);
        // The tolerance lets an event due exactly at the end still run despite rounding.
        if (next > end + 1e-12) break;
        const double dt = next - now;
        if (dt > 0) {
            for (auto& f : h.fakes) f->advance(dt);
            uptime.advance(dt);
            now = next;
        }
        // On a tie the driver fires first and the tick follows in the next pass, with no time
        // between them.
        if (drive <= nextTick_) {
            nextDrive_ += drivePeriod;
            fireDriver();
        } else {
            nextTick_ += tickPeriod;
            tick();
        }
    }
    if (end > now) {
        for (auto& f : h.fakes) f->advance(end - now);
        uptime.advance(end - now);
        now = end;
    }
}

bool AutomixScenario::runUntil(const std::function<bool()>& done, double limit) {
    const double end = now + limit;
    while (!done()) {
        if (now >= end) return false;
        // Steps of 1 ms bound how late `done` is noticed.
        run(0.001);
    }
    return true;
}

float AutomixScenario::channelGain(int i) const {
    return model->engine().decks().at(std::size_t(i))->channelMixer()->outputVolume();
}

} // namespace qf::test
