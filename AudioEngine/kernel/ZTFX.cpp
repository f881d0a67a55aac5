// The four-slot effect rack of one deck.
#include "zt_kernel.h"
#include "ZTSample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr int kSlots = ZT_FX_SLOT_COUNT;
constexpr std::int32_t kLine = ZT_FX_LINE_LENGTH;
constexpr std::int64_t kClearChunk = 65536;
constexpr std::int64_t kLastClearFrom = kLine - kClearChunk; // 318,468
constexpr double kMaxRate = 96000.0;
constexpr double kPi = 3.14159265358979323846;

// Comb and allpass lengths in samples at 44.1 kHz; zt_fx_process scales them to the running rate.
// At 48 kHz the first comb is int(1116 × 48000 / 44100) = 1214 samples.
constexpr int kCombTuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTuning[4] = {556, 441, 341, 225};
// Added to every right-channel length before scaling, so the two channels' reverb tails differ and
// sound wide even though both are fed the same mono input.
constexpr int kStereoSpread = 23;
constexpr int kCombCapacity[8] = {2508, 2667, 2863, 3036, 3182, 3333, 3479, 3611};
constexpr int kAllpassCapacity[4] = {1276, 1023, 803, 548};

// Floats one slot needs for both channels. It must count exactly the lines that zt_fx_create hands
// out, since that function walks the pool without bounds checks.
constexpr std::int64_t slotFloats() {
    std::int64_t n = 2 * std::int64_t(kLine);
    for (int c : kCombCapacity) n += 2 * c;
    for (int c : kAllpassCapacity) n += 2 * c;
    return n;
}
// 768,008 for the two delay lines, 49,358 for the combs and 7,300 for the allpasses.
static_assert(slotFloats() == 824666);
static_assert(slotFloats() * kSlots == ZT_FX_POOL_FLOATS);

// Every capacity must hold the right channel's length at the largest scale.
constexpr bool capacitiesFit() {
    for (int k = 0; k < 8; ++k)
        if (int((kCombTuning[k] + kStereoSpread) * 2.2) >= kCombCapacity[k]) return false;
    for (int k = 0; k < 4; ++k)
        if (int((kAllpassTuning[k] + kStereoSpread) * 2.2) >= kAllpassCapacity[k]) return false;
    return true;
}
static_assert(capacitiesFit());

// Types that zt_fx_process keeps running after they are switched off and their mix has reached
// zero. Echo, reverb and ping-pong then ring out; echo-out instead keeps recording the input, so
// its line is already full when it is switched on.
bool hasTail(std::int32_t type) {
    return type == ZT_FX_ECHO || type == ZT_FX_ECHO_OUT || type == ZT_FX_REVERB || type == ZT_FX_PING_PONG;
}

} // namespace

// Render thread only: one slot's working state.
struct ZTFXSlot {
    // The type this slot is running. It follows ZTFX::slotType at the start of a block, and the
    // difference between the two is how a type change is noticed.
    std::int32_t type = 0;
    // Fade level between off (0) and on (1), moved per sample in zt_fx_process. It reaches exactly
    // 0 or 1, which the run decision and the full removal of the dry signal depend on.
    float mix = 0.0f;
    // Next float of the delay lines to clear, or -1 when all lines are clean. The slot must not
    // run while this is 0 or more.
    std::int64_t clearPosition = -1;
    // This and the other line pointers point into ZTFX::pool; the slot does not own them.
    float* lineLeft = nullptr;
    float* lineRight = nullptr;
    std::int32_t writeIndex = 0;
    // Gliding delay in seconds, not samples, so it keeps its meaning when the rate changes.
    float delayTime = 0.5f;
    float toneLow[2] = {0, 0};
    float toneCut[2] = {0, 0};
    float* combLine[2][8] = {};
    float combStore[2][8] = {};
    std::int32_t combIndex[2][8] = {};
    float* allpassLine[2][4] = {};
    std::int32_t allpassIndex[2][4] = {};
    float phaserStage[2][6] = {};
    float phaserFeedback[2] = {0, 0};
    float crushHold[2] = {0, 0};
    float crushCounter = 0.0f;
    float transGate = 1.0f;
    float sweepState[2][2] = {};
    // Playback speed of the brake: 1 is normal, 0 is stopped and silent.
    float brakeSpeed = 1.0f;
    // How many samples the brake's read point trails the write index.
    float brakeLag = 0.0f;
    std::uint8_t wasEnabled = 0;
    std::uint32_t noiseState = 0;
    float noiseLow = 0.0f;
};

// The setters only store into the atomics. zt_fx_process loads them at the start of a block and
// does all slot changes itself, so after zt_fx_create the slots belong to the render thread alone.
struct ZTFX {
    // Written by the zt_fx_set_* calls (control thread), read once per block
    // by zt_fx_process (render thread); sequentially consistent stores.
    std::atomic<std::int32_t> slotType[kSlots] = {ZT_FX_ECHO, ZT_FX_REVERB, ZT_FX_FLANGER, ZT_FX_ECHO_OUT};
    std::atomic<std::uint8_t> slotEnabled[kSlots] = {0, 0, 0, 0};
    std::atomic<float> amount{0.5f};
    std::atomic<float> beats{1.0f};
    std::atomic<double> gridBPM{120.0};
    std::atomic<double> gridAnchor{0.0};
    std::atomic<double> beatPeriod{0.0};
    // Render thread only.
    ZTFXSlot slots[kSlots];
    float smoothAmount = 0.5f;
    // Position in beats, carried from block to block so the modulators keep moving when the deck
    // gives no position.
    double beatPhase = 0.0;
    // Zero matches no accepted rate, so the first zt_fx_process call computes the reverb lengths
    // and resets every slot.
    double preparedRate = 0.0;
    std::int32_t combLength[2][8] = {};
    std::int32_t allpassLength[2][4] = {};
    float* pool = nullptr;
};

namespace {

// Clears a slot back to its freshly-prepared state; type, mix and delay time
// survive. Its lines are cleared over the following blocks (clearPosition 0).
void resetSlot(ZTFXSlot& s) {
    s.clearPosition = 0;
    s.writeIndex = 0;
    for (int c = 0; c < 2; ++c) {
        s.toneLow[c] = 0;
        s.toneCut[c] = 0;
        for (int k = 0; k < 8; ++k) {
            s.combStore[c][k] = 0;
            s.combIndex[c][k] = 0;
        }
        for (int k = 0; k < 4; ++k) s.allpassIndex[c][k] = 0;
        for (int k = 0; k < 6; ++k) s.phaserStage[c][k] = 0;
        s.phaserFeedback[c] = 0;
        s.crushHold[c] = 0;
        s.sweepState[c][0] = 0;
        s.sweepState[c][1] = 0;
    }
    s.crushCounter = 0;
    s.transGate = 1.0f;
    s.brakeSpeed = 1.0f;
    s.brakeLag = 0.0f;
    s.wasEnabled = 0;
    s.noiseLow = 0.0f;
    // Zero is a fixed point of the xorshift generator, which would then give a constant instead of
    // noise. A nonzero state is kept, so the sequence carries on across resets.
    if (s.noiseState == 0) s.noiseState = 0x9E3779B9u;
}

// Advances the slot's line clearing by one block's share. True once the lines
// are clean and the slot may run in this block.
bool clearStep(ZTFXSlot& s) {
    if (s.clearPosition < 0) return true;
    const std::int64_t from = s.clearPosition;
    // The last chunk is cut at the end of the line: with 384,004 floats the starts are 0, 65,536
    // and so on up to 327,680, so the sixth call finishes and the slot can run in that block.
    const std::int64_t to = from >= kLastClearFrom ? kLine : from + kClearChunk;
    std::memset(s.lineLeft + from, 0, std::size_t(to - from) * sizeof(float));
    std::memset(s.lineRight + from, 0, std::size_t(to - from) * sizeof(float));
    // Stop before the reverb lines; they are cleared only in the finishing step, so true is
    // returned only when every line is zero.
    if (to < kLine) {
        s.clearPosition = to;
        return false;
    }
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 8; ++k) std::memset(s.combLine[c][k], 0, std::size_t(kCombCapacity[k]) * sizeof(float));
        for (int k = 0; k < 4; ++k)
            std::memset(s.allpassLine[c][k], 0, std::size_t(kAllpassCapacity[k]) * sizeof(float));
    }
    s.clearPosition = -1;
    return true;
}

// Tap `delay` samples behind the write index, linearly interpolated; every
// read wraps inside the line.
inline float tap(const float* line, std::int32_t writeIndex, double delay) {
    // The delay must lie between 0 and the line length, because only one wrap is applied. With
    // write index 10 and delay 24,000.5, p is -23,990.5, wraps to 360,013.5, and the result is
    // halfway between samples 360,013 and 360,014.
    double p = double(writeIndex) - delay;
    if (p < 0) p += kLine;
    std::int32_t i = std::int32_t(p);
    if (i >= kLine) i -= kLine; // p rounded up to the line length
    if (i < 0) i = 0;
    const float f = float(p - double(i));
    // The neighbour is the next newer sample, which for the last element of the ring is element 0.
    const std::int32_t j = i + 1 == kLine ? 0 : i + 1;
    return line[i] + (line[j] - line[i]) * f;
}

// One step of the delay-time glide. In single precision the step stalls up
// to about 4e-5 s short of the target (two samples at 48 kHz): a stalled
// glide takes its target, so repeats land on the beat.
inline void glideDelay(float& delayTime, float target, float k) {
    const float next = delayTime + k * (target - delayTime);
    delayTime = next == delayTime ? target : next;
}

// Call once per sample, after the slot has read and written at the current index.
inline void advanceWrite(ZTFXSlot& s) {
    if (++s.writeIndex >= kLine) s.writeIndex = 0;
}

// α(f) and β(τ) one-pole coefficients at rate r.
inline double alphaFor(double f, double r) { return 1.0 - std::exp(-2.0 * kPi * f / r); }
// The smoothed value covers about 63% of the remaining distance in tau seconds. For 15 ms at 48
// kHz the step is 1 - exp(-1/720), about 0.00139 per sample.
inline double betaFor(double tau, double r) { return 1.0 - std::exp(-1.0 / (r * tau)); }

} // namespace

extern "C" {

// Returns null if either allocation fails, with nothing left allocated. The caller owns the result
// and frees it with zt_fx_destroy.
ZTFX* zt_fx_create(void) {
    ZTFX* fx = new (std::nothrow) ZTFX;
    if (!fx) return nullptr;
    // Value-initialised, so every page is touched here on the control thread
    // and the render thread never takes first-touch faults on the pool.
    fx->pool = new (std::nothrow) float[ZT_FX_POOL_FLOATS]();
    if (!fx->pool) {
        delete fx;
        return nullptr;
    }
    // Cut the pool into consecutive lines, slot by slot. The order does not matter to the effects,
    // but the total must equal ZT_FX_POOL_FLOATS, which the static_asserts check.
    float* p = fx->pool;
    for (int i = 0; i < kSlots; ++i) {
        ZTFXSlot& s = fx->slots[i];
        s.type = fx->slotType[i].load();
        s.lineLeft = p;
        p += kLine;
        s.lineRight = p;
        p += kLine;
        for (int k = 0; k < 8; ++k)
            for (int c = 0; c < 2; ++c) {
                s.combLine[c][k] = p;
                p += kCombCapacity[k];
            }
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 2; ++c) {
                s.allpassLine[c][k] = p;
                p += kAllpassCapacity[k];
            }
    }
    return fx;
}

// One delete[] covers every line, as all of them lie in the pool. No other zt_fx call may be using
// the rack at this point.
void zt_fx_destroy(ZTFX* fx) {
    if (!fx) return;
    delete[] fx->pool;
    delete fx;
}

// An invalid slot or type is ignored as a whole, so neither the type nor the on/off state changes.
void zt_fx_set_slot(ZTFX* fx, int32_t slot, uint32_t type, bool enabled) {
    if (!fx || slot < 0 || slot >= kSlots || type >= std::uint32_t(ZT_FX_TYPE_COUNT)) return;
    fx->slotType[slot].store(std::int32_t(type));
    fx->slotEnabled[slot].store(enabled ? 1 : 0);
}

void zt_fx_set_amount(ZTFX* fx, float amount) {
    if (!fx || !std::isfinite(amount)) return;
    fx->amount.store(std::clamp(amount, 0.0f, 1.0f));
}

// Beats is used as a divisor in zt_fx_process, so zero, negative and non-finite values leave the
// old setting in place. Values above 32 are stored as 32.
void zt_fx_set_beats(ZTFX* fx, float beats) {
    if (!fx || !std::isfinite(beats) || !(beats > 0.0f)) return;
    fx->beats.store(std::min(beats, 32.0f));
}

void zt_fx_set_grid(ZTFX* fx, double bpm, double anchorFrame, double periodFrames) {
    if (!fx) return;
    // A tempo outside the range, or NaN, which fails both comparisons, keeps the previous one;
    // later code divides by it.
    if (bpm > 20.0 && bpm < 400.0) fx->gridBPM.store(bpm);
    fx->gridAnchor.store(std::isfinite(anchorFrame) ? anchorFrame : 0.0);
    // A period of zero or less means there is no grid to lock to, and zt_fx_process lets the beat
    // phase run freely.
    fx->beatPeriod.store(std::isfinite(periodFrames) ? periodFrames : 0.0);
}

// Render thread (inside zt_deck_render): no allocation, lock, log or system
// call; the line clearing below is bounded to 2 × 65,536 floats per slot.
void zt_fx_process(ZTFX* fx, float* left, float* right, uint32_t frames, bool active, double sampleRate,
                   double deckPosition) {
    if (!fx || !(sampleRate > 0.0)) return;
    const double r = std::min(sampleRate, kMaxRate);

    // 1. Line lengths belong to one rate; a new rate restarts every slot.
    if (r != fx->preparedRate) {
        const double scale = std::min(r / 44100.0, 2.2);
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < 8; ++k)
                fx->combLength[c][k] = std::int32_t(double(kCombTuning[k] + kStereoSpread * c) * scale);
            for (int k = 0; k < 4; ++k)
                fx->allpassLength[c][k] = std::int32_t(double(kAllpassTuning[k] + kStereoSpread * c) * scale);
        }
        fx->preparedRate = r;
        for (ZTFXSlot& s : fx->slots) resetSlot(s);
    }

    const float A = fx->amount.load();
    const float b = fx->beats.load();
    const double bpm = fx->gridBPM.load();
    const double anchor = fx->gridAnchor.load();
    const double period = fx->beatPeriod.load();

    // 2. Beat phase: locked to the deck while it is audible, else free-running.
    double phi = fx->beatPhase;
    // In beats since the anchor: position 49,000 with anchor 1,000 and period 24,000 gives 2.0. It
    // is locked only here; inside the block the phase advances by the tempo.
    if (active && period > 0.0) phi = (deckPosition - anchor) / period;

    // 3. Which slots run this block.
    bool run[kSlots] = {false, false, false, false};
    bool on[kSlots] = {false, false, false, false};
    bool anyRun = false;
    for (int i = 0; i < kSlots; ++i) {
        ZTFXSlot& s = fx->slots[i];
        const std::int32_t requested = fx->slotType[i].load();
        const bool enabled = fx->slotEnabled[i].load() != 0;
        if (requested != s.type) {
            s.type = requested;
            // The new effect fades in from nothing. The reset is needed as well, because the types
            // share the same lines and filter states and would otherwise play what the old one
            // left there.
            s.mix = 0.0f;
            resetSlot(s);
        }
        // Called for switched-off slots too, so their lines are usually clean by the time they are
        // switched on.
        if (!clearStep(s)) continue; // still clearing: passes its input through
        if (enabled) {
            run[i] = true;
            // Only the step from off to on starts a new stop. Without the wasEnabled test the
            // brake would jump back to full speed at every block.
            if (s.type == ZT_FX_BRAKE && !s.wasEnabled) {
                s.brakeSpeed = 1.0f;
                s.brakeLag = 0.0f;
            }
        } else {
            // A switched-off slot runs until its fade has ended, so it does not click; types with
            // a tail go on running.
            run[i] = s.mix > 0.0f || hasTail(s.type);
        }
        on[i] = enabled;
        s.wasEnabled = enabled ? 1 : 0;
        anyRun = anyRun || run[i];
    }

    // Beats per sample: 120 BPM at 48 kHz gives 2 / 48,000.
    const double phaseStep = bpm / 60.0 / r;
    if (!anyRun) {
        // Nothing records this block, but what leaves the deck is kept finite
        // all the same, so the nodes after it cannot be poisoned either.
        for (std::uint32_t n = 0; n < frames; ++n) {
            left[n] = zt::finiteOrZero(left[n]);
            right[n] = zt::finiteOrZero(right[n]);
        }
        // With no slot running the amount can jump to its target unheard, so a later effect starts
        // at the current setting instead of gliding from an old one.
        fx->smoothAmount = A;
        fx->beatPhase = phi + double(frames) * phaseStep;
        return;
    }

    // 5. Block constants.
    const float bSmooth = float(betaFor(0.015, r));
    // Length of the chosen beats in seconds: 1 beat at 120 BPM is 0.5.
    const double T = double(b) * 60.0 / bpm;
    // The upper limit keeps the tap inside the line: 3.99 s at 96 kHz is 383,040 samples, below
    // 384,004. The brake uses the unclamped T.
    const float D = std::clamp(float(T), 0.001f, 3.99f);
    const float bDelay = float(betaFor(0.06, r));
    const float aLow = float(alphaFor(5500.0, r));
    const float aCut = float(alphaFor(140.0, r));
    // Eight times the 140 Hz coefficient, about 0.145 at 48 kHz, which puts the noise filter's
    // corner near 1.2 kHz.
    const float aNoise = 8.0f * aCut;
    const float brakeDecrement = float(1.0 / (r * T));
    const float bTrans = float(betaFor(0.002, r));
    // One LFO cycle lasts eight times the beats setting, so with 1 beat at 120 BPM it takes 4
    // seconds.
    const double lfoScale = 2.0 * kPi / (8.0 * double(b));
    const double invBeats = 1.0 / double(b);

    // The tan, exp and pow calls below are costly per sample, so they are made only when a running
    // slot uses them, and once however many slots do.
    bool needPhaser = false, needSweep = false, needTrans = false;
    for (int i = 0; i < kSlots; ++i) {
        if (!run[i]) continue;
        needPhaser = needPhaser || fx->slots[i].type == ZT_FX_PHASER;
        needSweep = needSweep || fx->slots[i].type == ZT_FX_SWEEP;
        needTrans = needTrans || fx->slots[i].type == ZT_FX_TRANS;
    }

    // The LFO angle advances by a constant step per sample, so its cosine is
    // rotated rather than recomputed (re-seeded every 256 samples).
    const double lfoStep = phaseStep * lfoScale;
    const double rotCos = std::cos(lfoStep), rotSin = std::sin(lfoStep);
    double lfoCos = 1.0, lfoSin = 0.0;
    constexpr double kLn10 = 2.302585092994045684;

    float g = fx->smoothAmount;
    for (std::uint32_t n = 0; n < frames; ++n) {
        g += bSmooth * (A - g);

        // Shared modulators, once per sample for every slot.
        if ((n & 255u) == 0) {
            lfoCos = std::cos(phi * lfoScale);
            lfoSin = std::sin(phi * lfoScale);
        }
        // Goes from 0 at the start of the cycle to 1 in the middle and back.
        const float l = float(0.5 - 0.5 * lfoCos);
        {
            // Held in a temporary because the sine update still needs the old cosine.
            const double c = lfoCos * rotCos - lfoSin * rotSin;
            lfoSin = lfoSin * rotCos + lfoCos * rotSin;
            lfoCos = c;
        }
        float phaserC = 0.0f;
        if (needPhaser) {
            // Kept below Nyquist so the allpass stays stable at low output rates.
            const double f = std::min(250.0 * std::exp(kLn10 * 1.1 * double(l)), 0.45 * r);
            const double t = std::tan(kPi * f / r);
            phaserC = float((t - 1.0) / (t + 1.0));
        }
        float sa1 = 0, sa2 = 0, sa3 = 0;
        if (needSweep) {
            // The cutoff falls from 12,600 Hz at l = 0 to 180 Hz at l = 1.
            const double fc = std::min(180.0 * std::pow(70.0, 1.0 - double(l)), 0.45 * r);
            const double u = std::tan(kPi * fc / r);
            // Damping of the filter: 2 at amount 0 and 0.25 at amount 1, so a higher amount gives
            // a stronger resonance at the cutoff.
            const double k = 2.0 - 1.75 * double(g);
            const double a1 = 1.0 / (1.0 + u * (u + k));
            sa1 = float(a1);
            sa2 = float(u * a1);
            sa3 = float(u * u * a1);
        }
        float transTarget = 0.0f;
        if (needTrans) {
            const double x = phi * invBeats;
            // Open for the first half of each cycle, closed for the second. floor, unlike
            // truncation, keeps this right before the anchor: x = -0.25 gives 0.75, so closed.
            transTarget = (x - std::floor(x)) < 0.5 ? 1.0f : 0.0f;
        }

        // A non-finite sample would stay in the lines for good (NaN × 0 is
        // NaN, even in a switched-off slot): it enters as silence.
        float L = zt::finiteOrZero(left[n]);
        float R = zt::finiteOrZero(right[n]);
        // The slots are in series: each one works on the L and R left by the slot before it, so
        // their order changes the sound.
        for (int i = 0; i < kSlots; ++i) {
            if (!run[i]) continue;
            ZTFXSlot& s = fx->slots[i];
            // A level whose float step has stalled (about 2e-5 short of 1)
            // takes its target, so "on" really removes the dry signal.
            const float level = s.mix + bSmooth * ((on[i] ? 1.0f : 0.0f) - s.mix);
            s.mix = level == s.mix && on[i] ? 1.0f : level;
            // The exponential fade would take very long to reach zero. Ending it at 1e-4, roughly
            // 140 ms after a full level, lets slots without a tail stop running in the next block.
            if (!on[i] && s.mix < 1e-4f) s.mix = 0.0f;
            const float m = s.mix;

            switch (s.type) {
            case ZT_FX_ECHO:
            case ZT_FX_ECHO_OUT: {
                glideDelay(s.delayTime, D, bDelay);
                const double d = double(s.delayTime) * r;
                const float tl = tap(s.lineLeft, s.writeIndex, d);
                const float tr = tap(s.lineRight, s.writeIndex, d);
                const float in[2] = {L, R};
                const float t[2] = {tl, tr};
                float out[2];
                float write[2];
                for (int c = 0; c < 2; ++c) {
                    s.toneLow[c] += aLow * (t[c] - s.toneLow[c]);
                    s.toneCut[c] += aCut * (s.toneLow[c] - s.toneCut[c]);
                    // Low-pass at 5.5 kHz minus its own low-pass at 140 Hz leaves a band, so each
                    // repeat loses highs and lows and no DC offset builds up in the loop.
                    const float fb = s.toneLow[c] - s.toneCut[c];
                    if (s.type == ZT_FX_ECHO) {
                        // The mix scales only what enters the line, so switching off stops new
                        // echoes while the old ones ring out. Feedback runs from 0.3 to 0.75 and
                        // stays below 1, so they die away.
                        write[c] = in[c] * m + fb * (0.3f + 0.45f * g);
                        out[c] = in[c] + t[c] * (0.35f + 0.65f * g);
                    } else {
                        // Switching on cuts the live input from both the line and the output,
                        // leaving the recorded sound to repeat alone. At mix 0 the line simply
                        // records and the output is dry.
                        write[c] = in[c] * (1.0f - m) + m * fb * (0.6f + 0.3f * g);
                        out[c] = in[c] * (1.0f - m) + m * t[c];
                    }
                }
                s.lineLeft[s.writeIndex] = write[0];
                s.lineRight[s.writeIndex] = write[1];
                advanceWrite(s);
                L = out[0];
                R = out[1];
                break;
            }
            case ZT_FX_REVERB: {
                // Eight combs are summed and recirculate, hence the small input gain. The mix acts
                // here and not on the wet signal, so the tail survives switching off.
                const float x = (L + R) * 0.015f * m;
                const float roomFeedback = 0.78f + 0.2f * g;
                const float wet = 3.0f * (0.1f + 0.9f * g);
                float io[2] = {L, R};
                for (int c = 0; c < 2; ++c) {
                    float sum = 0.0f;
                    for (int k = 0; k < 8; ++k) {
                        float* line = s.combLine[c][k];
                        std::int32_t& idx = s.combIndex[c][k];
                        const float y = line[idx];
                        // A low-pass inside the loop, which makes the highs of the tail fade
                        // faster than the lows. Its gain at DC is 1, so the room feedback, 0.78 to
                        // 0.98, sets the decay.
                        s.combStore[c][k] = y * 0.65f + s.combStore[c][k] * 0.35f;
                        line[idx] = x + s.combStore[c][k] * roomFeedback;
                        // Wraps at the length for the current rate, not at the capacity of the
                        // line.
                        if (++idx >= fx->combLength[c][k]) idx = 0;
                        sum += y;
                    }
                    float v = sum;
                    for (int k = 0; k < 4; ++k) {
                        float* line = s.allpassLine[c][k];
                        std::int32_t& idx = s.allpassIndex[c][k];
                        const float y = line[idx];
                        // Must come before v is replaced on the next line, as the line stores this
                        // stage's input.
                        line[idx] = v + y * 0.5f;
                        v = y - v;
                        if (++idx >= fx->allpassLength[c][k]) idx = 0;
                    }
                    io[c] = io[c] + v * wet;
                }
                L = io[0];
                R = io[1];
                break;
            }
            case ZT_FX_FLANGER: {
                // The delay sweeps from 0.7 to 5.2 ms, about 34 to 250 samples at 48 kHz.
                const double d = r * (0.0007 + 0.0045 * double(l));
                const float tl = tap(s.lineLeft, s.writeIndex, d);
                const float tr = tap(s.lineRight, s.writeIndex, d);
                s.lineLeft[s.writeIndex] = L + 0.55f * tl;
                s.lineRight[s.writeIndex] = R + 0.55f * tr;
                advanceWrite(s);
                // The mix acts only on the output here, so the line keeps recording during the
                // fade.
                const float k = (0.4f + 0.6f * g) * m;
                L = L * (1.0f - 0.45f * k) + 0.6f * k * tl;
                R = R * (1.0f - 0.45f * k) + 0.6f * k * tr;
                break;
            }
            case ZT_FX_PHASER: {
                const float k = (0.5f + 0.5f * g) * m;
                float io[2] = {L, R};
                for (int c = 0; c < 2; ++c) {
                    // The feedback is the last stage's output from the previous sample.
                    float x = io[c] + 0.6f * s.phaserFeedback[c];
                    float y = x;
                    for (int st = 0; st < 6; ++st) {
                        y = phaserC * x + s.phaserStage[c][st];
                        // Each stage needs its new output y to update its state, and that output
                        // is then the next stage's input.
                        s.phaserStage[c][st] = x - phaserC * y;
                        x = y;
                    }
                    s.phaserFeedback[c] = y;
                    io[c] = io[c] * (1.0f - 0.5f * k) + 0.5f * k * y;
                }
                L = io[0];
                R = io[1];
                break;
            }
            case ZT_FX_BITCRUSH: {
                s.crushCounter += 1.0f;
                // At amount 0 the limit is 1 and every sample is taken; at amount 1 it is 24, so
                // one sample is held for 24.
                if (s.crushCounter >= 23.0f * g * g + 1.0f) {
                    s.crushCounter = 0.0f;
                    // Steps per unit of level: 32,768 at amount 0 and 16 at amount 1, where an
                    // input of 0.3 becomes floor(5.3) / 16 = 0.3125.
                    const float q = std::exp2(15.0f - 11.0f * g);
                    s.crushHold[0] = std::floor(L * q + 0.5f) / q;
                    s.crushHold[1] = std::floor(R * q + 0.5f) / q;
                }
                L = L * (1.0f - m) + m * s.crushHold[0];
                R = R * (1.0f - m) + m * s.crushHold[1];
                break;
            }
            case ZT_FX_TRANS: {
                // A 2 ms glide, so the gate's edges do not click.
                s.transGate += bTrans * (transTarget - s.transGate);
                // With the mix at 1, a closed gate leaves half the level at amount 0 and silence
                // at amount 1.
                const float gain = 1.0f - m * (0.5f + 0.5f * g) * (1.0f - s.transGate);
                L *= gain;
                R *= gain;
                break;
            }
            case ZT_FX_PING_PONG: {
                glideDelay(s.delayTime, D, bDelay);
                const double d = double(s.delayTime) * r;
                const float tl = tap(s.lineLeft, s.writeIndex, d);
                const float tr = tap(s.lineRight, s.writeIndex, d);
                s.toneLow[0] += aLow * (tl - s.toneLow[0]);
                s.toneLow[1] += aLow * (tr - s.toneLow[1]);
                const float fb = 0.35f + 0.4f * g;
                // The input enters only the left line, as mono, and each line is fed back into the
                // other. The repeats so alternate, first left after one delay, then right after
                // two.
                s.lineLeft[s.writeIndex] = (L + R) * 0.5f * m + fb * s.toneLow[1];
                s.lineRight[s.writeIndex] = fb * s.toneLow[0];
                advanceWrite(s);
                const float level = 0.4f + 0.6f * g;
                L = L + level * tl;
                R = R + level * tr;
                break;
            }
            case ZT_FX_SWEEP: {
                float io[2] = {L, R};
                for (int c = 0; c < 2; ++c) {
                    float& s1 = s.sweepState[c][0];
                    float& s2 = s.sweepState[c][1];
                    const float v3 = io[c] - s2;
                    const float v1 = sa1 * s1 + sa2 * v3;
                    const float v2 = s2 + sa2 * s1 + sa3 * v3;
                    // The two states of a state-variable filter; v2 is its low-pass output. Both
                    // updates use v1 and v2 from the old states, so they must come last.
                    s1 = 2.0f * v1 - s1;
                    s2 = 2.0f * v2 - s2;
                    io[c] = io[c] * (1.0f - m) + m * v2;
                }
                L = io[0];
                R = io[1];
                break;
            }
            case ZT_FX_BRAKE: {
                // Record first, so a lag of 0 plays the live sample.
                s.lineLeft[s.writeIndex] = L;
                s.lineRight[s.writeIndex] = R;
                float tl = 0.0f, tr = 0.0f;
                if (s.brakeSpeed > 0.0f) {
                    tl = tap(s.lineLeft, s.writeIndex, double(s.brakeLag));
                    tr = tap(s.lineRight, s.writeIndex, double(s.brakeLag));
                    if (on[i]) {
                        // The write index moves one sample and the read point only brakeSpeed
                        // samples, so the lag grows by the difference. Since the speed is never
                        // negative, the read point does not move back past the sample where the
                        // brake began.
                        s.brakeLag += 1.0f - s.brakeSpeed;
                        s.brakeSpeed -= brakeDecrement;
                        // Ends a long stop before the lag could outgrow the line of 384,004
                        // samples.
                        if (s.brakeLag > 384000.0f || s.brakeSpeed < 0.0f) s.brakeSpeed = 0.0f;
                    }
                }
                advanceWrite(s);
                // Fades the last 15% of the speed to silence, so the stop does not end on a held
                // level; at speed 0.075 the gain is 0.5.
                const float e = s.brakeSpeed < 0.15f ? s.brakeSpeed / 0.15f : 1.0f;
                L = L * (1.0f - m) + m * tl * e;
                R = R * (1.0f - m) + m * tr * e;
                break;
            }
            case ZT_FX_NOISE: {
                std::uint32_t x = s.noiseState;
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                s.noiseState = x;
                const float nz = float(double(x) / 2147483648.0 - 1.0);
                s.noiseLow += aNoise * (nz - s.noiseLow);
                // Subtracting the low-passed noise leaves its upper part, a hiss without rumble.
                const float h = nz - s.noiseLow;
                // The level grows with the square of the amount, up to 0.25, and swells with the
                // LFO between 35% and 100%.
                const float add = h * (0.03f + 0.22f * g * g) * m * (0.35f + 0.65f * l);
                L += add;
                R += add;
                break;
            }
            default:
                break;
            }
            if (!std::isfinite(L) || !std::isfinite(R)) [[unlikely]] {
                // Only a line gone non-finite (input near the float range
                // overflowing in the feedback) gets here: the slot starts
                // clean, sitting out while its lines are cleared.
                resetSlot(s);
                // Takes the slot out for the remaining samples of this block; clearStep keeps it
                // out of the next ones until its lines are zero. Its mix survives, so it returns
                // at the same level.
                run[i] = false;
                L = 0.0f;
                R = 0.0f;
            }
        }
        left[n] = L;
        right[n] = R;
        phi += phaseStep;
    }
    fx->smoothAmount = g;
    // Only a free-running next block continues from here; a locked one computes the phase again
    // from the deck position.
    fx->beatPhase = phi;
}

} // extern "C"
