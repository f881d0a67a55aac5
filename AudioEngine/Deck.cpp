/*
 * Translates main-thread calls, given in seconds, into frame-based requests to a kernel deck that
 * the render thread reads, and sets the pitch, EQ and filter of the nodes behind it. A buffer
 * change keeps an order: the kernel is pointed away from the old buffer, the shared kernel record
 * follows, and then the old buffer is retired. Seeks are remembered with their render epoch
 * because the kernel's snapshot can lag behind a request. Rolls and slices leave the stored loop
 * alone, so that endRoll() can put it back.
 */
#include "AudioEngine/Deck.h"

#include "Audio/Engine.h"
#include "AudioEngine/CueRouter.h"
#include "Core/HostClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qf {

namespace {

ZTDeck* (*gCreateKernel)() = nullptr;

[[noreturn]] void fatal(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

} // namespace

void Deck::setKernelAllocatorForTesting(ZTDeck* (*create)()) { gCreateKernel = create; }

// This body runs before the members are destroyed, so the kernel deck is gone before the track and
// stems it may point to are released.
Deck::Kernel::~Kernel() {
    // The last owner goes on the main thread once no render can run.
    zt_deck_destroy(deck);
}

Deck::Deck(int index, audio::TimePitchNode::Quality keyLockQuality)
    : index_(index), timePitch_(std::make_shared<audio::TimePitchNode>(keyLockQuality, audio::TimePitchNode::kKeyLockRange)),
      channelEQ_(std::make_shared<audio::EQNode>(5)), channelMixer_(std::make_shared<audio::MixerNode>()),
      cueSend_(std::make_shared<audio::MixerNode>()), splitter_(CueRouter::makeSplitter()) {
    // The render block shares this record. The retirer inside it gets only a raw pointer back,
    // since a shared one would make the record own itself.
    kernel_ = std::make_shared<Kernel>();
    kernel_->deck = gCreateKernel ? gCreateKernel() : zt_deck_create();
    if (!kernel_->deck) fatal("Quillfen Pro: unable to allocate deck kernel");

    // The render block holds the kernel and the time-pitch node: the heard
    // time of a block is its host time plus the stretcher's latency.
    sourceNode_ = std::make_shared<audio::SourceNode>(
        [k = kernel_, tp = timePitch_](std::uint64_t hostTime, std::uint32_t frames, const audio::BufferList& out) {
            // A host time of 0 stays 0, without the latency, because currentTime() does not
            // extrapolate from a snapshot time of 0.
            if (out.channelCount >= 2 && out.channels[0] && out.channels[1])
                zt_deck_render(k->deck, out.channels[0], out.channels[1], frames,
                               hostTime == 0 ? 0 : hostTime + tp->latencyTicks());
            else
                out.clear();
            return 0;
        });
    // Held weakly: the list lives in the kernel record, which the node holds.
    kernel_->retired = std::make_unique<audio::Retirer>(
        [k = kernel_.get()] { return zt_deck_render_epoch(k->deck); },
        [node = std::weak_ptr<audio::SourceNode>(sourceNode_)] {
            auto n = node.lock();
            return n && n->engine() && n->engine()->isRunning();
        });

    timePitch_->setBypass(true);
    timePitch_->setPitch(0);
    configureChannelEQ(*channelEQ_);
}

void Deck::configureChannelEQ(audio::EQNode& eq) {
    for (std::uint32_t b = 0; b < kChannelEQBands.size() && b < eq.bandCount(); ++b) {
        auto& band = eq.band(b);
        band.setFilterType(kChannelEQBands[b].type);
        band.setFrequency(kChannelEQBands[b].frequency);
        band.setBandwidth(kChannelEQBands[b].bandwidth);
        band.setGain(0);
        band.setBypass(b >= 3);
    }
    eq.setGlobalGain(0);
}

Deck::~Deck() {
    // Detached, the nodes are retired by the engine's epoch; the kernel
    // record goes with the source node.
    if (audio::Engine* e = engine()) {
        // The engine pointer is read beforehand, as the source node that supplies it is detached
        // first. The splitter may be null.
        for (audio::Node* n : std::initializer_list<audio::Node*>{sourceNode_.get(), timePitch_.get(), channelEQ_.get(),
                                                                   splitter_.get(), channelMixer_.get(), cueSend_.get()})
            if (n && n->engine() == e) e->detach(*n);
    }
}

audio::Engine* Deck::engine() const { return sourceNode_->engine(); }

bool Deck::isEngineRunning() const {
    audio::Engine* e = engine();
    return e && e->isRunning();
}

void Deck::setOutputSampleRate(double hz) { zt_deck_set_output_sample_rate(kernel(), hz); }

// Callers first swap the buffer out of the kernel and drop the record's reference, so an early
// return gives up the deck's own reference at once.
void Deck::retire(std::shared_ptr<const void> buffer) {
    if (!buffer) return;
    // Not running means no render runs or can start: nothing reads it.
    if (!isEngineRunning()) return;
    kernel_->retired->retire(std::move(buffer));
}

// ---- Loading ----

void Deck::load(std::shared_ptr<const DecodedTrack> track) {
    ZTDeck* k = kernel();
    zt_deck_set_playing(k, false);
    zt_deck_swap_track(k, track ? track->descriptor() : nullptr);
    // seek(0) would not do here: it works from track_, still the previous track, and does nothing
    // when there is none.
    zt_deck_request_seek(k, 0);
    lastSeekTarget_ = 0.0;
    lastSeekEpoch_ = zt_deck_render_epoch(k);
    zt_deck_swap_stems(k, nullptr);
    if (stems_) {
        kernel_->stems.reset();
        retire(std::exchange(stems_, nullptr));
    }
    kernel_->track = track;
    if (track_) retire(std::exchange(track_, nullptr));
    track_ = std::move(track);
    cuePoint_ = 0;
}

void Deck::setStems(std::shared_ptr<const StemBuffers> stems) {
    if (!track_) return;
    if (stems && stems->track().get() != track_.get()) return; // made for another track
    zt_deck_swap_stems(kernel(), stems ? stems->descriptor() : nullptr);
    kernel_->stems = stems;
    if (stems_) retire(std::exchange(stems_, nullptr));
    stems_ = std::move(stems);
}

void Deck::setStemLevels(float vocals, float drums, float instrumental) {
    zt_deck_set_stem_gains(kernel(), vocals, drums, instrumental);
}

double Deck::duration() const { return track_ ? double(track_->frameCount()) / track_->sampleRate() : 0.0; }

// ---- Transport ----

bool Deck::isPlaying() const { return zt_deck_is_playing(kernel()); }

void Deck::play() {
    if (!track_) return;
    const ZTDeckSnapshot s = zt_deck_snapshot(kernel());
    const double endFrame = double(track_->frameCount() - 2);
    // A render running at the request may have missed it; the one after it
    // has taken it for sure.
    const bool seekPending = lastSeekTarget_ && zt_deck_render_epoch(kernel()) < lastSeekEpoch_ + 2;
    // While a seek is pending the snapshot may show the old place, so the target decides. In a 10
    // s track at 44100 Hz endFrame is 440998: a pending seek to 10 s gives 441000 and restarts
    // from 0, one to 2 s gives 88200 and is kept.
    const bool atEnd = seekPending ? *lastSeekTarget_ * rate() >= endFrame : (s.ended || s.position >= endFrame);
    if (atEnd) seek(0);
    zt_deck_set_playing(kernel(), true);
}

void Deck::togglePlay() {
    if (isPlaying())
        pause();
    else
        play();
}

void Deck::pause() { zt_deck_set_playing(kernel(), false); }

void Deck::seek(double seconds) {
    if (!track_) return;
    const double t = seconds > 0 ? std::min(seconds, duration()) : 0.0; // not-a-number counts as 0
    zt_deck_request_seek(kernel(), t * rate());
    lastSeekTarget_ = t;
    // Read after the request, so a render that finishes between the two calls can only lengthen
    // the wait in play(), not cut it short.
    lastSeekEpoch_ = zt_deck_render_epoch(kernel());
}

void Deck::jump(double seconds) {
    if (!track_ || !std::isfinite(seconds)) return;
    lastSeekTarget_.reset(); // relative: the snapshot judges the end again
    zt_deck_request_jump(kernel(), seconds * rate());
}

// Negative values and not-a-number become 0. The upper limit is applied by seek() when cue() uses
// the point.
void Deck::setCuePoint(double seconds) { cuePoint_ = seconds >= 0 ? seconds : 0.0; }

// With the cue point at 30 s and the playhead at 42 s, a playing deck pauses and returns to 30 s,
// while a paused one moves its cue point to 42 s.
void Deck::cue() {
    if (!track_) return;
    if (isPlaying()) {
        pause();
        seek(cuePoint_);
    } else {
        cuePoint_ = currentTime();
        seek(cuePoint_);
    }
}

double Deck::currentTime() const {
    if (!track_) return 0;
    const ZTDeckSnapshot s = zt_deck_snapshot(kernel());
    double position = s.position;
    if (s.velocity != 0 && s.hostTime != 0) {
        // The cast restores the sign of the unsigned difference, as the host time includes the
        // stretcher's latency and can lie ahead of now. At 44100 frames per second, 10 ms ahead
        // takes 441 frames off the position.
        const auto delta = std::int64_t(HostClock::now() - s.hostTime);
        const double dt =
            std::clamp(double(delta) / HostClock::ticksPerSecond, -kMaxExtrapolationSeconds, kMaxExtrapolationSeconds);
        position += s.velocity * dt;
    }
    position = std::clamp(position, 0.0, double(track_->frameCount()));
    return position / track_->sampleRate();
}

float Deck::takePeakLevel() { return zt_deck_take_peak(kernel()); }

// ---- Tempo and key lock ----

void Deck::setTempo(double ratio) {
    // applyKeyLock() takes the logarithm of the stored ratio, so zero, negative and non-finite
    // values must not get in.
    if (!std::isfinite(ratio) || !(ratio > 0)) return;
    tempoRatio_ = ratio;
    zt_deck_set_rate(kernel(), ratio);
    applyKeyLock();
}

void Deck::setKeyLock(bool on) {
    keyLock_ = on;
    applyKeyLock();
}

// The correction is in cents: a ratio of 2 is answered with -1200, one of 1.06 with about -101.
// Tempo, key-lock and scratch changes all end here.
void Deck::applyKeyLock() {
    // The pitch cancels the kernel's resampling; the bend is not followed.
    timePitch_->setPitch(keyLock_ ? -1200.0 * std::log2(tempoRatio_) : 0.0);
    // Scratching keeps the stretcher out of the way whatever else changes.
    timePitch_->setBypass(!keyLock_ || scratching_);
}

void Deck::setBend(double bend) { zt_deck_set_bend(kernel(), bend); }

void Deck::setScratch(bool active, double rate) {
    if (!std::isfinite(rate)) return; // the kernel ignores it too
    zt_deck_set_scratch(kernel(), active, rate);
    scratching_ = active;
    applyKeyLock();
}

// ---- Mixer channel ----

void Deck::setEQ(float lowDb, float midDb, float highDb) {
    channelEQ_->band(0).setGain(lowDb);
    channelEQ_->band(1).setGain(midDb);
    channelEQ_->band(2).setGain(highDb);
}

void Deck::setTrim(float db) {
    channelEQ_->setGlobalGain(std::isnan(db) ? 0.0f : std::clamp(db, float(-kTrimLimitDb), float(kTrimLimitDb)));
}

void Deck::setFilter(double amount) { applyFilter(*channelEQ_, amount); }

void Deck::applyFilter(audio::EQNode& eq, double amount) {
    if (eq.bandCount() < kChannelEQBands.size()) return;
    const double x = std::isnan(amount) ? 0.0 : std::clamp(amount, -1.0, 1.0);
    auto& highPass = eq.band(3);
    auto& lowPass = eq.band(4);
    if (x < 0) {
        // Exponential, so equal turns change the cutoff by equal ratios: -0.5 gives 2000 Hz. The
        // frequency is set first, so the band does not come in at its earlier cutoff.
        lowPass.setFrequency(float(20000.0 * std::pow(0.01, -x)));
        lowPass.setBypass(false);
        highPass.setBypass(true);
    } else if (x > 0) {
        highPass.setFrequency(float(20.0 * std::pow(200.0, x)));
        highPass.setBypass(false);
        lowPass.setBypass(true);
    } else {
        highPass.setBypass(true);
        lowPass.setBypass(true);
    }
}

// ---- Loops, rolls and slices ----

void Deck::setLoop(ClosedRange<double> range, bool active) {
    // An empty, reversed or not-a-number range leaves the previous loop in place. An inactive loop
    // is stored too, for setLoopActive().
    if (!track_ || !(range.lower < range.upper)) return;
    loop_ = range;
    isLoopActive_ = active;
    zt_deck_set_loop(kernel(), active, range.lower * rate(), range.upper * rate());
}

void Deck::setLoopActive(bool active) {
    if (!loop_ || !track_) return;
    isLoopActive_ = active;
    zt_deck_set_loop(kernel(), active, loop_->lower * rate(), loop_->upper * rate());
}

void Deck::clearLoop() {
    loop_.reset();
    isLoopActive_ = false;
    zt_deck_set_loop(kernel(), false, 0, 0);
}

// Runs before the roll's range replaces the loop in the kernel. With an active loop of 8 to 12 s
// and a roll of 10 to 10.5 s, the shadow loop stays 8 to 12 s.
void Deck::setShadowLoop() {
    if (loop_)
        zt_deck_set_roll_shadow_loop(kernel(), isLoopActive_, loop_->lower * rate(), loop_->upper * rate());
    else
        zt_deck_set_roll_shadow_loop(kernel(), false, 0, 0);
}

void Deck::beginRoll(ClosedRange<double> range) {
    if (!track_) return;
    setShadowLoop();
    zt_deck_set_loop(kernel(), true, range.lower * rate(), range.upper * rate());
    zt_deck_begin_roll(kernel());
}

void Deck::beginSlice(ClosedRange<double> range) {
    if (!track_) return;
    setShadowLoop();
    zt_deck_set_loop(kernel(), true, range.lower * rate(), range.upper * rate());
    zt_deck_begin_roll_at(kernel(), range.lower * rate());
}

// The stored loop goes back in before the roll ends; otherwise a render between the two calls
// could find the roll over and its range still looping.
void Deck::endRoll() {
    if (loop_ && track_)
        zt_deck_set_loop(kernel(), isLoopActive_, loop_->lower * rate(), loop_->upper * rate());
    else
        zt_deck_set_loop(kernel(), false, 0, 0);
    zt_deck_end_roll(kernel());
}

// ---- Effects ----

void Deck::setFX(int slot, FXType type, bool enabled) {
    if (ZTFX* fx = zt_deck_fx(kernel())) zt_fx_set_slot(fx, slot, std::uint32_t(FXTypes::rawValue(type)), enabled);
}

void Deck::setFXAmount(double amount) {
    if (ZTFX* fx = zt_deck_fx(kernel())) zt_fx_set_amount(fx, float(amount));
}

void Deck::setFXBeats(double beats) {
    if (ZTFX* fx = zt_deck_fx(kernel())) zt_fx_set_beats(fx, float(beats));
}

void Deck::setFXGrid(double bpm, std::optional<double> anchorSeconds, std::optional<double> beatPeriodSeconds) {
    ZTFX* fx = zt_deck_fx(kernel());
    if (!fx) return;
    // rate() would be 0 without a track and lose the anchor and period. At 44100 Hz a period of
    // 0.5 s becomes 22050 frames, so a track with another rate needs a new call.
    const double r = track_ ? track_->sampleRate() : 44100.0;
    zt_fx_set_grid(fx, bpm, anchorSeconds.value_or(0.0) * r, beatPeriodSeconds.value_or(0.0) * r);
}

} // namespace qf
