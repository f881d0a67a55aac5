/*
 * Renders the equaliser: EQNode holds atomic parameters, and the EQKernel it makes reads them once
 * per block and does the filtering. For each block the kernel pulls the input, refreshes its
 * targets, then works through slices of up to 32 frames. In each slice every band glides towards
 * its target, redesigns its coefficients if something moved, and filters the samples in place, so
 * a band hears the output of the one before it. The global gain comes last, ramped across the
 * slice.
 */
#include "Audio/EQNode.h"

#include "Audio/MixerNode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace qf::audio {

EQNode::EQNode(std::uint32_t bandCount) : bandCount_(bandCount), bands_(std::make_unique<Band[]>(bandCount)) {}

double EQNode::qForBandwidth(double octaves) {
    // The lower clamp keeps p above 1, so the division stays finite. One octave gives p = 2 and Q
    // = √2 ÷ 1 ≈ 1.414; the narrowest setting, 0.05, gives about 28.9.
    const double p = std::exp2(std::clamp(octaves, 0.05, 5.0));
    return std::sqrt(p) / (p - 1.0);
}

namespace {

// At 48 kHz a slice lasts about 0.67 ms. Larger slices would mean fewer redesigns but coarser
// steps while a parameter moves.
constexpr std::uint32_t kSlice = 32;        // frames between coefficient updates
constexpr double kGlideSeconds = 0.010;     // time constant of a moving parameter
constexpr double kBypassFadeSeconds = 0.005;
constexpr double kMinGainDb = -96, kMaxGainDb = 24;

// A biquad with a0 divided out; the defaults pass the signal through unchanged.
struct Coefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// f must lie above 0 and below fs / 2, which readTargets() ensures by clamping.
Coefficients design(EQFilterType type, double f, double octaves, double gainDb, double fs) {
    const double w0 = 2.0 * std::numbers::pi * f / fs;
    const double cw = std::cos(w0), sw = std::sin(w0);
    // The divisor is 40 because A acts squared: +6 dB gives A ≈ 1.41 and a gain of A² ≈ 2 at the
    // centre of a parametric band or on the shelf. At 0 dB, A is 1, numerator equals denominator
    // and such a band changes nothing.
    const double A = std::pow(10.0, gainDb / 40.0);
    double b0, b1, b2, a0, a1, a2;
    switch (type) {
    case EQFilterType::lowShelf:
    case EQFilterType::highShelf: {
        const double alpha = sw / 2.0 * std::sqrt(2.0); // shelf slope 1
        const double k = 2.0 * std::sqrt(A) * alpha;
        if (type == EQFilterType::lowShelf) {
            b0 = A * ((A + 1) - (A - 1) * cw + k);
            b1 = 2 * A * ((A - 1) - (A + 1) * cw);
            b2 = A * ((A + 1) - (A - 1) * cw - k);
            a0 = (A + 1) + (A - 1) * cw + k;
            a1 = -2 * ((A - 1) + (A + 1) * cw);
            a2 = (A + 1) + (A - 1) * cw - k;
        } else {
            b0 = A * ((A + 1) + (A - 1) * cw + k);
            b1 = -2 * A * ((A - 1) + (A + 1) * cw);
            b2 = A * ((A + 1) + (A - 1) * cw - k);
            a0 = (A + 1) - (A - 1) * cw + k;
            a1 = 2 * ((A - 1) - (A + 1) * cw);
            a2 = (A + 1) - (A - 1) * cw - k;
        }
        break;
    }
    case EQFilterType::resonantLowPass:
    case EQFilterType::resonantHighPass: {
        // gainDb plays no part in these two shapes: the passband stays at unity and the level at
        // the corner equals Q.
        const double alpha = sw / (2.0 * EQNode::qForBandwidth(octaves));
        if (type == EQFilterType::resonantLowPass) {
            b0 = (1 - cw) / 2;
            b1 = 1 - cw;
            b2 = (1 - cw) / 2;
        } else {
            b0 = (1 + cw) / 2;
            b1 = -(1 + cw);
            b2 = (1 + cw) / 2;
        }
        a0 = 1 + alpha;
        a1 = -2 * cw;
        a2 = 1 - alpha;
        break;
    }
    case EQFilterType::parametric:
    default: {
        const double alpha = sw / (2.0 * EQNode::qForBandwidth(octaves));
        b0 = 1 + alpha * A;
        b1 = -2 * cw;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cw;
        a2 = 1 - alpha / A;
        break;
    }
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// One parameter gliding to its target; snaps when close.
struct Glide {
    double value = 0;
    // Returns whether the value changed, the final snap included, so the caller redesigns once
    // more for the exact target and then stops. Without the snap the value would creep on for many
    // more slices. With a = 0.0645, a move from 0 to 6 dB reaches 0.387 dB in the first step.
    bool step(double target, double a, double tolerance) {
        if (std::abs(target - value) <= tolerance) {
            const bool moved = value != target;
            value = target;
            return moved;
        }
        value += a * (target - value);
        return true;
    }
};

class EQKernel final : public NodeKernel {
public:
    EQKernel(const EQNode& node, const NodeFormats& f) : node_(node) {
        const Format out = f.output(0).value_or(f.input(0).value_or(Format::standard(48000, 2)));
        rate_ = out.sampleRate;
        channels_ = out.channelCount;
        const auto in = f.input(0);
        // A separate input buffer is needed only when mapChannels() has to change the channel
        // count.
        if (in && in->channelCount != channels_) scratch_.emplace(*in, f.maxFrames);
        // The share of the remaining distance covered per slice: at 48 kHz, 1 − exp(−32 / 480) ≈
        // 0.0645.
        glideA_ = 1.0 - std::exp(-double(kSlice) / (kGlideSeconds * rate_));
        // Applied per sample, not per slice: a full fade takes 240 frames at 48 kHz.
        fadeStep_ = 1.0 / (kBypassFadeSeconds * rate_);
        bands_.resize(node.bandCount());
        for (auto& b : bands_) b.z.assign(channels_, {0, 0, 0, 0});
    }

    // Clears the sample histories alone; glide positions and bypass mixes stay where they are.
    void reset() override {
        for (auto& b : bands_)
            for (auto& z : b.z) z = {0, 0, 0, 0};
    }

    void render(RenderContext& ctx, std::uint32_t, const BufferList& out) override {
        if (scratch_) {
            BufferList in = scratch_->view(out.frameCount);
            ctx.pullInput(0, in);
            mapChannels(in, out);
        } else {
            ctx.pullInput(0, out); // in place
        }
        readTargets();
        for (std::uint32_t start = 0; start < out.frameCount; start += kSlice) {
            // The last slice may be short: 100 frames run as 32, 32, 32 and 4, and the glide takes
            // a full step for each.
            const std::uint32_t n = std::min(kSlice, out.frameCount - start);
            for (auto& b : bands_) {
                glide(b);
                filter(b, out, start, n);
            }
            applyGlobalGain(out, start, n);
        }
    }

private:
    struct Target {
        EQFilterType type;
        double logFrequency, octaves, gainDb;
        bool bypass;
    };
    struct BandState {
        Target target{};
        EQFilterType type = EQFilterType::parametric;
        Glide logFrequency, octaves, gainDb;
        Coefficients c;
        bool primed = false;
        double mix = 1; // 1: the filter is heard, 0: bypassed
        std::vector<std::array<double, 4>> z; // per channel: x[n-1], x[n-2], y[n-1], y[n-2]
    };

    void readTargets() {
        // At 48 kHz the top is 23520 Hz. Staying under half the rate keeps sin(w0) positive, which
        // the filters need to be stable.
        const double nyquistish = 0.49 * rate_;
        for (std::uint32_t i = 0; i < bands_.size(); ++i) {
            const auto& p = node_.band(i);
            auto& t = bands_[i].target;
            t.type = p.filterType();
            const double f = p.frequency();
            // Frequency glides as a logarithm, so 100 to 200 Hz and 1000 to 2000 Hz take the same
            // steps. A value that is not finite falls back to 1000 Hz, as NaN would lodge in the
            // filter history.
            t.logFrequency = std::log(std::isfinite(f) ? std::clamp(f, 10.0, nyquistish) : 1000.0);
            const double bw = p.bandwidth();
            t.octaves = std::isfinite(bw) ? std::clamp(bw, 0.05, 5.0) : 1.0;
            const double g = p.gain();
            t.gainDb = std::isfinite(g) ? std::clamp(g, kMinGainDb, kMaxGainDb) : 0.0;
            t.bypass = p.bypass();
        }
        const double g = node_.globalGain();
        globalTargetDb_ = std::isfinite(g) ? std::clamp(g, kMinGainDb, kMaxGainDb) : 0.0;
    }

    void glide(BandState& b) {
        bool moved;
        if (!b.primed || b.type != b.target.type) {
            // First block, or a new filter shape: no glide between shapes.
            b.type = b.target.type;
            b.logFrequency.value = b.target.logFrequency;
            b.octaves.value = b.target.octaves;
            b.gainDb.value = b.target.gainDb;
            // The first block starts at its final mix without a fade. A later change of shape
            // leaves mix alone, so a bypass switched at the same time still fades.
            if (!b.primed) b.mix = b.target.bypass ? 0 : 1;
            b.primed = true;
            moved = true;
        } else {
            moved = b.logFrequency.step(b.target.logFrequency, glideA_, 1e-5);
            moved |= b.octaves.step(b.target.octaves, glideA_, 1e-5);
            moved |= b.gainDb.step(b.target.gainDb, glideA_, 1e-3);
        }
        if (moved) b.c = design(b.type, std::exp(b.logFrequency.value), b.octaves.value, b.gainDb.value, rate_);
    }

    void filter(BandState& b, const BufferList& out, std::uint32_t start, std::uint32_t n) {
        const double mixTarget = b.target.bypass ? 0.0 : 1.0;
        // Each channel starts from the same mix0, so they fade in step; b.mix is stored after the
        // last one.
        const double mix0 = b.mix;
        const bool fading = mix0 != mixTarget;
        const Coefficients c = b.c;
        for (std::uint32_t ch = 0; ch < channels_; ++ch) {
            float* p = out.channels[ch] + start;
            auto& z = b.z[ch];
            double xa = z[0], xb = z[1], ya = z[2], yb = z[3];
            double m = mix0;
            for (std::uint32_t i = 0; i < n; ++i) {
                const double x = p[i];
                const double y = c.b0 * x + c.b1 * xa + c.b2 * xb - c.a1 * ya - c.a2 * yb;
                // The history takes the raw input and the filter's own output, not the faded mix,
                // so it stays right at any bypass mix.
                xb = xa;
                xa = x;
                yb = ya;
                ya = y;
                if (fading) {
                    // min and max land exactly on the target, even in mid-slice, which makes the
                    // exact comparisons with mixTarget and 1.0 dependable.
                    m = mixTarget > m ? std::min(mixTarget, m + fadeStep_) : std::max(mixTarget, m - fadeStep_);
                    p[i] = float(m * y + (1.0 - m) * x);
                } else if (m == 1.0) {
                    p[i] = float(y);
                }
                // m == 0: bypassed, the input stays; the filter keeps running.
            }
            z = {xa, xb, ya, yb};
            if (ch + 1 == channels_) b.mix = m;
        }
    }

    void applyGlobalGain(const BufferList& out, std::uint32_t start, std::uint32_t n) {
        // The first slice adopts the target at once, so a node set to −12 dB does not start at 0
        // dB and ramp down.
        if (!globalPrimed_) {
            globalDb_.value = globalTargetDb_;
            globalPrimed_ = true;
            globalLinear_ = float(std::pow(10.0, globalDb_.value / 20.0));
        }
        // Taken before the glide step, so this slice ramps from where the last one ended.
        float from = globalLinear_;
        if (globalDb_.step(globalTargetDb_, glideA_, 1e-3)) globalLinear_ = float(std::pow(10.0, globalDb_.value / 20.0));
        float* slice[kMaxChannels];
        for (std::uint32_t c = 0; c < channels_; ++c) slice[c] = out.channels[c] + start;
        applyRampedGain(BufferList{slice, channels_, n}, from, globalLinear_);
    }

    const EQNode& node_;
    double rate_ = 48000;
    std::uint32_t channels_ = 2;
    double glideA_ = 0;
    double fadeStep_ = 0;
    std::vector<BandState> bands_;
    std::optional<PCMBuffer> scratch_;
    double globalTargetDb_ = 0;
    Glide globalDb_;
    bool globalPrimed_ = false;
    float globalLinear_ = 1;
};

} // namespace

// The kernel keeps a reference to this node and reads it in every render, so the node must outlive
// it.
std::shared_ptr<NodeKernel> EQNode::makeKernel(const NodeFormats& formats) {
    return std::make_shared<EQKernel>(*this, formats);
}

} // namespace qf::audio
