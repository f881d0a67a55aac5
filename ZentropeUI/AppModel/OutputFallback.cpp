/*
 * Decides one output-device pass without touching the audio system. The incoming state is updated
 * in order: first the loss of the device in use, then the return of a suspended one, so a return
 * can replace the banner the loss has just set. Only then is the target picked, with a suspended
 * choice left out, and the caller must hand the returned state to the next pass.
 */
#include "ZentropeUI/AppModel/OutputFallback.h"

#include <algorithm>

namespace qf {

namespace {

const AudioOutputDevice* withUID(const std::vector<AudioOutputDevice>& devices, const std::string& uid) {
    auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.uid == uid; });
    return it == devices.end() ? nullptr : &*it;
}

} // namespace

OutputFallback::Outcome OutputFallback::pass(const std::vector<AudioOutputDevice>& devices,
                                             std::optional<std::uint32_t> defaultOutput,
                                             const std::optional<AudioOutputDevice>& inUse,
                                             const std::optional<std::string>& preferredUID, State state) {
    const std::optional<OutputBanner> before = state.banner;

    // The device in use has gone.
    if (inUse && !withUID(devices, inUse->uid)) {
        // Only the chosen device is suspended; one merely in use is not.
        if (preferredUID && *preferredUID == inUse->uid) state.suspendedUID = inUse->uid;
        // A fresh loss reopens the offer, even if the user had dismissed an earlier return.
        state.returnDeclined = false;
        const auto fallback = AudioDevices::pick(devices, std::nullopt, defaultOutput);
        state.banner = OutputBanner::moved(inUse->name, fallback ? fallback->name : std::string(kNoDeviceName));
    }

    // The suspended device is back: offer it, but do not prefer it yet.
    if (state.suspendedUID && !state.returnDeclined)
        if (const auto* returned = withUID(devices, *state.suspendedUID)) state.banner = OutputBanner::back(returned->name);

    std::optional<std::string> preferred = preferredUID;
    // Holds only while the suspended device is still the user's choice; a different choice is
    // preferred at once.
    if (state.suspendedUID && preferred && *state.suspendedUID == *preferred) preferred.reset();

    Outcome out;
    out.target = AudioDevices::pick(devices, preferred, defaultOutput);
    // The same moved banner carried over from pass to pass compares equal to the earlier one, so
    // one loss is logged once.
    out.logLoss = state.banner && state.banner->isMoved() && state.banner != before;
    out.state = std::move(state);
    return out;
}

} // namespace qf
