#pragma once
// A stand-in engine deck for model tests: it records every command in the
// order given (`log`, one name per call) and in typed lists per command, and
// its playhead, play flag, peak and track are fields a test sets.
//
// It keeps the engine's contract where models rely on it: load stops, seeks
// to 0 and clears the cue point; play, seek and cue do nothing without a
// track; seek and the cue clamp to the track; a negative cue point is 0;
// takePeakLevel returns the peak and resets it.
//
//     auto fake = std::make_shared<qf::test::FakeDeck>(0);
//     fake->loadTrack(120.0);                // 120 s of silence
//     DeckViewModel model(fake, services);
//     model.trim = -0.5;
//     EXPECT_EQ(fake->trims.back(), -6.0f);
//     fake->clearRecords();                  // forget what construction sent
#include "ZentropeUI/DeckModel/DeckControl.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qf::test {

class FakeDeck final : public DeckControl {
public:
    struct EQ {
        float low, mid, high;
        bool operator==(const EQ&) const = default;
    };
    struct FX {
        int slot;
        FXType type;
        bool enabled;
        bool operator==(const FX&) const = default;
    };
    struct Grid {
        double bpm;
        std::optional<double> anchor;
        std::optional<double> beatPeriod;
        bool operator==(const Grid&) const = default;
    };
    struct Loop {
        ClosedRange<double> range;
        bool active;
        bool operator==(const Loop&) const = default;
    };
    struct Scratch {
        bool active;
        double rate;
        bool operator==(const Scratch&) const = default;
    };
    struct StemLevels {
        float vocals, drums, instrumental;
        bool operator==(const StemLevels&) const = default;
    };

    explicit FakeDeck(int index = 0) : index_(index) {}

    // ---- state a test sets ----
    std::shared_ptr<const DecodedTrack> loaded;
    double playhead = 0; // seconds
    bool playing = false;
    float peak = 0;
    double cue_ = 0; // the stored cue point
    bool keyLockOn = false;
    // The commanded rate (setTempo) and bend (setBend), kept past clearRecords().
    double rate = 1;
    double bendOffset = 0;

    // Moves a playing deck's playhead by `seconds` at the commanded rate plus
    // bend; at the end of the track it stops there and clears its play flag.
    void advance(double seconds);

    // A silent stereo track of the given length, stored as if loaded (no
    // command recorded). A low rate keeps long tracks small.
    std::shared_ptr<const DecodedTrack> loadTrack(double seconds, double sampleRate = 1000);
    double duration() const;

    // ---- what the model sent ----
    std::vector<std::string> log; // command names in call order
    std::vector<std::shared_ptr<const DecodedTrack>> loads;
    std::vector<std::shared_ptr<const StemBuffers>> stems;
    std::vector<StemLevels> stemLevels;
    int plays = 0, pauses = 0, cues = 0, peakReads = 0, loopClears = 0, rollEnds = 0;
    std::vector<double> cuePoints, seeks, jumps, tempoRatios, bends, filters, fxAmounts, fxBeats;
    std::vector<bool> keyLocks, loopActives;
    std::vector<Scratch> scratches;
    std::vector<Loop> loops;
    std::vector<ClosedRange<double>> rolls, slices;
    std::vector<EQ> eqs;
    std::vector<float> trims;
    std::vector<FX> fx;
    std::vector<Grid> grids;

    // Forgets every recorded command; the state stays.
    void clearRecords();
    // How many times a command was called.
    int count(std::string_view command) const;

    // ---- DeckControl ----
    int index() const override { return index_; }
    const std::shared_ptr<const DecodedTrack>& track() const override { return loaded; }
    void load(std::shared_ptr<const DecodedTrack> track) override;
    void setStems(std::shared_ptr<const StemBuffers> buffers) override;
    void setStemLevels(float vocals, float drums, float instrumental) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override { return playing; }
    void cue() override;
    double cuePoint() const override { return cue_; }
    void setCuePoint(double seconds) override;
    void seek(double seconds) override;
    // Recorded, and applied to the playhead with the engine's clamp.
    void jump(double seconds) override;
    double currentTime() const override { return loaded ? playhead : 0; }
    float takePeakLevel() override;
    void setTempo(double ratio) override;
    void setKeyLock(bool on) override;
    void setBend(double bend) override;
    void setScratch(bool active, double rate) override;
    void setLoop(ClosedRange<double> range, bool active) override;
    void setLoopActive(bool active) override;
    void clearLoop() override;
    void beginRoll(ClosedRange<double> range) override;
    void beginSlice(ClosedRange<double> range) override;
    void endRoll() override;
    void setEQ(float lowDb, float midDb, float highDb) override;
    void setTrim(float db) override;
    void setFilter(double amount) override;
    void setFX(int slot, FXType type, bool enabled) override;
    void setFXAmount(double amount) override;
    void setFXBeats(double beats) override;
    void setFXGrid(double bpm, std::optional<double> anchorSeconds, std::optional<double> beatPeriodSeconds) override;

private:
    void record(const char* command) { log.emplace_back(command); }
    double clampToTrack(double seconds) const;
    int index_;
};

} // namespace qf::test
