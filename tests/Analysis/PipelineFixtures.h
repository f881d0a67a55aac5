#pragma once
// Audio files for the analysis pipeline tests, generated in the test.
#include "../Platform/MediaFixtures.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>

namespace qf::test {

// Stereo 16-bit clicks every `interval` seconds from 0: a 1.5 kHz burst
// decaying over about 10 ms, the same on both channels.
inline PcmData clickPcm(double seconds, double interval = 0.5, int rate = 44100) {
    PcmData d{2, rate, 16, {}};
    const auto frames = std::int64_t(std::llround(seconds * rate));
    d.samples.assign(std::size_t(frames * 2), 0);
    const auto period = std::int64_t(std::llround(interval * rate));
    const auto length = std::int64_t(rate / 100);
    for (std::int64_t start = 0; start < frames; start += period)
        for (std::int64_t k = 0; k < length && start + k < frames; ++k) {
            const double t = double(k) / rate;
            const double v = 0.8 * std::exp(-t * 300.0) * std::sin(2 * std::numbers::pi * 1500.0 * t);
            const auto s = std::int32_t(std::lround(v * 32767.0));
            d.samples[std::size_t((start + k) * 2)] = s;
            d.samples[std::size_t((start + k) * 2 + 1)] = s;
        }
    return d;
}

inline std::filesystem::path writeClickWav(const TempDir& dir, const std::string& name, double seconds) {
    const auto path = dir / name;
    writeWav(path, clickPcm(seconds));
    return path;
}

} // namespace qf::test
