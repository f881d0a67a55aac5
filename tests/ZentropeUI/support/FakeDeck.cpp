/*
 * Each command override first appends its name to the log, then keeps its arguments as given or
 * bumps a counter, so a test sees both the order of calls and their raw values. Transport, cue,
 * tempo, bend and key lock commands also change the deck's state; loops, rolls, slices, scratch,
 * EQ, trim, filter, FX and stems are recorded with no effect on the playhead. No time passes by
 * itself: a test calls advance(), which uses the last tempo and bend. loadTrack(), advance() and
 * clearRecords() add nothing to the log.
 */
#include "FakeDeck.h"

#include <algorithm>
#include <utility>
#include <cmath>

namespace qf::test {

std::shared_ptr<const DecodedTrack> FakeDeck::loadTrack(double seconds, double sampleRate) {
    // Rounds to whole frames, so 120 s at 1000 Hz gives 120000; a negative length becomes an empty
    // track. Unlike load(), this leaves playhead, cue point and play flag alone.
    const auto frames = std::int64_t(std::llround(seconds * sampleRate));
    const std::vector<float> silence(std::size_t(std::max<std::int64_t>(frames, 0)), 0.0f);
    loaded = DecodedTrack::copyOf(silence, silence, sampleRate);
    return loaded;
}

double FakeDeck::duration() const { return loaded ? loaded->duration() : 0; }

// Without a track the duration is 0, so the upper bound collapses and the result is 0.
double FakeDeck::clampToTrack(double seconds) const { return std::clamp(seconds, 0.0, duration()); }

void FakeDeck::clearRecords() {
    log.clear();
    loads.clear();
    stems.clear();
    stemLevels.clear();
    plays = pauses = cues = peakReads = loopClears = rollEnds = 0;
    cuePoints.clear();
    seeks.clear();
    jumps.clear();
    tempoRatios.clear();
    bends.clear();
    filters.clear();
    fxAmounts.clear();
    fxBeats.clear();
    keyLocks.clear();
    loopActives.clear();
    scratches.clear();
    loops.clear();
    rolls.clear();
    slices.clear();
    eqs.clear();
    trims.clear();
    fx.clear();
    grids.clear();
}

// Matches whole names: counting "setLoop" does not include "setLoopActive".
int FakeDeck::count(std::string_view command) const {
    return int(std::count(log.begin(), log.end(), command));
}

void FakeDeck::load(std::shared_ptr<const DecodedTrack> track) {
    record("load");
    // Copied before the move below, which would otherwise leave a null in the record. A null track
    // is recorded too and empties the deck.
    loads.push_back(track);
    playing = false;
    loaded = std::move(track);
    playhead = 0;
    cue_ = 0;
}

void FakeDeck::setStems(std::shared_ptr<const StemBuffers> buffers) {
    record("setStems");
    stems.push_back(std::move(buffers));
}

void FakeDeck::setStemLevels(float vocals, float drums, float instrumental) {
    record("setStemLevels");
    stemLevels.push_back({vocals, drums, instrumental});
}

void FakeDeck::play() {
    record("play");
    ++plays;
    // The call is already logged and counted here, so a play on an empty deck still shows in the
    // records.
    if (!loaded) return;
    // Within two frames of the end, play restarts from 0: on a 120 s track at 1000 Hz, 119.999
    // restarts while 119.9 plays on.
    if (playhead >= duration() - 2 / loaded->sampleRate()) playhead = 0;
    playing = true;
}

void FakeDeck::pause() {
    record("pause");
    ++pauses;
    playing = false;
}

void FakeDeck::cue() {
    record("cue");
    ++cues;
    if (!loaded) return;
    // Playing, cue stops and returns to the stored point; paused, it stores the playhead as the
    // new point. With the point at 10 and the playhead at 42, the first press stops at 10.
    if (playing) {
        playing = false;
        // Clamped on use because setCuePoint() sets no upper bound: a point at 200 lands at 120 on
        // a 120 s track.
        playhead = clampToTrack(cue_);
    } else {
        cue_ = playhead;
    }
}

void FakeDeck::setCuePoint(double seconds) {
    record("setCuePoint");
    cuePoints.push_back(seconds);
    cue_ = seconds < 0 ? 0 : seconds;
}

void FakeDeck::seek(double seconds) {
    record("seek");
    seeks.push_back(seconds);
    if (loaded) playhead = clampToTrack(seconds);
}

void FakeDeck::jump(double seconds) {
    record("jump");
    jumps.push_back(seconds);
    // A NaN or infinite jump is recorded but must not reach the playhead, where it would spoil
    // later arithmetic.
    if (loaded && std::isfinite(seconds)) playhead = clampToTrack(playhead + seconds);
}

float FakeDeck::takePeakLevel() {
    record("takePeakLevel");
    ++peakReads;
    return std::exchange(peak, 0.0f);
}

void FakeDeck::setTempo(double ratio) {
    record("setTempo");
    tempoRatios.push_back(ratio);
    rate = ratio;
}

void FakeDeck::setKeyLock(bool on) {
    record("setKeyLock");
    keyLocks.push_back(on);
    keyLockOn = on;
}

void FakeDeck::setBend(double bend) {
    record("setBend");
    bends.push_back(bend);
    bendOffset = bend;
}

void FakeDeck::advance(double seconds) {
    // Written as a negated comparison so that NaN is refused along with zero and negative steps.
    if (!playing || !loaded || !(seconds > 0)) return;
    // Bend adds to the ratio: 10 s at rate 1 with bend 0.02 moves 10.2 s.
    playhead += seconds * (rate + bendOffset);
    if (playhead >= duration()) {
        playhead = duration();
        playing = false;
    } else if (playhead < 0) {
        // A negative sum of rate and bend runs backwards and is held at the start, with the play
        // flag still set.
        playhead = 0;
    }
}

void FakeDeck::setScratch(bool active, double rate) {
    record("setScratch");
    // The parameter hides the member of the same name, so the tempo that advance() uses stays as
    // it was.
    scratches.push_back({active, rate});
}

void FakeDeck::setLoop(ClosedRange<double> range, bool active) {
    record("setLoop");
    loops.push_back({range, active});
}

void FakeDeck::setLoopActive(bool active) {
    record("setLoopActive");
    loopActives.push_back(active);
}

void FakeDeck::clearLoop() {
    record("clearLoop");
    ++loopClears;
}

void FakeDeck::beginRoll(ClosedRange<double> range) {
    record("beginRoll");
    rolls.push_back(range);
}

void FakeDeck::beginSlice(ClosedRange<double> range) {
    record("beginSlice");
    slices.push_back(range);
}

void FakeDeck::endRoll() {
    record("endRoll");
    ++rollEnds;
}

void FakeDeck::setEQ(float lowDb, float midDb, float highDb) {
    record("setEQ");
    eqs.push_back({lowDb, midDb, highDb});
}

void FakeDeck::setTrim(float db) {
    record("setTrim");
    trims.push_back(db);
}

void FakeDeck::setFilter(double amount) {
    record("setFilter");
    filters.push_back(amount);
}

void FakeDeck::setFX(int slot, FXType type, bool enabled) {
    record("setFX");
    fx.push_back({slot, type, enabled});
}

void FakeDeck::setFXAmount(double amount) {
    record("setFXAmount");
    fxAmounts.push_back(amount);
}

void FakeDeck::setFXBeats(double beats) {
    record("setFXBeats");
    fxBeats.push_back(beats);
}

void FakeDeck::setFXGrid(double bpm, std::optional<double> anchorSeconds, std::optional<double> beatPeriodSeconds) {
    record("setFXGrid");
    grids.push_back({bpm, anchorSeconds, beatPeriodSeconds});
}

} // namespace qf::test
