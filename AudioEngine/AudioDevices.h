#pragma once
// The output devices as the application sees them: the list, the default
// output, the choice of a device by the user's unique id, and change
// notices. A namespace of static operations over the process's device
// catalog (Platform/Audio/DeviceCatalog.h). Main thread only; the
// observers' handlers run on the main thread.
#include "Audio/DeviceCatalog.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qf {

using AudioOutputDevice = audio::OutputDevice;

struct AudioDevices {
    // Every device with at least one output channel, in the system's order.
    static std::vector<AudioOutputDevice> outputDevices();
    // The device's total output channels; 0 for an unknown device.
    static int outputChannels(std::uint32_t id);
    // The system's default output; absent when there is none.
    static std::optional<std::uint32_t> defaultOutputID();
    // The device with the preferred unique id, else the system default, else
    // the first device; absent for an empty list.
    static std::optional<AudioOutputDevice> pick(const std::vector<AudioOutputDevice>& devices,
                                                 const std::optional<std::string>& preferredUID,
                                                 std::optional<std::uint32_t> systemDefault);
    // The handler runs on the main thread after the default output (or the
    // list) changed. True when installed; observers live as long as the process.
    static bool observeDefaultOutput(std::function<void()> handler);
    static bool observeDeviceList(std::function<void()> handler);
};

} // namespace qf

template <>
struct std::hash<qf::AudioOutputDevice> {
    std::size_t operator()(const qf::AudioOutputDevice& d) const noexcept {
        std::size_t h = std::hash<std::uint32_t>{}(d.id);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<std::string>{}(d.uid));
        mix(std::hash<std::string>{}(d.name));
        mix(std::hash<int>{}(d.outputChannels));
        return h;
    }
};
