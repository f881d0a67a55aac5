/*
 * Runs the decks, drops, sampler and preview through one audio graph to the output device, with
 * metering, recording and a headphone cue on the way. Construction makes, attaches and wires the
 * nodes; after that a device change rewires them only if the resulting layout differs. Decks,
 * drops and sampler meet on the master bus, pass the limiter and then the master volume, and reach
 * the output directly or through the router. Matrix gains depend on the channel count found while
 * wiring and are written after each successful start, so wiring has to come before starting.
 */
#include "AudioEngine/DJEngine.h"

#include "Audio/OutputNode.h"
#include "Audio/PortAudioOutput.h"
#include "AudioEngine/AudioDevices.h"
#include "AudioEngine/CueRouter.h"
#include "AudioEngine/Levels.h"
#include "Core/Log.h"
#include "Core/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace qf {

namespace {

// to_chars ignores the locale, so the decimal separator is a point everywhere.
std::string fixed(double v, int precision) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return std::string(buf, r.ptr);
}

} // namespace

// ---- PeakHolder ----

float PeakHolder::takeValue() {
    // Reading also resets: the result is the loudest level metered since the previous call, so two
    // readers would take peaks from each other.
    std::lock_guard lock(lock_);
    return std::exchange(value_, 0.0f);
}

// The clip flag is held apart from the level, so it survives takeValue() and stays set until it is
// taken here.
bool PeakHolder::takeClipped() {
    std::lock_guard lock(lock_);
    return std::exchange(clipped_, false);
}

void PeakHolder::setStoredGain(float gain) {
    std::lock_guard lock(lock_);
    storedGain_ = gain;
}

float PeakHolder::storedGain() const {
    std::lock_guard lock(lock_);
    return storedGain_;
}

// Runs from the master bus tap, ahead of the limiter and the master volume. One peak is taken over
// all channels and then scaled by the stored gain, so the meter follows the volume although the
// signal it sees does not. The scan itself runs without the lock, which is held just for short
// field accesses.
void PeakHolder::meter(const audio::PCMBuffer& buffer) {
    float p = 0;
    const std::uint32_t frames = buffer.frameLength();
    for (std::uint32_t c = 0; c < buffer.format().channelCount; ++c) {
        const float* x = buffer.channel(c);
        if (!x) continue;
        // Argument order matters: when x[i] is NaN the comparison is false and std::max returns p,
        // so a NaN sample cannot spoil the peak.
        for (std::uint32_t i = 0; i < frames; ++i) p = std::max(p, std::fabs(x[i]));
    }
    // Clipping is judged before the volume is applied. A peak of 1.3 at gain 0.5 sets the flag, is
    // cut to 1.0 and is metered as 0.5.
    if (p > 1.0f) {
        std::lock_guard lock(lock_);
        clipped_ = true;
        p = 1.0f;
    }
    float gain;
    {
        std::lock_guard lock(lock_);
        gain = storedGain_;
    }
    {
        std::lock_guard lock(lock_);
        value_ = std::max(value_, p * gain);
    }
    metered_.fetch_add(1);
}

// ---- DJEngine ----

std::unique_ptr<DJEngine> DJEngine::make(int deckCount, std::unique_ptr<audio::OutputBackend> backend,
                                         audio::TimePitchNode::Quality keyLock) {
    // The result is null for a deck count out of range, so callers must check it.
    if (deckCount < kMinDecks || deckCount > kMaxDecks) {
        log::error(log::Category::Engine, "An engine needs 1 to 4 decks, not " + decimal(deckCount));
        return nullptr;
    }
    return std::make_unique<DJEngine>(Key{}, deckCount, std::move(backend), keyLock);
}

DJEngine::DJEngine(Key, int deckCount, std::unique_ptr<audio::OutputBackend> backend,
                   audio::TimePitchNode::Quality keyLock) {
    if (!backend) backend = std::make_unique<audio::PortAudioOutputBackend>();
    engine_ = std::make_unique<audio::Engine>(std::move(backend));
    drops_ = std::make_unique<DropPlayer>();
    preview_ = std::make_unique<DropPlayer>();
    sampler_ = std::make_unique<Sampler>();
    masterPeak_ = std::make_shared<PeakHolder>();
    masterBus_ = std::make_shared<audio::MixerNode>();
    limiter_ = std::make_shared<audio::PeakLimiterNode>();
    limiter_->setAttackTime(kLimiterAttack);
    limiter_->setDecayTime(kLimiterDecay);
    limiter_->setPreGain(kLimiterPreGain);
    masterOut_ = std::make_shared<audio::MixerNode>();
    cueBus_ = std::make_shared<audio::MixerNode>();
    recorder_ = std::make_unique<MixRecorder>();

    for (int i = 0; i < deckCount; ++i) decks_.push_back(std::make_unique<Deck>(i, keyLock));
    cueEnabled_.assign(std::size_t(deckCount), false);
    // May be null when no matrix can be made; connectGraph() then falls back to the plain stereo
    // wiring.
    router_ = CueRouter::make();

    auto& e = *engine_;
    for (auto& d : decks_) {
        e.attach(d->sourceNode());
        e.attach(d->timePitch());
        e.attach(d->channelEQ());
        e.attach(d->channelMixer());
        e.attach(d->cueSend());
        if (d->splitter()) e.attach(d->splitter());
        // No deck is cued at first, so the sends start silent, in line with cueEnabled_.
        d->cueSend()->setOutputVolume(0);
    }
    e.attach(drops_->player());
    e.attach(drops_->mixer());
    sampler_->attach(e);
    e.attach(preview_->player());
    e.attach(preview_->mixer());
    e.attach(masterBus_);
    e.attach(cueBus_);
    e.attach(masterOut_);
    e.attach(limiter_);
    if (router_) e.attach(router_);

    connectGraph();
    // Registered last, when the graph is complete, because the handler uses all of it. It captures
    // this, so the registration must not outlive the engine object.
    configurationObserver_ = e.addConfigurationChangeObserver([this] { handleConfigurationChange(); });
}

DJEngine::~DJEngine() {
    // First of all, so that no configuration change can call back into an object being torn down
    // or restart the engine after the stop below.
    engine_->removeConfigurationChangeObserver(configurationObserver_);
    engine_->stop();
    // The taps call into the meter and the recorder: gone before they are.
    engine_->removeTap(*masterBus_, 0);
    engine_->removeTap(*limiter_, 0);
}

void DJEngine::connect(audio::Node& src, std::uint32_t srcBus, audio::Node& dst, std::uint32_t dstBus,
                       std::optional<audio::Format> format) {
    auto r = engine_->connect(src, srcBus, dst, dstBus, format);
    if (!r) log::error(log::Category::Engine, "Graph connection failed: " + r.error().description());
    // Noted even if the connection failed, so the next rewire clears this output either way.
    // Connections the sampler makes for its voices do not pass through here and are not in the
    // list.
    wired_.emplace_back(&src, srcBus);
}

void DJEngine::connectGraph() {
    const audio::Format device = engine_->backend().deviceFormat();
    // Without a usable device rate the graph is still wired, at the fallback rate, so it is
    // complete before any device appears.
    const double rate = device.sampleRate > 0 ? device.sampleRate : kFallbackSampleRate;
    const audio::Format f = audio::Format::standard(rate, 2);
    int channels = int(device.channelCount);
    // The device's own listing can raise the count but not lower it: a stream format of 2 channels
    // on a device listing 4 gives 4, which is enough for the cue.
    if (auto id = currentOutputDeviceID()) channels = std::max(channels, AudioDevices::outputChannels(*id));
    outputChannelCount_ = channels;
    isCueAvailable_ = router_ && channels >= 4;

    const GraphLayout layout{isCueAvailable_, channels, rate};
    // An unchanged channel count, rate and cue state leaves the connections as they are. Going
    // from 2 to 4 channels at the same rate differs in the layout and rewires everything.
    if (connectedLayout_ && *connectedLayout_ == layout) return;
    connectedLayout_ = layout;
    ++wirings_;

    // Unhook the output first, so the graph is unreachable (and each
    // intermediate plan trivial) while it is rewired.
    engine_->disconnectInput(*engine_->outputNode(), 0);
    for (auto [node, bus] : wired_) engine_->disconnectOutput(*node, bus);
    wired_.clear();

    const bool splitters = std::all_of(decks_.begin(), decks_.end(), [](const auto& d) { return d->splitter() != nullptr; });
    // The router wiring needs three things: the router, a splitter in every deck and a valid
    // device format. It is used for two-channel devices too; only the gains then differ, since the
    // cue needs four channels.
    const auto deviceFormat = CueRouter::format(rate, std::max(channels, 2));
    if (router_ && splitters && deviceFormat) {
        wireRouter(f, *deviceFormat);
        if (isCueAvailable_)
            log::info(log::Category::Engine, "Headphone cue on outputs 3–4 (" + decimal(channels) + " channels)");
    } else {
        wireStereo(f);
    }
    installMasterMeter();
    drops_->followRate(rate);
    preview_->followRate(rate);
}

// Master bus inputs are the deck indices, then drops, preview and sampler: with two decks, 0 and
// 1, then 2, 3 and 4. The numbers go into inputs_ so that they can be looked up for the wiring in
// force.
void DJEngine::wireStereo(const audio::Format& f) {
    const auto d = std::uint32_t(decks_.size());
    inputs_ = MasterBusInputs{};
    for (auto& deck : decks_) {
        connect(*deck->sourceNode(), 0, *deck->timePitch(), 0, f);
        connect(*deck->timePitch(), 0, *deck->channelEQ(), 0, f);
        connect(*deck->channelEQ(), 0, *deck->channelMixer(), 0, f);
        connect(*deck->channelMixer(), 0, *masterBus_, std::uint32_t(deck->index()), f);
        deck->setOutputSampleRate(f.sampleRate);
        inputs_.decks.push_back(std::uint32_t(deck->index()));
    }
    connect(*drops_->player(), 0, *drops_->mixer(), 0, drops_->connectionFormat(f.sampleRate));
    connect(*drops_->mixer(), 0, *masterBus_, d, f);
    connect(*preview_->player(), 0, *preview_->mixer(), 0, preview_->connectionFormat(f.sampleRate));
    connect(*preview_->mixer(), 0, *masterBus_, d + 1, f);
    if (auto r = sampler_->connectVoices(*engine_, f); !r)
        log::error(log::Category::Engine, "Graph connection failed: " + r.error().description());
    connect(*sampler_->bus(), 0, *masterBus_, d + 2, f);
    connect(*masterBus_, 0, *limiter_, 0, f);
    connect(*limiter_, 0, *masterOut_, 0, f);
    connect(*masterOut_, 0, *engine_->outputNode(), 0, f);
    inputs_.drops = d;
    inputs_.preview = d + 1;
    inputs_.sampler = d + 2;
}

// The preview goes to the router's third input instead of the master bus, so the sampler moves up
// one place: with two decks, drops are on input 2 and the sampler on 3. Each splitter feeds the
// fader and the cue send separately, which keeps a deck audible in the headphones with its fader
// down.
void DJEngine::wireRouter(const audio::Format& f, const audio::Format& device) {
    const auto d = std::uint32_t(decks_.size());
    inputs_ = MasterBusInputs{};
    inputs_.routerWiring = true;
    for (auto& deck : decks_) {
        const auto i = std::uint32_t(deck->index());
        connect(*deck->sourceNode(), 0, *deck->timePitch(), 0, f);
        connect(*deck->timePitch(), 0, *deck->channelEQ(), 0, f);
        connect(*deck->channelEQ(), 0, *deck->splitter(), 0, f);
        connect(*deck->splitter(), 0, *deck->channelMixer(), 0, f);
        connect(*deck->splitter(), 1, *deck->cueSend(), 0, f);
        connect(*deck->cueSend(), 0, *cueBus_, i, f);
        connect(*deck->channelMixer(), 0, *masterBus_, i, f);
        deck->setOutputSampleRate(f.sampleRate);
        inputs_.decks.push_back(i);
    }
    connect(*drops_->player(), 0, *drops_->mixer(), 0, drops_->connectionFormat(f.sampleRate));
    connect(*drops_->mixer(), 0, *masterBus_, d, f);
    if (auto r = sampler_->connectVoices(*engine_, f); !r)
        log::error(log::Category::Engine, "Graph connection failed: " + r.error().description());
    connect(*sampler_->bus(), 0, *masterBus_, d + 1, f);
    connect(*masterBus_, 0, *limiter_, 0, f);
    connect(*limiter_, 0, *masterOut_, 0, f);
    connect(*masterOut_, 0, *router_, 0, f);
    connect(*cueBus_, 0, *router_, 1, f);
    connect(*preview_->player(), 0, *preview_->mixer(), 0, preview_->connectionFormat(f.sampleRate));
    connect(*preview_->mixer(), 0, *router_, 2, f);
    connect(*router_, 0, *engine_->outputNode(), 0, device);
    inputs_.drops = d;
    inputs_.sampler = d + 1;
}

void DJEngine::installMasterMeter() {
    // Done on each rewire, even with the taps already in place, so the meter's gain matches the
    // master volume.
    masterPeak_->setStoredGain(masterOut_->outputVolume());
    // Installed once: the graph remakes a tap's ring when its bus changes
    // format, so a rewire never waits for a recorder write in progress
    // unless the rate changed under it.
    if (tapsInstalled_) return;
    tapsInstalled_ = true;
    // The recording is taken after the limiter and before the master volume.
    engine_->installTap(*limiter_, 0, kTapFrames,
                        [recorder = recorder_.get()](const audio::PCMBuffer& b, std::uint64_t sampleTime) {
                            recorder->write(b, sampleTime);
                        });
    // This tap shares ownership of the peak holder, whereas the recorder's tap holds a plain
    // pointer and relies on the destructor to remove it in time.
    engine_->installTap(*masterBus_, 0, kTapFrames,
                        [peak = masterPeak_](const audio::PCMBuffer& b, std::uint64_t) { peak->meter(b); });
}

void DJEngine::applyBufferSize() {
    const int status = engine_->outputNode()->setBufferFrameSize(preferredBufferFrames_);
    if (status != 0)
        log::error(log::Category::Engine, "Could not set buffer size to " + decimal(preferredBufferFrames_) +
                                              " frames (OSStatus " + decimal(status) + ")");
}

// The buffer size is requested before the engine is prepared; a refusal is logged and the start
// goes on. If the engine fails to start, the matrices are left untouched and the error goes to the
// caller.
Result<void> DJEngine::start() {
    applyBufferSize();
    engine_->prepare();
    if (auto r = engine_->start(); !r) return r;
    configureMatrices();
    log::info(log::Category::Engine, "Engine started: " + statusDescription());
    return {};
}

// Pauses and leaves the wiring alone, so start() can resume without connectGraph().
void DJEngine::stop() { engine_->pause(); }

void DJEngine::configureMatrices() {
    for (auto& d : decks_)
        if (d->splitter()) CueRouter::configureSplitter(*d->splitter());
    if (router_) CueRouter::configure(*router_, outputChannelCount_, headphoneMasterLevel(), clampedLevel(cueVolume_));
    applyCueLevels();
}

namespace {
// The equal-power blend: x = 0 is cue only, 1 master only.
double blendAngle(float h) {
    // Maps -1 … 1 onto 0 … 1: a mix of 0 gives x = 0.5 and an angle of 45 degrees. Values beyond
    // either end are held there. The comparison is written so that NaN fails it and takes the last
    // branch.
    const double x = h < 1.0f ? (double(std::max(h, -1.0f)) + 1.0) * 0.5 : 1.0; // NaN: master only
    return x * std::numbers::pi / 2.0;
}
} // namespace

// Cosine for the cue and sine for the master keep the sum of their squares at 1: in the middle
// both are about 0.707.
float DJEngine::cueLevel() const { return float(std::cos(blendAngle(headphoneMix_))); }
float DJEngine::headphoneMasterLevel() const { return float(std::sin(blendAngle(headphoneMix_))); }

// The two sides of the blend act in different places: the cue's share is the volume of each cued
// deck's send, the master's share a router gain. The preview stays at unity whatever the mix.
// Router gains are skipped while the engine is not running; configureMatrices() writes them at the
// next start.
void DJEngine::applyCueLevels() {
    const float c = cueLevel();
    for (std::size_t i = 0; i < decks_.size(); ++i) decks_[i]->cueSend()->setOutputVolume(cueEnabled_[i] ? c : 0.0f);
    preview_->mixer()->setOutputVolume(1.0f);
    if (isCueAvailable_ && router_ && isRunning())
        CueRouter::setHeadphones(*router_, headphoneMasterLevel(), clampedLevel(cueVolume_));
}

void DJEngine::setHeadphoneMix(float mix) {
    // Kept as given; blendAngle() limits it when it is used.
    headphoneMix_ = mix;
    applyCueLevels();
}

void DJEngine::setCueVolume(float volume) {
    cueVolume_ = volume;
    applyCueLevels();
}

void DJEngine::setCue(bool on, int deck) {
    // An index outside the decks is ignored here, and isCued() reports false for it.
    if (deck < 0 || deck >= int(decks_.size())) return;
    cueEnabled_[std::size_t(deck)] = on;
    applyCueLevels();
}

bool DJEngine::isCued(int deck) const {
    if (deck < 0 || deck >= int(cueEnabled_.size())) return false;
    return cueEnabled_[std::size_t(deck)];
}

float DJEngine::masterVolume() const { return masterOut_->outputVolume(); }

void DJEngine::setMasterVolume(float volume) {
    const float v = clampedLevel(volume);
    masterOut_->setOutputVolume(v);
    // Set together with the mixer's volume, because the meter taps the signal before that volume
    // and has to apply it by itself.
    masterPeak_->setStoredGain(v);
}

bool DJEngine::limiterEnabled() const { return !limiter_->bypass(); }
void DJEngine::setLimiterEnabled(bool enabled) { limiter_->setBypass(!enabled); }

double DJEngine::outputSampleRate() const {
    const double r = engine_->backend().deviceFormat().sampleRate;
    return r > 0 ? r : 0.0;
}

std::optional<std::uint32_t> DJEngine::bufferFrames() const { return engine_->outputNode()->bufferFrameSize(); }

std::string DJEngine::statusDescription() const {
    const double r0 = engine_->backend().deviceFormat().sampleRate;
    // Written as a negation so that a NaN rate counts as no device too.
    if (!(r0 > 0)) return "No output device";
    const double k = r0 / 1000.0;
    // Whole kilohertz values drop the decimal: 48000 gives "48 kHz" and 44100 gives "44.1 kHz".
    // With 512 frames at 48000 the buffer part reads "512 frames (10.7 ms)".
    std::string text = fixed(k, k == std::floor(k) ? 0 : 1) + " kHz";
    if (auto b = bufferFrames())
        text += " · " + decimal(*b) + " frames (" + fixed(double(*b) / r0 * 1000.0, 1) + " ms)";
    return text;
}

// Rewiring comes first, as start() writes the router gains for the channel count found there. The
// status callback gets nullopt on success, and a text to show when the restart fails.
void DJEngine::handleConfigurationChange() {
    log::notice(log::Category::Engine, "Audio configuration changed; reconnecting graph");
    connectGraph();
    auto r = start();
    if (r) {
        if (onStatusChange) onStatusChange(std::nullopt);
        return;
    }
    log::error(log::Category::Engine, "Restart after configuration change failed: " + r.error().description());
    if (onStatusChange) onStatusChange("Audio output unavailable: " + r.error().description());
}

std::optional<std::uint32_t> DJEngine::currentOutputDeviceID() const { return engine_->backend().currentDevice(); }

Result<void> DJEngine::setOutputDevice(std::uint32_t id) {
    const auto current = currentOutputDeviceID();
    if (current && *current == id) return {};
    if (!current) return {}; // an output without a choice of device
    const bool wasRunning = isRunning();
    // Stopped before the device is switched; wasRunning was read beforehand, since it could no
    // longer be told afterwards.
    engine_->stop();
    const int status = engine_->backend().setCurrentDevice(id);
    if (status != 0) {
        if (wasRunning) (void)start(); // back on the old device
        return makeError(status, "Couldn’t switch the audio output (error " + decimal(status) + ").");
    }
    // The new device may differ in rate or channel count, so the layout is checked before
    // restarting. An engine that was stopped is only rewired and stays stopped. If the restart
    // fails, its error is returned although the device has already been switched.
    connectGraph();
    if (wasRunning)
        if (auto r = start(); !r) return r;
    log::info(log::Category::Engine, "Output device set to " + decimal(id));
    return {};
}

} // namespace qf
