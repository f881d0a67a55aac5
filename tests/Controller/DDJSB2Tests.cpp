// The DDJ-SB2 input map: the whole map swept against a model written from the
// device's message tables, then exact cases chosen to catch a lazy table.
#include "Controller/DDJSB2.h"
#include "ControllerEventTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <sstream>

namespace qf {
namespace {

using E = ControllerEvent;
using Band = E::Band;
using Part = E::StemPart;
using Surface = E::JogSurface;
using Events = std::vector<ControllerEvent>;

// The device's arithmetic, as its tables state it.
double positionOf(int msb, int lsb) { return (msb * 128 + lsb) / 16383.0; }
// Stretches a 0 to 1 position to -1 to 1 and flattens the middle to exactly 0. MSB 0x40 with LSB
// 0x70 is 8304, giving 225/16383, about 0.0137, which becomes 0; LSB 0x7F gives 255/16383, about
// 0.0156, which passes through unchanged. The output therefore jumps at the edge of the zone
// rather than rising from 0.
double bipolarOf(double p) {
    const double x = 2 * p - 1;
    return std::abs(x) < 0.015 ? 0 : std::max(-1.0, std::min(1.0, x));
}

// ---- The model: what each message should give, written channel role by role. ----

int padDeck(int channel) { return channel == 7 || channel == 9 ? 0 : 1; }

std::optional<E> deckNote(int d, int note, bool pressed) {
    switch (note) {
    // Touch is matched ahead of the release check because letting go is an event too, with pressed
    // false. Every other deck note gives nothing on release.
    case 53: case 54: case 103: return E::JogTouch{d, pressed};
    }
    if (!pressed) return std::nullopt;
    switch (note) {
    case 11: return E::Play{d};
    case 12: return E::Cue{d};
    case 23: return E::VinylMode{d};
    case 26: return E::KeyLock{d};
    case 71: return E::Stutter{d};
    case 72: return E::JumpToStart{d};
    case 84: case 104: return E::HeadphoneCue{d};
    case 88: return E::Sync{d};
    // Quantize has no deck, so the button on either deck gives the same event.
    case 92: return E::Quantize{};
    case 96: return E::TempoRange{d};
    }
    return std::nullopt;
}

std::optional<E> fxNote(int d, int note, bool pressed) {
    if (!pressed) return std::nullopt;
    // Three neighbouring notes become slots 0 to 2, so 72 is slot 1. The second bank, 99 to 101,
    // counts its slots the same way.
    if (note == 71 || note == 72 || note == 73) return E::FXToggle{d, note - 71};
    if (note == 99 || note == 100 || note == 101) return E::FXNextType{d, note - 99};
    return std::nullopt;
}

std::optional<E> mixerNote(int note, bool pressed) {
    if (!pressed) return std::nullopt;
    switch (note) {
    case 65: return E::BrowsePress{};
    case 66: return E::BrowseShiftPress{};
    // The two load notes of a deck are not neighbours: 70 and 72 load deck 0, while 71 and 73 load
    // deck 1.
    case 70: case 72: return E::Load{0};
    case 71: case 73: return E::Load{1};
    }
    return std::nullopt;
}

std::optional<E> padNote(int d, int note, bool pressed) {
    // Indexed by note minus 80, with 0 marking a note that is no roll. Note 89 is entry 9, a roll
    // of 2 beats, and notes 84 to 87 fall in the gap.
    const double rollBeats[] = {0.125, 0.25, 0.5, 1, 0, 0, 0, 0, 1, 2, 4, 8}; // notes 80-91
    // Rolls come before the release check because the release has to be reported to end the roll.
    // The range test must stay to the left of the table lookup, or other notes would index outside
    // the array.
    if (note >= 80 && note <= 91 && rollBeats[note - 80] != 0) return E::Roll{d, rollBeats[note - 80], pressed};
    if (!pressed) return std::nullopt;
    // The same scheme from note 16, with a gap at 20 to 23. Note 26 is entry 10, a loop of 16
    // beats.
    const double autoLoopBeats[] = {1, 2, 4, 8, 0, 0, 0, 0, 0.25, 0.5, 16}; // notes 16-26
    if (note >= 16 && note <= 26 && autoLoopBeats[note - 16] != 0) return E::AutoLoop{d, autoLoopBeats[note - 16]};
    if (note <= 3) return E::HotCue{d, note};
    if (note >= 8 && note <= 11) return E::DeleteHotCue{d, note - 8};
    // The second bank carries on from the first, whose slots are 0 to 3: note 64 is slot 4 and
    // note 67 is slot 7. The matching deletes at 72 to 75 subtract 68 for the same reason.
    if (note >= 64 && note <= 67) return E::HotCue{d, note - 60};
    if (note >= 72 && note <= 75) return E::DeleteHotCue{d, note - 68};
    // The eight sampler slots are split four to a deck. Note 51 on deck 1 gives 4 + 3, slot 7, and
    // the same note on deck 0 gives slot 3.
    if (note >= 48 && note <= 51) return E::Sampler{4 * d + note - 48};
    if (note >= 56 && note <= 59) return E::SamplerStop{4 * d + note - 56};
    // The offset is cast straight to a part, so this relies on the raw values 0, 1 and 2 being
    // vocals, drums and instrumental. Note 113 is drums.
    if (note >= 112 && note <= 114) return E::Stem{d, Part(note - 112)};
    if (note >= 120 && note <= 122) return E::StemSolo{d, Part(note - 120)};
    switch (note) {
    case 27: case 34: return E::ReloopExit{d};
    case 32: return E::LoopIn{d};
    case 33: return E::LoopOut{d};
    case 35: return E::LoopHalve{d};
    case 40: return E::LoopMove{d, -1};
    case 41: return E::LoopMove{d, 1};
    case 43: return E::LoopDouble{d};
    case 96: return E::Kill{d, Band::low};
    case 97: return E::Kill{d, Band::mid};
    case 98: return E::Kill{d, Band::high};
    case 115: case 123: return E::StemsReset{d};
    }
    return std::nullopt;
}

// Picks the table by zero-based channel: 0 to 3 are decks, with even channels on deck 0 and odd on
// deck 1, then 4 and 5 effects, 6 the mixer and 7 to 10 the pads. Channels 11 to 15 give nothing.
// The tests run in ascending order, so each one relies on those above it having failed.
std::optional<E> expectedNote(int channel, int note, bool pressed) {
    if (channel <= 3) return deckNote(channel % 2, note, pressed);
    if (channel <= 5) return fxNote(channel - 4, note, pressed);
    if (channel == 6) return mixerNote(note, pressed);
    if (channel <= 10) return padNote(padDeck(channel), note, pressed);
    return std::nullopt;
}

// A relative control (jog, browse) on this channel and number, for value v.
std::optional<E> expectedRelative(int channel, int n, int v, double time) {
    if (channel <= 3) {
        const int d = channel % 2;
        // Jog values are offsets from 64, so 0x41 is one step forward, 0x3F one step back and 0x40
        // an event with no movement.
        if (n == 33) return E::JogTurn{d, v - 64, Surface::ring, time};
        if (n == 34 || n == 35) return E::JogTurn{d, v - 64, Surface::top, time};
        // Number 31 lies in the range otherwise used for MSBs and 38 in the range for LSBs, so
        // callers have to ask for a relative control before they consider a pair.
        if (n == 31 || n == 38) return E::JogTurn{d, v - 64, Surface::search, time};
    }
    if (channel == 6) {
        // The browse knob counts in seven-bit two's complement, unlike the jog: 0x01 is 1, 0x7F is
        // -1 and 0x40 is -64.
        const int delta = v < 64 ? v : v - 128;
        if (n == 64) return E::Browse{delta};
        if (n == 100) return E::BrowseShift{delta};
    }
    return std::nullopt;
}

// The 14-bit control whose MSB is m on this channel, at position p.
std::optional<E> expectedPair(int channel, int m, double p) {
    if (channel <= 3) {
        const int d = channel % 2;
        switch (m) {
        // Tempo runs backwards, from 1 at position 0 to -1 at full travel, and skips bipolarOf so
        // that small moves near the centre are kept.
        case 0: case 5: return E::Tempo{d, 1 - 2 * p};
        case 4: return E::Trim{d, bipolarOf(p)};
        case 7: return E::EQ{d, Band::high, bipolarOf(p)};
        case 11: return E::EQ{d, Band::mid, bipolarOf(p)};
        case 15: return E::EQ{d, Band::low, bipolarOf(p)};
        // Faders keep the plain 0 to 1 position, as the two effect knobs below do; only controls
        // with a centre go through bipolarOf.
        case 19: return E::ChannelFader{d, p};
        }
    } else if (channel <= 5) {
        if (m == 0) return E::FXBeats{channel - 4, p};
        if (m == 6) return E::FXAmount{channel - 4, p};
    } else if (channel == 6) {
        switch (m) {
        case 5: return E::HeadphoneMix{bipolarOf(p)};
        // Each filter answers to two MSB numbers, 23 and 25 for deck 0, 24 and 26 for deck 1.
        case 23: case 25: return E::Filter{0, bipolarOf(p)};
        case 24: case 26: return E::Filter{1, bipolarOf(p)};
        case 31: return E::Crossfader{bipolarOf(p)};
        }
    }
    return std::nullopt;
}

// The model gives at most one event per message, while the map returns a list, so an empty
// optional becomes an empty list for the comparison.
Events listOf(std::optional<E> e) { return e ? Events{*e} : Events{}; }

std::string describe(const Events& events) {
    std::ostringstream os;
    os << "[";
    for (const auto& e : events) PrintTo(e, &os), os << " ";
    os << "]";
    return os.str();
}

void expectEvents(const Events& got, const Events& want, const std::string& what) {
    // The comparison allows a small tolerance, because the map may reach the same position by a
    // different order of floating-point steps than the model.
    EXPECT_TRUE(test::nearlyEqual(got, want)) << what << ": got " << describe(got) << ", want " << describe(want);
}

std::string hex(int status, int data1, int data2) {
    std::ostringstream os;
    os << std::hex << std::uppercase << status << " " << data1 << " " << data2;
    return os.str();
}

// Compares the map with the model for all 2048 pairs of channel and number, so a stray entry fails
// just as a missing one does.
TEST(DDJSB2, SweepOfEveryChannelAndNumber) {
    for (int channel = 0; channel < 16; ++channel) {
        for (int n = 0; n < 128; ++n) {
            const auto on = std::uint8_t(0x90 | channel), off = std::uint8_t(0x80 | channel),
                       cc = std::uint8_t(0xB0 | channel);
            {
                // A new map for each number keeps anything stored by an earlier message out of the
                // result.
                DDJSB2 map;
                expectEvents(map.translate({on, std::uint8_t(n), 0x7F, 0}), listOf(expectedNote(channel, n, true)),
                             hex(on, n, 0x7F));
                expectEvents(map.translate({off, std::uint8_t(n), 0x00, 0}), listOf(expectedNote(channel, n, false)),
                             hex(off, n, 0));
                // A release can arrive as a note-off or as a note-on with velocity 0, and both
                // have to give the same result.
                expectEvents(map.translate({on, std::uint8_t(n), 0x00, 0}), listOf(expectedNote(channel, n, false)),
                             hex(on, n, 0));
            }
            // A control change alone: a relative control, an MSB (nothing yet),
            // or an LSB read against an MSB of 0.
            DDJSB2 map;
            // The value 0x7F tells the two relative encodings apart: it is 63 steps for a jog but
            // -1 for the browse knob. The time of 0.25 has to reach the jog event unchanged.
            std::optional<E> want = expectedRelative(channel, n, 0x7F, 0.25);
            // Numbers 32 to 63 are LSBs of the control 32 below. With no MSB received the position
            // is 127/16383, close to the bottom of the travel.
            if (!want && n >= 32 && n < 64) want = expectedPair(channel, n - 32, positionOf(0, 0x7F));
            expectEvents(map.translate({cc, std::uint8_t(n), 0x7F, 0.25}), listOf(want), hex(cc, n, 0x7F));
        }
        // Each pair as it comes: its MSB, then its LSB.
        for (int m = 0; m < 32; ++m) {
            const auto cc = std::uint8_t(0xB0 | channel);
            // Both messages have to go through this one map, since it holds the MSB until the LSB
            // arrives.
            DDJSB2 map;
            const auto msb = map.translate({cc, std::uint8_t(m), 0x7F, 0});
            // An MSB gives nothing by itself. The exception is number 31 on a deck channel, which
            // is a jog search and reports at once.
            expectEvents(msb, listOf(expectedRelative(channel, m, 0x7F, 0)), hex(cc, m, 0x7F));
            std::optional<E> want = expectedRelative(channel, m + 32, 0x7F, 0);
            // Both halves at 0x7F make 16383/16383, exactly full travel, so bipolar controls end
            // at 1 and tempo at -1.
            if (!want) want = expectedPair(channel, m, positionOf(0x7F, 0x7F));
            expectEvents(map.translate({cc, std::uint8_t(m + 32), 0x7F, 0}), listOf(want),
                         hex(cc, m + 32, 0x7F) + " after MSB");
        }
    }
}

// One message, or a run of them on one map, and what the last gives.
struct Step {
    std::uint8_t status, data1, data2;
    Events want;
    double time = 0;
};

// Feeds every step to one map, so an MSB sent in one step is still held in the next. Each step's
// result is checked, so a step that should be silent has to say so with an empty list.
void runCase(std::initializer_list<Step> steps) {
    DDJSB2 map;
    for (const Step& s : steps)
        expectEvents(map.translate({s.status, s.data1, s.data2, s.time}), s.want, hex(s.status, s.data1, s.data2));
}

TEST(DDJSB2, Notes) {
    runCase({{0x92, 0x0B, 0x7F, {E::Play{0}}}});
    runCase({{0x93, 0x0B, 0x7F, {E::Play{1}}}});
    runCase({{0x90, 0x0B, 0x00, {}}});
    // A note-off status counts as a release whatever its velocity, here 0x40.
    runCase({{0x80, 0x0B, 0x40, {}}});
    // One note, five meanings by channel.
    runCase({{0x90, 0x48, 0x7F, {E::JumpToStart{0}}}});
    runCase({{0x94, 0x48, 0x7F, {E::FXToggle{0, 1}}}});
    runCase({{0x96, 0x48, 0x7F, {E::Load{0}}}});
    runCase({{0x97, 0x48, 0x7F, {E::DeleteHotCue{0, 4}}}});
    runCase({{0x9B, 0x48, 0x7F, {}}});
    runCase({{0x91, 0x47, 0x7F, {E::Stutter{1}}}});
    runCase({{0x95, 0x47, 0x7F, {E::FXToggle{1, 0}}}});
    runCase({{0x96, 0x47, 0x7F, {E::Load{1}}}});
    // Note 71 lies between the hot cue notes, 64 to 67, and their deletes, 72 to 75, so the pads
    // give nothing for it.
    runCase({{0x98, 0x47, 0x7F, {}}});
    // Touch and release are sent for different decks and with different notes, 53 and 103, so
    // neither step can pass by repeating the other.
    runCase({{0x90, 0x35, 0x7F, {E::JogTouch{0, true}}}, {0x81, 0x67, 0x00, {E::JogTouch{1, false}}}});
    runCase({{0x97, 0x00, 0x01, {E::HotCue{0, 0}}}});
    runCase({{0x99, 0x43, 0x7F, {E::HotCue{0, 7}}}});
    runCase({{0x98, 0x48, 0x7F, {E::DeleteHotCue{1, 4}}}});
    runCase({{0x9A, 0x0B, 0x7F, {E::DeleteHotCue{1, 3}}}});
    runCase({{0x97, 0x1A, 0x7F, {E::AutoLoop{0, 16}}}});
    runCase({{0x97, 0x1B, 0x7F, {E::ReloopExit{0}}}});
    runCase({{0x97, 0x28, 0x7F, {E::LoopMove{0, -1}}}});
    // Note 42 is the gap between the two loop moves, 40 and 41, and the doubling at 43.
    runCase({{0x97, 0x2A, 0x7F, {}}});
    runCase({{0x97, 0x2B, 0x7F, {E::LoopDouble{0}}}});
    runCase({{0x99, 0x30, 0x7F, {E::Sampler{0}}}});
    runCase({{0x98, 0x33, 0x7F, {E::Sampler{7}}}});
    runCase({{0x98, 0x30, 0x7F, {E::Sampler{4}}}});
    runCase({{0x9A, 0x3B, 0x7F, {E::SamplerStop{7}}}});
    // The release carries the same length as the press, with only the flag changed.
    runCase({{0x97, 0x50, 0x7F, {E::Roll{0, 0.125, true}}}, {0x87, 0x50, 0x00, {E::Roll{0, 0.125, false}}}});
    runCase({{0x97, 0x59, 0x7F, {E::Roll{0, 2, true}}}});
    runCase({{0x97, 0x60, 0x7F, {E::Kill{0, Band::low}}}});
    runCase({{0x98, 0x62, 0x7F, {E::Kill{1, Band::high}}}});
    runCase({{0x97, 0x71, 0x7F, {E::Stem{0, Part::drums}}}});
    runCase({{0x97, 0x73, 0x7F, {E::StemsReset{0}}}});
    runCase({{0x97, 0x7B, 0x7F, {E::StemsReset{0}}}});
    runCase({{0x97, 0x7A, 0x7F, {E::StemSolo{0, Part::instrumental}}}});
    // Note 116 is one past the reset at 115, so the stem range must not run on.
    runCase({{0x97, 0x74, 0x7F, {}}});
}

TEST(DDJSB2, RelativeControls) {
    runCase({{0xB1, 0x21, 0x41, {E::JogTurn{1, 1, Surface::ring, 3.5}}, 3.5}});
    runCase({{0xB1, 0x21, 0x3F, {E::JogTurn{1, -1, Surface::ring, 3.5}}, 3.5}});
    runCase({{0xB2, 0x22, 0x40, {E::JogTurn{0, 0, Surface::top, 0.75}}, 0.75}});
    runCase({{0xB3, 0x23, 0x00, {E::JogTurn{1, -64, Surface::top, 9}}, 9}});
    runCase({{0xB0, 0x1F, 0x7F, {E::JogTurn{0, 63, Surface::search, 1}}, 1}});
    // Number 38 is 6 + 32, yet it is not the LSB of the 6 sent just before it: it stays a jog
    // search and ignores that value.
    runCase({{0xB0, 0x06, 0x7F, {}}, {0xB0, 0x26, 0x41, {E::JogTurn{0, 1, Surface::search, 2}}, 2}});
    // Number 63 would be the LSB of 31, but on a deck channel 31 is a jog control and no pair
    // exists.
    runCase({{0xB0, 0x3F, 0x7F, {}}});
    runCase({{0xB6, 0x40, 0x7F, {E::Browse{-1}}}});
    runCase({{0xB6, 0x40, 0x01, {E::Browse{1}}}});
    runCase({{0xB6, 0x40, 0x40, {E::Browse{-64}}}});
    runCase({{0xB6, 0x64, 0x7E, {E::BrowseShift{-2}}}});
}

// An MSB then its LSB on one channel: what the pair gives.
void runPair(std::uint8_t status, std::uint8_t m, std::uint8_t hi, std::uint8_t lo, Events want) {
    // Expects silence from the MSB, so this helper does not suit number 31 on a deck channel,
    // where the first message already gives an event.
    runCase({{status, m, hi, {}}, {status, std::uint8_t(m + 32), lo, std::move(want)}});
}

TEST(DDJSB2, FourteenBitControls) {
    runCase({{0xB0, 0x13, 0x7F, {}}, {0xB0, 0x33, 0x7F, {E::ChannelFader{0, 1.0}}}});
    runCase({{0xB1, 0x33, 0x7F, {E::ChannelFader{1, 127 / 16383.0}}}}); // no MSB yet: 0
    runCase({{0xB0, 0x13, 0x7F, {}}, {0xB2, 0x33, 0x00, {E::ChannelFader{0, 0}}}}); // channel 0's MSB is not channel 2's

    // There is no exact middle among 16384 positions: 0x40 0x00 is 8192, which works out at
    // 1/16383, and the dead zone brings it to 0.
    runPair(0xB6, 0x1F, 0x40, 0x00, {E::Crossfader{0}});
    runPair(0xB6, 0x1F, 0x40, 0x70, {E::Crossfader{0}}); // inside the detent
    // The first case outside the dead zone: 8319 doubled less 16383 is 255, and 255/16383 is just
    // over 0.015. The next line is its mirror image, from 8064.
    runPair(0xB6, 0x1F, 0x40, 0x7F, {E::Crossfader{255 / 16383.0}});
    runPair(0xB6, 0x1F, 0x3F, 0x00, {E::Crossfader{-255 / 16383.0}});
    runPair(0xB6, 0x1F, 0x00, 0x00, {E::Crossfader{-1}});
    runPair(0xB6, 0x1F, 0x7F, 0x7F, {E::Crossfader{1}});

    runPair(0xB0, 0x00, 0x00, 0x00, {E::Tempo{0, 1}});
    runPair(0xB1, 0x05, 0x7F, 0x7F, {E::Tempo{1, -1}});
    runPair(0xB0, 0x00, 0x40, 0x00, {E::Tempo{0, -1 / 16383.0}}); // no dead zone

    runPair(0xB3, 0x04, 0x7F, 0x7F, {E::Trim{1, 1}});
    runPair(0xB0, 0x07, 0x7F, 0x7F, {E::EQ{0, Band::high, 1}});
    runPair(0xB0, 0x0B, 0x7F, 0x7F, {E::EQ{0, Band::mid, 1}});
    runPair(0xB0, 0x0F, 0x7F, 0x7F, {E::EQ{0, Band::low, 1}});

    runPair(0xB4, 0x00, 0x40, 0x00, {E::FXBeats{0, 8192 / 16383.0}});
    runPair(0xB5, 0x06, 0x7F, 0x7F, {E::FXAmount{1, 1}});
    // Number 19 is the channel fader on deck channels only; on an effect channel it gives nothing,
    // as it does on channel 6 in the last case.
    runPair(0xB4, 0x13, 0x7F, 0x7F, {});

    runPair(0xB6, 0x05, 0x7F, 0x7F, {E::HeadphoneMix{1}});
    runPair(0xB6, 0x17, 0x7F, 0x7F, {E::Filter{0, 1}});
    runPair(0xB6, 0x19, 0x7F, 0x7F, {E::Filter{0, 1}});
    runPair(0xB6, 0x18, 0x7F, 0x7F, {E::Filter{1, 1}});
    runPair(0xB6, 0x1A, 0x7F, 0x7F, {E::Filter{1, 1}});
    runPair(0xB6, 0x13, 0x7F, 0x7F, {});
}

TEST(DDJSB2, UnusedChannelsAndStatusesGiveNothing) {
    runCase({{0x9C, 0x0B, 0x7F, {}}});
    runPair(0xBF, 0x13, 0x7F, 0x7F, {});
    // This and the next three reuse numbers that mean something under a note or control change,
    // such as 0x0B for play, so the map has to look at the kind of status before the number.
    runCase({{0xA0, 0x0B, 0x7F, {}}});
    runCase({{0xC0, 0x05, 0x00, {}}});
    runCase({{0xD0, 0x40, 0x00, {}}});
    runCase({{0xE0, 0x00, 0x40, {}}});
}

TEST(DDJSB2, MessagesForTheDevice) {
    EXPECT_EQ(DDJSB2::deviceName, "DDJ-SB2");
    const MIDIMessage startup[] = {{0x90, 0x72, 0x7F, 0}, {0x91, 0x72, 0x7F, 0}, {0x9B, 0x09, 0x7F, 0}};
    // The form of std::equal with both ends also compares lengths, so an extra or missing startup
    // message fails.
    EXPECT_TRUE(std::equal(DDJSB2::startup.begin(), DDJSB2::startup.end(), std::begin(startup), std::end(startup)));
    // An assertion rather than an expectation, because the next line reads element 0.
    ASSERT_EQ(DDJSB2::requestPositions.size(), 1u);
    EXPECT_EQ(DDJSB2::requestPositions[0], (MIDIMessage{0x9B, 0x09, 0x7F, 0}));
}

} // namespace
} // namespace qf
