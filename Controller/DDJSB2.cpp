/*
 * Translates incoming MIDI messages to controller events through constant tables, and turns a
 * deck's state into the messages that set its lights. For input, the channel in the status byte
 * selects a role and a deck, and the role's tables are searched by note or controller number. The
 * stored high halves of 14-bit controls are the state translate keeps between messages: a high
 * half is remembered silently and the low half that follows makes the event, so the order of
 * arrival matters. The light side works from its arguments alone and builds the full set on every
 * call, leaving it to the caller to send just the changes.
 */
#include "Controller/DDJSB2.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace qf {
namespace {

using E = ControllerEvent;
using Band = ControllerEvent::Band;
using Part = ControllerEvent::StemPart;
using Surface = ControllerEvent::JogSurface;

// A note, or a run of notes, and the event it makes. offset = note - first.
struct NoteRule {
    // Both ends are included. Ranges within a table must not overlap, because translate stops at
    // the first match, and a range must be no longer than the value array its offset indexes.
    std::uint8_t first, last;
    bool onRelease; // also gives its event when let go, with pressed false
    E (*make)(int deck, int offset, bool pressed);
};

// A relative control (jog wheels, the browse encoder): the value byte as it comes.
struct RelativeRule {
    std::uint8_t number;
    E (*make)(int deck, int value, double time);
};

// A 14-bit control: MSB on controller m, LSB on m + 32; p = position 0...1.
struct PairRule {
    // Must be 0 to 31, so that the low half falls in 32 to 63, where translate looks for it.
    std::uint8_t msb;
    E (*make)(int deck, double p);
};

double bipolar(double p) {
    const double x = 2 * p - 1;
    if (std::abs(x) < 0.015) return 0; // the centre detent
    return std::clamp(x, -1.0, 1.0);
}

// Beat lengths looked up by note offset in kPadNotes: note 18 in the range 16 to 19 has offset 2
// and gives 4 beats. Changing an array's length means changing its note range too.
constexpr double kAutoLoopShort[] = {1, 2, 4, 8};
constexpr double kAutoLoopLong[] = {0.25, 0.5, 16};
constexpr double kRollShort[] = {0.125, 0.25, 0.5, 1};
constexpr double kRollLong[] = {1, 2, 4, 8};
constexpr Band kKillBands[] = {Band::low, Band::mid, Band::high};

// The jog touch notes are the ones here that also report release, since a touch must end as well
// as begin. Several notes map to the same touch event, which does not say which note it came from.
constexpr NoteRule kDeckNotes[] = {
    {11, 11, false, [](int d, int, bool) -> E { return E::Play{d}; }},
    {12, 12, false, [](int d, int, bool) -> E { return E::Cue{d}; }},
    {23, 23, false, [](int d, int, bool) -> E { return E::VinylMode{d}; }},
    {26, 26, false, [](int d, int, bool) -> E { return E::KeyLock{d}; }},
    {53, 54, true, [](int d, int, bool pressed) -> E { return E::JogTouch{d, pressed}; }},
    {103, 103, true, [](int d, int, bool pressed) -> E { return E::JogTouch{d, pressed}; }},
    {71, 71, false, [](int d, int, bool) -> E { return E::Stutter{d}; }},
    {72, 72, false, [](int d, int, bool) -> E { return E::JumpToStart{d}; }},
    {84, 84, false, [](int d, int, bool) -> E { return E::HeadphoneCue{d}; }},
    {104, 104, false, [](int d, int, bool) -> E { return E::HeadphoneCue{d}; }},
    {88, 88, false, [](int d, int, bool) -> E { return E::Sync{d}; }},
    {92, 92, false, [](int, int, bool) -> E { return E::Quantize{}; }},
    {96, 96, false, [](int d, int, bool) -> E { return E::TempoRange{d}; }},
};

// Note 71 is an FX switch here but Stutter in kDeckNotes; the channel's role decides which table
// is read, so numbers may repeat between tables.
constexpr NoteRule kFXNotes[] = {
    {71, 73, false, [](int d, int i, bool) -> E { return E::FXToggle{d, i}; }},
    {99, 101, false, [](int d, int i, bool) -> E { return E::FXNextType{d, i}; }},
};

// One mixer channel serves both decks and its table entry always passes deck 0, so the load
// buttons name their deck in the rule and ignore the argument.
constexpr NoteRule kMixerNotes[] = {
    {65, 65, false, [](int, int, bool) -> E { return E::BrowsePress{}; }},
    {66, 66, false, [](int, int, bool) -> E { return E::BrowseShiftPress{}; }},
    {70, 70, false, [](int, int, bool) -> E { return E::Load{0}; }},
    {72, 72, false, [](int, int, bool) -> E { return E::Load{0}; }},
    {71, 71, false, [](int, int, bool) -> E { return E::Load{1}; }},
    {73, 73, false, [](int, int, bool) -> E { return E::Load{1}; }},
};

// Sampler slots run on across the decks as 4 * d + i, so the third pad of deck 1 is slot 6. Hot
// cues use two note ranges, the second adding 4 to reach slots 4 to 7. Part(i) relies on the first
// three stem enumerators having the values 0, 1 and 2.
constexpr NoteRule kPadNotes[] = {
    {0, 3, false, [](int d, int i, bool) -> E { return E::HotCue{d, i}; }},
    {8, 11, false, [](int d, int i, bool) -> E { return E::DeleteHotCue{d, i}; }},
    {16, 19, false, [](int d, int i, bool) -> E { return E::AutoLoop{d, kAutoLoopShort[i]}; }},
    {24, 26, false, [](int d, int i, bool) -> E { return E::AutoLoop{d, kAutoLoopLong[i]}; }},
    {27, 27, false, [](int d, int, bool) -> E { return E::ReloopExit{d}; }},
    {34, 34, false, [](int d, int, bool) -> E { return E::ReloopExit{d}; }},
    {32, 32, false, [](int d, int, bool) -> E { return E::LoopIn{d}; }},
    {33, 33, false, [](int d, int, bool) -> E { return E::LoopOut{d}; }},
    {35, 35, false, [](int d, int, bool) -> E { return E::LoopHalve{d}; }},
    {40, 40, false, [](int d, int, bool) -> E { return E::LoopMove{d, -1}; }},
    {41, 41, false, [](int d, int, bool) -> E { return E::LoopMove{d, 1}; }},
    {43, 43, false, [](int d, int, bool) -> E { return E::LoopDouble{d}; }},
    {48, 51, false, [](int d, int i, bool) -> E { return E::Sampler{4 * d + i}; }},
    {56, 59, false, [](int d, int i, bool) -> E { return E::SamplerStop{4 * d + i}; }},
    {64, 67, false, [](int d, int i, bool) -> E { return E::HotCue{d, 4 + i}; }},
    {72, 75, false, [](int d, int i, bool) -> E { return E::DeleteHotCue{d, 4 + i}; }},
    {80, 83, true, [](int d, int i, bool pressed) -> E { return E::Roll{d, kRollShort[i], pressed}; }},
    {88, 91, true, [](int d, int i, bool pressed) -> E { return E::Roll{d, kRollLong[i], pressed}; }},
    {96, 98, false, [](int d, int i, bool) -> E { return E::Kill{d, kKillBands[i]}; }},
    {112, 114, false, [](int d, int i, bool) -> E { return E::Stem{d, Part(i)}; }},
    {115, 115, false, [](int d, int, bool) -> E { return E::StemsReset{d}; }},
    {123, 123, false, [](int d, int, bool) -> E { return E::StemsReset{d}; }},
    {120, 122, false, [](int d, int i, bool) -> E { return E::StemSolo{d, Part(i)}; }},
};

// Jog ticks: 65 is one step one way, 63 one step the other.
constexpr RelativeRule kDeckRelative[] = {
    {33, [](int d, int v, double t) -> E { return E::JogTurn{d, v - 64, Surface::ring, t}; }},
    {34, [](int d, int v, double t) -> E { return E::JogTurn{d, v - 64, Surface::top, t}; }},
    {35, [](int d, int v, double t) -> E { return E::JogTurn{d, v - 64, Surface::top, t}; }},
    {31, [](int d, int v, double t) -> E { return E::JogTurn{d, v - 64, Surface::search, t}; }},
    {38, [](int d, int v, double t) -> E { return E::JogTurn{d, v - 64, Surface::search, t}; }},
};

// The browse encoder: a seven-bit two's-complement step.
constexpr RelativeRule kMixerRelative[] = {
    {64, [](int, int v, double) -> E { return E::Browse{v < 64 ? v : v - 128}; }},
    {100, [](int, int v, double) -> E { return E::BrowseShift{v < 64 ? v : v - 128}; }},
};

// Tempo is inverted: p = 0 gives 1 and p = 1 gives -1. It has no dead zone, unlike the knobs that
// go through bipolar, and the channel fader keeps 0...1.
constexpr PairRule kDeckPairs[] = {
    {0, [](int d, double p) -> E { return E::Tempo{d, 1 - 2 * p}; }},
    {5, [](int d, double p) -> E { return E::Tempo{d, 1 - 2 * p}; }},
    {4, [](int d, double p) -> E { return E::Trim{d, bipolar(p)}; }},
    {7, [](int d, double p) -> E { return E::EQ{d, Band::high, bipolar(p)}; }},
    {11, [](int d, double p) -> E { return E::EQ{d, Band::mid, bipolar(p)}; }},
    {15, [](int d, double p) -> E { return E::EQ{d, Band::low, bipolar(p)}; }},
    {19, [](int d, double p) -> E { return E::ChannelFader{d, p}; }},
};

// Both stay in 0...1. The beats position is turned into one of the host's choices later, when the
// event is applied.
constexpr PairRule kFXPairs[] = {
    {0, [](int d, double p) -> E { return E::FXBeats{d, p}; }},
    {6, [](int d, double p) -> E { return E::FXAmount{d, p}; }},
};

// Two controller numbers lead to each deck's filter, and the deck is fixed in the rule because the
// channel is shared.
constexpr PairRule kMixerPairs[] = {
    {5, [](int, double p) -> E { return E::HeadphoneMix{bipolar(p)}; }},
    {23, [](int, double p) -> E { return E::Filter{0, bipolar(p)}; }},
    {25, [](int, double p) -> E { return E::Filter{0, bipolar(p)}; }},
    {24, [](int, double p) -> E { return E::Filter{1, bipolar(p)}; }},
    {26, [](int, double p) -> E { return E::Filter{1, bipolar(p)}; }},
    {31, [](int, double p) -> E { return E::Crossfader{bipolar(p)}; }},
};

// The spans only refer to the tables, which have static storage and so outlive every role.
struct Role {
    std::span<const NoteRule> notes;
    std::span<const RelativeRule> relative;
    std::span<const PairRule> pairs;
    bool storesEveryMSB; // the deck channels keep every MSB below 32, used or not
};

constexpr Role kDeckRole{kDeckNotes, kDeckRelative, kDeckPairs, true};
constexpr Role kFXRole{kFXNotes, {}, kFXPairs, false};
constexpr Role kMixerRole{kMixerNotes, kMixerRelative, kMixerPairs, false};
constexpr Role kPadRole{kPadNotes, {}, {}, false};

struct Channel {
    const Role* role; // none: the channel is not used
    int deck;
};

// Two decks: channels 0/2 and pads 7/9 drive deck A, 1/3 and 8/10 deck B.
constexpr Channel kChannels[16] = {
    {&kDeckRole, 0}, {&kDeckRole, 1}, {&kDeckRole, 0}, {&kDeckRole, 1}, {&kFXRole, 0}, {&kFXRole, 1},
    {&kMixerRole, 0}, {&kPadRole, 0}, {&kPadRole, 1}, {&kPadRole, 0}, {&kPadRole, 1},
    {nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0},
};

} // namespace

// Gives at most one event per message; an empty result means the message was unknown, a release
// without meaning, or the high half of a pair.
std::vector<ControllerEvent> DDJSB2::translate(const MIDIMessage& message) {
    // The low four bits give 0 to 15, so the index always fits the 16 entries. Status 0x97 is
    // channel 7: pad role, deck 0.
    const Channel& channel = kChannels[message.status & 0x0F];
    if (!channel.role) return {};
    const Role& role = *channel.role;
    const int kind = message.status & 0xF0;
    // Masking to seven bits keeps number and value within 0 to 127 even if a data byte has its top
    // bit set.
    const int number = message.data1 & 0x7F;
    const int value = message.data2 & 0x7F;

    if (kind == 0x80 || kind == 0x90) {
        // By MIDI convention a note-on with velocity 0 is a release, so it is treated like a
        // note-off.
        const bool pressed = kind == 0x90 && value > 0;
        for (const NoteRule& rule : role.notes) {
            if (number < rule.first || number > rule.last) continue;
            if (!pressed && !rule.onRelease) return {};
            return {rule.make(channel.deck, number - rule.first, pressed)};
        }
        return {};
    }
    if (kind != 0xB0) return {};

    // Must come before the pair handling, since relative controls on the deck channels use numbers
    // such as 33 to 35 that would otherwise count as low halves. A deck pair with MSB 1, 2, 3 or 6
    // could therefore never complete.
    for (const RelativeRule& rule : role.relative)
        if (number == rule.number) return {rule.make(channel.deck, value, message.time)};

    // Brings both halves to one number: 19 and 51 both become 19. Numbers from 64 up end at 32 or
    // more, match no pair and are turned away below.
    const int msbNumber = number < 32 ? number : number - 32;
    const auto pair = std::find_if(role.pairs.begin(), role.pairs.end(),
                                   [&](const PairRule& r) { return r.msb == msbNumber; });
    // The whole status byte is in the key, so channels 0 and 2 keep separate high halves although
    // both drive deck 0. Status 0xB0 with number 19 gives 0xB013.
    const auto key = std::uint16_t(message.status << 8 | msbNumber);
    if (number < 32) {
        if (role.storesEveryMSB || pair != role.pairs.end()) msb_[key] = std::uint8_t(value);
        // Waiting for the low half avoids an event that mixes a new high half with an old low one.
        return {};
    }
    if (number >= 64 || pair == role.pairs.end()) return {};
    // The high half stays stored after use, so a low half arriving alone is combined with the
    // latest one.
    const auto stored = msb_.find(key);
    const int hi = stored == msb_.end() ? 0 : stored->second; // no MSB yet: 0
    // The divisor is 127 * 128 + 127, the largest pair, so p runs from 0 to exactly 1. Halves 64
    // and 0 give 8192 / 16383, just above 0.5, which bipolar's dead zone turns into 0.
    const double p = (hi * 128 + value) / 16383.0;
    return {pair->make(channel.deck, p)};
}

} // namespace qf

namespace qf {
namespace {

// One light shown on two notes (the button and its shifted twin).
struct LightPair {
    std::uint8_t first, second;
};

constexpr std::uint8_t kOn = 0x7F;

std::uint8_t meterValue(double level) {
    if (level >= 0.99) return 119;
    if (level > 0) return std::uint8_t(std::floor(std::min(level, 1.0) * 117)); // NaN fails both tests
    return 0;
}

} // namespace

// The deck must be 0 or 1, as it is added straight to the status bytes. The code below writes 52
// messages (12 deck, 16 hot cue, 5 loop, 4 sampler, 8 stem, 6 FX, 1 meter), and n is not checked
// against lightCount, so a new light needs room there.
std::array<MIDIMessage, DDJSB2::lightCount> DDJSB2::lights(int deck, const DeckLights& state) {
    const auto deckStatus = std::uint8_t(0x90 + deck);
    const auto padStatus = std::uint8_t(0x97 + deck);
    const auto fxStatus = std::uint8_t(0x94 + deck);
    std::array<MIDIMessage, lightCount> out{};
    std::size_t n = 0;
    const auto note = [&](std::uint8_t status, std::uint8_t number, bool lit) {
        // A dark light is sent as value 0 rather than left out, so that it can be switched off and
        // every light keeps its place in the array.
        out[n++] = {status, number, lit ? kOn : std::uint8_t(0), 0};
    };
    const auto pair = [&](std::uint8_t status, LightPair notes, bool lit) {
        note(status, notes.first, lit);
        note(status, notes.second, lit);
    };

    pair(deckStatus, {11, 71}, state.playing);
    pair(deckStatus, {12, 72}, state.cue);
    pair(deckStatus, {88, 92}, state.sync);
    pair(deckStatus, {26, 96}, state.keyLock);
    pair(deckStatus, {23, 78}, state.vinyl);
    pair(deckStatus, {84, 104}, state.headphoneCue);

    for (int i = 0; i < 8; ++i) {
        // Follows the note layout of kPadNotes: slot 5 is pad 65 with its twin at 73.
        const auto pad = std::uint8_t(i < 4 ? i : 64 + (i - 4));
        pair(padStatus, {pad, std::uint8_t(pad + 8)}, state.hotCues[std::size_t(i)]);
    }

    // Loop lengths are compared with a small tolerance as they are floating point. A loop of
    // another length, such as 16 beats, lights none of these four but still lights note 34.
    constexpr std::pair<std::uint8_t, double> loopPads[] = {{16, 1}, {17, 2}, {18, 4}, {19, 8}};
    for (const auto& [number, beats] : loopPads)
        note(padStatus, number, state.loopBeats && std::abs(*state.loopBeats - beats) <= 1e-6);
    note(padStatus, 34, state.loopBeats.has_value());

    // The index is not offset by deck, so state.samplers must already hold the four slots this
    // deck's pads trigger.
    for (int i = 0; i < 4; ++i) note(padStatus, std::uint8_t(48 + i), state.samplers[std::size_t(i)]);

    for (int i = 0; i < 3; ++i)
        pair(padStatus, {std::uint8_t(112 + i), std::uint8_t(120 + i)}, state.stems[std::size_t(i)]);
    pair(padStatus, {115, 123}, state.stemsAltered);

    for (int i = 0; i < 3; ++i)
        pair(fxStatus, {std::uint8_t(71 + i), std::uint8_t(99 + i)}, state.fx[std::size_t(i)]);

    // The meter is a control change, not a note, and carries a graded value instead of on or off.
    out[n++] = {std::uint8_t(0xB0 + deck), 2, meterValue(state.level), 0};
    return out;
}

} // namespace qf
