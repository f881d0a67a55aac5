/*
 * Processes a stereo voice in place through an equalizer, compressor, distortion, delay and
 * reverb, each usable by itself. Envelopes, frame counts and delay lines carry over between calls,
 * so one object must be given the blocks of one stream in order. Where there is a mix, the wet
 * signal is worked out before the dry sample is overwritten.
 */
#include "Announcer/Effects/VoiceEffects.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace qf::announcer::effects {

namespace {

// A mix of 0 is all dry and 1 all wet: 0.25 with dry 0.8 and wet 0.4 gives 0.6 + 0.1 = 0.7.
float mixed(double m, float dry, float wet) { return float((1.0 - m) * dry + m * wet); }

constexpr float kSpeakerLevel = 0.75f;

std::size_t framesOf(double seconds) { return std::size_t(std::lround(seconds * kRate)); }

} // namespace

// Equalizer ------------------------------------------------------------------

double Equalizer::presenceQ() { return 1.0 / (2.0 * std::sinh(std::numbers::ln2 / 2.0 * 1.2)); }

std::vector<BiquadCoefficients> Equalizer::sections(const VoiceFXSettings& s) {
    std::vector<BiquadCoefficients> v{BiquadCoefficients::highPass(s.highPassHz, kRate)};
    if (s.lowPassHz) v.push_back(BiquadCoefficients::lowPass(*s.lowPassHz, kRate));
    v.push_back(BiquadCoefficients::lowShelf(shelfHz, s.lowShelfDB, kRate));
    v.push_back(BiquadCoefficients::peak(presenceHz, presenceQ(), s.presenceDB, kRate));
    return v;
}

// Same coefficients, but a chain for each side, so that the filter memory of one channel does not
// leak into the other.
Equalizer::Equalizer(const VoiceFXSettings& settings) : left_(sections(settings)), right_(sections(settings)) {}

void Equalizer::process(float* left, float* right, std::int64_t frames) {
    left_.process(left, left, frames);
    right_.process(right, right, frames);
}

// Compressor -----------------------------------------------------------------

Compressor::Compressor()
    : attackCoefficient_(std::exp(-1.0 / (attack * kRate))), releaseCoefficient_(std::exp(-1.0 / (release * kRate))) {}

// Follows the level in decibels and turns down what lies above the threshold by the slope. With a
// ratio of 4 the slope would be 0.75, so an envelope 8 dB over the threshold would be cut by 6 dB.
void Compressor::process(float* left, float* right, std::int64_t frames) {
    constexpr double slope = 1.0 - 1.0 / ratio;
    for (std::int64_t i = 0; i < frames; ++i) {
        // The louder channel sets one gain for both, which keeps the stereo image from moving.
        const double level = std::max(std::fabs(double(left[i])), std::fabs(double(right[i])));
        // The floor also stands in for silence, whose logarithm is minus infinity; an envelope
        // that took that value could never rise again.
        const double db = level > 0 ? std::max(floorDB, 20.0 * std::log10(level)) : floorDB;
        // The coefficient is the share of the old envelope that is kept: attack while the level
        // rises, release while it falls.
        const double a = db > envelope_ ? attackCoefficient_ : releaseCoefficient_;
        envelope_ = a * envelope_ + (1.0 - a) * db;
        if (envelope_ <= thresholdDB) continue;
        const double gain = std::pow(10.0, -(envelope_ - thresholdDB) * slope / 20.0);
        left[i] = float(left[i] * gain);
        right[i] = float(right[i] * gain);
    }
}

// Distortion -----------------------------------------------------------------

Distortion::Distortion(std::int32_t preset, float mixPercent) : preset_(preset), mix_(mixPercent / 100.0) {
    // Checked in debug builds only. With the assertion compiled out, an unknown preset reaches the
    // end of wet() and returns the sample unchanged.
    assert(preset == smallSpeaker || preset == tornCone || preset == ringModulator || preset == decimator);
    if (preset_ == smallSpeaker) {
        const auto band = [] {
            return std::vector<BiquadCoefficients>{BiquadCoefficients::highPass(300, kRate),
                                                   BiquadCoefficients::lowPass(3400, kRate)};
        };
        bandLeft_.emplace(band());
        bandRight_.emplace(band());
        scratch_.resize(std::size_t(kBlockFrames));
    }
}

// The decimator ignores x and reads the held sample, so process() must refresh held_ before
// calling this.
float Distortion::wet(std::size_t channel, float x) const {
    switch (preset_) {
    case smallSpeaker: return float(std::tanh(4.0 * x));
    case tornCone: {
        const double clipped = std::clamp(8.0 * x, -0.5, 0.5);
        // Negative peaks are made smaller than positive ones: 0.1 becomes 0.5 but -0.1 becomes
        // -0.3.
        return float(clipped < 0 ? clipped * 0.6 : clipped);
    }
    case ringModulator:
        // The phase comes from the running frame count, so the tone continues without a jump from
        // one block to the next.
        return float(x * std::sin(2.0 * std::numbers::pi * 160.0 * double(frame_) / kRate));
    // Rounds to steps of 1/32: a held 0.3 becomes 10/32 = 0.3125.
    case decimator: return float(std::round(held_[channel] * 32.0) / 32.0);
    }
    return x;
}

void Distortion::process(float* left, float* right, std::int64_t frames) {
    float* channels[2] = {left, right};
    const std::int64_t start = frame_;
    for (std::size_t c = 0; c < 2; ++c) {
        float* x = channels[c];
        // The channels run one after the other, so the count is set back for the second. Both then
        // see the same frame numbers, and the count ends up advanced once.
        frame_ = start;
        if (preset_ == smallSpeaker) {
            // Filtered in blocks of at most the scratch's size.
            BiquadChain& band = c == 0 ? *bandLeft_ : *bandRight_;
            for (std::int64_t at = 0; at < frames; at += kBlockFrames) {
                const std::int64_t n = std::min(kBlockFrames, frames - at);
                // The wet signal goes to the scratch so that x still holds the dry samples for the
                // mix. Both channels can share it because each block is finished before the next
                // begins.
                for (std::int64_t i = 0; i < n; ++i) scratch_[std::size_t(i)] = wet(c, x[at + i]);
                band.process(scratch_.data(), scratch_.data(), n);
                // The band-limited square rings up to about 1.3 times its
                // clipped level; the speaker's level keeps it within ±1.
                for (std::int64_t i = 0; i < n; ++i) scratch_[std::size_t(i)] *= kSpeakerLevel;
                for (std::int64_t i = 0; i < n; ++i) x[at + i] = mixed(mix_, x[at + i], scratch_[std::size_t(i)]);
            }
            frame_ = start + frames;
            continue;
        }
        for (std::int64_t i = 0; i < frames; ++i, ++frame_) {
            // Takes every fourth input sample and holds it for the three after it. It must come
            // before the mix overwrites x[i].
            if (preset_ == decimator && frame_ % 4 == 0) held_[c] = x[i];
            x[i] = mixed(mix_, x[i], wet(c, x[i]));
        }
    }
}

// Delay ----------------------------------------------------------------------

Delay::Delay(double time, float feedbackPercent, float mixPercent)
    : feedback_(feedbackPercent / 100.0), mix_(mixPercent / 100.0),
      left_{std::vector<float>(std::max<std::size_t>(framesOf(time), 1), 0.0f),
            BiquadChain({BiquadCoefficients::lowPass(cutoffHz, kRate)})},
      right_{std::vector<float>(left_.line.size(), 0.0f), BiquadChain({BiquadCoefficients::lowPass(cutoffHz, kRate)})} {}

void Delay::run(Channel& c, float* x, std::int64_t frames) const {
    // Works on a copy of the position, because both channels must start from the same one;
    // process() moves it on once after both.
    std::size_t at = at_;
    const std::size_t size = c.line.size();
    for (std::int64_t i = 0; i < frames; ++i) {
        float wet = 0;
        // Reads the oldest sample before its slot is refilled. The filter sits inside the feedback
        // loop, so each repeat passes through it again and sounds duller.
        c.lowPass.process(&c.line[at], &wet, 1);
        c.line[at] = float(x[i] + feedback_ * wet);
        if (++at == size) at = 0;
        x[i] = mixed(mix_, x[i], wet);
    }
}

void Delay::process(float* left, float* right, std::int64_t frames) {
    run(left_, left, frames);
    run(right_, right, frames);
    // Lands where run() stopped after its wraps: position 90 plus 30 frames on a line of 100 gives
    // 20.
    at_ = std::size_t((std::int64_t(at_) + frames) % length());
}

// Reverb ---------------------------------------------------------------------

namespace {
// Keeps the wet sum of eight combs near the voice's own level.
constexpr float kWetGain = 0.05f;
constexpr float kAllPassFeedback = 0.5f;
} // namespace

const Reverb::Set& Reverb::set(std::int32_t preset) {
    for (const Set& s : sets)
        if (s.preset == preset) return s;
    assert(false && "unknown reverb set");
    // Reached only when assertions are compiled out; an unknown preset then gets this set.
    return sets[2];
}

Reverb::Reverb(std::int32_t preset, float mixPercent) : set_(set(preset)), mix_(mixPercent / 100.0) {
    // At least one slot, so the line is never empty; process() skips it when the set has no
    // pre-delay.
    preDelay_.assign(std::max<std::size_t>(framesOf(set_.preDelay), 1), 0.0f);
    for (int side = 0; side < 2; ++side) {
        Channel& ch = side == 0 ? left_ : right_;
        // Longer lines on the right make its echoes fall at other times, which spreads the mono
        // input across the stereo field.
        const std::int64_t spread = side == 0 ? 0 : rightSpread;
        for (std::size_t k = 0; k < combLengths.size(); ++k) {
            const std::int64_t length = combLengths[k] + spread;
            ch.combs[k].line.assign(std::size_t(length), 0.0f);
            // Makes each comb fall by 60 dB in rt60 seconds whatever its length. A loop of 0.03 s
            // with an rt60 of 1.5 s gets 10^-0.06, about 0.87 or -1.2 dB, and 50 passes make -60
            // dB.
            ch.combs[k].feedback = float(std::pow(10.0, -3.0 * double(length) / (kRate * set_.rt60)));
        }
        for (std::size_t k = 0; k < allPassLengths.size(); ++k)
            ch.allPasses[k].line.assign(std::size_t(allPassLengths[k] + spread), 0.0f);
    }
}

// The combs run side by side on the same input and are summed; the all-passes then work on that
// sum one after another.
float Reverb::Channel::run(float in, float damping) {
    float sum = 0;
    for (Comb& c : combs) {
        const float out = c.line[c.at];
        // A low-pass inside the loop: more damping keeps more of the stored value, so high tones
        // die away sooner.
        c.store = out * (1.0f - damping) + c.store * damping;
        c.line[c.at] = in + c.store * c.feedback;
        if (++c.at == c.line.size()) c.at = 0;
        sum += out;
    }
    for (AllPass& a : allPasses) {
        const float delayed = a.line[a.at];
        // The incoming sum must be stored before it is replaced below. A single 1 comes out as -1,
        // then 1, 0.5 and 0.25, one line length apart.
        a.line[a.at] = sum + delayed * kAllPassFeedback;
        if (++a.at == a.line.size()) a.at = 0;
        sum = delayed - sum;
    }
    return sum;
}

void Reverb::process(float* left, float* right, std::int64_t frames) {
    const auto damping = float(set_.damping);
    const bool direct = set_.preDelay == 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        float mid = (left[i] + right[i]) * 0.5f;
        if (!direct) {
            // Reading before writing the same slot delays the signal by exactly the length of the
            // line.
            const float delayed = preDelay_[preAt_];
            preDelay_[preAt_] = mid;
            if (++preAt_ == preDelay_.size()) preAt_ = 0;
            mid = delayed;
        }
        const float wetLeft = left_.run(mid, damping) * kWetGain;
        const float wetRight = right_.run(mid, damping) * kWetGain;
        left[i] = mixed(mix_, left[i], wetLeft);
        right[i] = mixed(mix_, right[i], wetRight);
    }
}

} // namespace qf::announcer::effects
