#pragma once
// The engine side of one deck: its kernel deck and the graph nodes after it
// (source → time-pitch → EQ → splitter → channel mixer and cue send, or
// EQ → channel mixer without a splitter), driven from the main thread with
// times in seconds. Buffers handed to the kernel (track, stems) stay alive
// until the kernel can no longer read them: swapped out, they are retired
// by the kernel's render epoch and released on the main queue, every 0.1 s
// while any remain, or at once while the engine is not running.
//
// The engine graph attaches and connects the nodes below (sourceNode(),
// timePitch(), channelEQ(), splitter() when present, channelMixer(),
// cueSend()), and tells the kernel the graph rate with setOutputSampleRate()
// at every wiring. The deck knows whether audio runs through the engine its
// source node is attached to.
//
// Threads: every member is main-thread only. The source node's render block
// runs on the render thread and touches only the kernel deck and the
// time-pitch node's latency.
#include "Analysis/ClosedRange.h"
#include "Audio/EQNode.h"
#include "Audio/MatrixMixerNode.h"
#include "Audio/MixerNode.h"
#include "Audio/Retirer.h"
#include "Audio/SourceNode.h"
#include "Audio/TimePitchNode.h"
#include "AudioEngine/DecodedTrack.h"
#include "AudioEngine/StemBuffers.h"
#include "FXType.h"
#include "zt_kernel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace qf {

namespace audio {
class Engine;
}

class Deck {
public:
    // The band gain that kills an EQ band.
    static constexpr float killGain = -96.0f;
    static constexpr double kTrimLimitDb = 24.0;
    // The playhead extrapolation is limited to this either way.
    static constexpr double kMaxExtrapolationSeconds = 0.05;

    // The channel EQ's five bands: low shelf, mid peak and high shelf (the
    // knobs), then the filter's resonant high-pass and low-pass, bypassed
    // while the filter is centred.
    struct EQBandSetup {
        audio::EQFilterType type;
        float frequency; // Hz
        float bandwidth; // octaves
    };
    static constexpr std::array<EQBandSetup, 5> kChannelEQBands{{
        {audio::EQFilterType::lowShelf, 120.0f, 1.0f},
        {audio::EQFilterType::parametric, 1000.0f, 2.0f},
        {audio::EQFilterType::highShelf, 6000.0f, 1.0f},
        {audio::EQFilterType::resonantHighPass, 20.0f, 0.7f},
        {audio::EQFilterType::resonantLowPass, 20000.0f, 0.7f},
    }};
    // Gives an EQ of five bands the layout above, flat and unfiltered.
    static void configureChannelEQ(audio::EQNode& eq);
    // The filter knob (−1 … 1, NaN as 0) on an EQ of that layout: below 0 a
    // low-pass from 20 kHz down to 200 Hz, above 0 a high-pass from 20 Hz up
    // to 4 kHz.
    static void applyFilter(audio::EQNode& eq, double amount);

    // Ends the program with "Quillfen Pro: unable to allocate deck kernel"
    // when the kernel deck cannot be allocated. The key lock's stretcher
    // engine can be chosen (the benchmark compares them).
    explicit Deck(int index, audio::TimePitchNode::Quality keyLockQuality = audio::TimePitchNode::kDefaultQuality);
    ~Deck();
    Deck(const Deck&) = delete;
    Deck& operator=(const Deck&) = delete;

    int index() const { return index_; }

    // Graph plumbing, for the engine graph.
    const std::shared_ptr<audio::SourceNode>& sourceNode() const { return sourceNode_; }
    const std::shared_ptr<audio::TimePitchNode>& timePitch() const { return timePitch_; }
    const std::shared_ptr<audio::EQNode>& channelEQ() const { return channelEQ_; }
    const std::shared_ptr<audio::MixerNode>& channelMixer() const { return channelMixer_; }
    const std::shared_ptr<audio::MixerNode>& cueSend() const { return cueSend_; }
    // Absent when the matrix could not be made: the deck is then wired from
    // its EQ straight to its channel mixer.
    const std::shared_ptr<audio::MatrixMixerNode>& splitter() const { return splitter_; }
    ZTDeck* kernel() const { return kernel_->deck; }
    // The engine the source node is attached to, or null.
    audio::Engine* engine() const;
    void setOutputSampleRate(double hz);

    // Loading.
    void load(std::shared_ptr<const DecodedTrack> track);
    void setStems(std::shared_ptr<const StemBuffers> stems);
    void setStemLevels(float vocals, float drums, float instrumental);
    bool isLoaded() const { return track_ != nullptr; }
    double duration() const;
    const std::shared_ptr<const DecodedTrack>& track() const { return track_; }
    const std::shared_ptr<const StemBuffers>& stems() const { return stems_; }

    // Transport.
    bool isPlaying() const;
    void play();
    void togglePlay();
    void pause();
    void seek(double seconds);
    // Moves the playhead by `seconds` from where it is when the render takes
    // the request (after the seek fade-out), clamped to the track: a beat
    // jump keeps its phase. Non-finite offsets are ignored.
    void jump(double seconds);
    void setCuePoint(double seconds);
    double cuePoint() const { return cuePoint_; }
    void cue();
    // Seconds, the playhead as heard now, extrapolated from the kernel's
    // snapshot (its host time includes the time-pitch latency).
    double currentTime() const;
    float takePeakLevel();

    // Tempo and key lock.
    void setTempo(double ratio);
    double tempoRatio() const { return tempoRatio_; }
    void setKeyLock(bool on);
    bool keyLock() const { return keyLock_; }
    void setBend(double bend);
    void setScratch(bool active, double rate);

    // Mixer channel.
    void setEQ(float lowDb, float midDb, float highDb);
    void setTrim(float db);
    void setFilter(double amount);

    // Loops, rolls and slices (seconds).
    void setLoop(ClosedRange<double> range, bool active);
    void setLoopActive(bool active);
    void clearLoop();
    const std::optional<ClosedRange<double>>& loop() const { return loop_; }
    bool isLoopActive() const { return isLoopActive_; }
    void beginRoll(ClosedRange<double> range);
    void beginSlice(ClosedRange<double> range);
    void endRoll();

    // Effects.
    void setFX(int slot, FXType type, bool enabled);
    void setFXAmount(double amount);
    void setFXBeats(double beats);
    void setFXGrid(double bpm, std::optional<double> anchorSeconds, std::optional<double> beatPeriodSeconds);

    // Buffers waiting for the render epoch to move past them.
    std::size_t retiredCount() const { return kernel_->retired->pending(); }

    // Tests: the kernel allocator (null restores zt_deck_create).
    static void setKernelAllocatorForTesting(ZTDeck* (*create)());

private:
    // The kernel deck and everything it may read: owned by the deck and by
    // the source node's render block, so it lives on, with the buffers and
    // their retirement list, until the engine has released a source node it
    // may still be rendering.
    struct Kernel {
        ZTDeck* deck = nullptr;
        std::shared_ptr<const DecodedTrack> track;
        std::shared_ptr<const StemBuffers> stems;
        std::unique_ptr<audio::Retirer> retired;
        ~Kernel();
    };

    void applyKeyLock();
    // The track underneath a roll follows the stored loop when it is active.
    void setShadowLoop();
    void retire(std::shared_ptr<const void> buffer);
    double rate() const { return track_ ? track_->sampleRate() : 0.0; }
    bool isEngineRunning() const;

    int index_;
    std::shared_ptr<audio::TimePitchNode> timePitch_;
    std::shared_ptr<audio::EQNode> channelEQ_;
    std::shared_ptr<audio::MixerNode> channelMixer_;
    std::shared_ptr<audio::MixerNode> cueSend_;
    std::shared_ptr<audio::MatrixMixerNode> splitter_;
    std::shared_ptr<const DecodedTrack> track_;
    double tempoRatio_ = 1.0;
    bool keyLock_ = false;
    bool scratching_ = false;
    double cuePoint_ = 0;
    std::shared_ptr<const StemBuffers> stems_;
    std::optional<ClosedRange<double>> loop_;
    bool isLoopActive_ = false;
    // The last seek target (seconds) and the render epoch of its request:
    // play() judges "at the end" by it until the render has surely taken it.
    std::optional<double> lastSeekTarget_;
    std::uint64_t lastSeekEpoch_ = 0;
    std::shared_ptr<Kernel> kernel_;
    std::shared_ptr<audio::SourceNode> sourceNode_;
};

} // namespace qf
