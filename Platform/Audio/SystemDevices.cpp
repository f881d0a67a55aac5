#include "Audio/SystemDevices.h"
#include "Core/AlsaMessages.h"
#include "Core/Decimal.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace qf::audio {

namespace {

void quietJack(const char*) {}

struct HardwarePCM {
    std::string uid;
    std::string name;
    std::string pcm; // "hw:<card>,<device>"
};

std::vector<HardwarePCM> hardwarePlayback() {
    std::vector<HardwarePCM> out;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        const std::string ctlName = "hw:" + decimal(card);
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, ctlName.c_str(), SND_CTL_NONBLOCK) < 0) continue;
        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca(&info);
        if (snd_ctl_card_info(ctl, info) < 0) {
            snd_ctl_close(ctl);
            continue;
        }
        const std::string cardId = snd_ctl_card_info_get_id(info);
        const std::string cardName = snd_ctl_card_info_get_name(info);
        int dev = -1;
        while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
            snd_pcm_info_t* pcm = nullptr;
            snd_pcm_info_alloca(&pcm);
            snd_pcm_info_set_device(pcm, unsigned(dev));
            snd_pcm_info_set_subdevice(pcm, 0);
            snd_pcm_info_set_stream(pcm, SND_PCM_STREAM_PLAYBACK);
            if (snd_ctl_pcm_info(ctl, pcm) < 0) continue; // capture only
            out.push_back({"alsa:" + cardId + ":" + decimal(dev), cardName + ": " + snd_pcm_info_get_name(pcm),
                           "hw:" + decimal(card) + "," + decimal(dev)});
        }
        snd_ctl_close(ctl);
    }
    return out;
}

} // namespace

void SystemDeviceCatalog::silenceLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        alsa::quietNonSequencerMessages();
        jack_set_error_function(quietJack);
        jack_set_info_function(quietJack);
    });
}

SystemDeviceCatalog::SystemDeviceCatalog() { silenceLibraryMessages(); }

SystemDeviceCatalog& SystemDeviceCatalog::instance() {
    static SystemDeviceCatalog system;
    return system;
}

namespace {

// One probe client per server, kept open for the run. libjack2's
// jack_client_close can deadlock for good: it cancels the client's
// notification thread, which may hold the lock close then takes (a server
// busy with other clients makes that likely). So a client is never closed;
// one whose server went or that belongs to another server name is set aside.
struct JackProbeClient {
    jack_client_t* client = nullptr;
    std::string server;
    std::atomic<bool> lost{false};
};

struct JackProbe {
    std::mutex mutex;
    JackProbeClient* current = nullptr;
    std::vector<std::unique_ptr<JackProbeClient>> all; // kept: their callbacks may still run
};

JackProbe& jackProbe() {
    static auto* probe = new JackProbe; // outlives static destruction, as the clients do
    return *probe;
}

void onJackShutdown(void* arg) { static_cast<JackProbeClient*>(arg)->lost.store(true); }

// A request the server itself must answer: the client's own shared view can
// outlive a server killed a moment ago.
bool serverAnswers(jack_client_t* client) {
    char* uuid = jack_get_uuid_for_client_name(client, jack_get_client_name(client));
    if (!uuid) return false;
    jack_free(uuid);
    return true;
}

} // namespace

std::string SystemDeviceCatalog::jackServerName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name && *name ? name : "default";
}

std::optional<SystemDeviceCatalog::JackServer> SystemDeviceCatalog::probeJack() {
    silenceLibraryMessages();
    JackProbe& probe = jackProbe();
    std::lock_guard lock(probe.mutex);
    const std::string server = jackServerName();
    JackProbeClient*& current = probe.current;
    if (current && (current->lost.load() || current->server != server || !serverAnswers(current->client)))
        current = nullptr;
    if (!current) {
        jack_status_t status{};
        jack_client_t* client = jack_client_open("quillfen-devices", JackOptions(JackNoStartServer), &status);
        if (!client) return std::nullopt;
        auto entry = std::make_unique<JackProbeClient>();
        entry->client = client;
        entry->server = server;
        jack_on_shutdown(client, onJackShutdown, entry.get());
        current = entry.get();
        probe.all.push_back(std::move(entry));
    }
    jack_client_t* client = current->client;
    JackServer result;
    if (const char** ports =
            jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
        for (const char** p = ports; *p; ++p) ++result.playbackPorts;
        jack_free(ports);
    }
    result.sampleRate = double(jack_get_sample_rate(client));
    result.bufferFrames = jack_get_buffer_size(client);
    return result;
}

int SystemDeviceCatalog::probeChannels(const std::string& uid, const std::string& pcmName) {
    snd_pcm_t* pcm = nullptr;
    const int err = snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        // Busy: most likely our own stream. Keep what we learnt before.
        auto it = channelCache_.find(uid);
        if (it != channelCache_.end()) return it->second;
        return err == -EBUSY ? kPluginChannels : 0;
    }
    int channels = 0;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned maxChannels = 0;
    if (snd_pcm_hw_params_any(pcm, hw) >= 0 && snd_pcm_hw_params_get_channels_max(hw, &maxChannels) >= 0)
        channels = int(std::min(maxChannels, 64u));
    snd_pcm_close(pcm);
    channelCache_[uid] = channels;
    return channels;
}

std::vector<OutputDevice> SystemDeviceCatalog::outputDevices() {
    std::vector<OutputDevice> out;
    const auto hardware = hardwarePlayback();
    if (!hardware.empty()) out.push_back({idFor(kDefaultUID), kDefaultUID, kDefaultName, kPluginChannels});
    for (const auto& h : hardware) {
        const int channels = probeChannels(h.uid, h.pcm);
        if (channels > 0) out.push_back({idFor(h.uid), h.uid, h.name, channels});
    }
    if (auto jack = probeJack(); jack && jack->playbackPorts > 0)
        out.push_back({idFor(kJackUID), kJackUID, kJackName, jack->playbackPorts});
    if (out.empty()) out.push_back({idFor(kNullUID), kNullUID, kNullName, 2});
    return out;
}

std::optional<std::uint32_t> SystemDeviceCatalog::defaultOutputID() { return defaultOutputIn(outputDevices()); }

std::optional<std::uint32_t> SystemDeviceCatalog::defaultOutputIn(const std::vector<OutputDevice>& devices) {
    // The system route first, then JACK, then whatever exists (the null output last of all).
    for (const char* uid : {kDefaultUID, kJackUID})
        for (const auto& d : devices)
            if (d.uid == uid) return d.id;
    if (devices.empty()) return std::nullopt;
    return devices.front().id;
}

} // namespace qf::audio
