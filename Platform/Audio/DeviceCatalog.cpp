/*
 * Finds output devices by id and turns polled snapshots into change notices. Installing an
 * observer starts a repeating main-queue timer; each tick compares a fresh snapshot with last_,
 * stores it, then runs the observers of whatever changed. shared() returns the test catalog while
 * one is set, and DeviceIds numbers uids in the order they are first seen.
 */
#include "Audio/DeviceCatalog.h"

#include "Audio/SystemDevices.h"
#include "Core/MainQueue.h"

#include <algorithm>

namespace qf::audio {

namespace {
DeviceCatalog* g_testCatalog = nullptr;
} // namespace

DeviceCatalog::DeviceCatalog() : alive_(std::make_shared<int>(0)) {}
DeviceCatalog::~DeviceCatalog() = default;

int DeviceCatalog::outputChannels(std::uint32_t id) {
    auto d = device(id);
    return d ? d->outputChannels : 0;
}

std::optional<OutputDevice> DeviceCatalog::device(std::uint32_t id) {
    for (auto& d : outputDevices())
        if (d.id == id) return d;
    return std::nullopt;
}

bool DeviceCatalog::observeDefaultOutput(std::function<void()> handler) {
    if (handler) defaultObservers_.push_back(std::move(handler));
    schedulePoll();
    return true;
}

bool DeviceCatalog::observeDeviceList(std::function<void()> handler) {
    if (handler) listObservers_.push_back(std::move(handler));
    schedulePoll();
    return true;
}

void DeviceCatalog::schedulePoll() {
    // The baseline is taken here if there is none, so a handler hears of later changes, not of the
    // present state.
    if (!last_) last_ = snapshot();
    if (pollScheduled_) return;
    pollScheduled_ = true;
    MainQueue::postAfter(kPollSeconds, [this, alive = std::weak_ptr<int>(alive_)] {
        // The weak pointer expires with the catalog, so a tick still queued then does nothing.
        if (!alive.lock()) return;
        pollScheduled_ = false;
        pollNow();
        schedulePoll();
    });
}

DeviceCatalog::Snapshot DeviceCatalog::snapshot() {
    Snapshot s;
    s.devices = outputDevices();
    s.defaultOutput = defaultOutputIn(s.devices);
    return s;
}

void DeviceCatalog::pollNow() {
    Snapshot now = snapshot();
    if (!last_) {
        last_ = std::move(now);
        return;
    }
    const bool listChanged = now.devices != last_->devices;
    const bool defaultChanged = now.defaultOutput != last_->defaultOutput;
    // Stored before the handlers run, so a handler that calls pollNow() is not told of the same
    // change again.
    last_ = std::move(now);
    // Copies: a handler may install another observer.
    if (listChanged)
        for (auto fn : std::vector(listObservers_)) fn();
    if (defaultChanged)
        for (auto fn : std::vector(defaultObservers_)) fn();
}

DeviceCatalog& DeviceCatalog::shared() {
    if (g_testCatalog) return *g_testCatalog;
    return SystemDeviceCatalog::instance();
}

void DeviceCatalog::setSharedForTesting(DeviceCatalog* catalog) { g_testCatalog = catalog; }

std::uint32_t DeviceIds::idFor(const std::string& uid) {
    // Two new uids get 1 and 2; asking for the first again finds its entry, returns 1 and leaves
    // next_ alone.
    auto [it, added] = ids_.try_emplace(uid, next_);
    if (added) ++next_;
    return it->second;
}

std::optional<std::string> DeviceIds::uidFor(std::uint32_t id) const {
    for (const auto& [uid, i] : ids_)
        if (i == id) return uid;
    return std::nullopt;
}

} // namespace qf::audio
