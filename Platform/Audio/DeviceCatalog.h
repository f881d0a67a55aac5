#pragma once
// The computer's audio outputs, as the engine sees them: a list of output
// devices (an id valid while the device is present, a unique id that stays
// the same across runs, a name and an output channel count), the default
// output, and change notices.
//
// Main thread only. Every list is asked for afresh (nothing is cached but the
// channel probes of hardware devices). Changes are noticed by a main-queue
// poll every kPollSeconds that compares snapshots; each observer runs on the
// main thread once per change.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qf::audio {

struct OutputDevice {
    std::uint32_t id = 0;       // valid while the device is present, stable for the run
    std::string uid;            // persistent: the same device has the same uid in the next run
    std::string name;           // for display
    int outputChannels = 0;     // at least 1 for a listed device
    bool operator==(const OutputDevice&) const = default;
};

class DeviceCatalog {
public:
    static constexpr double kPollSeconds = 2.0;

    virtual ~DeviceCatalog();

    // Every device with at least one output channel, in the system's order.
    virtual std::vector<OutputDevice> outputDevices() = 0;
    // The system's default output; absent when there is none.
    virtual std::optional<std::uint32_t> defaultOutputID() = 0;
    // The device's output channels; 0 for an id that is not listed.
    virtual int outputChannels(std::uint32_t id);
    // The device with that id, when listed.
    std::optional<OutputDevice> device(std::uint32_t id);
    // The default output among a list just read (saves reading it twice).
    virtual std::optional<std::uint32_t> defaultOutputIn(const std::vector<OutputDevice>&) { return defaultOutputID(); }

    // Handlers run on the main thread after the default output, or the list,
    // changed. Always installed (true); they live as long as the catalog.
    bool observeDefaultOutput(std::function<void()> handler);
    bool observeDeviceList(std::function<void()> handler);
    // Runs one poll now (the timer does the same every kPollSeconds).
    void pollNow();

    // The process's catalog: the system's devices, unless a test put its own.
    static DeviceCatalog& shared();
    // Tests: a catalog of their own (null restores the system's). The
    // caller keeps it alive while installed.
    static void setSharedForTesting(DeviceCatalog* catalog);

protected:
    DeviceCatalog();

private:
    void schedulePoll();

    struct Snapshot {
        std::vector<OutputDevice> devices;
        std::optional<std::uint32_t> defaultOutput;
    };
    Snapshot snapshot();

    std::vector<std::function<void()>> defaultObservers_;
    std::vector<std::function<void()>> listObservers_;
    std::optional<Snapshot> last_;
    bool pollScheduled_ = false;
    std::shared_ptr<int> alive_;
};

// A scripted catalog for tests: the list and default they set.
class FakeDeviceCatalog final : public DeviceCatalog {
public:
    explicit FakeDeviceCatalog(std::vector<OutputDevice> devices = {},
                               std::optional<std::uint32_t> defaultOutput = std::nullopt)
        : devices_(std::move(devices)), default_(defaultOutput) {}

    std::vector<OutputDevice> outputDevices() override { return devices_; }
    std::optional<std::uint32_t> defaultOutputID() override { return default_; }

    void setDevices(std::vector<OutputDevice> devices) { devices_ = std::move(devices); }
    void setDefaultOutput(std::optional<std::uint32_t> id) { default_ = id; }

private:
    std::vector<OutputDevice> devices_;
    std::optional<std::uint32_t> default_;
};

// Ids for unique ids, stable for the run: the same uid always gets the same
// id, and ids are never reused (the first is 1).
class DeviceIds {
public:
    std::uint32_t idFor(const std::string& uid);
    std::optional<std::string> uidFor(std::uint32_t id) const;

private:
    std::map<std::string, std::uint32_t> ids_;
    std::uint32_t next_ = 1;
};

} // namespace qf::audio
