#pragma once
// The decision at the heart of the output-device pass, as a pure function:
// from the device list, the default output, the device in use, the user's
// choice and the fallback state, which device to play through, the new
// state and whether to log a loss. AppModel::chooseOutputDevice lists,
// switches, publishes and logs around it.
#include "AudioEngine/AudioDevices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qf {

// The banner the main window shows about the output.
struct OutputBanner {
    enum class Kind {
        moved, // the device in use (`name`) disappeared; the music plays through `now`
        back,  // the chosen device that had disappeared (`name`) is present again
    };
    Kind kind = Kind::moved;
    std::string name;
    std::string now; // moved only

    static OutputBanner moved(std::string lost, std::string now) { return {Kind::moved, std::move(lost), std::move(now)}; }
    static OutputBanner back(std::string name) { return {Kind::back, std::move(name), {}}; }
    bool isMoved() const { return kind == Kind::moved; }
    bool isBack() const { return kind == Kind::back; }
    bool operator==(const OutputBanner&) const = default;
};

struct OutputFallback {
    // The name a loss reports when nothing is left to play through.
    static constexpr const char* kNoDeviceName = "this computer";

    struct State {
        // The chosen device that disappeared while in use: not preferred,
        // even when present, until the user switches back or chooses anew.
        std::optional<std::string> suspendedUID;
        // The user dismissed the `back` banner of the suspended device.
        bool returnDeclined = false;
        std::optional<OutputBanner> banner;
        bool operator==(const State&) const = default;
    };

    struct Outcome {
        std::optional<AudioOutputDevice> target; // absent: nothing to switch to
        State state;
        bool logLoss = false; // a new `moved` banner
    };

    // One pass over `devices` (L) with the default output (D), the device in
    // use after the last pass (U) and the user's choice (P).
    static Outcome pass(const std::vector<AudioOutputDevice>& devices, std::optional<std::uint32_t> defaultOutput,
                        const std::optional<AudioOutputDevice>& inUse, const std::optional<std::string>& preferredUID,
                        State state);
};

} // namespace qf
