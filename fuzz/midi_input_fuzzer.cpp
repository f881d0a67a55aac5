// MIDI input from a device: any bytes, fed in chunks to a byte reader, read
// back as event lists and every message run through the DDJ-SB2 map. Every
// message is channel voice with 7-bit data; every event names deck 0 or 1,
// a slot in range and finite values within their conventions.
#include "Controller/DDJSB2.h"
#include "Controller/MIDIConnection.h"
#include "EventCheck.h"
#include "FuzzCheck.h"
#include "Midi/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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
        for (const auto& event : map.translate(m)) qf::fuzz::checkEvent(event);
    }
    return 0;
}
