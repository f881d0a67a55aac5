/*
 * Turns controller events into calls on the app model and its decks, and reads their state back as
 * plain values. Most deck functions resolve the index through deckAt and fall back to doing
 * nothing, or to zero or false, when it yields null; app-wide ones test app_ themselves.
 * Continuous controls are assigned to published fields, while loops, jogs and hot cues are
 * forwarded to the deck's own methods. Nothing is cached here, so each read shows the model as it
 * is at the moment of the call.
 */
#include "ZentropeUI/AppModel/AppControllerHost.h"

#include "AudioEngine/StemBuffers.h"
#include "AudioEngine/kernel/FXType.h"
#include "ZentropeUI/AppModel/AppModel.h"

#include <algorithm>

namespace qf {

namespace {

using Band = ControllerHost::Band;
using StemPart = ControllerHost::StemPart;

// The events' stems are the engine's by raw value.
static_assert(int(StemPart::vocals) == int(Stem::vocals) && int(StemPart::drums) == int(Stem::drums) &&
              int(StemPart::instrumental) == int(Stem::instrumental));

// The bare cast holds only because the assertion above pins the raw values of all three parts;
// renumbering one enum stops the build instead of switching the wrong stem.
Stem stem(StemPart part) { return Stem(int(part)); }

// Returns the field itself, not its value, so one lookup serves both the read in eq and the write
// in setEQ.
Published<double>& eqKnob(DeckViewModel& d, Band band) {
    switch (band) {
    case Band::low: return d.eqLow;
    case Band::mid: return d.eqMid;
    case Band::high: return d.eqHigh;
    }
    // Reached only by a Band value outside the enumerators. Without it control would run off the
    // end of a function that must return a reference.
    return d.eqLow;
}

// The kill counterpart of eqKnob, with the same fallback to the low band.
Published<bool>& killSwitch(DeckViewModel& d, Band band) {
    switch (band) {
    case Band::low: return d.killLow;
    case Band::mid: return d.killMid;
    case Band::high: return d.killHigh;
    }
    return d.killLow;
}

} // namespace

// Every deck call goes through this: none once the model is gone or for an
// index that names no deck.
DeckViewModel* AppControllerHost::deckAt(int deck) const {
    // The model pointer is tested first because the deck count is read through it. With two decks,
    // 0 and 1 pass while -1 and 2 give null.
    if (!app_ || deck < 0 || deck >= int(app_->decks().size())) return nullptr;
    return &app_->deck(deck);
}

int AppControllerHost::deckCount() const { return app_ ? int(app_->decks().size()) : 0; }

// Fills a detached copy, so later deck changes don't show in it. An index without a deck gives the
// default-constructed facts.
ControllerHost::DeckFacts AppControllerHost::deckFacts(int deck) const {
    DeckFacts f;
    if (!deckAt(deck)) return f;
    const DeckViewModel& d = *deckAt(deck);
    f.isPlaying = d.isPlaying();
    f.hasTrack = d.hasTrack();
    f.syncEnabled = d.syncEnabled();
    f.keyLock = d.keyLock();
    f.vinyl = d.jogMode() == DeckViewModel::JogMode::vinyl;
    f.cueEnabled = d.cueEnabled();
    // The deck's cues are keyed by slot and may have gaps. A slot that doesn't fit the flags is
    // skipped rather than written out of bounds, and slots without a cue keep their default.
    for (const auto& [slot, cue] : d.hotCues())
        if (slot >= 0 && slot < int(f.hotCues.size())) f.hotCues[std::size_t(slot)] = true;
    f.loopActive = d.loopActive();
    if (const auto& range = d.loopRange()) f.loopRange = std::pair(range->lower, range->upper);
    if (const auto grid = d.beatGrid()) f.gridBPM = grid->bpm;
    // Only the ready state counts; whatever else the stem status can be reads as not ready.
    f.stemsReady = d.stemStatus().kind == DeckViewModel::StemStatus::Kind::ready;
    const auto& on = d.stemsOn();
    f.stemsOn = {on.contains(Stem::vocals), on.contains(Stem::drums), on.contains(Stem::instrumental)};
    f.hasVocalStem = d.hasVocalStem();
    const auto& fx = d.fxSlots();
    // Three slots are read without a bounds check, so the deck must keep at least three.
    f.fx = {fx[0].enabled, fx[1].enabled, fx[2].enabled};
    f.level = d.meter.level();
    return f;
}

// The range is checked before the cast: -1 turned into a size_t would be a huge index.
bool AppControllerHost::samplerPadLoaded(int pad) const {
    if (!app_ || pad < 0 || pad >= SamplerViewModel::padCount) return false;
    return !app_->sampler().pads()[std::size_t(pad)].isEmpty();
}

// Asks by membership, so the pad number is never used as an index and needs no range check.
bool AppControllerHost::samplerPadPlaying(int pad) const {
    return app_ && app_->sampler().playing().contains(pad);
}

void AppControllerHost::togglePlay(int deck) {
    if (auto* d = deckAt(deck)) d->togglePlay();
}

void AppControllerHost::stutter(int deck) {
    DeckViewModel* d = deckAt(deck);
    if (!d) return;
    // The seek comes before the play, so a paused deck starts at the cue point and not where it
    // stood. A playing deck isn't stopped; it carries on from the cue point.
    d->deck->seek(d->cuePoint());
    if (!d->isPlaying()) d->play();
}

void AppControllerHost::cue(int deck) {
    if (auto* d = deckAt(deck)) d->cue();
}

void AppControllerHost::jumpToStart(int deck) {
    DeckViewModel* d = deckAt(deck);
    if (!d) return;
    d->pause();
    d->deck->seek(0);
}

// Sync is switched by the app model rather than by one deck, so the index is handed on as given.
void AppControllerHost::toggleSync(int deck) {
    if (app_) app_->toggleSync(deck);
}

void AppControllerHost::toggleKeyLock(int deck) {
    if (auto* d = deckAt(deck)) d->toggleKeyLock();
}

void AppControllerHost::nextTempoRange(int deck) {
    DeckViewModel* d = deckAt(deck);
    if (!d) return;
    const auto& ranges = TempoRanges::allCases;
    const auto at = std::find(ranges.begin(), ranges.end(), d->tempoRange());
    // Steps through the ranges and wraps round: with four of them, position 1 leads to 2 and
    // position 3 back to 0. A current range that isn't in the list starts again at 0.
    const auto next = at == ranges.end() ? 0 : (std::size_t(at - ranges.begin()) + 1) % ranges.size();
    d->tempoRange = ranges[next]; // its rule re-applies the tempo, clamped
}

// Anything other than vinyl switches to vinyl, so from an unlisted mode the first press lands
// there.
void AppControllerHost::toggleVinylMode(int deck) {
    using Mode = DeckViewModel::JogMode;
    if (auto* d = deckAt(deck)) d->jogMode = d->jogMode() == Mode::vinyl ? Mode::cdj : Mode::vinyl;
}

void AppControllerHost::toggleHeadphoneCue(int deck) {
    if (auto* d = deckAt(deck)) d->cueEnabled = !d->cueEnabled();
}

double AppControllerHost::tempoPosition(int deck) const {
    auto* d = deckAt(deck);
    return d ? d->faderPosition().get() : 0.0;
}

// Writes through the same binding that tempoPosition reads, so both speak of the fader's position
// and not of a tempo.
void AppControllerHost::setTempoPosition(int deck, double position) {
    if (auto* d = deckAt(deck)) d->faderPosition().set(position);
}

double AppControllerHost::volume(int deck) const {
    const auto* d = deckAt(deck);
    return d ? d->volume() : 0.0;
}

// Stored as it comes, with no clamping at this level; the same goes for the trim, filter, effect
// and mixer setters.
void AppControllerHost::setVolume(int deck, double value) {
    if (auto* d = deckAt(deck)) d->volume = value;
}

double AppControllerHost::trim(int deck) const {
    const auto* d = deckAt(deck);
    return d ? d->trim() : 0.0;
}

void AppControllerHost::setTrim(int deck, double value) {
    if (auto* d = deckAt(deck)) d->trim = value;
}

// The deck pointer isn't const here because eqKnob hands out a writable field; the trailing call
// reads its value.
double AppControllerHost::eq(int deck, Band band) const {
    auto* d = deckAt(deck);
    return d ? eqKnob(*d, band)() : 0.0;
}

void AppControllerHost::setEQ(int deck, Band band, double value) {
    if (auto* d = deckAt(deck)) eqKnob(*d, band) = value; // its rule sends the three bands
}

double AppControllerHost::filter(int deck) const {
    const auto* d = deckAt(deck);
    return d ? d->filter() : 0.0;
}

void AppControllerHost::setFilter(int deck, double value) {
    if (auto* d = deckAt(deck)) d->filter = value;
}

double AppControllerHost::fxAmount(int deck) const {
    const auto* d = deckAt(deck);
    return d ? d->fxAmount() : 0.0;
}

void AppControllerHost::setFXAmount(int deck, double value) {
    if (auto* d = deckAt(deck)) d->fxAmount = value;
}

double AppControllerHost::crossfader() const { return app_ ? app_->crossfader() : 0.0; }

void AppControllerHost::setCrossfader(double value) {
    if (app_) app_->crossfader = value;
}

double AppControllerHost::headphoneMix() const { return app_ ? app_->headphoneMix() : 0.0; }

void AppControllerHost::setHeadphoneMix(double value) {
    if (app_) app_->headphoneMix = value;
}

double AppControllerHost::masterVolume() const { return app_ ? app_->masterVolume() : 0.0; }

void AppControllerHost::setMasterVolume(double value) {
    if (app_) app_->masterVolume = value;
}

bool AppControllerHost::isScratching(int deck) const {
    const auto* d = deckAt(deck);
    return d ? d->isScratching() : false;
}

void AppControllerHost::jogTouchBegan(int deck) {
    if (auto* d = deckAt(deck)) d->jogTouchBegan();
}

void AppControllerHost::jogTouchEnded(int deck) {
    if (auto* d = deckAt(deck)) d->jogTouchEnded();
}

void AppControllerHost::jogMoved(int deck, double angularVelocity) {
    if (auto* d = deckAt(deck)) d->jogMoved(angularVelocity);
}

// A relative jump from the deck's current time: at 30 seconds, -5 seeks to 25. The sum is passed
// on unclamped.
void AppControllerHost::seekBy(int deck, double seconds) {
    if (auto* d = deckAt(deck)) d->deck->seek(d->deck->currentTime() + seconds);
}

void AppControllerHost::hotCuePressed(int deck, int slot) {
    if (auto* d = deckAt(deck)) d->hotCuePressed(slot);
}

void AppControllerHost::deleteHotCue(int deck, int slot) {
    if (auto* d = deckAt(deck)) d->deleteHotCue(slot);
}

void AppControllerHost::toggleAutoLoop(int deck, double beats) {
    if (auto* d = deckAt(deck)) d->toggleAutoLoop(beats);
}

void AppControllerHost::loopIn(int deck) {
    if (auto* d = deckAt(deck)) d->loopIn();
}

void AppControllerHost::loopOut(int deck) {
    if (auto* d = deckAt(deck)) d->loopOut();
}

void AppControllerHost::reloopExit(int deck) {
    if (auto* d = deckAt(deck)) d->reloopExit();
}

void AppControllerHost::halveLoop(int deck) {
    if (auto* d = deckAt(deck)) d->halveLoop();
}

void AppControllerHost::doubleLoop(int deck) {
    if (auto* d = deckAt(deck)) d->doubleLoop();
}

void AppControllerHost::moveLoop(int deck, double beats) {
    if (auto* d = deckAt(deck)) d->moveLoop(beats);
}

void AppControllerHost::stepLoopLength(int deck, int direction) {
    if (auto* d = deckAt(deck)) d->stepLoopLength(direction);
}

void AppControllerHost::toggleSelectedLoop(int deck) {
    if (auto* d = deckAt(deck)) d->toggleSelectedLoop();
}

void AppControllerHost::beatJump(int deck, double beats) {
    if (auto* d = deckAt(deck)) d->beatJump(beats);
}

void AppControllerHost::beginRoll(int deck, double beats) {
    if (auto* d = deckAt(deck)) d->beginRoll(beats);
}

void AppControllerHost::endRoll(int deck) {
    if (auto* d = deckAt(deck)) d->endRoll();
}

void AppControllerHost::toggleKill(int deck, Band band) {
    DeckViewModel* d = deckAt(deck);
    if (!d) return;
    // Must stay a reference: flipping a copy would leave the deck's switch as it was.
    auto& kill = killSwitch(*d, band);
    kill = !kill(); // its rule sends the three bands
}

void AppControllerHost::toggleStem(int deck, StemPart part) {
    if (auto* d = deckAt(deck)) d->toggleStem(stem(part), false);
}

void AppControllerHost::soloStem(int deck, StemPart part) {
    if (auto* d = deckAt(deck)) d->soloStem(stem(part));
}

void AppControllerHost::resetStems(int deck) {
    if (auto* d = deckAt(deck)) d->resetStemLevels();
}

void AppControllerHost::toggleFX(int deck, int slot) {
    if (auto* d = deckAt(deck)) d->toggleFX(slot);
}

void AppControllerHost::cycleFXType(int deck, int slot) {
    if (auto* d = deckAt(deck)) d->cycleFXType(slot);
}

int AppControllerHost::fxBeatChoiceCount() const { return int(FXTypes::beatChoices.size()); }

// An index outside the choices is pulled to the nearest end: with six choices, -1 gives the first
// and 9 the last. The list must not be empty, since the clamp's upper bound would then fall below
// its lower one.
double AppControllerHost::fxBeatChoice(int index) const {
    const auto& choices = FXTypes::beatChoices;
    return double(choices[std::size_t(std::clamp(index, 0, int(choices.size()) - 1))]);
}

double AppControllerHost::fxBeats(int deck) const {
    const auto* d = deckAt(deck);
    return d ? d->fxBeats() : 0.0;
}

void AppControllerHost::setFXBeats(int deck, double beats) {
    if (auto* d = deckAt(deck)) d->fxBeats = beats;
}

void AppControllerHost::triggerSampler(int slot) {
    if (app_) app_->sampler().trigger(slot);
}

void AppControllerHost::stopSampler(int slot) {
    if (app_) app_->sampler().stop(slot);
}

void AppControllerHost::loadSelection(int deck) {
    if (app_) app_->loadSelection(deck);
}

void AppControllerHost::toggleQuantize() {
    if (app_) app_->quantize = !app_->quantize();
}

void AppControllerHost::toggleAutomix() {
    if (!app_) return;
    // Asks Automix itself instead of remembering the last press, so a run that was ended elsewhere
    // is started, not stopped, by the next press.
    if (app_->automix().isOn()) app_->automix().stop();
    else app_->automix().start();
}

void AppControllerHost::toggleRecording() {
    if (app_) app_->toggleRecording();
}

int AppControllerHost::browserTab() const {
    if (!app_) return 0;
    const auto& tabs = BrowserTabs::allCases();
    // The position in allCases is the index controllers use. A tab missing from that list would
    // give the list's size, which setBrowserTab ignores.
    return int(std::find(tabs.begin(), tabs.end(), app_->browserTab()) - tabs.begin());
}

void AppControllerHost::setBrowserTab(int index) {
    const auto& tabs = BrowserTabs::allCases();
    if (app_ && index >= 0 && index < int(tabs.size())) app_->browserTab = tabs[std::size_t(index)];
}

// The order is that of the library's visible rows, so a controller can step from one ID to the
// next as the list shows them.
std::vector<std::int64_t> AppControllerHost::visibleTrackIDs() const {
    std::vector<std::int64_t> ids;
    if (!app_) return ids;
    const auto& rows = app_->library().visibleTracks();
    ids.reserve(rows.size());
    for (const LibraryTrack& track : rows) ids.push_back(track.id);
    return ids;
}

// The IDs come in the selection's own iteration order, which needn't match the visible rows.
std::vector<std::int64_t> AppControllerHost::selectedTrackIDs() const {
    if (!app_) return {};
    const auto& selection = app_->library().selection();
    return {selection.begin(), selection.end()};
}

void AppControllerHost::selectTrack(std::int64_t id) {
    // Replaces the whole selection with this one ID; it isn't checked against the visible rows.
    if (app_) app_->library().selection = LibraryViewModel::Selection{id};
}

void AppControllerHost::loadToFreeDeck(std::int64_t id) {
    if (!app_) return;
    // An ID the library can't find loads nothing.
    if (const auto track = app_->library().track(id)) app_->loadToFreeDeck(*track);
}

} // namespace qf
