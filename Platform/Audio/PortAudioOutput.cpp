#include "Audio/PortAudioOutput.h"

#include "Core/HostClock.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Core/Decimal.h"

#include <alsa/asoundlib.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <pthread.h>
#include <sched.h>

#include <charconv>
#include <cstring>
#include <thread>

namespace qf::audio {

struct PortAudioOutputBackend::StreamState {
    std::atomic<Client*> client{nullptr};
    std::atomic<std::uint64_t> callbacks{0};
    std::shared_ptr<Counters> counters;
    std::uint32_t channels = 0;
    double rate = 0;
    std::uint64_t latencyTicks = 0;

    // Render thread: one device buffer. The stream times are PortAudio's own
    // clock; only their difference is used.
    void render(float* const* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                PaStreamCallbackFlags flags) noexcept {
        const std::uint64_t entry = HostClock::now();
        if (counters->priority.load(std::memory_order_relaxed) < 0) {
            int policy = 0;
            sched_param sp{};
            pthread_getschedparam(pthread_self(), &policy, &sp);
            counters->priority.store(policy == SCHED_FIFO || policy == SCHED_RR ? std::max(sp.sched_priority, 1) : 0,
                                     std::memory_order_relaxed);
        }
        if (flags & paOutputUnderflow) counters->underflows.fetch_add(1, std::memory_order_relaxed);
        // When the first frame is heard: the stream's lead of the DAC over
        // now where it gives one, else its output latency.
        const double current = time ? time->currentTime : 0.0;
        const double dac = time ? time->outputBufferDacTime : 0.0;
        const double lead = dac - current;
        const std::uint64_t hostTime = dac > 0 && current > 0 && lead >= 0 && lead < 1.0
                                           ? entry + HostClock::fromSeconds(lead)
                                           : entry + latencyTicks;
        const auto n = std::uint32_t(frames);
        if (Client* c = client.load(std::memory_order_acquire)) {
            c->renderOutput(hostTime, n, out, channels);
        } else {
            for (std::uint32_t ch = 0; ch < channels; ++ch) std::memset(out[ch], 0, sizeof(float) * n);
        }
        // A callback longer than its buffer's time is a dropout even when the
        // host reported none.
        if (rate > 0 && HostClock::now() - entry > HostClock::fromSeconds(double(n) / rate))
            counters->overruns.fetch_add(1, std::memory_order_relaxed);
        callbacks.fetch_add(1, std::memory_order_relaxed);
    }
};

namespace {

int paCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
               PaStreamCallbackFlags flags, void* user) {
    static_cast<PortAudioOutputBackend::StreamState*>(user)->render(static_cast<float* const*>(output), frames,
                                                                     time, flags);
    return paContinue;
}

Error paError(PaError code, const std::string& what) {
    return Error{int(code), what + " (" + Pa_GetErrorText(code) + ")"};
}

// PortAudio's ALSA names for a hardware device end in "(hw:<card>,<device>)".
std::string hardwareSuffix(const std::string& uid) {
    // uid = "alsa:<card id>:<device>"
    const auto colon = uid.rfind(':');
    if (uid.rfind("alsa:", 0) != 0 || colon <= 5) return {};
    const std::string cardId = uid.substr(5, colon - 5);
    const int card = snd_card_get_index(cardId.c_str());
    if (card < 0) return {};
    return "(hw:" + decimal(card) + "," + uid.substr(colon + 1) + ")";
}

// PortAudio for the whole process. Its JACK host API opens a client at
// Pa_Initialize and closes it at Pa_Terminate, and libjack2's
// jack_client_close can deadlock for good while other clients come and go
// (see probeJack()). So PortAudio is initialised once and never terminated
// (the process's end frees it). Its device list, frozen from Pa_Initialize
// on, is read afresh only when it cannot serve: the device wanted is not in
// it (plugged in since), the JACK server named now is not the one it joined,
// or a JACK stream will not open on it (its server restarted). Never with a
// stream open anywhere in the process, a lost one still closing included.
struct PortAudioSession {
    bool initialised = false;
    std::string jackServer;              // named at the last Pa_Initialize
    std::atomic<int> openStreams{0};     // decremented by reapers too
    std::atomic<std::uint64_t> initialisations{0};
};

PortAudioSession& session() {
    static auto* s = new PortAudioSession; // never destroyed: PortAudio is never terminated
    return *s;
}

bool ensureInitialised() {
    PortAudioSession& s = session();
    if (s.initialised) return true;
    s.initialised = Pa_Initialize() == paNoError;
    if (s.initialised) {
        s.jackServer = SystemDeviceCatalog::jackServerName();
        s.initialisations.fetch_add(1);
    }
    return s.initialised;
}

// False when the list cannot be read afresh now (a stream is open) and was
// not up before either.
bool rescan() {
    PortAudioSession& s = session();
    if (s.openStreams.load() > 0) return s.initialised;
    if (s.initialised) Pa_Terminate();
    s.initialised = false;
    return ensureInitialised();
}

} // namespace

std::uint64_t PortAudioOutputBackend::initialisationCount() { return session().initialisations.load(); }

PortAudioOutputBackend::PortAudioOutputBackend(SystemDeviceCatalog& catalog) : catalog_(catalog) {
    SystemDeviceCatalog::silenceLibraryMessages();
    if (auto id = catalog_.defaultOutputID()) select(*id);
}

PortAudioOutputBackend::~PortAudioOutputBackend() {
    stop(); // PortAudio itself stays up for the process
}

std::string PortAudioOutputBackend::name() const { return device_ ? device_->name : std::string(); }

void PortAudioOutputBackend::setClient(Client* client) {
    client_ = client;
    if (state_) state_->client.store(client);
    if (null_) null_->setClient(client);
}

std::uint64_t PortAudioOutputBackend::dropoutCount() const {
    return counters_->underflows.load(std::memory_order_relaxed) + counters_->overruns.load(std::memory_order_relaxed);
}

std::uint64_t PortAudioOutputBackend::overrunCount() const {
    return counters_->overruns.load(std::memory_order_relaxed);
}

bool PortAudioOutputBackend::isReaping() const { return reaped_ && !reaped_->load(); }

std::optional<std::uint32_t> PortAudioOutputBackend::currentDevice() const {
    if (!device_) return std::nullopt;
    return device_->id;
}

int PortAudioOutputBackend::setCurrentDevice(std::uint32_t id) {
    if (device_ && device_->id == id) return 0;
    return select(id);
}

int PortAudioOutputBackend::select(std::uint32_t id) {
    auto device = catalog_.device(id);
    if (!device) return kBadParameter;
    pause();
    closeStream();
    device_ = std::move(device);
    resolveFormat();
    return 0;
}

int PortAudioOutputBackend::findDeviceRescanning() const {
    if (!ensureInitialised()) return paNoDevice;
    if (route_ == Route::jack && session().jackServer != SystemDeviceCatalog::jackServerName()) rescan();
    const int index = findDevice();
    if (index >= 0 || !rescan()) return index;
    return findDevice();
}

int PortAudioOutputBackend::findDevice() const {
    if (!session().initialised || !device_) return paNoDevice;
    const PaHostApiTypeId api = route_ == Route::jack ? paJACK : paALSA;
    const PaHostApiIndex host = Pa_HostApiTypeIdToHostApiIndex(api);
    if (host < 0) return paNoDevice;
    const std::string suffix = route_ == Route::alsa && device_->uid != SystemDeviceCatalog::kDefaultUID
                                   ? hardwareSuffix(device_->uid)
                                   : std::string();
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || info->hostApi != host || info->maxOutputChannels < 1) continue;
        const std::string name = info->name ? info->name : "";
        if (route_ == Route::jack && name == "system") return i;
        if (route_ == Route::alsa && device_->uid == SystemDeviceCatalog::kDefaultUID && name == "default") return i;
        if (!suffix.empty() && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return i;
    }
    return paNoDevice;
}

void PortAudioOutputBackend::resolveFormat() {
    format_ = Format{};
    jackFrames_ = 0;
    null_.reset();
    route_ = Route::none;
    if (!device_) return;
    const std::uint32_t channels = std::uint32_t(std::max(device_->outputChannels, 1));
    if (device_->uid == SystemDeviceCatalog::kNullUID) {
        route_ = Route::null;
        null_ = std::make_unique<NullOutputBackend>(2, NullOutputBackend::Mode::realTime);
        null_->setClient(client_);
        null_->setBufferFrameSize(requestedFrames_);
        format_ = null_->deviceFormat();
        return;
    }
    if (device_->uid == SystemDeviceCatalog::kJackUID) {
        route_ = Route::jack;
        if (auto server = SystemDeviceCatalog::probeJack()) {
            jackFrames_ = server->bufferFrames;
            format_ = Format{server->sampleRate, channels, true};
        }
        return;
    }
    route_ = Route::alsa;
    const int index = findDeviceRescanning();
    if (index < 0) return;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    // 48 kHz where the device takes it, else its own default rate.
    PaStreamParameters p{};
    p.device = index;
    p.channelCount = int(channels);
    p.sampleFormat = paFloat32 | paNonInterleaved;
    p.suggestedLatency = info->defaultLowOutputLatency;
    const double rate = Pa_IsFormatSupported(nullptr, &p, 48000.0) == paFormatIsSupported ? 48000.0
                                                                                         : info->defaultSampleRate;
    format_ = Format{rate, channels, true};
}

Result<void> PortAudioOutputBackend::openStream() {
    if (!device_) return makeError(paNoDevice, "No output device");
    if (isReaping()) return makeError(paDeviceUnavailable, "The audio system is still closing the lost device");
    reaped_.reset();
    if (!ensureInitialised()) return makeError(paNotInitialized, "The audio system could not be started");
    const int found = findDeviceRescanning();
    if (found < 0) return makeError(paDeviceUnavailable, "The output device “" + device_->name + "” is not available");
    if (!format_.isValid()) resolveFormat();
    if (!format_.isValid()) return makeError(paDeviceUnavailable, "The output device “" + device_->name + "” is not available");
    // JACK runs at the server's period; ALSA at the size asked for.
    const unsigned long frames = route_ == Route::jack ? paFramesPerBufferUnspecified : requestedFrames_;
    auto state = std::make_shared<StreamState>();
    state->client.store(client_);
    state->counters = counters_;
    state->rate = format_.sampleRate;
    PaStream* stream = nullptr;
    PaStreamParameters p{};
    const auto open = [&](int index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        p = PaStreamParameters{};
        p.device = index;
        p.channelCount = int(std::min<std::uint32_t>(format_.channelCount, std::uint32_t(info->maxOutputChannels)));
        p.sampleFormat = paFloat32 | paNonInterleaved;
        p.suggestedLatency = info->defaultLowOutputLatency;
        if (p.channelCount < 1) return PaError(paInvalidChannelCount);
        state->channels = std::uint32_t(p.channelCount);
        return Pa_OpenStream(&stream, nullptr, &p, format_.sampleRate, frames, paClipOff | paDitherOff, paCallback,
                             state.get());
    };
    PaError err = open(found);
    // A JACK client of PortAudio's whose server restarted opens nothing:
    // join the server afresh, once.
    if (err != paNoError && err != paInvalidChannelCount && route_ == Route::jack && rescan()) {
        const int again = findDevice();
        err = again >= 0 ? open(again) : PaError(paDeviceUnavailable);
    }
    if (err == paInvalidChannelCount) return makeError(paInvalidChannelCount, "The output device has no output channels");
    if (err != paNoError)
        return std::unexpected(paError(err, "The output device “" + device_->name + "” could not be opened"));
    session().openStreams.fetch_add(1);
    format_.channelCount = std::uint32_t(p.channelCount);
    if (route_ == Route::alsa) PaAlsa_EnableRealtimeScheduling(stream, 1);
    const PaStreamInfo* si = Pa_GetStreamInfo(stream);
    state->latencyTicks = si ? HostClock::fromSeconds(si->outputLatency) : 0; // before the first callback
    stream_ = stream;
    state_ = std::move(state);
    streamFrames_ = route_ == Route::jack ? jackFrames_ : requestedFrames_;
    return {};
}

void PortAudioOutputBackend::closeStream() {
    if (!stream_) return;
    abortStream();
    Pa_CloseStream(static_cast<PaStream*>(stream_));
    session().openStreams.fetch_sub(1);
    stream_ = nullptr;
    state_.reset();
}

void PortAudioOutputBackend::abortStream() {
    // Abort, never stop: a stop drains the buffers and can wait for ever on
    // a device that went away. Once it returns no callback runs.
    if (stream_ && Pa_IsStreamStopped(static_cast<PaStream*>(stream_)) == 0)
        Pa_AbortStream(static_cast<PaStream*>(stream_));
}

Result<void> PortAudioOutputBackend::start() {
    if (started_) return {};
    if (route_ == Route::null) {
        auto r = null_->start();
        if (r) started_ = true;
        return r;
    }
    if (!stream_) {
        if (auto opened = openStream(); !opened) return opened;
    }
    const PaError err = Pa_StartStream(static_cast<PaStream*>(stream_));
    if (err != paNoError) {
        closeStream();
        return std::unexpected(paError(err, "The output device “" + device_->name + "” could not be started"));
    }
    started_ = true;
    armWatchdog();
    return {};
}

void PortAudioOutputBackend::pause() {
    ++watchdogGeneration_; // a pending check finds itself stale
    started_ = false;
    if (null_) null_->pause();
    abortStream();
}

void PortAudioOutputBackend::stop() {
    pause();
    closeStream();
    if (!lost_) return;
    lost_ = false;
    // The lost device may have left: then the system default takes over.
    if (device_ && !catalog_.device(device_->id)) {
        const auto fallback = catalog_.defaultOutputID();
        log::notice(log::Category::Engine, "Output device “" + device_->name + "” is gone");
        device_.reset();
        if (fallback) select(*fallback);
        else resolveFormat();
    } else {
        resolveFormat();
    }
}

int PortAudioOutputBackend::setBufferFrameSize(std::uint32_t frames) {
    if (frames < kMinBufferFrames || frames > kMaxBufferFrames) return kBadParameter;
    if (frames == requestedFrames_) return 0;
    requestedFrames_ = frames;
    if (null_) null_->setBufferFrameSize(frames);
    // Applied at the next start: an ALSA stream is opened again at the new size.
    if (route_ == Route::alsa && !started_) closeStream();
    return 0;
}

std::optional<std::uint32_t> PortAudioOutputBackend::bufferFrameSize() const {
    if (null_) return null_->bufferFrameSize();
    if (route_ == Route::jack) {
        if (jackFrames_ > 0) return jackFrames_;
        return std::nullopt;
    }
    if (stream_) return streamFrames_;
    return requestedFrames_;
}

std::optional<int> PortAudioOutputBackend::renderPriority() const {
    const int p = counters_->priority.load();
    if (p < 0) return std::nullopt;
    return p;
}

void PortAudioOutputBackend::armWatchdog() {
    lastCallbacks_ = state_ ? state_->callbacks.load() : 0;
    stalledSeconds_ = 0;
    const std::uint64_t generation = watchdogGeneration_;
    MainQueue::postAfter(kWatchdogSeconds, [this, generation, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock()) checkStream(generation);
    });
}

void PortAudioOutputBackend::checkStream(std::uint64_t generation) {
    if (generation != watchdogGeneration_ || !started_ || !stream_) return;
    if (!priorityLogged_ && counters_->priority.load() >= 0) {
        priorityLogged_ = true;
        const int p = counters_->priority.load();
        if (p > 0)
            log::info(log::Category::Engine, "Render thread runs at real-time priority " + decimal(p));
        else
            log::notice(log::Category::Engine,
                        "Render thread runs without real-time priority (the system refused it; "
                        "an rtprio limit for the user allows it)");
    }
    const std::uint64_t callbacks = state_->callbacks.load();
    stalledSeconds_ = callbacks == lastCallbacks_ ? stalledSeconds_ + kWatchdogSeconds : 0;
    lastCallbacks_ = callbacks;
    const bool active = Pa_IsStreamActive(static_cast<PaStream*>(stream_)) == 1;
    if (active && stalledSeconds_ < kStallSeconds) {
        const std::uint64_t next = watchdogGeneration_;
        MainQueue::postAfter(kWatchdogSeconds, [this, next, alive = std::weak_ptr<int>(alive_)] {
            if (alive.lock()) checkStream(next);
        });
        return;
    }
    log::error(log::Category::Engine, std::string("Output device “") + name() + "” " +
                                          (active ? "stopped responding" : "was lost"));
    lost_ = true;
    started_ = false;
    ++watchdogGeneration_;
    reap();
    if (client_) client_->outputConfigurationChanged(Event::DeviceLost);
}

void PortAudioOutputBackend::reap() {
    // From now on the dead stream's callback (should it ever run again)
    // plays silence and touches only its own state.
    state_->client.store(nullptr);
    auto done = std::make_shared<std::atomic<bool>>(false);
    reaped_ = done;
    std::thread([stream = static_cast<PaStream*>(stream_), state = std::move(state_), done] {
        Pa_AbortStream(stream);
        Pa_CloseStream(stream);
        session().openStreams.fetch_sub(1);
        done->store(true);
    }).detach();
    stream_ = nullptr;
}

} // namespace qf::audio
