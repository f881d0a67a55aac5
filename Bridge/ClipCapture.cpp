/*
 * Cuts a loop of a whole number of bars out of decoded stereo audio, and works out the tempo and
 * bar count of a loop from its duration. The functions share no state, and each returns no value
 * when the input gives no usable loop, so callers must test the result.
 */
#include "Bridge/ClipCapture.h"

#include <algorithm>
#include <cmath>

namespace qf {

std::optional<ClipAudio> ClipCapture::slice(const float* left, const float* right, std::int64_t frameCount,
                                            double sampleRate, double start, std::int64_t bars, double bpm,
                                            std::int64_t beatsPerBar, double crossfade) {
    if (bars < 1 || !(bpm > 0) || !(sampleRate > 0) || !std::isfinite(start) || !std::isfinite(bpm) ||
        !std::isfinite(sampleRate) || frameCount < 0)
        return std::nullopt;
    // 4 bars of 4 beats at 120 BPM last 8 s, which is 352800 frames at 44100 Hz.
    const double loopFrames = std::round(sampleRate * (double(bars) * double(beatsPerBar) * 60.0 / bpm));
    const double startFrame = std::round(sampleRate * start);
    // These checks stay in double so that a huge or infinite length is turned away before the
    // integer casts. Zero beats per bar also fails here, as a loop shorter than one frame.
    if (!(startFrame >= 0) || !(loopFrames >= 1) || startFrame + loopFrames > double(frameCount)) return std::nullopt;
    const auto n = std::int64_t(loopFrames);
    const auto h = std::int64_t(startFrame);

    ClipAudio clip;
    clip.left.assign(left + h, left + h + n);
    clip.right.assign(right + h, right + h + n);
    clip.sampleRate = sampleRate;
    clip.bpm = bpm;
    clip.beats = bars * beatsPerBar;

    const std::int64_t e = h + n;
    const double fadeFrames = std::isfinite(crossfade) ? std::trunc(sampleRate * crossfade) : 0.0;
    std::int64_t x = std::min<std::int64_t>(n / 4, frameCount - e);
    if (fadeFrames < double(x)) x = fadeFrames > 0 ? std::int64_t(fadeFrames) : 0;
    for (std::int64_t i = 0; i < x; ++i) {
        // The weight starts at 0, so the first frame is exactly the source frame after the loop's
        // end and the wrap continues without a jump.
        const float m = float(i) / float(x);
        clip.left[std::size_t(i)] = m * clip.left[std::size_t(i)] + (1.0f - m) * left[e + i];
        clip.right[std::size_t(i)] = m * clip.right[std::size_t(i)] + (1.0f - m) * right[e + i];
    }
    return clip;
}

std::optional<std::pair<double, std::int64_t>> ClipCapture::loopTempo(double duration,
                                                                      std::optional<double> estimatedBPM,
                                                                      std::int64_t beatsPerBar) {
    if (!(duration > 0.5) || !std::isfinite(duration)) return std::nullopt;
    const double d = double(beatsPerBar) * 60.0;
    auto tempoFor = [&](double bars) { return double(beatsPerBar) * bars * 60.0 / duration; };
    if (estimatedBPM && *estimatedBPM > 0 && std::isfinite(*estimatedBPM)) {
        for (double c : {*estimatedBPM, *estimatedBPM * 2, *estimatedBPM * 0.5}) {
            // 7.5 s with an estimate of 127 and 4 beats per bar is 3.97 bars, rounded to 4. That
            // gives 128 BPM, under 1 % from the estimate.
            const double bars = std::round(duration / (d / c));
            if (!(bars >= 1) || bars > 1e15) continue;
            const double t = tempoFor(bars);
            if (std::abs(t / c - 1) < 0.04 && t >= 60 && t <= 200) return std::pair(t, std::int64_t(bars));
        }
    }
    // The order decides between fits: 4 s of 4-beat bars gives 240 BPM as 4 bars and 480 as 8, so
    // 2 bars at 120 wins.
    for (std::int64_t bars : {4, 8, 2, 16, 1, 32}) {
        const double t = tempoFor(double(bars));
        if (t >= 80 && t <= 160) return std::pair(t, bars);
    }
    return std::nullopt;
}

} // namespace qf
