#pragma once
// Generated signals and their measures for the voice-effect tests.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace qf::test {

constexpr double kVoiceRate = 44100;

inline double fromDB(double db) { return std::pow(10.0, db / 20.0); }

inline std::vector<float> tone(double hz, double seconds, double amplitude) {
    std::vector<float> v(std::size_t(seconds * kVoiceRate));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / kVoiceRate));
    return v;
}

// The amplitude of the hz component of x[from, to) (Goertzel, normalised so
// a sine of amplitude a reads a).
inline double toneLevel(const std::vector<float>& x, double hz, std::size_t from, std::size_t to) {
    const double w = 2 * std::numbers::pi * hz / kVoiceRate;
    const double k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2 * std::sqrt(re * re + im * im) / double(to - from);
}

inline double peakIn(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double p = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, double(std::fabs(x[i])));
    return p;
}

// The strongest frequency between lo and hi Hz in 0.25 Hz steps (a
// zero-padded transform's bins, evaluated directly).
inline double strongestFrequency(const std::vector<float>& x, double lo, double hi, std::size_t from, std::size_t to) {
    double best = lo, bestLevel = -1;
    for (double f = lo; f <= hi; f += 0.25) {
        const double level = toneLevel(x, f, from, to);
        if (level > bestLevel) bestLevel = level, best = f;
    }
    return best;
}

} // namespace qf::test
