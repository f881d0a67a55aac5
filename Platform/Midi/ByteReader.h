#pragma once
// MIDI 1.0 wire bytes to Universal MIDI Packet words, for one source: it keeps
// that source's running status and SysEx state across calls, so a message or
// a SysEx may be split over several reads. Pure; one thread at a time.
//   - A channel message (0x80-0xEF, or data under running status) gives one
//     type-2 word; system common and real-time messages give type-1 words.
//   - SysEx (F0 ... F7, ended by any status byte but a real-time one, with
//     real-time bytes allowed inside) gives nothing.
//   - Running status is set by 0x80-0xEF, kept across real-time bytes and
//     cleared by F0-F7.
//   - Data bytes with no status in force, a message cut short by a status byte
//     and the undefined statuses F4, F5, F9, FD give nothing; what follows
//     them reads normally.
#include <cstdint>
#include <span>
#include <vector>

namespace qf::midi {

class ByteReader {
public:
    // Appends the words of every message completed by these bytes, in order.
    void read(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& words);
    // Forgets running status, a message in progress and a SysEx.
    void reset();

private:
    void readByte(std::uint8_t b, std::vector<std::uint32_t>& words);

    std::uint8_t status_ = 0;  // the message being read: a channel status in force, or a system common one
    std::uint8_t needed_ = 0;  // data bytes the message takes
    std::uint8_t have_ = 0;    // data bytes read so far
    std::uint8_t data_[2] = {};
    bool inSysEx_ = false;
};

} // namespace qf::midi
