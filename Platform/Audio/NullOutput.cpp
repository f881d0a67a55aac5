/*
 * Stands in for a sound card by calling the client's render function from a paced thread or from
 * pump(). start() shapes the device buffers from the current format and requested buffer size, and
 * both drivers render through renderBlock() into them. Manual pumping also appends the result to a
 * capture buffer. The fake device builds on this by swapping the format as devices come and go; an
 * empty format is what marks having no usable device.
 */
#include "Audio/NullOutput.h"

#include "Core/HostClock.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace qf::audio {

namespace {
std::uint32_t validChannels(std::uint32_t channels) { return channels == 4 ? 4 : 2; }

// Device callbacks are as long as a chunk of the capture buffer at most.
constexpr std::uint32_t kDefaultCaptureFrames = 48000;
} // namespace

NullOutputBackend::NullOutputBackend(std::uint32_t channels, Mode mode)
    : NullOutputBackend(Format{kSampleRate, validChannels(channels), true}, mode) {}

// The format is stored unchecked; start() refuses an invalid one. The capture is made in the body
// because its channel count comes from channels_.
NullOutputBackend::NullOutputBackend(Format format, Mode mode)
    : mode_(mode), rate_(format.sampleRate), channels_(format.channelCount) {
    setCaptureCapacity(kDefaultCaptureFrames);
}

// Joins the callback thread before the members it uses are destroyed; destroying a joinable
// std::thread would end the program.
NullOutputBackend::~NullOutputBackend() { pause(); }

Format NullOutputBackend::deviceFormat() const {
    const double rate = rate_.load();
    const std::uint32_t channels = channels_.load();
    // Written as a negation so that a NaN rate is rejected too.
    if (!(rate > 0) || channels == 0) return Format{};
    return Format{rate, channels, true};
}

void NullOutputBackend::setFormat(Format format) {
    rate_.store(format.sampleRate);
    channels_.store(format.channelCount);
}

int NullOutputBackend::setBufferFrameSize(std::uint32_t frames) {
    if (frames < kMinBufferFrames || frames > kMaxBufferFrames) return -50; // bad parameter
    // An open stream keeps its size; start() copies this request into streamFrames_.
    requestedFrames_ = frames;
    return 0;
}

// Starting a started device succeeds and changes nothing. Buffers are remade only when the channel
// count or buffer size differs.
Result<void> NullOutputBackend::start() {
    if (started_.load()) return {};
    const Format f = deviceFormat();
    if (!f.isValid()) return makeError(-1, "No output device");
    // The device buffers are made here, so the callbacks never allocate.
    streamFrames_ = requestedFrames_;
    if (device_.size() != f.channelCount || (device_.empty() ? 0 : device_[0].size()) != streamFrames_) {
        device_.assign(f.channelCount, std::vector<float>(streamFrames_, 0.0f));
        devicePointers_.resize(f.channelCount);
        // Taken after the assignment, which replaces the storage that older pointers referred to.
        for (std::uint32_t c = 0; c < f.channelCount; ++c) devicePointers_[c] = device_[c].data();
    }
    // A new channel count discards the capture; otherwise it survives a pause and restart.
    if (capture_.size() != f.channelCount) setCaptureCapacity(captureCapacity_);
    started_.store(true);
    if (mode_ == Mode::realTime) {
        // Cleared before the thread exists, or the flag left by an earlier pause() would end its
        // loop at once.
        quit_.store(false);
        thread_ = std::thread([this] { runRealTime(); });
    }
    return {};
}

// Must not be called from the callback thread, which would then be joining itself.
void NullOutputBackend::pause() {
    started_.store(false);
    if (thread_.joinable()) {
        quit_.store(true);
        thread_.join(); // the callback thread has returned: no callback runs
    }
}

// Discards what was captured. At least one channel is kept, so captured(0) is valid even without a
// device format.
void NullOutputBackend::setCaptureCapacity(std::uint32_t frames) {
    const std::uint32_t channels = std::max<std::uint32_t>(channels_.load(), 1);
    captureCapacity_ = frames;
    capture_.assign(channels, std::vector<float>(frames, 0.0f));
    captured_ = 0;
}

void NullOutputBackend::renderBlock(std::uint32_t offset, std::uint32_t frames, std::uint64_t hostTime) {
    (void)offset;
    const auto channels = std::uint32_t(devicePointers_.size());
    if (client_) {
        client_->renderOutput(hostTime, frames, devicePointers_.data(), channels);
    } else {
        for (auto* p : devicePointers_) std::memset(p, 0, sizeof(float) * frames);
    }
}

// Splits the request into device-sized callbacks: 600 frames at a buffer size of 256 become 256,
// 256 and 88.
std::uint32_t NullOutputBackend::pump(std::uint32_t frames, std::uint64_t hostTime) {
    if (mode_ != Mode::manual || !started_.load() || !canRender() || streamFrames_ == 0) return 0;
    const double rate = rate_.load();
    std::uint32_t done = 0;
    while (done < frames) {
        const std::uint32_t n = std::min(frames - done, streamFrames_);
        // Derived from the total done, not added block by block, so rounding does not build up. At
        // 48000 Hz, the block after 256 frames is heard about 5.33 ms after hostTime.
        const std::uint64_t t = hostTime + HostClock::fromSeconds(double(done) / rate);
        renderBlock(done, n, t);
        // Frames past the capacity are still rendered but not kept: with 47900 of 48000 captured,
        // a 256-frame block adds 100.
        const std::uint32_t room = captureCapacity_ - std::min(captured_, captureCapacity_);
        const std::uint32_t keep = std::min(room, n);
        const std::size_t channels = std::min(capture_.size(), devicePointers_.size());
        for (std::size_t c = 0; c < channels; ++c)
            std::memcpy(capture_[c].data() + captured_, devicePointers_[c], sizeof(float) * keep);
        captured_ += keep;
        done += n;
    }
    return done;
}

void NullOutputBackend::runRealTime() {
    // Real-time priority when the system grants it; normal priority otherwise.
    sched_param sp{};
    sp.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) - 10);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);

    // Rate and size are read once, so a change reaches this thread at the next start. 256 frames
    // at 48000 Hz give a period of 5333333 ns.
    const double rate = rate_.load();
    const std::uint32_t n = streamFrames_;
    const long periodNs = long(double(n) / rate * 1e9);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!quit_.load()) {
        // The block is heard one buffer after it is made.
        renderBlock(0, n, HostClock::now() + std::uint64_t(periodNs));
        // Deadlines advance from the previous deadline, not from the present time, so time spent
        // rendering causes no drift. After a late block the sleep returns at once until the loop
        // has caught up.
        next.tv_nsec += periodNs;
        // clock_nanosleep() needs nanoseconds below one second, so the excess carries into tv_sec.
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

// ---- FakeOutputBackend ----

FakeOutputBackend::FakeOutputBackend(std::vector<Device> devices)
    : NullOutputBackend(Format{}, Mode::manual), devices_(std::move(devices)) {
    // An empty list leaves no current device, and the format stays empty.
    if (!devices_.empty()) current_ = devices_.front().id;
    applyCurrent();
}

// Publishes the current device's format, or an empty one when it is lost, unlisted or not chosen.
// The empty format makes the base start() fail.
void FakeOutputBackend::applyCurrent() {
    for (const auto& d : devices_)
        if (current_ && d.id == *current_ && !lost_.load()) {
            setFormat(Format{d.sampleRate, d.channels, true});
            return;
        }
    setFormat(Format{});
}

std::string FakeOutputBackend::name() const {
    for (const auto& d : devices_)
        if (current_ && d.id == *current_) return d.name;
    return {};
}

int FakeOutputBackend::setCurrentDevice(std::uint32_t id) {
    // Counted before the refusal check, so refused calls are included.
    ++switchAttempts_;
    if (switchStatus_ != 0) return switchStatus_;
    for (const auto& d : devices_)
        if (d.id == id) {
            // Choosing the lost device again does not bring it back; choosing a different listed
            // one clears the loss.
            if (current_ != id) lost_.store(false); // another device, present
            current_ = id;
            applyCurrent();
            return 0;
        }
    return -1;
}

void FakeOutputBackend::refuseNextStart(int code, std::string description) {
    refusal_ = Error{code, std::move(description)};
}

int FakeOutputBackend::setBufferFrameSize(std::uint32_t frames) {
    if (bufferStatus_ != 0) return bufferStatus_;
    return NullOutputBackend::setBufferFrameSize(frames);
}

Result<void> FakeOutputBackend::start() {
    if (refusal_) {
        Error e = std::move(*refusal_);
        // Moving the error out leaves the optional engaged, so it is reset explicitly to make the
        // refusal apply to one start.
        refusal_.reset();
        return std::unexpected(std::move(e));
    }
    if (lost_.load()) return makeError(-2, "The output device is not available");
    return NullOutputBackend::start();
}

// The loss and the empty format are in place before the client is told, so a client that queries
// the device from its handler sees it gone.
void FakeOutputBackend::loseDevice() {
    lost_.store(true);
    applyCurrent();
    if (auto* c = client()) c->outputConfigurationChanged(Event::DeviceLost);
}

void FakeOutputBackend::unplugDevice(std::uint32_t id) {
    std::erase_if(devices_, [id](const Device& d) { return d.id == id; });
    // current_ keeps the unplugged id, which lets plugDevice() recognise the device when it
    // returns.
    if (current_ == id) loseDevice();
}

void FakeOutputBackend::plugDevice(Device device) {
    // Replacing an entry with the same id keeps ids unique. The later comparison reads the list's
    // copy because `device` has been moved from.
    std::erase_if(devices_, [&](const Device& d) { return d.id == device.id; });
    devices_.push_back(std::move(device));
    if (current_ == devices_.back().id) restoreDevice();
}

void FakeOutputBackend::restoreDevice() {
    lost_.store(false);
    applyCurrent();
}

// The list entry is changed too, so the new format survives a loss and restore. Device buffers
// keep their old shape until the next start().
void FakeOutputBackend::changeDeviceFormat(double sampleRate, std::uint32_t channels) {
    for (auto& d : devices_)
        if (current_ && d.id == *current_) {
            d.sampleRate = sampleRate;
            d.channels = channels;
        }
    applyCurrent();
    if (auto* c = client()) c->outputConfigurationChanged(Event::FormatChanged);
}

} // namespace qf::audio
