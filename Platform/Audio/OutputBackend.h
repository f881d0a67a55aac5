#pragma once
// Output backends: what drives the graph's render path. A backend owns the
// device stream and calls its client (the engine) once per device callback
// on its callback thread. The PortAudio backend slots in here; the null
// output and the scripted fake for tests live beside this interface.
#include "Audio/Format.h"
#include "Core/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qf::audio {

class OutputBackend {
public:
    enum class Event {
        DeviceLost,    // the stream died (unplugged, server gone)
        FormatChanged, // the device now runs at another rate or channel count
    };

    class Client {
    public:
        // Render thread (the backend's callback thread, or whoever pumps a
        // manual backend): fill `channels` (channelCount planes of `frames`
        // frames, the device format) with the block first heard at hostTime.
        // Never allocates, locks, logs or blocks.
        virtual void renderOutput(std::uint64_t hostTime, std::uint32_t frames, float* const* channels,
                                  std::uint32_t channelCount) noexcept = 0;
        // Any thread: the device's configuration changed or it was lost.
        virtual void outputConfigurationChanged(Event event) = 0;

    protected:
        ~Client() = default;
    };

    virtual ~OutputBackend() = default;

    // Main thread, every call below.
    virtual std::string name() const = 0;
    // The current device's format (discrete channels); rate 0 and no
    // channels without a device.
    virtual Format deviceFormat() const = 0;
    virtual void setClient(Client* client) = 0;
    // Opens the stream when needed (at the requested buffer size) and starts
    // callbacks. Fails with a code and a description.
    virtual Result<void> start() = 0;
    // Stops callbacks and returns once none is running and none can start;
    // the stream stays open, so start() resumes quickly.
    virtual void pause() = 0;
    // pause(), then closes the stream.
    virtual void stop() = 0;
    // The device I/O buffer size: a request applied at the next start; 0 is
    // success, anything else a refusal.
    virtual int setBufferFrameSize(std::uint32_t frames) = 0;
    // The size the device uses (or will use); absent when unknown.
    virtual std::optional<std::uint32_t> bufferFrameSize() const = 0;

    // The device the backend plays to (an id of the device catalog, or the
    // fake's own); absent for a backend without a choice of device.
    virtual std::optional<std::uint32_t> currentDevice() const { return std::nullopt; }
    // Points the backend at another device, applied at the next start (the
    // caller has stopped the engine). 0 is success; anything else a refusal
    // that leaves the device as it was.
    virtual int setCurrentDevice(std::uint32_t) { return -1; }
    // Any thread: device dropouts since the backend was made (underflows,
    // server xruns, callbacks that overran their buffer's time).
    virtual std::uint64_t dropoutCount() const { return 0; }
};

} // namespace qf::audio
