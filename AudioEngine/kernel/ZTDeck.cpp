// One playback deck: renders blocks from a whole track held in memory.
#include "zt_kernel.h"
#include "ZTSample.h"

#include "Core/HostClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace {
constexpr double kNoSeek = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kRollNone = 0;
constexpr std::int32_t kRollBegin = 1;
constexpr std::int32_t kRollEnd = 2;
} // namespace

struct ZTDeck {
    // Control values: written by the control functions (control thread, one
    // sequentially consistent store each), read once per block by the render
    // thread. `playing` and `ended` are also written by the render when the
    // track runs out.
    std::atomic<const ZTTrackBuffer*> track{nullptr};
    std::atomic<std::uint8_t> playing{0};
    std::atomic<std::uint8_t> ended{0};
    std::atomic<double> rate{1.0};
    std::atomic<double> seekRequest{kNoSeek};
    // A jump request clears a pending seek request and the other way round,
    // so a render that finds both knows the seek is the later one.
    std::atomic<double> jumpRequest{kNoSeek};
    const float outputGain = 1.0f;
    std::atomic<double> outputSampleRate{48000.0};
    std::atomic<std::uint64_t> renderEpoch{0};
    // Raised by the render thread, taken (exchanged with 0) by any reader.
    std::atomic<float> peak{0.0f};
    std::atomic<double> loopStart{0.0};
    std::atomic<double> loopEnd{0.0};
    std::atomic<std::uint8_t> loopActive{0};
    std::atomic<std::int32_t> rollCommand{kRollNone};
    std::atomic<double> rollStart{-1.0};
    std::atomic<double> shadowLoopStart{0.0};
    std::atomic<double> shadowLoopEnd{0.0};
    std::atomic<std::uint8_t> shadowLoopActive{0};
    std::atomic<std::uint8_t> scratchActive{0};
    std::atomic<double> scratchVelocity{0.0};
    std::atomic<double> bend{0.0};
    std::atomic<const ZTStemBuffers*> stems{nullptr};
    ZTFX* fx = nullptr; // owned
    std::atomic<float> stemGainVocals{1.0f};
    std::atomic<float> stemGainDrums{1.0f};
    std::atomic<float> stemGainInstrumental{1.0f};

    // Snapshot sequence lock: the render thread is the only writer; readers on
    // any thread retry while the sequence is odd or moved. The payload fields
    // are atomics too (release stores, acquire loads) so the lock is
    // data-race free without stand-alone fences.
    std::atomic<std::uint32_t> snapshotSeq{0}; // unsigned: wraps after 2^32 writes, never overflows
    std::atomic<double> snapshotPosition{0.0};
    std::atomic<std::uint64_t> snapshotHostTime{0};
    std::atomic<double> snapshotVelocity{0.0};

    // Render thread only.
    const ZTTrackBuffer* lastTrack = nullptr;
    double position = 0.0;
    double fade = 0.0;
    std::uint8_t seekPending = 0;
    double seekTarget = 0.0;
    std::uint8_t seekIsJump = 0;
    std::uint8_t rolling = 0;
    double rollShadow = 0.0;
    std::uint8_t rollLoopUsable = 0;
    double rollLoopStart = 0.0;
    double rollLoopEnd = 0.0;
    double scratchIncrement = 0.0;
    float smoothVocals = 1.0f;
    float smoothDrums = 1.0f;
    float smoothInstrumental = 1.0f;

    double hostTicksPerSecond = qf::HostClock::ticksPerSecond;
};

namespace {

inline float cubic(float xm1, float x0, float x1, float x2, float t) {
    const float c1 = (x1 - xm1) * 0.5f;
    const float w = x0 - x1;
    const float v = c1 + w;
    const float a = w + v + (x2 - x0) * 0.5f;
    const float b = v + a;
    return ((a * t - b) * t + c1) * t + x0;
}

// Four-point cubic Hermite (Catmull-Rom) read at fractional frame F + t, every
// index clamped into the plane. A buffer that was not scrubbed may hold NaN or
// infinity: such a sample reads as 0, so one bad sample stays one silent spot.
inline float readCubic(const float* plane, std::int64_t F, std::int64_t last, float t) {
    const float xm1 = plane[std::clamp<std::int64_t>(F - 1, 0, last)];
    const float x0 = plane[std::clamp<std::int64_t>(F, 0, last)];
    const float x1 = plane[std::clamp<std::int64_t>(F + 1, 0, last)];
    const float x2 = plane[std::clamp<std::int64_t>(F + 2, 0, last)];
    const float y = cubic(xm1, x0, x1, x2, t);
    if (std::isfinite(y)) [[likely]]
        return y;
    return cubic(zt::finiteOrZero(xm1), zt::finiteOrZero(x0), zt::finiteOrZero(x1), zt::finiteOrZero(x2), t);
}

// One-pole step of a smoothed gain. In single precision the step stalls about
// 2e-5 short of the target (more at higher rates), which would keep gains of
// 1, 1, 1 out of the plain-mix window for good: a stalled gain takes its target.
inline void smoothToward(float& s, float target, float k) {
    const float next = s + k * (target - s);
    s = next == s ? target : next;
}

// Clamp into [0, last]; a value that is not a number goes to 0.
inline double clampFrame(double x, double last) {
    if (!(x >= 0.0)) return 0.0;
    return x > last ? last : x;
}

inline float clampGain(float g) {
    if (!std::isfinite(g) || g < 0.0f) return 0.0f;
    return g > 1.0f ? 1.0f : g;
}

inline void raisePeak(std::atomic<float>& peak, float value) {
    float current = peak.load(std::memory_order_relaxed);
    while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

// Render thread: publishes position, host time and velocity as one unit.
inline void publish(ZTDeck* d, double position, std::uint64_t hostTime, double velocity) {
    const std::uint32_t seq = d->snapshotSeq.load(std::memory_order_relaxed);
    d->snapshotSeq.store(seq + 1u, std::memory_order_seq_cst);
    d->snapshotPosition.store(position, std::memory_order_release);
    d->snapshotHostTime.store(hostTime, std::memory_order_release);
    d->snapshotVelocity.store(velocity, std::memory_order_release);
    d->snapshotSeq.store(seq + 2u, std::memory_order_release);
}

} // namespace

extern "C" {

ZTDeck* zt_deck_create(void) {
    ZTDeck* d = new (std::nothrow) ZTDeck;
    if (!d) return nullptr;
    d->fx = zt_fx_create();
    if (!d->fx) {
        delete d;
        return nullptr;
    }
    d->hostTicksPerSecond = qf::HostClock::ticksPerSecond;
    return d;
}

void zt_deck_destroy(ZTDeck* deck) {
    if (!deck) return;
    zt_fx_destroy(deck->fx);
    delete deck;
}

ZTFX* zt_deck_fx(ZTDeck* deck) { return deck ? deck->fx : nullptr; }

const ZTTrackBuffer* zt_deck_swap_track(ZTDeck* deck, const ZTTrackBuffer* track) {
    deck->ended.store(0);
    return deck->track.exchange(track);
}

const ZTStemBuffers* zt_deck_swap_stems(ZTDeck* deck, const ZTStemBuffers* stems) {
    return deck->stems.exchange(stems);
}

uint64_t zt_deck_render_epoch(const ZTDeck* deck) { return deck->renderEpoch.load(); }

void zt_deck_set_playing(ZTDeck* deck, bool playing) {
    if (playing) deck->ended.store(0);
    deck->playing.store(playing ? 1 : 0);
}

bool zt_deck_is_playing(const ZTDeck* deck) { return deck->playing.load() != 0; }

void zt_deck_set_rate(ZTDeck* deck, double rate) {
    if (std::isfinite(rate)) deck->rate.store(rate);
}

void zt_deck_set_output_sample_rate(ZTDeck* deck, double hz) {
    if (std::isfinite(hz) && hz > 0.0) deck->outputSampleRate.store(hz);
}

void zt_deck_request_seek(ZTDeck* deck, double frame) {
    if (!std::isfinite(frame)) return;
    deck->ended.store(0);
    deck->jumpRequest.store(kNoSeek);
    deck->seekRequest.store(frame);
}

void zt_deck_request_jump(ZTDeck* deck, double frames) {
    if (!std::isfinite(frames)) return;
    deck->ended.store(0);
    deck->seekRequest.store(kNoSeek);
    deck->jumpRequest.store(frames);
}

ZTDeckSnapshot zt_deck_snapshot(const ZTDeck* deck) {
    ZTDeckSnapshot out{};
    std::uint32_t s1 = 0, s2 = 0;
    do {
        s1 = deck->snapshotSeq.load(std::memory_order_acquire);
        out.position = deck->snapshotPosition.load(std::memory_order_acquire);
        out.hostTime = deck->snapshotHostTime.load(std::memory_order_acquire);
        out.velocity = deck->snapshotVelocity.load(std::memory_order_acquire);
        s2 = deck->snapshotSeq.load(std::memory_order_acquire);
    } while ((s1 & 1u) != 0 || s1 != s2);
    out.playing = deck->playing.load(std::memory_order_acquire) != 0;
    out.ended = deck->ended.load(std::memory_order_acquire) != 0;
    return out;
}

float zt_deck_take_peak(ZTDeck* deck) { return deck->peak.exchange(0.0f); }

void zt_deck_set_loop(ZTDeck* deck, bool active, double startFrame, double endFrame) {
    if (!std::isfinite(startFrame) || !std::isfinite(endFrame)) return;
    deck->loopStart.store(startFrame);
    deck->loopEnd.store(endFrame);
    deck->loopActive.store(active && startFrame < endFrame ? 1 : 0);
}

void zt_deck_set_stem_gains(ZTDeck* deck, float vocals, float drums, float instrumental) {
    deck->stemGainVocals.store(clampGain(vocals));
    deck->stemGainDrums.store(clampGain(drums));
    deck->stemGainInstrumental.store(clampGain(instrumental));
}

void zt_deck_set_roll_shadow_loop(ZTDeck* deck, bool active, double startFrame, double endFrame) {
    if (!std::isfinite(startFrame) || !std::isfinite(endFrame)) return;
    deck->shadowLoopStart.store(startFrame);
    deck->shadowLoopEnd.store(endFrame);
    deck->shadowLoopActive.store(active && startFrame < endFrame ? 1 : 0);
}

void zt_deck_begin_roll(ZTDeck* deck) {
    deck->rollStart.store(-1.0);
    deck->rollCommand.store(kRollBegin);
}

void zt_deck_begin_roll_at(ZTDeck* deck, double frame) {
    deck->rollStart.store(std::isfinite(frame) && frame >= 0.0 ? frame : -1.0);
    deck->rollCommand.store(kRollBegin);
}

void zt_deck_end_roll(ZTDeck* deck) { deck->rollCommand.store(kRollEnd); }

void zt_deck_set_scratch(ZTDeck* deck, bool active, double velocity) {
    if (!std::isfinite(velocity)) return;
    deck->scratchVelocity.store(velocity);
    deck->scratchActive.store(active ? 1 : 0);
}

void zt_deck_set_bend(ZTDeck* deck, double bend) {
    if (std::isfinite(bend)) deck->bend.store(bend);
}

// Render thread. See the header for the contract; the numbered steps follow
// the order in which control values are taken and state is published.
void zt_deck_render(ZTDeck* d, float* left, float* right, uint32_t n, uint64_t hostTime) {
    // 1–3: take the seek or jump request and the track. The jump is taken
    // first: a seek found with it was posted after it (see jumpRequest).
    const double jump = d->jumpRequest.exchange(kNoSeek);
    const double request = d->seekRequest.exchange(kNoSeek);
    const ZTTrackBuffer* track = d->track.load(std::memory_order_acquire);
    if (track != d->lastTrack) {
        d->rolling = 0;
        d->position = 0.0;
        d->fade = 0.0;
        d->seekPending = 0;
        d->lastTrack = track;
    }
    if (!std::isnan(request)) {
        d->seekPending = 1;
        d->seekIsJump = 0;
        d->seekTarget = request;
    } else if (!std::isnan(jump)) {
        d->seekPending = 1;
        d->seekIsJump = 1;
        d->seekTarget = jump;
    }
    const double R = d->outputSampleRate.load();
    bool playing = d->playing.load(std::memory_order_acquire) != 0;

    // 5: nothing playable.
    if (!track || track->frameCount < 2 || !(track->sampleRate > 0.0) || !(R > 0.0)) {
        if (n > 0) {
            std::memset(left, 0, n * sizeof(float));
            std::memset(right, 0, n * sizeof(float));
        }
        d->seekPending = 0;
        d->fade = 0.0;
        zt_fx_process(d->fx, left, right, n, false, R, 0.0);
        publish(d, 0.0, hostTime, 0.0);
        d->renderEpoch.fetch_add(1);
        return;
    }

    // 6: block constants.
    const double ratio = track->sampleRate / R;
    const double step = ratio * (d->rate.load() + d->bend.load());
    const bool scratching = d->scratchActive.load(std::memory_order_acquire) != 0;
    const double scratchTarget = ratio * d->scratchVelocity.load();
    const double aS = std::exp(-1.0 / (R * 0.008));
    const std::int64_t lastFrame = track->frameCount - 1;
    const double last = double(lastFrame);
    const float aG = float(std::exp(-1.0 / (R * 0.012)));
    const double fadeStep = 1.0 / (R * 0.004);
    const float targetVocals = d->stemGainVocals.load();
    const float targetDrums = d->stemGainDrums.load();
    const float targetInstrumental = d->stemGainInstrumental.load();
    const bool loopOn = d->loopActive.load(std::memory_order_acquire) != 0;
    const double loopStart = d->loopStart.load();
    const double loopEnd = d->loopEnd.load();
    const double loopLength = loopEnd - loopStart;
    const bool loopUsable = loopOn && loopLength > 1.0;
    if (!scratching) d->scratchIncrement = playing ? step : 0.0;

    // 7: stems apply only to the track they were made from.
    const ZTStemBuffers* stems = d->stems.load(std::memory_order_acquire);
    const bool stemsApply = stems && stems->track == track && stems->frameCount == track->frameCount;
    if (!stemsApply) {
        d->smoothVocals = 1.0f;
        d->smoothDrums = 1.0f;
        d->smoothInstrumental = 1.0f;
    }

    // 8: roll command.
    const std::int32_t roll = d->rollCommand.exchange(kRollNone);
    if (roll == kRollEnd) {
        if (d->rolling) {
            d->rolling = 0;
            d->position = clampFrame(d->rollShadow, last);
        }
    } else if (roll == kRollBegin) {
        // A roll over a running one keeps its shadow: the track underneath
        // runs on as if neither had been pressed.
        if (!d->rolling) {
            d->rolling = 1;
            d->rollShadow = d->position;
            d->rollLoopStart = d->shadowLoopStart.load();
            d->rollLoopEnd = d->shadowLoopEnd.load();
            d->rollLoopUsable = d->shadowLoopActive.load() != 0 && d->rollLoopEnd - d->rollLoopStart > 1.0;
        }
        const double start = d->rollStart.load();
        if (start >= 0.0) d->position = std::min(start, last);
    }
    const double blockStart = d->position;

    float prePeak = 0.0f;
    bool endedHere = false;
    double frameStep = scratching ? d->scratchIncrement : step;

    // 9: idle shortcut.
    if (!playing && !scratching && d->fade <= 0.0 && !d->seekPending) {
        if (n > 0) {
            std::memset(left, 0, n * sizeof(float));
            std::memset(right, 0, n * sizeof(float));
        }
    } else {
        const float gain = d->outputGain;
        const float* srcL = track->left;
        const float* srcR = track->right;
        const float oneMinusAG = 1.0f - aG;
        const double oneMinusAS = 1.0 - aS;
        for (std::uint32_t i = 0; i < n; ++i) {
            // 10.1: speed and fade target.
            double fadeTarget;
            double postSeekTarget;
            if (scratching) {
                d->scratchIncrement += oneMinusAS * (scratchTarget - d->scratchIncrement);
                frameStep = d->scratchIncrement;
                fadeTarget = d->seekPending ? 0.0 : 1.0;
                postSeekTarget = 1.0;
            } else if (playing) {
                frameStep = step;
                fadeTarget = d->seekPending ? 0.0 : 1.0;
                postSeekTarget = 1.0;
            } else {
                frameStep = step;
                fadeTarget = 0.0;
                postSeekTarget = 0.0;
            }
            // 10.2: a pending seek jumps once the fade has reached 0.
            if (d->seekPending && d->fade <= 0.0) {
                if (d->seekIsJump) {
                    d->position = clampFrame(d->position + d->seekTarget, last);
                    if (d->rolling) d->rollShadow = clampFrame(d->rollShadow + d->seekTarget, last);
                } else {
                    d->position = clampFrame(d->seekTarget, last);
                    if (d->rolling) d->rollShadow = d->position;
                }
                d->seekPending = 0;
                fadeTarget = postSeekTarget;
            }
            // 10.3–10.4: fade, and hold everything while silent.
            if (d->fade < fadeTarget)
                d->fade = std::min(d->fade + fadeStep, fadeTarget);
            else if (d->fade > fadeTarget)
                d->fade = std::max(d->fade - fadeStep, fadeTarget);
            if (d->fade <= 0.0) {
                left[i] = 0.0f;
                right[i] = 0.0f;
                continue;
            }
            // 10.5: read.
            const double floorPos = std::floor(d->position);
            const std::int64_t F = std::int64_t(floorPos);
            const float t = float(d->position - floorPos);
            float yL = readCubic(srcL, F, lastFrame, t);
            float yR = readCubic(srcR, F, lastFrame, t);
            // 10.6: stems.
            if (stemsApply) {
                smoothToward(d->smoothVocals, targetVocals, oneMinusAG);
                smoothToward(d->smoothDrums, targetDrums, oneMinusAG);
                smoothToward(d->smoothInstrumental, targetInstrumental, oneMinusAG);
                const float gV = d->smoothVocals, gD = d->smoothDrums, gI = d->smoothInstrumental;
                const bool plain = std::fabs(gV - gI) <= 1e-5f && std::fabs(gD - gI) <= 1e-5f &&
                                   std::fabs(gI - 1.0f) <= 1e-5f;
                if (!plain) {
                    const float vL = readCubic(stems->vocalsLeft, F, lastFrame, t);
                    const float vR = readCubic(stems->vocalsRight, F, lastFrame, t);
                    const float dL = readCubic(stems->drumsLeft, F, lastFrame, t);
                    const float dR = readCubic(stems->drumsRight, F, lastFrame, t);
                    yL = gI * yL + (gV - gI) * vL + (gD - gI) * dL;
                    yR = gI * yR + (gV - gI) * vR + (gD - gI) * dR;
                }
            }
            // 10.7: output.
            const double level = double(gain) * d->fade;
            const float outL = float(level * double(yL));
            const float outR = float(level * double(yR));
            left[i] = outL;
            right[i] = outR;
            prePeak = std::max(prePeak, std::max(std::fabs(outL), std::fabs(outR)));
            // 10.8–10.10: advance, loop, ends.
            double next = d->position + frameStep;
            if (d->rolling) {
                const double shadowNext = d->rollShadow + frameStep;
                const double rollLoopLength = d->rollLoopEnd - d->rollLoopStart;
                d->rollShadow = frameStep > 0.0 && d->rollLoopUsable && d->rollShadow < d->rollLoopEnd &&
                                        shadowNext >= d->rollLoopEnd
                                    ? shadowNext - rollLoopLength
                                    : shadowNext;
            }
            if (frameStep > 0.0 && loopUsable && d->position < loopEnd && next >= loopEnd) next -= loopLength;
            if (next >= last) {
                d->position = last;
                if (frameStep > 0.0 && !scratching) {
                    playing = false;
                    d->fade = 0.0; // the end is abrupt: there is no audio left to fade
                    endedHere = true;
                }
            } else if (!(next >= 0.0)) {
                d->position = 0.0; // also catches a step that overflowed to NaN
            } else {
                d->position = next;
            }
        }
    }

    // 11: effects, in place.
    const bool audible = (playing || scratching) && d->fade > 0.0;
    zt_fx_process(d->fx, left, right, n, audible, R, blockStart);

    // 12: peak, and the end of the track.
    float blockPeak = prePeak;
    for (std::uint32_t i = 0; i < n; ++i)
        blockPeak = std::max(blockPeak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    if (endedHere) {
        d->playing.store(0, std::memory_order_release);
        d->ended.store(1, std::memory_order_release);
    }
    raisePeak(d->peak, blockPeak);

    // 13: snapshot at the end of the block.
    const std::uint64_t hostOut =
        hostTime == 0 ? 0 : hostTime + std::uint64_t(std::floor(double(n) / R * d->hostTicksPerSecond));
    const double velocity = audible ? frameStep * R : 0.0;
    publish(d, d->position, hostOut, velocity);

    // 14.
    d->renderEpoch.fetch_add(1);
}

} // extern "C"
