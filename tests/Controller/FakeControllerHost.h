/*
 * Keeps two kinds of state for a test to inspect once the hub has run. Commands add a line of text
 * to a shared log, while most continuous setters, the track selection and the browser tab quietly
 * overwrite the field that the matching getter reads. Jog movement and the effect beat length
 * leave a trace in both. Commands do not change the deck facts, the pad flags or the scratching
 * flags, so a test sets those by hand before it drives the hub. Nothing is cleared between calls,
 * so a fresh object is the simplest way to start over.
 */
#pragma once
// A ControllerHost that records every call ("play 0", "eq 1 low 0.5", …) and
// holds the values its reads give back, so a test of the hub needs no app
// model. The tempo position clamps to -1...1 like the deck's fader.
#include "Controller/ControllerHost.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace qf::test {

class FakeControllerHost final : public ControllerHost {
public:
    // One line per command, in call order, so a test can check the sequence as well as the
    // content. Setters such as setVolume add nothing here.
    std::vector<std::string> calls;
    // Togglers leave this alone: after togglePlay(0) the log gains "play 0", but deckFacts(0)
    // still returns what the test put in.
    std::array<DeckFacts, 2> facts{};
    std::array<bool, 8> padLoaded{}, padPlaying{};
    // Both decks are written out where the default is not 0, since an element left out of the
    // braces would start at 0.
    std::array<double, 2> tempo{}, volumes{0.85, 0.85}, trims{}, filters{}, fxAmounts{0.5, 0.5}, fxBeatLengths{1, 1};
    std::array<std::array<double, 3>, 2> eqs{};
    std::array<bool, 2> scratching{};
    std::vector<double> jogVelocities; // every jogMoved, in order
    double crossfaderValue = 0, headphoneMixValue = -0.4, masterValue = 0.85;
    std::vector<double> beatChoices = {0.125, 0.25, 0.5, 0.75, 1, 2, 4, 8};
    int tab = 0;
    std::vector<std::int64_t> visible, selected;

    // Gives the shortest text that reads back as the same double, whatever the locale: 0.5 becomes
    // "0.5" and 16.0 becomes "16". std::to_chars writes no terminating null, so the string is
    // built from the start and end pointers, and 32 characters are enough for any double in this
    // form.
    static std::string number(double v) {
        char text[32];
        return {text, std::to_chars(text, text + sizeof text, v).ptr};
    }
    // Whatever is neither low nor mid prints as "high".
    static const char* bandName(Band b) { return b == Band::low ? "low" : b == Band::mid ? "mid" : "high"; }
    void record(std::string call) { calls.push_back(std::move(call)); }
    // Puts one space between the name and the number, so record("play", 0) logs "play 0". The
    // sampler calls pass a slot where the others pass a deck.
    void record(const char* name, int deck) { record(std::string(name) + " " + std::to_string(deck)); }

    int deckCount() const override { return 2; }
    // Indexes are not range-checked here or in the other accessors: a deck has to be 0 or 1 and a
    // sampler slot 0 to 7. A negative one would turn into a huge std::size_t.
    DeckFacts deckFacts(int deck) const override { return facts[std::size_t(deck)]; }
    bool samplerPadLoaded(int slot) const override { return padLoaded[std::size_t(slot)]; }
    bool samplerPadPlaying(int slot) const override { return padPlaying[std::size_t(slot)]; }

    void togglePlay(int d) override { record("play", d); }
    void stutter(int d) override { record("stutter", d); }
    void cue(int d) override { record("cue", d); }
    void jumpToStart(int d) override { record("jumpToStart", d); }
    void toggleSync(int d) override { record("sync", d); }
    void toggleKeyLock(int d) override { record("keyLock", d); }
    void nextTempoRange(int d) override { record("tempoRange", d); }
    void toggleVinylMode(int d) override { record("vinylMode", d); }
    void toggleHeadphoneCue(int d) override { record("headphoneCue", d); }

    double tempoPosition(int d) const override { return tempo[std::size_t(d)]; }
    // Setting 1.2 reads back as 1, so code that adds steps to the position it reads will see it
    // stop at the end. The setters below store what they are given, in range or not.
    void setTempoPosition(int d, double v) override { tempo[std::size_t(d)] = std::clamp(v, -1.0, 1.0); }
    double volume(int d) const override { return volumes[std::size_t(d)]; }
    void setVolume(int d, double v) override { volumes[std::size_t(d)] = v; }
    double trim(int d) const override { return trims[std::size_t(d)]; }
    void setTrim(int d, double v) override { trims[std::size_t(d)] = v; }
    // The band's raw value is the index, so the three bands have to be numbered 0 to 2.
    double eq(int d, Band b) const override { return eqs[std::size_t(d)][std::size_t(b)]; }
    void setEQ(int d, Band b, double v) override { eqs[std::size_t(d)][std::size_t(b)] = v; }
    double filter(int d) const override { return filters[std::size_t(d)]; }
    void setFilter(int d, double v) override { filters[std::size_t(d)] = v; }
    double fxAmount(int d) const override { return fxAmounts[std::size_t(d)]; }
    void setFXAmount(int d, double v) override { fxAmounts[std::size_t(d)] = v; }
    double crossfader() const override { return crossfaderValue; }
    void setCrossfader(double v) override { crossfaderValue = v; }
    double headphoneMix() const override { return headphoneMixValue; }
    void setHeadphoneMix(double v) override { headphoneMixValue = v; }
    double masterVolume() const override { return masterValue; }
    void setMasterVolume(double v) override { masterValue = v; }

    // Reads the flag the test has set; jogTouchBegan and jogTouchEnded only log and do not change
    // it.
    bool isScratching(int d) const override { return scratching[std::size_t(d)]; }
    void jogTouchBegan(int d) override { record("jogTouchBegan", d); }
    void jogTouchEnded(int d) override { record("jogTouchEnded", d); }
    void jogMoved(int d, double w) override {
        // The line holds just the deck. The velocity goes to jogVelocities, where it can be
        // compared as a number, and the nth "jogMoved" line belongs with the nth entry there.
        record("jogMoved", d);
        jogVelocities.push_back(w);
    }
    void seekBy(int d, double s) override { record("seekBy " + std::to_string(d) + " " + number(s)); }

    void hotCuePressed(int d, int slot) override { record("hotCue " + std::to_string(d) + " " + std::to_string(slot)); }
    void deleteHotCue(int d, int slot) override { record("deleteHotCue " + std::to_string(d) + " " + std::to_string(slot)); }
    // Beat counts go through number(), so a test writes "autoLoop 0 0.25" or "autoLoop 0 16", with
    // no trailing zeros.
    void toggleAutoLoop(int d, double beats) override { record("autoLoop " + std::to_string(d) + " " + number(beats)); }
    void loopIn(int d) override { record("loopIn", d); }
    void loopOut(int d) override { record("loopOut", d); }
    void reloopExit(int d) override { record("reloopExit", d); }
    // The logged word is not always the method's name: this one is "loopHalve", and its neighbours
    // log "loopDouble" and "loopMove".
    void halveLoop(int d) override { record("loopHalve", d); }
    void doubleLoop(int d) override { record("loopDouble", d); }
    void moveLoop(int d, double beats) override { record("loopMove " + std::to_string(d) + " " + number(beats)); }
    // The direction keeps its sign, so a step down on deck 0 reads "loopLength 0 -1".
    void stepLoopLength(int d, int dir) override { record("loopLength " + std::to_string(d) + " " + std::to_string(dir)); }
    void toggleSelectedLoop(int d) override { record("selectedLoop", d); }
    void beatJump(int d, double beats) override { record("beatJump " + std::to_string(d) + " " + number(beats)); }
    void beginRoll(int d, double beats) override { record("roll " + std::to_string(d) + " " + number(beats)); }
    // Ending a roll names only the deck; the length appears just in the "roll" line that began it.
    void endRoll(int d) override { record("endRoll", d); }

    void toggleKill(int d, Band b) override { record("kill " + std::to_string(d) + " " + bandName(b)); }
    // Parts are logged by raw value, unlike bands, which get a name: drums on deck 0 is "stem 0
    // 1".
    void toggleStem(int d, StemPart p) override { record("stem " + std::to_string(d) + " " + std::to_string(int(p))); }
    void soloStem(int d, StemPart p) override { record("solo " + std::to_string(d) + " " + std::to_string(int(p))); }
    void resetStems(int d) override { record("stemsReset", d); }
    void toggleFX(int d, int slot) override { record("fx " + std::to_string(d) + " " + std::to_string(slot)); }
    void cycleFXType(int d, int slot) override { record("fxNext " + std::to_string(d) + " " + std::to_string(slot)); }
    int fxBeatChoiceCount() const override { return int(beatChoices.size()); }
    // The index has to be below fxBeatChoiceCount(), since the vector is read without a check. A
    // test may replace beatChoices, and the count follows.
    double fxBeatChoice(int i) const override { return beatChoices[std::size_t(i)]; }
    double fxBeats(int d) const override { return fxBeatLengths[std::size_t(d)]; }
    void setFXBeats(int d, double beats) override {
        // Logged as well as stored, so a test can count how often the length was set, even when
        // the value stays the same.
        record("fxBeats " + std::to_string(d) + " " + number(beats));
        fxBeatLengths[std::size_t(d)] = beats;
    }

    // Leaves padPlaying alone, so a pad does not read as playing until the test says so.
    void triggerSampler(int slot) override { record("sampler", slot); }
    void stopSampler(int slot) override { record("samplerStop", slot); }

    void loadSelection(int d) override { record("load", d); }
    void toggleQuantize() override { record("quantize"); }
    void toggleAutomix() override { record("automix"); }
    void toggleRecording() override { record("record"); }

    int browserTab() const override { return tab; }
    // Takes any index without clamping and logs nothing, so a test reads tab itself.
    void setBrowserTab(int index) override { tab = index; }
    std::vector<std::int64_t> visibleTrackIDs() const override { return visible; }
    std::vector<std::int64_t> selectedTrackIDs() const override { return selected; }
    // Replaces the whole selection with this one track, whether or not it is in the visible list.
    void selectTrack(std::int64_t id) override { selected = {id}; }
    void loadToFreeDeck(std::int64_t id) override { record("loadToFreeDeck " + std::to_string(id)); }
};

} // namespace qf::test
