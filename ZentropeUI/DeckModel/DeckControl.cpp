/*
 * Passes each call of the deck interface straight to one engine deck, with the arguments and
 * results unchanged. It keeps no state beyond the reference to that deck, so nothing is cached,
 * checked or clamped here, and ranges and edge cases are settled by the engine deck itself.
 */
#include "ZentropeUI/DeckModel/DeckControl.h"

#include "AudioEngine/Deck.h"

namespace qf {

// The interface header only forward-declares Deck and so repeats the kill value; this stops the
// build if the two ever differ, which would leave a killed band at a gain the engine does not
// treat as its kill value.
static_assert(DeckControl::killGain == Deck::killGain);

int EngineDeckControl::index() const { return deck_.index(); }
// Hands on the engine's own reference, without copying the shared pointer; a caller that needs the
// track to outlast a later load should take a copy.
const std::shared_ptr<const DecodedTrack>& EngineDeckControl::track() const { return deck_.track(); }
// The pointer arrives by value and is moved on, so ownership passes through without another
// reference count change.
void EngineDeckControl::load(std::shared_ptr<const DecodedTrack> track) { deck_.load(std::move(track)); }
void EngineDeckControl::setStems(std::shared_ptr<const StemBuffers> stems) { deck_.setStems(std::move(stems)); }
void EngineDeckControl::setStemLevels(float vocals, float drums, float instrumental) {
    deck_.setStemLevels(vocals, drums, instrumental);
}
void EngineDeckControl::play() { deck_.play(); }
void EngineDeckControl::pause() { deck_.pause(); }
bool EngineDeckControl::isPlaying() const { return deck_.isPlaying(); }
void EngineDeckControl::cue() { deck_.cue(); }
double EngineDeckControl::cuePoint() const { return deck_.cuePoint(); }
void EngineDeckControl::setCuePoint(double seconds) { deck_.setCuePoint(seconds); }
void EngineDeckControl::seek(double seconds) { deck_.seek(seconds); }
void EngineDeckControl::jump(double seconds) { deck_.jump(seconds); }
double EngineDeckControl::currentTime() const { return deck_.currentTime(); }
// Not a plain getter: each reading empties the held peak, so two pollers of one deck would take
// peaks from each other.
float EngineDeckControl::takePeakLevel() { return deck_.takePeakLevel(); }
void EngineDeckControl::setTempo(double ratio) { deck_.setTempo(ratio); }
void EngineDeckControl::setKeyLock(bool on) { deck_.setKeyLock(on); }
void EngineDeckControl::setBend(double bend) { deck_.setBend(bend); }
void EngineDeckControl::setScratch(bool active, double rate) { deck_.setScratch(active, rate); }
void EngineDeckControl::setLoop(ClosedRange<double> range, bool active) { deck_.setLoop(range, active); }
void EngineDeckControl::setLoopActive(bool active) { deck_.setLoopActive(active); }
void EngineDeckControl::clearLoop() { deck_.clearLoop(); }
void EngineDeckControl::beginRoll(ClosedRange<double> range) { deck_.beginRoll(range); }
void EngineDeckControl::beginSlice(ClosedRange<double> range) { deck_.beginSlice(range); }
void EngineDeckControl::endRoll() { deck_.endRoll(); }
void EngineDeckControl::setEQ(float lowDb, float midDb, float highDb) { deck_.setEQ(lowDb, midDb, highDb); }
void EngineDeckControl::setTrim(float db) { deck_.setTrim(db); }
void EngineDeckControl::setFilter(double amount) { deck_.setFilter(amount); }
void EngineDeckControl::setFX(int slot, FXType type, bool enabled) { deck_.setFX(slot, type, enabled); }
void EngineDeckControl::setFXAmount(double amount) { deck_.setFXAmount(amount); }
void EngineDeckControl::setFXBeats(double beats) { deck_.setFXBeats(beats); }
void EngineDeckControl::setFXGrid(double bpm, std::optional<double> anchorSeconds,
                                  std::optional<double> beatPeriodSeconds) {
    // An absent anchor or beat period is forwarded as absent; no default is filled in here.
    deck_.setFXGrid(bpm, anchorSeconds, beatPeriodSeconds);
}

} // namespace qf
