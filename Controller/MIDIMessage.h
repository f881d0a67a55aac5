#pragma once
// One MIDI 1.0 channel-voice message as a plain value: what the connection
// delivers and sends, what the device map and MIDI learn read and write.
#include <cstdint>
#include <string>

namespace qf {

struct MIDIMessage {
    enum class Kind { noteOn, noteOff, controlChange, other };

    std::uint8_t status = 0; // type in the high four bits, channel 0-15 in the low four
    std::uint8_t data1 = 0;  // note or controller number
    std::uint8_t data2 = 0;  // velocity or controller value
    double time = 0;         // host-clock seconds; 0 in messages the program sends ("now")

    // A note-on with velocity 0 is a note-off.
    Kind kind() const;
    int channel() const { return (status & 0x0F) + 1; } // 1-16
    // The MIDI monitor's line, e.g. "ch 1  Note On    11  →  127" (UTF-8).
    std::string description() const;

    bool operator==(const MIDIMessage&) const = default;
};

} // namespace qf
