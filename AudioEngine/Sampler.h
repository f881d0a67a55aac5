#pragma once
// The engine side of the eight sampler pads: eight voices, each a player, a
// time-pitch unit and a level mixer, summed on one sampler bus that the
// engine feeds into the master bus. A pad holds a whole decoded track and
// plays it once or looping, optionally at a later host time (on the beat),
// at 0.25…4 times its speed without changing its pitch, at its own level.
//
// Main thread only. A voice's completion arrives on its player's thread and
// only hops to the main queue; there it counts only while the voice's
// generation is still the one it was scheduled under, so onStop is called
// only for the play that actually ran out.
//
// Each pad's sound is converted to the graph rate once per rate (at load,
// or at the first play after the rate changed) and kept; playing a cached
// buffer allocates nothing on the render side (the player reads the shared
// buffer in place).
#include "Audio/Engine.h"
#include "Audio/MixerNode.h"
#include "Audio/PlayerNode.h"
#include "Audio/TimePitchNode.h"
#include "AudioEngine/DecodedTrack.h"
#include "AudioEngine/SamplerVoices.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace qf {

class Sampler final : public SamplerVoices {
public:
    static constexpr int padCount = 8;
    static constexpr float kMinRate = 0.25f;
    static constexpr float kMaxRate = 4.0f;
    // Rates this close to 1 bypass the time-pitch unit.
    static constexpr float kBypassWindow = 0.0005f;
    // Delays up to this start at once.
    static constexpr double kImmediateDelay = 0.002;
    // Room the converter gets beyond the exact converted length.
    static constexpr std::uint32_t kConversionSlackFrames = 1024;

    struct Voice {
        std::shared_ptr<audio::PlayerNode> player = std::make_shared<audio::PlayerNode>();
        // Rate only: preparing for pitch extremes too costs 2.3x the set-up and more while playing.
        std::shared_ptr<audio::TimePitchNode> stretch =
            std::make_shared<audio::TimePitchNode>(audio::TimePitchNode::kDefaultQuality, audio::TimePitchNode::kRateRange);
        std::shared_ptr<audio::MixerNode> level = std::make_shared<audio::MixerNode>();
        std::shared_ptr<const DecodedTrack> source;
        std::shared_ptr<const audio::PCMBuffer> buffer; // source at sampleRate, built at load or first play
        bool looping = false;
        std::int64_t generation = 0;
        bool playing = false;
    };

    Sampler();
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // Attaches the bus and every voice's nodes; bypasses each time-pitch unit.
    void attach(audio::Engine& engine);
    // The engine's wiring of the voices, at every wiring: sets sampleRate to
    // the format's rate, then connects each voice player → stretch → level →
    // bus input j (pad j) in `format`. The bus's own output is the engine's.
    Result<void> connectVoices(audio::Engine& engine, const audio::Format& format);

    float volume() const override;
    void setVolume(float volume) override;

    // Stops the pad, sets its sound (null empties it) and replaces the cached
    // buffer with one at sampleRate, converted here.
    void load(int pad, std::shared_ptr<const DecodedTrack> track) override;
    // Plays the pad from its start, once or looping, `delay` seconds from now
    // (at once for delays up to kImmediateDelay). An empty pad or a buffer
    // that cannot be built changes nothing.
    void play(int pad, bool loop, double delay) override;
    // onStop is not called for a stopped pad.
    void stop(int pad) override;
    void stopAll() override;
    bool isLoaded(int pad) const override;
    bool isPlaying(int pad) const;
    // The voice's level, clamped to 0…1 (not a number: 1).
    void setLevel(int pad, float level) override;
    // Clamped to 0.25…4 (not a number: 4); bypasses the stretch within
    // kBypassWindow of 1.
    void setRate(int pad, float rate) override;

    // Called with the pad index when a one-shot pad has played out.
    std::function<void(int pad)> onStop;
    void setOnStop(std::function<void(int pad)> callback) override { onStop = std::move(callback); }

    // The graph rate; the engine sets it at every wiring.
    double sampleRate() const { return sampleRate_; }
    void setSampleRate(double rate) { sampleRate_ = rate; }

    const std::shared_ptr<audio::MixerNode>& bus() const { return bus_; }
    const std::array<Voice, padCount>& voices() const { return voices_; }

    // The pad's buffer at sampleRate: the cached one, else built and cached
    // (also when building failed). Null for an empty pad.
    std::shared_ptr<const audio::PCMBuffer> buffer(int pad);
    // The track as a stereo buffer at `sampleRate`, converted in one pass
    // when the rates differ; null when it cannot be made (logged).
    static std::shared_ptr<const audio::PCMBuffer> makeBuffer(const DecodedTrack& track, double sampleRate);

private:
    static bool valid(int pad) { return pad >= 0 && pad < padCount; }

    std::shared_ptr<audio::MixerNode> bus_ = std::make_shared<audio::MixerNode>();
    std::array<Voice, padCount> voices_;
    double sampleRate_ = 48000;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace qf
