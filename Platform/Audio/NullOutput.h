#pragma once
// "No Audio Output": a device that plays nothing but drives the same render
// path as a sound card. In real-time mode its own thread calls the engine at
// the device's pace; in manual mode a test pumps blocks with pump() and reads
// back what the device received.
#include "Audio/OutputBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace qf::audio {

class NullOutputBackend : public OutputBackend {
public:
    enum class Mode { realTime, manual };
    static constexpr const char* kName = "No Audio Output";
    static constexpr double kSampleRate = 48000;
    static constexpr std::uint32_t kDefaultBufferFrames = 256;
    static constexpr std::uint32_t kMinBufferFrames = 16;
    static constexpr std::uint32_t kMaxBufferFrames = 4096;

    // `channels` is 2 or 4 (other counts are taken as 2).
    explicit NullOutputBackend(std::uint32_t channels = 2, Mode mode = Mode::realTime);
    ~NullOutputBackend() override;

    std::string name() const override { return kName; }
    Format deviceFormat() const override;
    void setClient(Client* client) override { client_ = client; }
    Result<void> start() override;
    void pause() override;
    void stop() override { pause(); }
    int setBufferFrameSize(std::uint32_t frames) override;
    std::optional<std::uint32_t> bufferFrameSize() const override { return requestedFrames_; }

    Mode mode() const { return mode_; }
    bool isStarted() const { return started_.load(); }

    // Manual mode, from one thread at a time (any thread): renders `frames`
    // frames in device callbacks of the buffer size, the first heard at
    // hostTime, and appends what the device received to the capture (up to
    // its capacity). Returns the frames rendered: 0 while not started.
    // Allocates nothing.
    std::uint32_t pump(std::uint32_t frames, std::uint64_t hostTime);
    // Main thread, not while pumping. Default capacity: 1 s.
    void setCaptureCapacity(std::uint32_t frames);
    void clearCapture() { captured_ = 0; }
    std::uint32_t capturedFrames() const { return captured_; }
    const float* captured(std::uint32_t channel) const { return capture_[channel].data(); }

protected:
    // For the fake device: a different device format and name.
    NullOutputBackend(Format format, Mode mode);
    void setFormat(Format format);
    Client* client() const { return client_; }
    // Device callbacks are allowed (a started stream on a present device).
    virtual bool canRender() const { return true; }

private:
    void runRealTime();
    void renderBlock(std::uint32_t offset, std::uint32_t frames, std::uint64_t hostTime);

    Mode mode_;
    std::atomic<double> rate_;
    std::atomic<std::uint32_t> channels_;
    Client* client_ = nullptr;
    std::uint32_t requestedFrames_ = kDefaultBufferFrames;
    std::uint32_t streamFrames_ = 0; // the buffer size of the open stream
    std::atomic<bool> started_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
    // Device buffers, made at start() for the stream's channels and size.
    std::vector<std::vector<float>> device_;
    std::vector<float*> devicePointers_;
    std::vector<std::vector<float>> capture_;
    std::uint32_t captureCapacity_ = 0;
    std::uint32_t captured_ = 0;
};

// A scripted device for tests: a list of devices with names, rates and
// channel counts, a current one, refusals and loss. Runs in manual mode.
class FakeOutputBackend final : public NullOutputBackend {
public:
    struct Device {
        std::uint32_t id = 0;
        std::string name;
        double sampleRate = 48000;
        std::uint32_t channels = 2;
    };

    explicit FakeOutputBackend(std::vector<Device> devices = {{1, "Fake Output", 48000, 2}});

    std::string name() const override;
    Result<void> start() override;
    int setBufferFrameSize(std::uint32_t frames) override;

    const std::vector<Device>& devices() const { return devices_; }
    std::optional<std::uint32_t> currentDevice() const override { return current_; }
    // Non-zero for an unknown id (or the status set by refuseDeviceSwitch);
    // applies at the next start.
    int setCurrentDevice(std::uint32_t id) override;
    // Device switches fail with this status (0 accepts again).
    void refuseDeviceSwitch(int status) { switchStatus_ = status; }
    // Calls of setCurrentDevice, refused ones included.
    int switchAttempts() const { return switchAttempts_; }
    // A device unplugged (when current: lost, as loseDevice()) and plugged
    // in again; a switch to a present device plays there.
    void unplugDevice(std::uint32_t id);
    void plugDevice(Device device);

    // The next start() fails with this code and text.
    void refuseNextStart(int code, std::string description);
    // Buffer-size requests fail with this status (0 accepts again).
    void refuseBufferSize(int status) { bufferStatus_ = status; }
    // The current device disappears: callbacks stop and the client hears
    // DeviceLost on the calling thread. Later starts fail until restore.
    void loseDevice();
    void restoreDevice();
    // The current device switches to another rate or channel count: the
    // client hears FormatChanged on the calling thread.
    void changeDeviceFormat(double sampleRate, std::uint32_t channels);

protected:
    bool canRender() const override { return !lost_.load(); }

private:
    void applyCurrent();

    std::vector<Device> devices_;
    std::optional<std::uint32_t> current_;
    std::optional<Error> refusal_;
    int bufferStatus_ = 0;
    int switchStatus_ = 0;
    int switchAttempts_ = 0;
    std::atomic<bool> lost_{false};
};

} // namespace qf::audio
