#pragma once
// Cutting a bar-exact loop out of decoded audio, and the tempo and bar count
// of an imported loop file. Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <utility>

#include "Bridge/ClipAudio.h"

namespace qf {

struct ClipCapture {
    // `bars` bars of `beatsPerBar` beats at `bpm` from `start` seconds. The
    // loop's first `crossfade` seconds (at most a quarter of it, and no more
    // than the source holds after the loop) blend from the music that follows
    // the loop's end into its own beginning, so the wrap sounds as the track
    // did. Nothing for a loop that does not fit the source, or for inputs
    // that are not positive (NaN included).
    static std::optional<ClipAudio> slice(const float* left, const float* right, std::int64_t frameCount,
                                          double sampleRate, double start, std::int64_t bars, double bpm,
                                          std::int64_t beatsPerBar, double crossfade);

    // (tempo, bars) of a loop of `duration` seconds: from the estimate (or its
    // double or half) when one is within 4 % of a whole number of bars at
    // 60…200 BPM, else the first of 4, 8, 2, 16, 1, 32 bars giving 80…160
    // BPM. The tempo makes the loop exactly that many bars long.
    static std::optional<std::pair<double, std::int64_t>> loopTempo(double duration, std::optional<double> estimatedBPM,
                                                                    std::int64_t beatsPerBar);
};

} // namespace qf
