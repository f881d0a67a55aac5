#pragma once
// What the sampler pad model asks of the eight pad voices: the engine's
// Sampler implements it, model tests record the calls on a fake.
//
// Main thread only. An index beyond the voices is ignored by every call.
#include "AudioEngine/DecodedTrack.h"

#include <functional>
#include <memory>

namespace qf {

class SamplerVoices {
public:
    virtual ~SamplerVoices() = default;

    virtual bool isLoaded(int pad) const = 0;
    // Stops the voice and sets its sound; null empties it.
    virtual void load(int pad, std::shared_ptr<const DecodedTrack> track) = 0;
    // From the start, once or looping, heard `delay` seconds from now.
    virtual void play(int pad, bool loop, double delay) = 0;
    virtual void stop(int pad) = 0;
    virtual void stopAll() = 0;
    // Clamped by the voices: rate 0.25…4, level and volume 0…1.
    virtual void setRate(int pad, float rate) = 0;
    virtual void setLevel(int pad, float level) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // Called on the main thread when a one-shot has played out by itself.
    virtual void setOnStop(std::function<void(int pad)> callback) = 0;
};

} // namespace qf
