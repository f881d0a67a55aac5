#pragma once
// Renders a bridge offline: the clip looped from its first frame, at the
// start tempo for the intro, ramping along the tempo map, at the end tempo
// for the outro, then one more bar fading out. One plain loop over a
// stretcher of its own; any thread, several at once; no Qt, no log.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "Analysis/TempoMap.h"
#include "Bridge/BridgeSettings.h"
#include "Bridge/ClipAudio.h"
#include "Bridge/TimeStretcher.h"
#include "Core/Error.h"

namespace qf {

struct BridgeAudio {
    std::vector<float> left;
    std::vector<float> right; // as long as left
    double sampleRate = 0;
    TempoMap tempoMap{1, 1, 0, 0, 0, 4, 0};

    double duration() const { return double(left.size()) / sampleRate; }
};

// The frame arithmetic of one render, in frames of the clip's rate.
struct BridgeLayout {
    std::int64_t preRoll = 0;  // P: the clip's last frames fed before its first
    std::int64_t skip = 0;     // S: output frames before clip frame 0 is heard
    std::int64_t length = 0;   // L: the map plus one bar at the end tempo
    std::int64_t fadeOutAt = 0; // E: where the map's last beat ends
    std::int64_t fadeIn = 0;   // F: 3 ms

    // N clip frames, its rate and tempo, and the stretcher's start delay D.
    static BridgeLayout of(std::int64_t clipFrames, double sampleRate, double clipBPM, const BridgeSettings& settings,
                           std::int64_t stretcherDelay);
};

// Hands out the clip's last `preRoll` frames once, then the clip end to end
// for ever; the right channel is silent past its own length.
class LoopSource {
public:
    LoopSource(std::span<const float> left, std::span<const float> right, std::int64_t preRoll);
    void read(float* left, float* right, std::size_t frames);

private:
    std::span<const float> left_, right_;
    std::int64_t position_; // in clip frames; negative during the pre-roll
};

struct BridgeRenderer {
    static constexpr std::size_t kBlock = 256;
    static constexpr std::size_t kMaxChunk = 2048;
    static constexpr double kMaxSeconds = 20 * 60;
    static constexpr StretchEngine kEngine = StretchEngine::finerShort;
    // The most bars of each part: bar counts come from stored settings, and
    // more than this fails before the tempo map multiplies them.
    static constexpr std::int64_t kMaxBars = std::int64_t(1) << 40;

    using StretcherFactory = std::function<std::unique_ptr<TimeStretcher>(double sampleRate, std::size_t maxChunk)>;
    // Polled once per block from the rendering thread; true ends the render
    // with nothing (an app quitting, a model gone).
    using StopCheck = std::function<bool()>;

    static Result<BridgeAudio> render(const ClipAudio& clip, const BridgeSettings& settings);
    static Result<BridgeAudio> render(const ClipAudio& clip, const BridgeSettings& settings, const StopCheck& stop);
    static Result<BridgeAudio> render(const ClipAudio& clip, const BridgeSettings& settings, StretchEngine engine);
    static Result<BridgeAudio> render(const ClipAudio& clip, const BridgeSettings& settings,
                                      const StretcherFactory& makeStretcher, const StopCheck& stop = {});

    static constexpr const char* stoppedText = "The bridge render was stopped.";
};

} // namespace qf
