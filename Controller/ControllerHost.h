#pragma once
// What the controller hub reads and drives of the rest of the program: the
// decks, the mixer, the sampler, Automix, recording and the library
// browser, in the hub's own terms. The app model implements it
// (AppControllerHost); tests put in a fake. The hub has already dropped an
// event whose deck index names no deck, and any value that is not finite.
//
// Decks are indexes 0...deckCount() - 1, values double and bool, track ids
// 64-bit, the browser tab its index among the eight tabs, stems StemPart.
// Main thread only.
#include "Controller/ControllerEvent.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qf {

class ControllerHost {
public:
    using Band = ControllerEvent::Band;
    using StemPart = ControllerEvent::StemPart;

    // One deck's state as its lights need it.
    struct DeckFacts {
        bool isPlaying = false;
        bool hasTrack = false;
        bool syncEnabled = false;
        bool keyLock = false;
        bool vinyl = false;
        bool cueEnabled = false;
        std::array<bool, 8> hotCues{}; // slots 0-7 in use
        bool loopActive = false;
        std::optional<std::pair<double, double>> loopRange; // seconds
        std::optional<double> gridBPM;                       // none without a beat grid
        bool stemsReady = false;
        std::array<bool, 3> stemsOn{}; // vocals, drums, instrumental
        bool hasVocalStem = true;
        std::array<bool, 3> fx{}; // FX slots 0-2 enabled
        double level = 0;         // the deck meter, 0...1
    };

    virtual ~ControllerHost() = default;

    // ---- what the lights read ----
    virtual int deckCount() const = 0;
    virtual DeckFacts deckFacts(int deck) const = 0;
    // Sampler pads 0-7.
    virtual bool samplerPadLoaded(int slot) const = 0;
    virtual bool samplerPadPlaying(int slot) const = 0;

    // ---- transport ----
    virtual void togglePlay(int deck) = 0;  // pause when the engine deck plays, else play
    virtual void stutter(int deck) = 0;     // to the cue point, playing
    virtual void cue(int deck) = 0;
    virtual void jumpToStart(int deck) = 0; // pause, then to 0 s
    virtual void toggleSync(int deck) = 0;
    virtual void toggleKeyLock(int deck) = 0;
    virtual void nextTempoRange(int deck) = 0; // ±8, ±16, ±50, then ±8 again
    virtual void toggleVinylMode(int deck) = 0;
    virtual void toggleHeadphoneCue(int deck) = 0;

    // ---- continuous controls: each read is what its write competes with ----
    virtual double tempoPosition(int deck) const = 0; // the pitch fader, -1...1
    virtual void setTempoPosition(int deck, double position) = 0;
    virtual double volume(int deck) const = 0;
    virtual void setVolume(int deck, double value) = 0;
    virtual double trim(int deck) const = 0;
    virtual void setTrim(int deck, double value) = 0;
    virtual double eq(int deck, Band band) const = 0;
    virtual void setEQ(int deck, Band band, double value) = 0;
    virtual double filter(int deck) const = 0;
    virtual void setFilter(int deck, double value) = 0;
    virtual double fxAmount(int deck) const = 0;
    virtual void setFXAmount(int deck, double value) = 0;
    virtual double crossfader() const = 0;
    virtual void setCrossfader(double value) = 0;
    virtual double headphoneMix() const = 0;
    virtual void setHeadphoneMix(double value) = 0;
    virtual double masterVolume() const = 0;
    virtual void setMasterVolume(double value) = 0;

    // ---- the jog ----
    virtual bool isScratching(int deck) const = 0;
    virtual void jogTouchBegan(int deck) = 0;
    virtual void jogTouchEnded(int deck) = 0;
    virtual void jogMoved(int deck, double angularVelocity) = 0; // radians per second
    // Seeks the engine deck by `seconds` from where it is (the engine clamps).
    virtual void seekBy(int deck, double seconds) = 0;

    // ---- cues, loops, rolls, beat jumps ----
    virtual void hotCuePressed(int deck, int slot) = 0;
    virtual void deleteHotCue(int deck, int slot) = 0;
    virtual void toggleAutoLoop(int deck, double beats) = 0;
    virtual void loopIn(int deck) = 0;
    virtual void loopOut(int deck) = 0;
    virtual void reloopExit(int deck) = 0;
    virtual void halveLoop(int deck) = 0;
    virtual void doubleLoop(int deck) = 0;
    virtual void moveLoop(int deck, double beats) = 0;
    virtual void stepLoopLength(int deck, int direction) = 0;
    virtual void toggleSelectedLoop(int deck) = 0;
    virtual void beatJump(int deck, double beats) = 0;
    virtual void beginRoll(int deck, double beats) = 0;
    virtual void endRoll(int deck) = 0;

    // ---- EQ kills, stems, FX ----
    virtual void toggleKill(int deck, Band band) = 0;
    virtual void toggleStem(int deck, StemPart part) = 0; // solo not allowed
    virtual void soloStem(int deck, StemPart part) = 0;
    virtual void resetStems(int deck) = 0; // all three on
    virtual void toggleFX(int deck, int slot) = 0;
    virtual void cycleFXType(int deck, int slot) = 0;
    // The FX beat lengths to choose from, shortest first.
    virtual int fxBeatChoiceCount() const = 0;
    virtual double fxBeatChoice(int index) const = 0;
    virtual double fxBeats(int deck) const = 0;
    virtual void setFXBeats(int deck, double beats) = 0;

    // ---- the sampler (pads 0-7) ----
    virtual void triggerSampler(int slot) = 0;
    virtual void stopSampler(int slot) = 0;

    // ---- the app ----
    virtual void loadSelection(int deck) = 0;
    virtual void toggleQuantize() = 0;
    virtual void toggleAutomix() = 0; // stops it unless off, else starts it
    virtual void toggleRecording() = 0;

    // ---- the library browser ----
    static constexpr int browserTabCount = 8; // library first
    virtual int browserTab() const = 0;
    virtual void setBrowserTab(int index) = 0;
    // The table's rows in order, and the selection in id order.
    virtual std::vector<std::int64_t> visibleTrackIDs() const = 0;
    virtual std::vector<std::int64_t> selectedTrackIDs() const = 0;
    // The selection becomes that one track.
    virtual void selectTrack(std::int64_t id) = 0;
    // Loads the track onto a free deck; nothing when no track has the id.
    virtual void loadToFreeDeck(std::int64_t id) = 0;
};

} // namespace qf
