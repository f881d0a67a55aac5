#pragma once
// The built-in map of the DDJ-SB2 controller: each message the device sends
// becomes zero or more controller events. A value owned by the controller
// hub; it remembers the last MSB of each 14-bit control, per channel, for the
// whole run. Main thread (any one thread at a time).
#include "Controller/ControllerEvent.h"
#include "Controller/MIDIMessage.h"

#include <array>
#include <cstdint>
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

private:
    // (status << 8) | MSB controller: the last MSB byte seen there; never cleared.
    std::unordered_map<std::uint16_t, std::uint8_t> msb_;
};

} // namespace qf
