#pragma once
// The pitch-preserving stretcher the bridge renderer feeds: a small seam so
// tests can put in one that misbehaves. Rate above 1 plays faster. One
// caller thread per stretcher.
#include <cstddef>
#include <memory>

namespace qf {

class TimeStretcher {
public:
    virtual ~TimeStretcher() = default;
    virtual void setRate(double rate) = 0;
    // Silent frames to feed before the audio, and the output frames that
    // then come before the first input frame.
    virtual std::size_t startPad() const = 0;
    virtual std::size_t startDelay() const = 0;
    // Input frames wanted before more output can come; 0 when none are.
    virtual std::size_t samplesRequired() const = 0;
    virtual void process(const float* const* channels, std::size_t frames) = 0;
    virtual std::size_t available() const = 0;
    virtual std::size_t retrieve(float* const* channels, std::size_t frames) = 0;
};

enum class StretchEngine { faster, finer, finerShort };

// Rubber Band in real-time mode, stereo, threading off, channels together,
// pitch scale 1 (no resampler); `maxChunk` is the largest process() call.
std::unique_ptr<TimeStretcher> makeRubberBandStretcher(double sampleRate, StretchEngine engine, std::size_t maxChunk);

} // namespace qf
