#pragma once
// The six built-in stingers, computed from fixed recipes so they sound the
// same on every run and every build (double precision, each finished sample
// stored as a float; StingerSynth.cpp is compiled without fused
// multiply-adds). Stateless; runs on the caller's thread.
#include "Announcer/StingerSound.h"

#include <utility>
#include <vector>

namespace qf::announcer {

struct StingerSynth {
    using Samples = std::vector<float>;
    using Pair = std::pair<Samples, Samples>; // left, right

    static constexpr double sampleRate = 44100;

    static Pair samples(StingerSound sound);
    // d = truncate(width × 44100): below 1 both channels are the input; else
    // the right channel is the input delayed by d samples, cut at its length.
    static Pair stereo(const Samples& mono, double width);

    static Samples airHorn();
    static Samples siren();
    static Samples laser();
    static Pair riser();
    static Samples impact();
    static Samples reverseSwell();
};

} // namespace qf::announcer
