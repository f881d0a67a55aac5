#pragma once
// What a deck model may ask of its engine deck: the engine Deck's members
// that loading, polling, stems, transport, loops, hot cues and FX use, and
// nothing else. The deck model talks only to this interface, so tests drive
// it with a recording fake and the app model hands it the engine's decks.
//
// Main thread only, like the engine deck behind it.
#include "Analysis/ClosedRange.h"
#include "AudioEngine/DecodedTrack.h"
#include "AudioEngine/StemBuffers.h"
#include "FXType.h"

#include <memory>
#include <optional>

namespace qf {

class Deck;

class DeckControl {
public:
    // The band gain that kills an EQ band.
    static constexpr float killGain = -96.0f;

    virtual ~DeckControl() = default;

    // 0-3, 0 = deck A; constant.
    virtual int index() const = 0;

    // Loading.
    virtual const std::shared_ptr<const DecodedTrack>& track() const = 0;
    virtual void load(std::shared_ptr<const DecodedTrack> track) = 0;
    virtual void setStems(std::shared_ptr<const StemBuffers> stems) = 0;
    virtual void setStemLevels(float vocals, float drums, float instrumental) = 0;

    // Transport.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    virtual void cue() = 0;
    virtual double cuePoint() const = 0;
    virtual void setCuePoint(double seconds) = 0;
    virtual void seek(double seconds) = 0;
    // Relative to where the render is when it takes it (keeps beat phase).
    virtual void jump(double seconds) = 0;
    virtual double currentTime() const = 0;
    // The peak held since the previous call; resets it.
    virtual float takePeakLevel() = 0;

    // Tempo, key lock, jog.
    virtual void setTempo(double ratio) = 0;
    virtual void setKeyLock(bool on) = 0;
    virtual void setBend(double bend) = 0;
    virtual void setScratch(bool active, double rate) = 0;

    // Loops, rolls and slices (seconds).
    virtual void setLoop(ClosedRange<double> range, bool active) = 0;
    virtual void setLoopActive(bool active) = 0;
    virtual void clearLoop() = 0;
    virtual void beginRoll(ClosedRange<double> range) = 0;
    virtual void beginSlice(ClosedRange<double> range) = 0;
    virtual void endRoll() = 0;

    // Channel strip (dB) and effects.
    virtual void setEQ(float lowDb, float midDb, float highDb) = 0;
    virtual void setTrim(float db) = 0;
    virtual void setFilter(double amount) = 0;
    virtual void setFX(int slot, FXType type, bool enabled) = 0;
    virtual void setFXAmount(double amount) = 0;
    virtual void setFXBeats(double beats) = 0;
    virtual void setFXGrid(double bpm, std::optional<double> anchorSeconds, std::optional<double> beatPeriodSeconds) = 0;
};

// The engine's deck behind the interface. The deck must outlive it.
class EngineDeckControl final : public DeckControl {
public:
    explicit EngineDeckControl(Deck& deck) : deck_(deck) {}

    int index() const override;
    const std::shared_ptr<const DecodedTrack>& track() const override;
    void load(std::shared_ptr<const DecodedTrack> track) override;
    void setStems(std::shared_ptr<const StemBuffers> stems) override;
    void setStemLevels(float vocals, float drums, float instrumental) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override;
    void cue() override;
    double cuePoint() const override;
    void setCuePoint(double seconds) override;
    void seek(double seconds) override;
    void jump(double seconds) override;
    double currentTime() const override;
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
    Deck& deck_;
};

} // namespace qf
