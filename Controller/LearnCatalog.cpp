/*
 * Builds the table of bindable actions once and answers lookups into it. build() runs addDeck()
 * for deck 0 and deck 1, then adds the actions that belong to no deck; each entry pairs its texts
 * with a function that makes the event. The first call to catalogue() fixes the table in a static,
 * and both public functions hand out views or pointers into that one vector. Those stay valid
 * because nothing alters it afterwards.
 */
#include "Controller/LearnCatalog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace qf {
namespace {

using E = ControllerEvent;
using Band = E::Band;
using Part = E::StemPart;
using LearnKind = LearnAction::Kind;

// to_chars writes no terminating zero, so the string is made from the start and the returned end.
// Twelve characters hold the longest int, -2147483648, which takes eleven.
std::string decimalText(int n) {
    char digits[12];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// The three ways a continuous action reads v = data2 / 127.
double unipolarValue(double v) { return v; }
double bipolarValue(double v) {
    const double b = 2 * v - 1;
    if (std::abs(b) < 0.02) return 0; // the centre detent
    return std::clamp(b, -1.0, 1.0);
}
// Runs downwards, from +1 at v = 0 to -1 at v = 1. It has no centre band, so 64 reads about
// -0.008, not 0.
double tempoValue(double v) { return 1 - 2 * v; } // the slider's minimum is +1

// Collects the entries in call order, which becomes the catalogue's order.
class Builder {
public:
    std::vector<LearnAction> actions;

    // The event is complete when the entry is made; the function captures a copy and returns it
    // whatever value it is given.
    void button(std::string id, std::string title, const std::string& group, E event) {
        actions.push_back({std::move(id), std::move(title), group, LearnKind::button, [event](double) { return event; }});
    }
    // Make is a callable that takes v and returns an event, so each action picks its own reading
    // of the value.
    template <class Make>
    void continuous(std::string id, std::string title, const std::string& group, Make make) {
        actions.push_back({std::move(id), std::move(title), group, LearnKind::continuous, std::move(make)});
    }
};

// Adds the same set for either deck: d = 0 gives ids starting "deckA." and d = 1 "deckB.". The
// events carry the number d, so the letter serves only ids and group names.
void addDeck(Builder& b, int d) {
    const std::string letter(1, char('A' + d));
    const std::string p = "deck" + letter + ".";
    const std::string deck = "Deck " + letter, mixer = "Mixer " + letter, fx = "FX & Stems " + letter;

    b.button(p + "play", "Play / Pause", deck, E::Play{d});
    b.button(p + "cue", "Cue", deck, E::Cue{d});
    b.button(p + "sync", "Sync", deck, E::Sync{d});
    b.button(p + "keylock", "Key Lock", deck, E::KeyLock{d});
    b.button(p + "headphones", "Headphone Cue", deck, E::HeadphoneCue{d});
    b.button(p + "load", "Load Selected Track", deck, E::Load{d});
    b.continuous(p + "tempo", "Tempo Fader", deck, [d](double v) -> E { return E::Tempo{d, tempoValue(v)}; });
    // Ids and titles count from 1, events from 0: "deckA.hotcue1" carries slot 0.
    for (int n = 1; n <= 8; ++n) b.button(p + "hotcue" + decimalText(n), "Hot Cue " + decimalText(n), deck, E::HotCue{d, n - 1});
    for (int n : {1, 2, 4, 8, 16})
        b.button(p + "loop" + decimalText(n), "Auto Loop " + decimalText(n) + " Beats", deck, E::AutoLoop{d, double(n)});
    b.button(p + "reloop", "Reloop / Exit", deck, E::ReloopExit{d});
    b.button(p + "loophalf", "Loop \u00BD", deck, E::LoopHalve{d});
    b.button(p + "loopdouble", "Loop \u00D72", deck, E::LoopDouble{d});
    b.button(p + "looplength", "Loop (Selected Length)", deck, E::SelectedLoop{d});
    b.button(p + "looplengthdown", "Loop Length Shorter", deck, E::LoopLengthStep{d, -1});
    b.button(p + "looplengthup", "Loop Length Longer", deck, E::LoopLengthStep{d, +1});
    // Backward jumps run 16, 4, 1 and forward ones 1, 4, 16, so the list goes from the longest
    // jump back to the longest jump ahead. The sign of the beat count gives the direction.
    for (int n : {16, 4, 1})
        b.button(p + "jumpback" + decimalText(n), "Beat Jump Back " + decimalText(n), deck, E::BeatJump{d, -double(n)});
    for (int n : {1, 4, 16})
        b.button(p + "jumpfwd" + decimalText(n), "Beat Jump Forward " + decimalText(n), deck, E::BeatJump{d, double(n)});

    // The fader reads 0...1 from its bottom end; the trim, EQ and filter knobs below are read
    // around their centre, where they give 0.
    b.continuous(p + "volume", "Channel Fader", mixer, [d](double v) -> E { return E::ChannelFader{d, unipolarValue(v)}; });
    b.continuous(p + "trim", "Trim", mixer, [d](double v) -> E { return E::Trim{d, bipolarValue(v)}; });
    b.continuous(p + "high", "EQ High", mixer, [d](double v) -> E { return E::EQ{d, Band::high, bipolarValue(v)}; });
    b.continuous(p + "mid", "EQ Mid", mixer, [d](double v) -> E { return E::EQ{d, Band::mid, bipolarValue(v)}; });
    b.continuous(p + "low", "EQ Low", mixer, [d](double v) -> E { return E::EQ{d, Band::low, bipolarValue(v)}; });
    b.continuous(p + "filter", "Filter", mixer, [d](double v) -> E { return E::Filter{d, bipolarValue(v)}; });
    b.button(p + "killlow", "Kill Low", mixer, E::Kill{d, Band::low});
    b.button(p + "killmid", "Kill Mid", mixer, E::Kill{d, Band::mid});
    b.button(p + "killhigh", "Kill High", mixer, E::Kill{d, Band::high});

    for (int n = 1; n <= 3; ++n) {
        b.button(p + "fx" + decimalText(n), "FX " + decimalText(n) + " On/Off", fx, E::FXToggle{d, n - 1});
        b.button(p + "fx" + decimalText(n) + "next", "FX " + decimalText(n) + " Next Effect", fx, E::FXNextType{d, n - 1});
    }
    b.continuous(p + "fxamount", "FX Amount", fx, [d](double v) -> E { return E::FXAmount{d, unipolarValue(v)}; });
    // Passes on the plain 0...1 position; no beat length is worked out here.
    b.continuous(p + "fxbeats", "FX Beat Length", fx, [d](double v) -> E { return E::FXBeats{d, unipolarValue(v)}; });
    b.button(p + "vocals", "Vocals On/Off", fx, E::Stem{d, Part::vocals});
    b.button(p + "drums", "Drums On/Off", fx, E::Stem{d, Part::drums});
    b.button(p + "inst", "Instrumental On/Off", fx, E::Stem{d, Part::instrumental});
    b.button(p + "stemsreset", "All Stems Back", fx, E::StemsReset{d});
}

// The order of these calls is the order that actions() shows.
std::vector<LearnAction> build() {
    Builder b;
    addDeck(b, 0);
    addDeck(b, 1);

    const std::string master = "Master", sampler = "Sampler", app = "App";
    b.continuous("crossfader", "Crossfader", master, [](double v) -> E { return E::Crossfader{bipolarValue(v)}; });
    b.continuous("headmix", "Headphone Mix", master, [](double v) -> E { return E::HeadphoneMix{bipolarValue(v)}; });
    b.continuous("master", "Master Volume", master, [](double v) -> E { return E::MasterVolume{unipolarValue(v)}; });
    // Pads have no deck prefix: the ids run from "sampler1" to "sampler8" and the events from 0 to
    // 7.
    for (int n = 1; n <= 8; ++n) b.button("sampler" + decimalText(n), "Sampler Pad " + decimalText(n), sampler, E::Sampler{n - 1});
    for (int n = 1; n <= 8; ++n)
        b.button("sampler" + decimalText(n) + "stop", "Stop Sampler Pad " + decimalText(n), sampler, E::SamplerStop{n - 1});
    b.button("automix", "Automix On/Off", app, E::AutomixToggle{});
    b.button("record", "Record On/Off", app, E::RecordToggle{});
    b.button("quantize", "Quantize On/Off", app, E::Quantize{});
    b.button("browseup", "Browse Up", app, E::Browse{-1});
    b.button("browsedown", "Browse Down", app, E::Browse{+1});
    b.button("loadfree", "Load to a Free Deck", app, E::BrowsePress{});
    // A member of a local object is not moved on return by itself; without std::move the whole
    // vector would be copied.
    return std::move(b.actions);
}

const std::vector<LearnAction>& catalogue() {
    static const std::vector<LearnAction> all = build();
    return all;
}

} // namespace

std::span<const LearnAction> LearnCatalog::actions() { return catalogue(); }

const LearnAction* LearnCatalog::action(std::string_view id) {
    // Keyed by views of the catalogue's own ids, which live as long as it.
    static const std::unordered_map<std::string_view, const LearnAction*> byID = [] {
        std::unordered_map<std::string_view, const LearnAction*> map;
        // The pointers lead into the finished vector, which never grows again, so none can dangle.
        // emplace keeps the first entry if an id came twice, so a repeated id would leave the
        // later action unreachable here.
        for (const LearnAction& a : catalogue()) map.emplace(a.id, &a);
        return map;
    }();
    const auto found = byID.find(id);
    return found == byID.end() ? nullptr : found->second;
}

} // namespace qf
