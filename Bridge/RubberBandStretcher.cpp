/*
 * Puts Rubber Band's real-time stretcher behind the TimeStretcher interface, for two channels at a
 * fixed pitch. The caller sets a rate, feeds input with process() and collects the result with
 * retrieve(), while available() and samplesRequired() tell it which of the two to do next.
 */
#include "Bridge/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>

namespace qf {

namespace {

using RubberBand::RubberBandStretcher;

class RubberBandTimeStretcher final : public TimeStretcher {
public:
    RubberBandTimeStretcher(double sampleRate, StretchEngine engine, std::size_t maxChunk)
        : s_(std::size_t(std::lround(sampleRate)), 2, options(engine), 1.0, 1.0) {
        // Set before any process() call, so the library can size its buffers for the largest
        // block; no later call may exceed maxChunk.
        s_.setMaxProcessSize(maxChunk);
    }

    void setRate(double rate) override {
        // The library wants output length over input length, the inverse of a speed: rate 1.25
        // gives ratio 0.8. The rate must not be 0.
        const double ratio = 1.0 / rate;
        if (ratio != ratio_) {
            s_.setTimeRatio(ratio);
            ratio_ = ratio;
        }
    }
    std::size_t startPad() const override { return s_.getPreferredStartPad(); }
    std::size_t startDelay() const override { return s_.getStartDelay(); }
    std::size_t samplesRequired() const override { return s_.getSamplesRequired(); }
    void process(const float* const* channels, std::size_t frames) override { s_.process(channels, frames, false); }
    std::size_t available() const override {
        // The library reports a finished stream as -1, which would become a huge count if cast to
        // an unsigned type.
        const int a = s_.available();
        return a > 0 ? std::size_t(a) : 0;
    }
    std::size_t retrieve(float* const* channels, std::size_t frames) override { return s_.retrieve(channels, frames); }

private:
    static RubberBandStretcher::Options options(StretchEngine engine) {
        // Real-time mode is what lets the ratio change between process() calls; offline mode fixes
        // it before processing starts.
        RubberBandStretcher::Options o = RubberBandStretcher::OptionProcessRealTime |
                                         RubberBandStretcher::OptionThreadingNever |
                                         RubberBandStretcher::OptionChannelsTogether;
        switch (engine) {
        case StretchEngine::faster: o |= RubberBandStretcher::OptionEngineFaster; break;
        case StretchEngine::finer: o |= RubberBandStretcher::OptionEngineFiner; break;
        case StretchEngine::finerShort:
            o |= RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowShort;
            break;
        }
        return o;
    }

    RubberBandStretcher s_;
    double ratio_ = 1.0;
};

} // namespace

std::unique_ptr<TimeStretcher> makeRubberBandStretcher(double sampleRate, StretchEngine engine, std::size_t maxChunk) {
    return std::make_unique<RubberBandTimeStretcher>(sampleRate, engine, maxChunk);
}

} // namespace qf
