#pragma once
// The event list the MIDI service hands over and takes: a protocol tag and
// packets of Universal MIDI Packet words (message type in the top four bits
// of a message's first word, group in the next four), each packet with a
// host-clock timestamp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qf::midi {

enum class Protocol : std::uint8_t { midi1_0 = 1, midi2_0 = 2 };

inline constexpr std::size_t kMaxPacketWords = 64;

struct Packet {
    std::uint64_t timeStamp = 0; // host ticks (ns); 0 on a send means "now"
    std::uint32_t wordCount = 0; // as the sender wrote it: readers never go past kMaxPacketWords
    std::array<std::uint32_t, kMaxPacketWords> words{};
};

// A view: the packets belong to whoever made the list and live as long as the
// call it is passed to.
struct EventList {
    Protocol protocol = Protocol::midi1_0;
    std::span<const Packet> packets;
};

// The one word of a MIDI 1.0 channel-voice message (message type 2).
constexpr std::uint32_t channelVoiceWord(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                         std::uint8_t group = 0) {
    return 0x20000000u | std::uint32_t(group & 0x0F) << 24 | std::uint32_t(status) << 16 |
           std::uint32_t(data1 & 0x7F) << 8 | std::uint32_t(data2 & 0x7F);
}

} // namespace qf::midi
