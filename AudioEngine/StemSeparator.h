#pragma once
// Vocals and drums stems by plain signal processing, no trained model:
// median-filter harmonic/percussive separation of a 2048-point short-time
// spectrum gives the drums; a stereo-coherence mask limited to the voice band
// gives the vocals (stereo tracks only). Synchronous; run it on a background
// task. Reads only the immutable track, so several may run at once.
#include "AudioEngine/DecodedTrack.h"
#include "AudioEngine/StemBuffers.h"

#include <functional>
#include <memory>
#include <vector>

namespace qf {

struct StemSeparator {
    static constexpr int frameLength = 2048;
    static constexpr int hop = 512; // four-fold overlap
    static constexpr int binCount = frameLength / 2 + 1;
    static constexpr int medianFrames = 17;
    static constexpr int medianBins = 17;
    // Steps between cancellation checks (32,768 samples, about 0.7 s at 44.1 kHz).
    static constexpr int cancelPollSteps = 64;
    // Side-to-mid energy above which a track counts as stereo.
    static constexpr double stereoThreshold = 0.001;

    using Progress = std::function<void(double fraction)>;
    using Cancelled = std::function<bool()>;

    // The stems, or null when the track has 2048 frames or fewer, a rate not
    // above 0, the FFT or the stem memory cannot be had, or isCancelled()
    // turned true. progress (may be empty) gets 0 first, then at most one
    // call per percent point, then 1.0; it runs on the calling thread.
    static std::shared_ptr<const StemBuffers> separate(const std::shared_ptr<const DecodedTrack>& track,
                                                       const Progress& progress = {},
                                                       const Cancelled& isCancelled = {});

    static bool isStereo(const DecodedTrack& track);

    // Voice-band weight per bin of an n-bin spectrum (bin n - 1 = Nyquist).
    static std::vector<float> bandWeights(int bins, double sampleRate);

    // Tests: the same pass with both masks 1 in every bin, so the drums (and,
    // for stereo tracks, the vocals) must reproduce the input.
    static std::shared_ptr<const StemBuffers> separateWithUnitMasksForTesting(
        const std::shared_ptr<const DecodedTrack>& track);
};

} // namespace qf
