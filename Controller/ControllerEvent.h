#pragma once
// The controller vocabulary: one action of a DJ controller in the program's
// terms, whatever MIDI bytes caused it. The DDJ-SB2 map and learned bindings
// make events; the controller hub applies them at once. Plain values.
//
// Conventions: deck 0 is A and 1 is B; sampler slots 0-7, FX slots 0-2;
// unipolar values 0...1 (faders, amounts); bipolar -1...1 with 0 at the centre
// detent (knobs, crossfader, headphone mix); tempo positions -1...1, made as
// 1 - 2 x the slider's raw position, so the raw minimum is +1.
#include <array>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace qf {

struct ControllerEvent {
    enum class Band { low, mid, high };
    // The engine's stems, in its order (vocals, drums, instrumental): the hub
    // maps a part to a stem by its raw value.
    enum class StemPart { vocals = 0, drums = 1, instrumental = 2 };
    static constexpr std::array<StemPart, 3> allStemParts{StemPart::vocals, StemPart::drums, StemPart::instrumental};
    // No part for a raw value outside 0-2.
    static constexpr std::optional<StemPart> stemPart(int raw) {
        if (raw < 0 || raw > 2) return std::nullopt;
        return StemPart(raw);
    }
    enum class JogSurface { top, ring, search };

    struct Play { int deck = 0; bool operator==(const Play&) const = default; };
    struct Stutter { int deck = 0; bool operator==(const Stutter&) const = default; };
    struct Cue { int deck = 0; bool operator==(const Cue&) const = default; };
    struct JumpToStart { int deck = 0; bool operator==(const JumpToStart&) const = default; };
    struct Sync { int deck = 0; bool operator==(const Sync&) const = default; };
    struct KeyLock { int deck = 0; bool operator==(const KeyLock&) const = default; };
    struct TempoRange { int deck = 0; bool operator==(const TempoRange&) const = default; };
    struct VinylMode { int deck = 0; bool operator==(const VinylMode&) const = default; };
    struct HeadphoneCue { int deck = 0; bool operator==(const HeadphoneCue&) const = default; };
    struct Tempo { int deck = 0; double position = 0; bool operator==(const Tempo&) const = default; };
    struct ChannelFader { int deck = 0; double value = 0; bool operator==(const ChannelFader&) const = default; };
    struct Trim { int deck = 0; double value = 0; bool operator==(const Trim&) const = default; };
    struct EQ { int deck = 0; Band band = Band::low; double value = 0; bool operator==(const EQ&) const = default; };
    struct Filter { int deck = 0; double value = 0; bool operator==(const Filter&) const = default; };
    struct Crossfader { double value = 0; bool operator==(const Crossfader&) const = default; }; // -1: deck A only
    struct HeadphoneMix { double value = 0; bool operator==(const HeadphoneMix&) const = default; }; // -1: cue only
    struct JogTouch { int deck = 0; bool touched = false; bool operator==(const JogTouch&) const = default; };
    // 720 ticks make one revolution; time is the MIDI message's, in seconds.
    struct JogTurn {
        int deck = 0;
        int ticks = 0;
        JogSurface surface = JogSurface::top;
        double time = 0;
        bool operator==(const JogTurn&) const = default;
    };
    struct HotCue { int deck = 0; int slot = 0; bool operator==(const HotCue&) const = default; };
    struct DeleteHotCue { int deck = 0; int slot = 0; bool operator==(const DeleteHotCue&) const = default; };
    struct AutoLoop { int deck = 0; double beats = 0; bool operator==(const AutoLoop&) const = default; };
    struct LoopIn { int deck = 0; bool operator==(const LoopIn&) const = default; };
    struct LoopOut { int deck = 0; bool operator==(const LoopOut&) const = default; };
    struct ReloopExit { int deck = 0; bool operator==(const ReloopExit&) const = default; };
    struct LoopHalve { int deck = 0; bool operator==(const LoopHalve&) const = default; };
    struct LoopDouble { int deck = 0; bool operator==(const LoopDouble&) const = default; };
    struct LoopMove { int deck = 0; double beats = 0; bool operator==(const LoopMove&) const = default; };
    struct LoopLengthStep { int deck = 0; int direction = 0; bool operator==(const LoopLengthStep&) const = default; };
    struct SelectedLoop { int deck = 0; bool operator==(const SelectedLoop&) const = default; };
    struct BeatJump { int deck = 0; double beats = 0; bool operator==(const BeatJump&) const = default; };
    struct Roll { int deck = 0; double beats = 0; bool pressed = false; bool operator==(const Roll&) const = default; };
    struct Kill { int deck = 0; Band band = Band::low; bool operator==(const Kill&) const = default; };
    struct Stem { int deck = 0; StemPart part = StemPart::vocals; bool operator==(const Stem&) const = default; };
    struct StemSolo { int deck = 0; StemPart part = StemPart::vocals; bool operator==(const StemSolo&) const = default; };
    struct StemsReset { int deck = 0; bool operator==(const StemsReset&) const = default; };
    struct FXToggle { int deck = 0; int slot = 0; bool operator==(const FXToggle&) const = default; };
    struct FXNextType { int deck = 0; int slot = 0; bool operator==(const FXNextType&) const = default; };
    struct FXAmount { int deck = 0; double value = 0; bool operator==(const FXAmount&) const = default; };
    struct FXBeats { int deck = 0; double value = 0; bool operator==(const FXBeats&) const = default; };
    struct Sampler { int slot = 0; bool operator==(const Sampler&) const = default; };
    struct SamplerStop { int slot = 0; bool operator==(const SamplerStop&) const = default; };
    struct MasterVolume { double value = 0; bool operator==(const MasterVolume&) const = default; };
    struct Browse { int delta = 0; bool operator==(const Browse&) const = default; };
    struct BrowseShift { int delta = 0; bool operator==(const BrowseShift&) const = default; }; // ten rows a step
    struct Load { int deck = 0; bool operator==(const Load&) const = default; };
    struct Quantize { bool operator==(const Quantize&) const = default; };
    struct AutomixToggle { bool operator==(const AutomixToggle&) const = default; };
    struct RecordToggle { bool operator==(const RecordToggle&) const = default; };
    struct BrowsePress { bool operator==(const BrowsePress&) const = default; };       // load onto a free deck
    struct BrowseShiftPress { bool operator==(const BrowseShiftPress&) const = default; }; // next browser tab

    using Case = std::variant<Play, Stutter, Cue, JumpToStart, Sync, KeyLock, TempoRange, VinylMode, HeadphoneCue,
                              Tempo, ChannelFader, Trim, EQ, Filter, Crossfader, HeadphoneMix, JogTouch, JogTurn,
                              HotCue, DeleteHotCue, AutoLoop, LoopIn, LoopOut, ReloopExit, LoopHalve, LoopDouble,
                              LoopMove, LoopLengthStep, SelectedLoop, BeatJump, Roll, Kill, Stem, StemSolo,
                              StemsReset, FXToggle, FXNextType, FXAmount, FXBeats, Sampler, SamplerStop,
                              MasterVolume, Browse, BrowseShift, Load, Quantize, AutomixToggle, RecordToggle,
                              BrowsePress, BrowseShiftPress>;

    Case value;

    template <class T>
        requires std::is_constructible_v<Case, T>
    constexpr ControllerEvent(T c) : value(std::move(c)) {}

    template <class T> const T* as() const { return std::get_if<T>(&value); }

    // The same case with equal fields (a jog turn's time included).
    bool operator==(const ControllerEvent&) const = default;
};

} // namespace qf
