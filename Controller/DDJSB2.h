#pragma once
// The built-in map of the DDJ-SB2 controller: each message the device sends
// becomes zero or more controller events, and a deck's light state becomes
// the messages that show it on the device. A value owned by the controller
// hub; it remembers the last MSB of each 14-bit control, per channel, for the
// whole run. Main thread (any one thread at a time); lights() is pure.
#include "Controller/ControllerEvent.h"
#include "Controller/MIDIMessage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qf {

class DDJSB2 {
public:
    // Looked for, ignoring case, in MIDI source and destination names.
    static constexpr std::string_view deviceName = "DDJ-SB2";
    // Sent once the device is found, in this order.
    static constexpr std::array<MIDIMessage, 3> startup{{{0x90, 0x72, 0x7F, 0}, {0x91, 0x72, 0x7F, 0}, {0x9B, 0x09, 0x7F, 0}}};
    // Asks the device for the positions of its knobs and faders.
    static constexpr std::array<MIDIMessage, 1> requestPositions{{{0x9B, 0x09, 0x7F, 0}}};

    std::vector<ControllerEvent> translate(const MIDIMessage& message);

    // One deck's lights as the program wants them shown; all off by default.
    struct DeckLights {
        bool playing = false;
        bool cue = false;
        bool sync = false;
        bool keyLock = false;
        bool vinyl = false;
        bool headphoneCue = false;
        std::array<bool, 8> hotCues{};  // slots 0-7 in use
        std::optional<double> loopBeats; // the active loop's length; none without a loop or grid
        std::array<bool, 4> samplers{}; // this deck's four sampler pads
        std::array<bool, 3> stems{};    // vocals, drums, instrumental on
        bool stemsAltered = false;      // some stem is off
        std::array<bool, 3> fx{};       // FX slots 0-2 on
        double level = 0;               // output level 0...1
        bool operator==(const DeckLights&) const = default;
    };

    static constexpr std::size_t lightCount = 52;
    // Every light of deck 0 or 1, in the device's fixed order, at time 0: 12
    // deck buttons (0x90 + deck), 33 pads (0x97 + deck), 6 FX buttons (0x94 +
    // deck), then the level meter (0xB0 + deck, controller 2). A lit light
    // is 0x7F, an unlit one 0. The meter reads 119 from 0.99 up, else the
    // integer part of min(level, 1) x 117 above 0 (so at most 115), else 0
    // (NaN included). A fixed array: the hub builds it every tick.
    static std::array<MIDIMessage, lightCount> lights(int deck, const DeckLights& state);

private:
    // (status << 8) | MSB controller: the last MSB byte seen there; never cleared.
    std::unordered_map<std::uint16_t, std::uint8_t> msb_;
};

} // namespace qf
