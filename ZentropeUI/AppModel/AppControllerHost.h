/*
 * Declares the adapter through which controller code drives the app while knowing only the
 * abstract ControllerHost. Decks, pads and slots are named by zero-based numbers and tracks by ID,
 * so turning these into model objects, and coping with ones that match nothing, happens on this
 * side. The queries are const and the commands aren't, and both kinds reach a deck mainly through
 * deckAt.
 */
#pragma once
// The controller hub's view of the app model: each function of
// ControllerHost on the decks, the mixer, Automix, recording and the
// library. Holds the model weakly; once it is gone every call does nothing
// and every read gives the resting value. The sampler has no model yet: no
// pad has a file or plays, a trigger does nothing, and a stop stops the
// engine's pad. Main thread.
#include "Controller/ControllerHost.h"

#include <QPointer>

namespace qf {

// Declared only, so including this header doesn't bring in the app model's.
class AppModel;
class DeckViewModel;

class AppControllerHost final : public ControllerHost {
public:
    // Doesn't take ownership. A null model is accepted and behaves like one that is already gone.
    explicit AppControllerHost(AppModel* app) : app_(app) {}

    int deckCount() const override;
    DeckFacts deckFacts(int deck) const override;
    bool samplerPadLoaded(int slot) const override;
    bool samplerPadPlaying(int slot) const override;

    void togglePlay(int deck) override;
    void stutter(int deck) override;
    void cue(int deck) override;
    void jumpToStart(int deck) override;
    void toggleSync(int deck) override;
    void toggleKeyLock(int deck) override;
    void nextTempoRange(int deck) override;
    void toggleVinylMode(int deck) override;
    void toggleHeadphoneCue(int deck) override;

    // A reading of 0.0 can also mean that there is no such deck; deckCount tells the two apart.
    double tempoPosition(int deck) const override;
    void setTempoPosition(int deck, double position) override;
    double volume(int deck) const override;
    void setVolume(int deck, double value) override;
    double trim(int deck) const override;
    void setTrim(int deck, double value) override;
    double eq(int deck, Band band) const override;
    void setEQ(int deck, Band band, double value) override;
    double filter(int deck) const override;
    void setFilter(int deck, double value) override;
    double fxAmount(int deck) const override;
    void setFXAmount(int deck, double value) override;
    double crossfader() const override;
    void setCrossfader(double value) override;
    double headphoneMix() const override;
    void setHeadphoneMix(double value) override;
    double masterVolume() const override;
    void setMasterVolume(double value) override;

    bool isScratching(int deck) const override;
    void jogTouchBegan(int deck) override;
    void jogTouchEnded(int deck) override;
    void jogMoved(int deck, double angularVelocity) override;
    void seekBy(int deck, double seconds) override;

    void hotCuePressed(int deck, int slot) override;
    void deleteHotCue(int deck, int slot) override;
    void toggleAutoLoop(int deck, double beats) override;
    void loopIn(int deck) override;
    void loopOut(int deck) override;
    void reloopExit(int deck) override;
    void halveLoop(int deck) override;
    void doubleLoop(int deck) override;
    void moveLoop(int deck, double beats) override;
    void stepLoopLength(int deck, int direction) override;
    void toggleSelectedLoop(int deck) override;
    void beatJump(int deck, double beats) override;
    void beginRoll(int deck, double beats) override;
    void endRoll(int deck) override;

    void toggleKill(int deck, Band band) override;
    void toggleStem(int deck, StemPart part) override;
    void soloStem(int deck, StemPart part) override;
    void resetStems(int deck) override;
    void toggleFX(int deck, int slot) override;
    void cycleFXType(int deck, int slot) override;
    int fxBeatChoiceCount() const override;
    // Takes any index, pulling it to the first or last choice.
    double fxBeatChoice(int index) const override;
    double fxBeats(int deck) const override;
    void setFXBeats(int deck, double beats) override;

    void triggerSampler(int slot) override;
    void stopSampler(int slot) override;

    void loadSelection(int deck) override;
    void toggleQuantize() override;
    void toggleAutomix() override;
    void toggleRecording() override;

    int browserTab() const override;
    void setBrowserTab(int index) override;
    std::vector<std::int64_t> visibleTrackIDs() const override;
    std::vector<std::int64_t> selectedTrackIDs() const override;
    void selectTrack(std::int64_t id) override;
    void loadToFreeDeck(std::int64_t id) override;

private:
    // Const, yet it returns a writable deck: the const queries share it with the commands, and
    // some of them need fields or bindings that are only handed out writable.
    DeckViewModel* deckAt(int deck) const;

    // Turns null only when the model's QObject base is destroyed, which is after the body of
    // AppModel's destructor has run. That destructor therefore detaches this host from the
    // controllers first instead of relying on the null test.
    QPointer<AppModel> app_;
};

} // namespace qf
