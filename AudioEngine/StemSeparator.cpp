/*
 * Splits a track into drums and vocals by masking its short-time spectrum and overlap-adding the
 * result into the stem planes. A single loop in run transforms one frame per step into a ring of
 * 17 and finishes the frame eight steps back, once its later neighbours are known. Medians across
 * time and frequency give the drum mask; what that leaves is weighted by channel similarity and
 * voice band for the vocals. isStereo decides beforehand whether vocals are attempted. The work
 * buffers belong to the call, so calls share no mutable state.
 */
#include "AudioEngine/StemSeparator.h"

#include "DSP/FFT.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <new>

namespace qf {
namespace {

constexpr int N = StemSeparator::frameLength;
constexpr int Hop = StemSeparator::hop;
constexpr int Bins = StemSeparator::binCount;
constexpr int Ring = StemSeparator::medianFrames; // also the sorted window length
constexpr int HalfRing = Ring / 2;
constexpr int HalfBins = StemSeparator::medianBins / 2;
static_assert(StemSeparator::medianFrames == StemSeparator::medianBins, "one window length for both medians");

using Complex = std::complex<float>;

// Replaces one value of a sorted window by another, keeping it sorted. The
// positions come from branch-free counts, which beats both a selection and
// an insertion walk on 17 values.
inline void replaceSorted(float* w, float oldValue, float newValue) {
    // Each count is the index of the first value not below the one sought. Shortened to four
    // values, replacing 3 by 6 in 2, 3, 5, 7 gives iOld 1 and iNew 3; 5 moves left and 6 lands at
    // iNew - 1, because iNew also counted the departing 3.
    int iOld = 0, iNew = 0;
    for (int j = 0; j < Ring; ++j) {
        iOld += w[j] < oldValue;
        iNew += w[j] < newValue;
    }
    if (iOld >= Ring || w[iOld] != oldValue) iOld = Ring - 1; // not there (cannot happen): drop the largest
    if (iNew > iOld) {
        for (int j = iOld; j < iNew - 1; ++j) w[j] = w[j + 1];
        w[iNew - 1] = newValue;
    } else {
        for (int j = iOld; j > iNew; --j) w[j] = w[j - 1];
        w[iNew] = newValue;
    }
}

inline float magnitude(std::complex<float> z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

// NaN fails the comparison and becomes 0 like infinity. A NaN in a sorted window would never
// compare equal, so replaceSorted could not find it again.
inline float finiteOrZero(float v) { return v <= std::numeric_limits<float>::max() ? v : 0.0f; }

std::shared_ptr<const StemBuffers> run(const std::shared_ptr<const DecodedTrack>& trackPtr,
                                       const StemSeparator::Progress& progress,
                                       const StemSeparator::Cancelled& isCancelled, bool unitMasks) {
    if (!trackPtr) return nullptr;
    const DecodedTrack& track = *trackPtr;
    const std::int64_t frames = track.frameCount();
    if (frames <= N || !(track.sampleRate() > 0)) return nullptr;

    const bool stereo = StemSeparator::isStereo(track);
    auto stems = StemBuffers::make(trackPtr, stereo);
    if (!stems) return nullptr;

    std::unique_ptr<dsp::RealFFTPlan> fft;
    try {
        fft = std::make_unique<dsp::RealFFTPlan>(N);
    } catch (const std::exception&) {
        return nullptr;
    }

    const std::vector<float> window = dsp::periodicHann(N);
    std::vector<float> synthesis(window.size());
    // Analysis × synthesis windows at hop 512 sum to 1.5; 2/3 makes the overlap-add exact.
    for (int k = 0; k < N; ++k) synthesis[std::size_t(k)] = window[std::size_t(k)] * float(2.0 / 3.0);
    const std::vector<float> weight = StemSeparator::bandWeights(Bins, track.sampleRate());

    // Frame centres run from -512 to (K + 1) × 512, one hop beyond 0 … K × 512
    // at each end, so every sample lies under four frames and a unit mask
    // reproduces the input right up to the first and last sample.
    const std::int64_t K = (frames + Hop - 1) / Hop;
    const std::int64_t frameTotal = K + 3; // centres (j - 1) × 512, j = 0 … K + 2
    // The extra eight steps bring in silence so the last frames also reach the ring's centre. With
    // 5000 samples, K is 10, frameTotal 13 and steps 21.
    const std::int64_t steps = frameTotal + HalfRing;
    auto frameStart = [](std::int64_t j) { return (j - 1) * Hop - N / 2; };

    std::vector<Complex> specL(std::size_t(Ring) * Bins), specR(std::size_t(Ring) * Bins);
    // mag and sortedH must hold the same values per bin at all times. Both start as zeros, so the
    // first replacements find the old value they look for.
    std::vector<float> mag(std::size_t(Ring) * Bins, 0.0f);
    std::vector<float> sortedH(std::size_t(Bins) * Ring, 0.0f); // per bin, the ring's magnitudes in order
    std::vector<float> in(N), out(N), newMag(Bins), percWindow(Ring);
    std::vector<float> drums(Bins), vocals(Bins);
    std::vector<Complex> work(Bins);

    const float* srcL = track.leftSamples().data();
    const float* srcR = track.rightSamples().data();
    float* dst[2][2] = {{stems->drumsLeftData(), stems->drumsRightData()},
                        {stems->vocalsLeftData(), stems->vocalsRightData()}};

    // Clips the frame to the track and leaves zeros outside it. Frame 0 starts at -1536, so only
    // its last 512 positions read samples.
    auto windowFrame = [&](const float* src, std::int64_t start) {
        const std::int64_t lo = std::max<std::int64_t>(0, -start);
        const std::int64_t hi = std::min<std::int64_t>(N, frames - start);
        std::fill(in.begin(), in.end(), 0.0f);
        for (std::int64_t k = lo; k < hi; ++k) in[std::size_t(k)] = src[start + k] * window[std::size_t(k)];
    };

    // The masked copy goes to work because the ring's spectrum is needed again for the other stem.
    // The real-valued mask scales each bin and keeps its phase.
    auto resynthesise = [&](const Complex* spectrum, const float* mask, float* plane, std::int64_t start) {
        for (int k = 0; k < Bins; ++k) work[std::size_t(k)] = spectrum[k] * mask[k];
        fft->inverse(work.data(), out.data());
        const std::int64_t lo = std::max<std::int64_t>(0, -start);
        const std::int64_t hi = std::min<std::int64_t>(N, frames - start);
        for (std::int64_t k = lo; k < hi; ++k) plane[start + k] += out[std::size_t(k)] * synthesis[std::size_t(k)];
    };

    int lastPercent = -1;
    for (std::int64_t g = 0; g < steps; ++g) {
        if (g % StemSeparator::cancelPollSteps == 0) {
            // Cancelling drops the partly filled stems. The poll comes before the progress call,
            // so a cancelled step reports nothing.
            if (isCancelled && isCancelled()) return nullptr;
            const int percent = int(g * 100 / steps);
            if (percent != lastPercent) {
                lastPercent = percent;
                if (progress) progress(double(g) / double(steps));
            }
        }

        // The slot reused here held frame g - 17. The centre frame g - 8 looks back only to g -
        // 16, so nothing still needed is overwritten.
        const std::size_t slot = std::size_t(g % Ring);
        Complex* sl = specL.data() + slot * Bins;
        Complex* sr = specR.data() + slot * Bins;
        if (g < frameTotal) {
            const std::int64_t start = frameStart(g);
            windowFrame(srcL, start);
            fft->forward(in.data(), sl);
            windowFrame(srcR, start);
            fft->forward(in.data(), sr);
            for (int k = 0; k < Bins; ++k) newMag[std::size_t(k)] = finiteOrZero(magnitude(sl[k]) + magnitude(sr[k]));
        } else {
            // Past the last frame only the magnitudes are cleared. The slot's old spectrum can
            // stay, since the centre never goes beyond frameTotal - 1.
            std::fill(newMag.begin(), newMag.end(), 0.0f);
        }
        float* m = mag.data() + slot * Bins;
        for (int k = 0; k < Bins; ++k) {
            // This must run before m[k] is overwritten, as m[k] still names the value leaving the
            // window.
            replaceSorted(sortedH.data() + std::size_t(k) * Ring, m[k], newMag[std::size_t(k)]);
            m[k] = newMag[std::size_t(k)];
        }

        if (g < HalfRing) continue;
        // Centre frame: its 8 neighbours either side are in the ring now.
        const std::int64_t c = g - HalfRing;
        const std::size_t cs = std::size_t(c % Ring);
        const float* cm = mag.data() + cs * Bins;
        const Complex* cl = specL.data() + cs * Bins;
        const Complex* cr = specR.data() + cs * Bins;

        // Percussive estimate: median across bins, sliding; bins off the ends count as 0.
        for (int i = 0; i < Ring; ++i) {
            const int b = i - HalfBins;
            percWindow[std::size_t(i)] = b >= 0 ? cm[b] : 0.0f;
        }
        std::sort(percWindow.begin(), percWindow.end());
        bool anyDrums = false, anyVocals = false;
        for (int k = 0; k < Bins; ++k) {
            if (k > 0) {
                // The window for bin k covers k - 8 to k + 8. Going from bin 19 to 20 drops bin 11
                // and takes in bin 28.
                const int leaving = k - HalfBins - 1, entering = k + HalfBins;
                replaceSorted(percWindow.data(), leaving >= 0 ? cm[leaving] : 0.0f,
                              entering < Bins ? cm[entering] : 0.0f);
            }
            // Index 8 of 17 sorted values is the median. P stays high for energy spread over
            // neighbouring bins, as in a drum hit; H stays high for a tone held over neighbouring
            // frames.
            const float P = percWindow[HalfBins];
            const float H = sortedH[std::size_t(k) * Ring + HalfRing];
            // A soft mask from 0 to 1: P = 3 and H = 1 give about 0.9. The small constant avoids
            // 0/0 in silence and makes D 0 there.
            float D = P * P / (H * H + P * P + 1e-12f);
            float V = 0.0f;
            if (stereo) {
                const Complex l = cl[k], r = cr[k];
                const float denom = std::norm(l) + std::norm(r);
                // rho is 1 for equal channels, 0 when one is silent and -1 for opposite ones. The
                // smooth ramp below runs from 0.78 to 0.97, so 0.875 gives about one half.
                const float rho = denom > 1e-12f ? 2.0f * (l * std::conj(r)).real() / denom : 0.0f;
                const float x = std::clamp((rho - 0.78f) / 0.19f, 0.0f, 1.0f);
                const float s = x * x * (3.0f - 2.0f * x);
                // Taking V from the share D leaves keeps D + V at or below 1, so the two stems do
                // not claim the same energy twice.
                V = (1.0f - D) * s * weight[std::size_t(k)];
            }
            if (unitMasks) {
                D = 1.0f;
                V = stereo ? 1.0f : 0.0f;
            }
            drums[std::size_t(k)] = D;
            vocals[std::size_t(k)] = V;
            anyDrums = anyDrums || D != 0.0f;
            anyVocals = anyVocals || V != 0.0f;
        }

        const std::int64_t start = frameStart(c);
        // An all-zero mask would add nothing to the planes, so both inverse transforms are
        // skipped.
        if (anyDrums) {
            resynthesise(cl, drums.data(), dst[0][0], start);
            resynthesise(cr, drums.data(), dst[0][1], start);
        }
        if (anyVocals) {
            resynthesise(cl, vocals.data(), dst[1][0], start);
            resynthesise(cr, vocals.data(), dst[1][1], start);
        }
    }

    if (progress) progress(1.0);
    return stems;
}

} // namespace

bool StemSeparator::isStereo(const DecodedTrack& track) {
    const std::int64_t n = track.frameCount();
    if (n <= 0) return false;
    // Long tracks are sampled sparsely to bound the cost: 10,000,000 frames give a step of 50 and
    // 200,000 samples.
    const std::int64_t step = std::max<std::int64_t>(1, n / 200000);
    const float* l = track.leftSamples().data();
    const float* r = track.rightSamples().data();
    double side = 0, mid = 0;
    for (std::int64_t i = 0; i < n; i += step) {
        const double a = l[i], b = r[i];
        side += (a - b) * (a - b);
        mid += (a + b) * (a + b);
    }
    // Silence has no mid energy and counts as not stereo, which also avoids dividing by zero.
    // Constant channels of 1 and 0.9 give 0.01 / 3.61, about 0.0028, and pass the threshold.
    return mid > 0 && side / mid > stereoThreshold;
}

std::vector<float> StemSeparator::bandWeights(int bins, double sampleRate) {
    std::vector<float> w;
    if (bins <= 0) return w;
    w.resize(std::size_t(bins));
    // A single bin has no spacing, so it is placed at 0 Hz instead of dividing by zero. With 1025
    // bins at 44,100 Hz the spacing is about 21.5 Hz; bin 8, near 172 Hz, gets about 0.48.
    const double binHz = bins > 1 ? sampleRate / (2.0 * double(bins - 1)) : 0.0;
    for (int i = 0; i < bins; ++i) {
        const double f = binHz * double(i);
        double v;
        if (f < 110.0) v = 0.0;
        else if (f < 240.0) v = (f - 110.0) / 130.0;
        else if (f <= 8000.0) v = 1.0;
        else if (f < 14000.0) v = 1.0 - 0.7 * (f - 8000.0) / 6000.0;
        else v = 0.3;
        w[std::size_t(i)] = float(v);
    }
    return w;
}

std::shared_ptr<const StemBuffers> StemSeparator::separate(const std::shared_ptr<const DecodedTrack>& track,
                                                           const Progress& progress, const Cancelled& isCancelled) {
    // The work vectors throw when memory runs out; callers get null instead, as for the other
    // failures.
    try {
        return run(track, progress, isCancelled, false);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<const StemBuffers> StemSeparator::separateWithUnitMasksForTesting(
    const std::shared_ptr<const DecodedTrack>& track) {
    return run(track, {}, {}, true);
}

} // namespace qf
