#pragma once
// The headphone cue's gain matrices, on the graph's matrix mixer: one
// splitter per deck (its signal copied onto two stereo outputs: the channel
// fader and the cue send) and one router for the engine (master on outputs
// 1–2, the headphone mix of cue, preview and a share of the master on
// outputs 3–4). A namespace of static operations, main thread only; log
// category "Cue".
#include "Audio/Format.h"
#include "Audio/MatrixMixerNode.h"
#include "Core/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qf {

struct CueRouter {
    using Matrix = std::shared_ptr<audio::MatrixMixerNode>;
    // Makes the platform's matrix unit, or fails with a description.
    using Factory = std::function<Result<Matrix>()>;

    // One matrix mixer with these bus counts; absent (and logged) when the
    // unit cannot be made or refuses the counts.
    static Matrix matrix(std::uint32_t inputs, std::uint32_t outputs);
    // The router: 3 inputs (master, cue bus, preview), 1 output (the device).
    static Matrix make();
    // A deck's splitter: 1 input, 2 outputs (channel mixer, cue send).
    static Matrix makeSplitter();

    // Unity copies of the input on both output buses.
    static void configureSplitter(audio::MatrixMixerNode& splitter);
    // Every router gain for a device of `outputChannels` channels, the
    // master's level in the headphones and the headphone volume.
    static void configure(audio::MatrixMixerNode& router, int outputChannels, float headphoneMaster,
                          float headphoneVolume);
    // Only the headphone gains.
    static void setHeadphones(audio::MatrixMixerNode& router, float master, float volume);

    // The device format: `channels` discrete channels at the rate (the
    // caller passes max(device channels, 2)); absent when that format cannot
    // exist: no channels, more than the graph carries, a rate not above 0,
    // or a count outside 0 … 4294967295.
    static std::optional<audio::Format> format(double sampleRate, long long channels);

    // Tests: the unit maker (null restores the real one).
    static void setFactoryForTesting(Factory factory);
};

} // namespace qf
