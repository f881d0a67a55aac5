/*
 * Plays decoded sounds on a fixed set of voices, each running through a player, a time-pitch unit
 * and a level mixer into one shared bus. load() stores a pad's track and converts it to the graph
 * rate; play() takes that buffer through buffer(), which converts again if the rate has changed
 * since. A voice's generation rises with every play and stop, so a completion from an earlier play
 * cannot end a later one. sampleRate_ decides whether a cached buffer still fits.
 */
#include "AudioEngine/Sampler.h"

#include "AudioEngine/Levels.h"
#include "Core/HostClock.h"
#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Media/AudioFileReader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace qf {

Sampler::Sampler() = default;

void Sampler::attach(audio::Engine& engine) {
    engine.attach(bus_);
    for (Voice& v : voices_) {
        engine.attach(v.player);
        engine.attach(v.stretch);
        engine.attach(v.level);
        // setRate() lifts the bypass once a pad's rate leaves the window around 1.
        v.stretch->setBypass(true);
    }
}

// Setting sampleRate_ does not convert anything: buffers of another rate are replaced when next
// asked for. The first connection that fails ends the wiring with its error, and those made before
// it stay.
Result<void> Sampler::connectVoices(audio::Engine& engine, const audio::Format& format) {
    sampleRate_ = format.sampleRate;
    for (std::uint32_t j = 0; j < std::uint32_t(padCount); ++j) {
        Voice& v = voices_[j];
        if (auto r = engine.connect(*v.player, 0, *v.stretch, 0, format); !r) return r;
        if (auto r = engine.connect(*v.stretch, 0, *v.level, 0, format); !r) return r;
        if (auto r = engine.connect(*v.level, 0, *bus_, j, format); !r) return r;
    }
    return {};
}

float Sampler::volume() const { return bus_->outputVolume(); }

void Sampler::setVolume(float volume) { bus_->setOutputVolume(clampedLevel(volume)); }

void Sampler::load(int pad, std::shared_ptr<const DecodedTrack> track) {
    if (!valid(pad)) return;
    // Raises the generation too, so a completion of the old sound that is already queued will not
    // call onStop.
    stop(pad);
    Voice& v = voices_[std::size_t(pad)];
    v.source = std::move(track);
    v.buffer.reset();
    // Converted now rather than at the first play: a 10 s pad takes a good
    // fraction of a second to convert, which would make a quantised first
    // hit late. A later change of the graph rate still rebuilds it lazily.
    if (v.source) v.buffer = makeBuffer(*v.source, sampleRate_);
}

void Sampler::play(int pad, bool loop, double delay) {
    if (!valid(pad)) return;
    // Fetched before the voice is touched, so a pad without a usable buffer leaves the current
    // play going.
    auto buf = buffer(pad);
    if (!buf) return;
    Voice& v = voices_[std::size_t(pad)];
    v.player->stop();
    // Raised on the main thread, where the completions are checked too, so one already queued for
    // the previous play finds a different number.
    const std::int64_t g = ++v.generation;
    v.looping = loop;
    v.playing = true;
    if (!loop) {
        // The completion comes on the player's thread; everything it
        // touches waits for the main queue.
        v.player->scheduleBuffer(std::move(buf), false, [this, alive = std::weak_ptr<int>(alive_), pad, g] {
            MainQueue::post([this, alive, pad, g] {
                if (!alive.lock()) return;
                Voice& voice = voices_[std::size_t(pad)];
                if (voice.generation != g) return;
                // Cleared before onStop, so a callback that plays the pad again keeps its new
                // playing state.
                voice.playing = false;
                if (onStop) onStop(pad);
            });
        });
    } else {
        // No completion for a loop: it counts as playing until stop(), load() or another play().
        v.player->scheduleBuffer(std::move(buf), true);
    }
    audio::Engine* engine = v.player->engine();
    if (!engine || !engine->isRunning()) return; // counts as playing until stopped or played again
    // A delay of 0.5 is turned into a host time half a second ahead; 0.002 or less, negative
    // values included, starts at once.
    if (delay > kImmediateDelay) // false for not-a-number
        v.player->play(HostClock::now() + HostClock::fromSeconds(delay));
    else
        v.player->play();
}

// The new generation silences the completion of the play being stopped, and playing is cleared
// here because that completion no longer will.
void Sampler::stop(int pad) {
    if (!valid(pad)) return;
    Voice& v = voices_[std::size_t(pad)];
    ++v.generation;
    v.player->stop();
    v.playing = false;
}

void Sampler::stopAll() {
    for (int i = 0; i < padCount; ++i) stop(i);
}

bool Sampler::isLoaded(int pad) const { return valid(pad) && voices_[std::size_t(pad)].source != nullptr; }

bool Sampler::isPlaying(int pad) const { return valid(pad) && voices_[std::size_t(pad)].playing; }

void Sampler::setLevel(int pad, float level) {
    if (!valid(pad)) return;
    voices_[std::size_t(pad)].level->setOutputVolume(clampedLevel(level));
}

void Sampler::setRate(int pad, float rate) {
    if (!valid(pad)) return;
    // Tested first because std::clamp does not bring a NaN into range.
    const float r = std::isnan(rate) ? kMaxRate : std::clamp(rate, kMinRate, kMaxRate);
    audio::TimePitchNode& stretch = *voices_[std::size_t(pad)].stretch;
    // 1.0003 is bypassed, 1.001 is not. The rate is still handed to the unit while bypassed, and
    // only if it differs from the one it has.
    stretch.setBypass(std::abs(r - 1.0f) < kBypassWindow);
    if (stretch.rate() != double(r)) stretch.setRate(r);
}

std::shared_ptr<const audio::PCMBuffer> Sampler::buffer(int pad) {
    if (!valid(pad)) return nullptr;
    Voice& v = voices_[std::size_t(pad)];
    // The rate check catches a graph rate changed since the conversion. After a failed build the
    // cache is null, so the next call tries again.
    if (v.buffer && v.buffer->format().sampleRate == sampleRate_) return v.buffer;
    if (!v.source) return nullptr;
    v.buffer = makeBuffer(*v.source, sampleRate_);
    return v.buffer;
}

std::shared_ptr<const audio::PCMBuffer> Sampler::makeBuffer(const DecodedTrack& track, double sampleRate) {
    const std::int64_t n = track.frameCount();
    const double r = track.sampleRate();
    // The negated comparisons also refuse a NaN rate, and the upper limit is what a 32-bit frame
    // length can hold.
    if (n <= 0 || !(r > 0) || !(sampleRate > 0) || n > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    try {
        // Equal rates need no converter; the planes are copied as they are.
        if (sampleRate == r) {
            auto out = std::make_shared<audio::PCMBuffer>(audio::Format::standard(r, 2), std::uint32_t(n));
            std::memcpy(out->channel(0), track.leftSamples().data(), sizeof(float) * std::size_t(n));
            std::memcpy(out->channel(1), track.rightSamples().data(), sizeof(float) * std::size_t(n));
            out->setFrameLength(std::uint32_t(n));
            return out;
        }
        // One second at 44100 Hz converted to 48000 Hz gets room for 48000 + 1024 = 49024 frames.
        // The limit below exists because the converter counts frames in int.
        const double capacity = std::floor(sampleRate * double(n) / r) + kConversionSlackFrames;
        if (capacity > double(std::numeric_limits<int>::max())) return nullptr;
        // Allocated before the converter, so running out of memory here leaves no SwrContext
        // behind.
        auto out = std::make_shared<audio::PCMBuffer>(audio::Format::standard(sampleRate, 2), std::uint32_t(capacity));

        // One pass over the whole sound, then the converter's tail.
        SwrContext* swr = nullptr;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        // The output's layout, format and rate come first, then the input's. FLTP is planar float,
        // one pointer per channel, which matches the planes on both sides.
        int rc = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, int(std::lround(sampleRate)), &stereo,
                                     AV_SAMPLE_FMT_FLTP, int(std::lround(r)), 0, nullptr);
        if (rc >= 0) rc = swr_init(swr);
        int made = 0;
        if (rc >= 0) {
            const std::uint8_t* in[2] = {reinterpret_cast<const std::uint8_t*>(track.leftSamples().data()),
                                         reinterpret_cast<const std::uint8_t*>(track.rightSamples().data())};
            std::uint8_t* dst[2] = {reinterpret_cast<std::uint8_t*>(out->channel(0)),
                                    reinterpret_cast<std::uint8_t*>(out->channel(1))};
            rc = swr_convert(swr, dst, int(capacity), in, int(n));
            // rc holds the frames just produced, or a negative error that ends the loop. A first
            // result of 0 does not end it, since the converter may still be holding the whole of a
            // very short sound.
            while (rc >= 0) {
                made += rc;
                // Stops when the buffer is full, before asking for frames there is no room for.
                if (made >= int(capacity)) break;
                dst[0] = reinterpret_cast<std::uint8_t*>(out->channel(0) + made);
                dst[1] = reinterpret_cast<std::uint8_t*>(out->channel(1) + made);
                // Null input tells the converter to give out the frames it still holds; without
                // this the end of the sound would be cut off.
                rc = swr_convert(swr, dst, int(capacity) - made, nullptr, 0);
                if (rc == 0) break; // drained
            }
        }
        // Reached on success and on error alike; swr_free accepts a null context.
        swr_free(&swr);
        if (rc < 0) {
            log::error(log::Category::Sampler, "Resample failed: " + media::errorText(rc));
            return nullptr;
        }
        // The length is what was really produced, so unused slack is not played as part of the
        // sound.
        out->setFrameLength(std::uint32_t(made));
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace qf
