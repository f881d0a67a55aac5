/*
 * Device queries and change notices are forwarded to the process-wide catalog, while the choice of
 * a device is worked out here from the caller's list alone.
 */
#include "AudioEngine/AudioDevices.h"

namespace qf {

std::vector<AudioOutputDevice> AudioDevices::outputDevices() { return audio::DeviceCatalog::shared().outputDevices(); }

int AudioDevices::outputChannels(std::uint32_t id) { return audio::DeviceCatalog::shared().outputChannels(id); }

std::optional<std::uint32_t> AudioDevices::defaultOutputID() {
    auto id = audio::DeviceCatalog::shared().defaultOutputID();
    // An id of 0 is treated as no default device, so callers need only check for an absent value.
    if (id && *id == 0) return std::nullopt;
    return id;
}

std::optional<AudioOutputDevice> AudioDevices::pick(const std::vector<AudioOutputDevice>& devices,
                                                    const std::optional<std::string>& preferredUID,
                                                    std::optional<std::uint32_t> systemDefault) {
    // A preferred device that is not in the list, such as one unplugged, is no error: the search
    // falls through to the system default, then to the first device.
    if (preferredUID)
        for (const auto& d : devices)
            if (d.uid == *preferredUID) return d;
    if (systemDefault)
        for (const auto& d : devices)
            if (d.id == *systemDefault) return d;
    if (devices.empty()) return std::nullopt;
    return devices.front();
}

bool AudioDevices::observeDefaultOutput(std::function<void()> handler) {
    return audio::DeviceCatalog::shared().observeDefaultOutput(std::move(handler));
}

bool AudioDevices::observeDeviceList(std::function<void()> handler) {
    return audio::DeviceCatalog::shared().observeDeviceList(std::move(handler));
}

} // namespace qf
