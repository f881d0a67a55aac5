#pragma once
// The real output: a PortAudio stream (ALSA and JACK host APIs) on a device
// of the system catalog, or "No Audio Output" when that is the only device.
//
// Threads:
// - Main thread: every call, and every PortAudio call (open, start, abort,
//   close, re-initialisation). A watchdog on the main queue checks every
//   kWatchdogSeconds that the stream is active and its callbacks progress;
//   a stream that died or stalled for kStallSeconds is reported to the
//   client as DeviceLost and handed, cut off from the client, to a reaper
//   thread that aborts and closes it: a dead device's abort can wait for
//   minutes (JACK after its server was killed), and the main thread must not
//   wait with it. Until the reaper is done no other PortAudio call is made
//   (the null output needs none). The next stop() falls back to the system
//   default when the device has left the catalog.
// - Render thread: PortAudio's callback thread (ALSA: its own thread, asked
//   for SCHED_FIFO; JACK: the server's process thread). It reads the client
//   pointer and counters only: no allocation, lock, log or blocking call.
//
// PortAudio is initialised once for the process and never terminated: its
// Pa_Terminate closes the JACK client Pa_Initialize opened, which libjack2
// can deadlock on. Its device list is read afresh (terminate, initialise)
// only when stale: the device is not in it, the JACK server named changed,
// or a JACK stream would not open; never with a stream open.
//
// Buffers: ALSA streams use the requested size (256 frames by default); a
// JACK stream takes the server's period. Streams are float, non-interleaved,
// at the device's channel count.
#include "Audio/NullOutput.h"
#include "Audio/OutputBackend.h"
#include "Audio/SystemDevices.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qf::audio {

class PortAudioOutputBackend final : public OutputBackend {
public:
    static constexpr std::uint32_t kDefaultBufferFrames = 256;
    static constexpr std::uint32_t kMinBufferFrames = 16;
    static constexpr std::uint32_t kMaxBufferFrames = 4096;
    static constexpr double kWatchdogSeconds = 0.25;
    static constexpr double kStallSeconds = 1.0;
    // Status of a refused buffer size or device.
    static constexpr int kBadParameter = -50;

    // Plays to the catalog's default output.
    explicit PortAudioOutputBackend(SystemDeviceCatalog& catalog = SystemDeviceCatalog::instance());
    ~PortAudioOutputBackend() override;

    std::string name() const override;
    Format deviceFormat() const override { return format_; }
    void setClient(Client* client) override;
    Result<void> start() override;
    void pause() override;
    void stop() override;
    int setBufferFrameSize(std::uint32_t frames) override;
    std::optional<std::uint32_t> bufferFrameSize() const override;
    std::optional<std::uint32_t> currentDevice() const override;
    int setCurrentDevice(std::uint32_t id) override;
    std::uint64_t dropoutCount() const override;
    // The dropouts that were our own render taking longer than its buffer
    // (the rest are underflows the host reported, JACK xruns included).
    std::uint64_t overrunCount() const;

    // The render thread's scheduling as its first callback found it: the
    // SCHED_FIFO/SCHED_RR priority, 0 for normal scheduling; absent before
    // the first callback.
    std::optional<int> renderPriority() const;
    bool isJack() const { return route_ == Route::jack; }

    // A lost stream is still being closed (PortAudio cannot be used yet).
    bool isReaping() const;

    // How many times this process has initialised PortAudio: once, unless its
    // device list had to be read afresh.
    static std::uint64_t initialisationCount();

    // What a stream's callback touches: it outlives the backend while a
    // reaper still holds a lost stream.
    struct StreamState;

private:
    enum class Route { none, null, alsa, jack };

    int select(std::uint32_t id);
    void resolveFormat();
    // PortAudio's index of the device, its list read afresh when stale.
    int findDeviceRescanning() const;
    int findDevice() const;
    Result<void> openStream();
    void closeStream();
    void abortStream();
    void armWatchdog();
    void checkStream(std::uint64_t generation);

    SystemDeviceCatalog& catalog_;
    std::optional<OutputDevice> device_;
    Route route_ = Route::none;
    Format format_;
    std::uint32_t requestedFrames_ = kDefaultBufferFrames;
    std::uint32_t jackFrames_ = 0;
    std::unique_ptr<NullOutputBackend> null_;
    void* stream_ = nullptr; // PaStream
    bool started_ = false;
    bool lost_ = false;
    std::uint32_t streamFrames_ = 0;

    // Watchdog state (main thread).
    std::uint64_t watchdogGeneration_ = 0;
    std::uint64_t lastCallbacks_ = 0;
    double stalledSeconds_ = 0;
    bool priorityLogged_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    void reap();

    Client* client_ = nullptr;
    // The open stream's state, shared with its callback.
    std::shared_ptr<StreamState> state_;
    // Set by the reaper thread when the lost stream is closed.
    std::shared_ptr<std::atomic<bool>> reaped_;
    // Counted across streams (the callbacks write, relaxed).
    struct Counters {
        std::atomic<std::uint64_t> underflows{0};
        std::atomic<std::uint64_t> overruns{0};
        std::atomic<int> priority{-1};
    };
    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

} // namespace qf::audio
