// MIDI input from a device: any bytes, fed in chunks to a byte reader, read
// back as event lists and every message run through the DDJ-SB2 map. Every
// message is channel voice with 7-bit data; every event names deck 0 or 1,
// a slot in range and finite values within their conventions.
#include "Controller/DDJSB2.h"
#include "Controller/MIDIConnection.h"
#include "FuzzCheck.h"
#include "Midi/ByteReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using E = qf::ControllerEvent;

bool unipolar(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
bool bipolar(double v) { return std::isfinite(v) && v >= -1 && v <= 1; }

void check(const E& event) {
    std::visit(
        [](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (requires { c.deck; }) QF_FUZZ_CHECK(c.deck == 0 || c.deck == 1);
            if constexpr (std::is_same_v<C, E::FXToggle> || std::is_same_v<C, E::FXNextType>) {
                QF_FUZZ_CHECK(c.slot >= 0 && c.slot <= 2);
            } else if constexpr (requires { c.slot; }) {
                QF_FUZZ_CHECK(c.slot >= 0 && c.slot <= 7);
            }
            if constexpr (std::is_same_v<C, E::ChannelFader> || std::is_same_v<C, E::FXAmount> ||
                          std::is_same_v<C, E::FXBeats> || std::is_same_v<C, E::MasterVolume>) {
                QF_FUZZ_CHECK(unipolar(c.value));
            } else if constexpr (requires { c.value; }) {
                QF_FUZZ_CHECK(bipolar(c.value));
            }
            if constexpr (requires { c.position; }) QF_FUZZ_CHECK(bipolar(c.position));
            if constexpr (requires { c.beats; }) QF_FUZZ_CHECK(std::isfinite(c.beats));
            if constexpr (requires { c.ticks; }) QF_FUZZ_CHECK(c.ticks >= -64 && c.ticks <= 63);
            if constexpr (requires { c.delta; }) QF_FUZZ_CHECK(c.delta >= -64 && c.delta <= 63);
        },
        event.value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte sets the chunk size, the second the last packet's claimed word count.
    const std::size_t chunk = std::size_t(data[0] % 16) + 1;
    const std::uint32_t claimed = data[1];
    data += 2;
    size -= 2;

    qf::midi::ByteReader reader;
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < size; i += chunk)
        reader.read({data + i, std::min(chunk, size - i)}, words);

    std::vector<qf::midi::Packet> packets;
    for (std::size_t i = 0; i < words.size(); i += qf::midi::kMaxPacketWords) {
        auto& p = packets.emplace_back();
        p.timeStamp = i;
        p.wordCount = std::uint32_t(std::min(qf::midi::kMaxPacketWords, words.size() - i));
        std::copy_n(words.begin() + std::ptrdiff_t(i), p.wordCount, p.words.begin());
    }
    if (!packets.empty()) packets.back().wordCount = claimed; // may claim more than it holds

    const auto messages = qf::MIDIConnection::parse({qf::midi::Protocol::midi1_0, packets});
    qf::DDJSB2 map;
    for (const qf::MIDIMessage& m : messages) {
        QF_FUZZ_CHECK(m.status >= 0x80 && m.status <= 0xEF);
        QF_FUZZ_CHECK(m.data1 <= 0x7F && m.data2 <= 0x7F);
        for (const auto& event : map.translate(m)) check(event);
    }
    return 0;
}
