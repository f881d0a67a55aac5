#pragma once
// The one engine object: the audio graph and everything in it that makes
// sound. One to four decks, the drops and preview players, the eight-pad
// sampler, the master bus, the peak limiter, the master output mixer, the
// cue bus and, when it can be made, the headphone router (master on outputs
// 1–2, the headphone mix on outputs 3–4). It owns the master meter
// (PeakHolder) and the mix recorder, both fed from taps on the graph.
//
// Threads: every member is main-thread only, including the configuration-
// change handler (delivered on the main queue). The two taps run on tap
// threads of their own, so a recorder waiting on the disk never freezes the
// meter: the meter touches only the PeakHolder, under its lock; the recorder
// tap only calls MixRecorder::write, which takes the recorder's own lock.
// The decks' source nodes render on the render thread.
#include "Audio/Engine.h"
#include "Audio/MatrixMixerNode.h"
#include "Audio/MixerNode.h"
#include "Audio/OutputBackend.h"
#include "Audio/PeakLimiterNode.h"
#include "AudioEngine/Deck.h"
#include "AudioEngine/DropPlayer.h"
#include "AudioEngine/MixRecorder.h"
#include "AudioEngine/Sampler.h"
#include "Core/Error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qf {

// What the graph was last wired for.
struct GraphLayout {
    bool cue = false;
    int channels = 0;
    double sampleRate = 0;
    bool operator==(const GraphLayout&) const = default;
};

// The master meter's state, shared by the main thread and the meter tap.
// Every access holds the lock; the tap takes it three times per buffer and
// never holds another lock with it.
class PeakHolder {
public:
    // Main thread.
    float takeValue();
    bool takeClipped();
    void setStoredGain(float gain);
    float storedGain() const;
    // Buffers metered so far (tests wait on it).
    std::uint64_t meteredBuffers() const { return metered_.load(); }

    // Tap thread: the largest magnitude over every channel; a sample above
    // 1.0 sets the clip flag and counts as 1.0; the held value rises to that
    // peak times the stored gain. Allocates nothing.
    void meter(const audio::PCMBuffer& buffer);

private:
    mutable std::mutex lock_;
    float value_ = 0;
    float storedGain_ = 1;
    bool clipped_ = false;
    std::atomic<std::uint64_t> metered_{0};
};

class DJEngine {
public:
    static constexpr int kMinDecks = 1;
    static constexpr int kMaxDecks = 4;
    static constexpr std::uint32_t kDefaultBufferFrames = 256;
    static constexpr std::uint32_t kTapFrames = 1024;
    static constexpr double kFallbackSampleRate = 48000;
    static constexpr float kDefaultHeadphoneMix = -0.4f;
    // The limiter's settings.
    static constexpr double kLimiterAttack = 0.002;
    static constexpr double kLimiterDecay = 0.05;
    static constexpr double kLimiterPreGain = 0.0;

    // Builds and wires the graph for the backend's current device (the
    // system's output without one); null for a deck count outside 1…4. The
    // decks' key-lock stretcher engine can be chosen (the benchmark compares).
    static std::unique_ptr<DJEngine> make(int deckCount, std::unique_ptr<audio::OutputBackend> backend = nullptr,
                                          audio::TimePitchNode::Quality keyLock = audio::TimePitchNode::kDefaultQuality);
    ~DJEngine();
    DJEngine(const DJEngine&) = delete;
    DJEngine& operator=(const DJEngine&) = delete;

    // Applies the buffer size, starts the device, then sets the matrices'
    // gains and the cue levels. Fails with the device's start error.
    Result<void> start();
    // Pauses (the stream stays open; start() resumes).
    void stop();
    bool isRunning() const { return engine_->isRunning(); }

    // "48 kHz · 256 frames (5.3 ms)", "No output device", …
    std::string statusDescription() const;
    // The device's rate, 0 without a device.
    double outputSampleRate() const;
    // The device's actual I/O buffer size, absent when unknown.
    std::optional<std::uint32_t> bufferFrames() const;
    std::uint32_t preferredBufferFrames() const { return preferredBufferFrames_; }
    void setPreferredBufferFrames(std::uint32_t frames) { preferredBufferFrames_ = frames; }

    // The output volume of masterOut, set clamped to 0…1 (not a number: 1);
    // the meter's gain follows at once.
    float masterVolume() const;
    void setMasterVolume(float volume);
    bool limiterEnabled() const;
    void setLimiterEnabled(bool enabled);
    // -1 = cue only … +1 = master only; stored as given, applied clamped.
    float headphoneMix() const { return headphoneMix_; }
    void setHeadphoneMix(float mix);
    float cueVolume() const { return cueVolume_; }
    void setCueVolume(float volume);
    // Indices outside the decks are ignored (isCued answers false).
    void setCue(bool on, int deck);
    bool isCued(int deck) const;

    // The master-bus peak (clamped to 1.0) times the master volume since the
    // last call, then 0.
    float takeMasterPeak() { return masterPeak_->takeValue(); }
    // A master-bus sample above 1.0 was seen since the last call.
    bool takeMasterClip() { return masterPeak_->takeClipped(); }
    const PeakHolder& masterPeak() const { return *masterPeak_; }

    bool isCueAvailable() const { return isCueAvailable_; }
    int outputChannelCount() const { return outputChannelCount_; }
    const std::optional<GraphLayout>& connectedLayout() const { return connectedLayout_; }

    // Status after configuration changes: absent once the engine runs
    // again, else "Audio output unavailable: …".
    std::function<void(const std::optional<std::string>&)> onStatusChange;

    // The device in use (absent for an output without a choice of device),
    // and a switch to another one.
    std::optional<std::uint32_t> currentOutputDeviceID() const;
    Result<void> setOutputDevice(std::uint32_t id);

    // Device dropouts since start-up (underflows, xruns, overrun callbacks).
    std::uint64_t dropoutCount() const { return engine_->backend().dropoutCount(); }

    const std::vector<std::unique_ptr<Deck>>& decks() const { return decks_; }
    DropPlayer& drops() { return *drops_; }
    DropPlayer& preview() { return *preview_; }
    Sampler& sampler() { return *sampler_; }
    MixRecorder& recorder() { return *recorder_; }
    audio::Engine& avEngine() { return *engine_; }
    const audio::Engine& avEngine() const { return *engine_; }

    // The graph's own nodes.
    audio::MixerNode& masterBus() { return *masterBus_; }
    audio::PeakLimiterNode& limiter() { return *limiter_; }
    audio::MixerNode& masterOut() { return *masterOut_; }
    audio::MixerNode& cueBus() { return *cueBus_; }
    const std::shared_ptr<audio::MatrixMixerNode>& router() const { return router_; }

    // Where the last wiring put each source on the master bus.
    struct MasterBusInputs {
        std::vector<std::uint32_t> decks;
        std::uint32_t drops = 0;
        std::optional<std::uint32_t> preview; // the stereo wiring only
        std::uint32_t sampler = 0;
        bool routerWiring = false;
    };
    const MasterBusInputs& masterBusInputs() const { return inputs_; }
    // Wirings made (a layout that did not change makes none).
    int wiringCount() const { return wirings_; }

private:
    struct Key {};

public:
    DJEngine(Key, int deckCount, std::unique_ptr<audio::OutputBackend> backend, audio::TimePitchNode::Quality keyLock);

private:
    void connectGraph();
    void wireStereo(const audio::Format& f);
    void wireRouter(const audio::Format& f, const audio::Format& device);
    void connect(audio::Node& src, std::uint32_t srcBus, audio::Node& dst, std::uint32_t dstBus,
                 std::optional<audio::Format> format);
    void installMasterMeter();
    void applyBufferSize();
    void configureMatrices();
    void applyCueLevels();
    void handleConfigurationChange();
    // The master's level in the headphones for the current mix.
    float headphoneMasterLevel() const;
    float cueLevel() const;

    std::unique_ptr<audio::Engine> engine_;
    std::vector<std::unique_ptr<Deck>> decks_;
    std::unique_ptr<DropPlayer> drops_;
    std::unique_ptr<DropPlayer> preview_;
    std::unique_ptr<Sampler> sampler_;
    std::shared_ptr<PeakHolder> masterPeak_;
    std::shared_ptr<audio::MixerNode> masterBus_;
    std::shared_ptr<audio::PeakLimiterNode> limiter_;
    std::shared_ptr<audio::MixerNode> masterOut_;
    std::shared_ptr<audio::MixerNode> cueBus_;
    std::shared_ptr<audio::MatrixMixerNode> router_;
    bool isCueAvailable_ = false;
    int outputChannelCount_ = 2;
    std::vector<bool> cueEnabled_;
    std::optional<GraphLayout> connectedLayout_;
    std::uint32_t preferredBufferFrames_ = kDefaultBufferFrames;
    int configurationObserver_ = 0;
    std::unique_ptr<MixRecorder> recorder_;
    bool tapsInstalled_ = false;
    float headphoneMix_ = kDefaultHeadphoneMix;
    float cueVolume_ = 1.0f;
    MasterBusInputs inputs_;
    int wirings_ = 0;
    std::vector<std::pair<audio::Node*, std::uint32_t>> wired_; // outputs our wiring connected
};

} // namespace qf
