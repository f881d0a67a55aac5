#pragma once
// The system's output devices on Linux, from our own enumeration (PortAudio's
// list is frozen while a stream is open and has neither stable ids nor
// change notices):
// - ALSA hardware playback devices from the control API, uid
//   "alsa:<card id>:<device>", channels from a short non-blocking open
//   (cached per uid: a device we hold open answers "busy");
// - "System default" (uid "default"), ALSA's default route, while a card
//   exists; ALSA plugin devices count as 2 channels (they claim 32–128,
//   which would switch headphone cue on into channels that do not exist);
// - JACK's "system" playback ports (uid "jack:system") while a server runs;
// - "No Audio Output" (uid "null") only when nothing else exists.
// Ids come from the uid, stable for the run.
//
// Main thread only.
#include "Audio/DeviceCatalog.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qf::audio {

class SystemDeviceCatalog final : public DeviceCatalog {
public:
    static constexpr const char* kDefaultUID = "default";
    static constexpr const char* kJackUID = "jack:system";
    static constexpr const char* kNullUID = "null";
    static constexpr const char* kDefaultName = "System default";
    static constexpr const char* kJackName = "JACK system";
    static constexpr const char* kNullName = "No Audio Output";
    static constexpr int kPluginChannels = 2;

    // A running JACK server, as a client sees it.
    struct JackServer {
        int playbackPorts = 0;
        double sampleRate = 0;
        std::uint32_t bufferFrames = 0;
    };

    SystemDeviceCatalog();
    // The process's catalog of the system's devices.
    static SystemDeviceCatalog& instance();

    std::vector<OutputDevice> outputDevices() override;
    std::optional<std::uint32_t> defaultOutputID() override;
    std::optional<std::uint32_t> defaultOutputIn(const std::vector<OutputDevice>& devices) override;

    // The uid behind an id handed out this run.
    std::optional<std::string> uidFor(std::uint32_t id) const { return ids_.uidFor(id); }
    std::uint32_t idFor(const std::string& uid) { return ids_.idFor(uid); }

    // Asks the JACK server (never starting one) through a client kept open
    // for the run; absent when none runs. Any thread.
    static std::optional<JackServer> probeJack();
    // The server JACK clients of this process talk to: JACK_DEFAULT_SERVER,
    // else "default". Any thread.
    static std::string jackServerName();

    // Silences ALSA's and JACK's messages on stderr (once per process); the
    // sequencer's ALSA messages still reach the "MIDI" log.
    static void silenceLibraryMessages();

private:
    int probeChannels(const std::string& uid, const std::string& pcmName);

    DeviceIds ids_;
    std::map<std::string, int> channelCache_;
};

} // namespace qf::audio
