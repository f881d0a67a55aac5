// The hub's events on the program: each case through the host, knobs and
// faders through their pickup state, the jog's velocities from the
// messages' own times.
#include "Controller/ControllerHost.h"
#include "Controller/ControllerManager.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace qf {

namespace {

using E = ControllerEvent;
using Band = ControllerEvent::Band;

// "tempo0", "fader1", …: short enough to stay inside the string.
std::string takeoverKey(std::string_view control, int deck) {
    // The digit form holds for a one-digit deck; apply has already limited the deck to 0 or 1.
    // Deck and control together name one pickup state, so two controls must not share a key.
    std::string key(control);
    key += char('0' + deck);
    return key;
}

// EQ bands share one event type, so the band name is what keeps their pickup states apart: low on
// deck 1 becomes "low1", high on deck 0 "high0".
std::string_view bandKey(Band band) {
    switch (band) {
    case Band::low: return "low";
    case Band::mid: return "mid";
    case Band::high: return "high";
    }
    // Reached only by a value outside the three enumerators; it keeps the function from ending
    // without a result.
    return "low";
}

// Every payload the producers make finite; the seam drops any other.
template <class T> bool finite(const T& c) {
    // The requires tests let one function serve payloads of any shape: a member that a type lacks
    // is skipped at compile time. A NaN let through here would survive the clamp in the FXBeats
    // case and make its conversion to int undefined. A jog turn's time is not tested here; jogTurn
    // copes with NaN itself.
    if constexpr (requires { c.value; })
        if (!std::isfinite(c.value)) return false;
    if constexpr (requires { c.position; })
        if (!std::isfinite(c.position)) return false;
    if constexpr (requires { c.beats; })
        if (!std::isfinite(c.beats)) return false;
    return true;
}

// Slots outside the deck's pads, the FX slots or the sampler's pads name nothing.
template <class T> bool slotInRange(const T& c) {
    // FX events address three slots, 0 to 2; other slotted events address eight, 0 to 7. The first
    // test must come first, since FX payloads also have a slot and would otherwise get the wider
    // range.
    if constexpr (std::is_same_v<T, E::FXToggle> || std::is_same_v<T, E::FXNextType>) return c.slot >= 0 && c.slot < 3;
    else if constexpr (requires { c.slot; }) return c.slot >= 0 && c.slot < 8;
    return true;
}

} // namespace

// The model is read afresh for every message, so a value changed elsewhere since the last one is
// what the hardware position is compared with. When the state refuses, neither the model nor the
// state's record of the last write is touched.
template <class Read, class Write>
void ControllerManager::takeOver(const std::string& key, double hardware, Read read, Write write) {
    SoftTakeover& state = takeover_[key]; // a new state is engaged
    if (!state.shouldApply(hardware, read(), pickupDistance)) return;
    write(hardware);
    // Must follow the write and read the model again: if 1.2 were clamped to 1.0, recording 1.2
    // would leave the state disagreeing with the model.
    state.wrote(read()); // the model may clamp what it was given
}

// Relies on apply for a host that is set and a deck of 0 or 1, which indexes the two-entry
// velocity and time arrays without a further check.
void ControllerManager::jogTurn(const E::JogTurn& turn) {
    const int d = turn.deck;
    // Leaves before the time is stored, so the next real movement is measured from the last real
    // one.
    if (turn.ticks == 0) return;
    if (turn.surface == E::JogSurface::search) {
        // A plain offset in seconds: 10 ticks seek by 0.5 s, negative ticks seek back. The
        // velocity and last time stay as they were.
        host_->seekBy(d, turn.ticks * searchSecondsPerTick);
        return;
    }
    const auto slot = std::size_t(d);
    double dt = turn.time - jogLastTime_[slot];
    // The first turn, one after a pause and one stamped before the last
    // (clock order across sources) all land inside the clamp.
    dt = std::isnan(dt) ? jogMaxInterval : std::clamp(dt, jogMinInterval, jogMaxInterval);
    // The raw stamp is stored, not the clamped interval. After a NaN stamp the next difference is
    // NaN too and takes the longest interval, then timing recovers by itself.
    jogLastTime_[slot] = turn.time;
    // Radians per second, signed by direction: 4 ticks in 0.01 s are 4 * 2π / 720 / 0.01, about
    // 3.49. The clamp above keeps the divisor from being zero or negative.
    const double omega = turn.ticks * 2 * std::numbers::pi / jogTicksPerTurn / dt;
    // Exponential smoothing against uneven message spacing. From rest, a steady 10 rad/s gives 4,
    // then 6.4, then 7.84.
    jogVelocity_[slot] = 0.4 * omega + 0.6 * jogVelocity_[slot];
    // The ring passes on the unsmoothed velocity and yields while the deck is being scratched. The
    // smoothed value has still been updated above, so ring turns feed into it as well.
    if (turn.surface == E::JogSurface::ring) {
        if (!host_->isScratching(d)) host_->jogMoved(d, omega);
        return;
    }
    host_->jogMoved(d, jogVelocity_[slot]);
}

void ControllerManager::apply(const ControllerEvent& event) {
    if (!host_) return; // the app model gone
    ControllerHost& h = *host_;
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            // Runs before the deck is used as an index or handed to the host. The limit of 1
            // protects the two-entry jog arrays even if the host reports more decks; payloads
            // without a deck skip the test.
            if constexpr (requires { c.deck; }) {
                if (c.deck < 0 || c.deck > 1 || c.deck >= h.deckCount()) return;
            }
            if (!finite(c) || !slotInRange(c)) return;

            // Buttons go straight to the host, while knobs and faders hand takeOver a read and a
            // write of the same model value. The static_assert at the end of the chain makes a new
            // event type a compile error until it has a branch here.
            if constexpr (std::is_same_v<T, E::Play>) h.togglePlay(c.deck);
            else if constexpr (std::is_same_v<T, E::Stutter>) h.stutter(c.deck);
            else if constexpr (std::is_same_v<T, E::Cue>) h.cue(c.deck);
            else if constexpr (std::is_same_v<T, E::JumpToStart>) h.jumpToStart(c.deck);
            else if constexpr (std::is_same_v<T, E::Sync>) h.toggleSync(c.deck);
            else if constexpr (std::is_same_v<T, E::KeyLock>) h.toggleKeyLock(c.deck);
            else if constexpr (std::is_same_v<T, E::TempoRange>) h.nextTempoRange(c.deck);
            else if constexpr (std::is_same_v<T, E::VinylMode>) h.toggleVinylMode(c.deck);
            else if constexpr (std::is_same_v<T, E::HeadphoneCue>) h.toggleHeadphoneCue(c.deck);
            else if constexpr (std::is_same_v<T, E::Tempo>)
                takeOver(takeoverKey("tempo", c.deck), c.position, [&] { return h.tempoPosition(c.deck); },
                         [&](double v) { h.setTempoPosition(c.deck, v); });
            else if constexpr (std::is_same_v<T, E::ChannelFader>)
                takeOver(takeoverKey("fader", c.deck), c.value, [&] { return h.volume(c.deck); },
                         [&](double v) { h.setVolume(c.deck, v); });
            else if constexpr (std::is_same_v<T, E::Trim>)
                takeOver(takeoverKey("trim", c.deck), c.value, [&] { return h.trim(c.deck); },
                         [&](double v) { h.setTrim(c.deck, v); });
            else if constexpr (std::is_same_v<T, E::EQ>)
                takeOver(takeoverKey(bandKey(c.band), c.deck), c.value, [&] { return h.eq(c.deck, c.band); },
                         [&](double v) { h.setEQ(c.deck, c.band, v); });
            else if constexpr (std::is_same_v<T, E::Filter>)
                takeOver(takeoverKey("filter", c.deck), c.value, [&] { return h.filter(c.deck); },
                         [&](double v) { h.setFilter(c.deck, v); });
            else if constexpr (std::is_same_v<T, E::Crossfader>)
                takeOver("xfader", c.value, [&] { return h.crossfader(); }, [&](double v) { h.setCrossfader(v); });
            else if constexpr (std::is_same_v<T, E::HeadphoneMix>)
                takeOver("headmix", c.value, [&] { return h.headphoneMix(); },
                         [&](double v) { h.setHeadphoneMix(v); });
            else if constexpr (std::is_same_v<T, E::MasterVolume>)
                takeOver("master", c.value, [&] { return h.masterVolume(); },
                         [&](double v) { h.setMasterVolume(v); });
            else if constexpr (std::is_same_v<T, E::FXAmount>)
                takeOver(takeoverKey("fx", c.deck), c.value, [&] { return h.fxAmount(c.deck); },
                         [&](double v) { h.setFXAmount(c.deck, v); });
            else if constexpr (std::is_same_v<T, E::JogTouch>) {
                if (c.touched) {
                    // Clears the smoothed velocity before the host hears of the touch, so the
                    // speed of an earlier movement does not leak into the new one. The last turn
                    // time is kept; jogTurn's clamp covers the gap.
                    jogVelocity_[std::size_t(c.deck)] = 0;
                    h.jogTouchBegan(c.deck);
                } else {
                    h.jogTouchEnded(c.deck);
                }
            } else if constexpr (std::is_same_v<T, E::JogTurn>) jogTurn(c);
            else if constexpr (std::is_same_v<T, E::HotCue>) h.hotCuePressed(c.deck, c.slot);
            else if constexpr (std::is_same_v<T, E::DeleteHotCue>) h.deleteHotCue(c.deck, c.slot);
            else if constexpr (std::is_same_v<T, E::AutoLoop>) h.toggleAutoLoop(c.deck, c.beats);
            else if constexpr (std::is_same_v<T, E::LoopIn>) h.loopIn(c.deck);
            else if constexpr (std::is_same_v<T, E::LoopOut>) h.loopOut(c.deck);
            else if constexpr (std::is_same_v<T, E::ReloopExit>) h.reloopExit(c.deck);
            else if constexpr (std::is_same_v<T, E::LoopHalve>) h.halveLoop(c.deck);
            else if constexpr (std::is_same_v<T, E::LoopDouble>) h.doubleLoop(c.deck);
            else if constexpr (std::is_same_v<T, E::LoopMove>) h.moveLoop(c.deck, c.beats);
            else if constexpr (std::is_same_v<T, E::LoopLengthStep>) h.stepLoopLength(c.deck, c.direction);
            else if constexpr (std::is_same_v<T, E::SelectedLoop>) h.toggleSelectedLoop(c.deck);
            else if constexpr (std::is_same_v<T, E::BeatJump>) h.beatJump(c.deck, c.beats);
            else if constexpr (std::is_same_v<T, E::Roll>) {
                // The release carries the same beats as the press, but ending a roll needs just
                // the deck.
                if (c.pressed) h.beginRoll(c.deck, c.beats);
                else h.endRoll(c.deck);
            } else if constexpr (std::is_same_v<T, E::Kill>) h.toggleKill(c.deck, c.band);
            else if constexpr (std::is_same_v<T, E::Stem>) h.toggleStem(c.deck, c.part);
            else if constexpr (std::is_same_v<T, E::StemSolo>) h.soloStem(c.deck, c.part);
            else if constexpr (std::is_same_v<T, E::StemsReset>) h.resetStems(c.deck);
            else if constexpr (std::is_same_v<T, E::FXToggle>) h.toggleFX(c.deck, c.slot);
            else if constexpr (std::is_same_v<T, E::FXNextType>) h.cycleFXType(c.deck, c.slot);
            else if constexpr (std::is_same_v<T, E::FXBeats>) {
                const int count = h.fxBeatChoiceCount();
                // With no choices the upper bound would be -1, below the lower one, which
                // std::clamp does not allow.
                if (count <= 0) return;
                // Halves away from zero; a value past either end takes that end.
                const double index = std::clamp(std::round(c.value * (count - 1)), 0.0, double(count - 1));
                const double choice = h.fxBeatChoice(int(index));
                // Many knob positions round to the same choice, so the host is written to only
                // when the choice differs. With 5 choices, 0.6 gives index 2 (2.4 rounded) and 0.7
                // gives index 3 (2.8 rounded). This knob bypasses soft takeover.
                if (h.fxBeats(c.deck) != choice) h.setFXBeats(c.deck, choice);
            } else if constexpr (std::is_same_v<T, E::Sampler>) h.triggerSampler(c.slot);
            else if constexpr (std::is_same_v<T, E::SamplerStop>) h.stopSampler(c.slot);
            else if constexpr (std::is_same_v<T, E::Browse>) browse(c.delta);
            else if constexpr (std::is_same_v<T, E::BrowseShift>) browse(c.delta * 10);
            else if constexpr (std::is_same_v<T, E::Load>) h.loadSelection(c.deck);
            else if constexpr (std::is_same_v<T, E::Quantize>) h.toggleQuantize();
            else if constexpr (std::is_same_v<T, E::AutomixToggle>) h.toggleAutomix();
            else if constexpr (std::is_same_v<T, E::RecordToggle>) h.toggleRecording();
            else if constexpr (std::is_same_v<T, E::BrowsePress>) {
                // The smallest ID is loaded, so the order in which the host lists the selection
                // does not matter. The empty test is needed because min_element would then return
                // the end iterator.
                std::vector<std::int64_t> selected = h.selectedTrackIDs();
                if (selected.empty()) return;
                h.loadToFreeDeck(*std::min_element(selected.begin(), selected.end()));
            } else if constexpr (std::is_same_v<T, E::BrowseShiftPress>)
                h.setBrowserTab((h.browserTab() + 1) % ControllerHost::browserTabCount);
            else static_assert(!sizeof(T), "every controller event is applied");
        },
        event.value);
}

} // namespace qf
