#include "Midi/ByteReader.h"
#include "Midi/EventList.h"

namespace qf::midi {
namespace {

constexpr std::uint32_t systemWord(std::uint8_t status, std::uint8_t data1 = 0, std::uint8_t data2 = 0) {
    return 0x10000000u | std::uint32_t(status) << 16 | std::uint32_t(data1) << 8 | std::uint32_t(data2);
}

// Data bytes of a channel message: program change and channel pressure have one.
constexpr std::uint8_t channelDataBytes(std::uint8_t status) {
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

} // namespace

void ByteReader::reset() {
    status_ = needed_ = have_ = 0;
    inSysEx_ = false;
}

void ByteReader::read(std::span<const std::uint8_t> bytes, std::vector<std::uint32_t>& words) {
    for (std::uint8_t b : bytes) readByte(b, words);
}

void ByteReader::readByte(std::uint8_t b, std::vector<std::uint32_t>& words) {
    if (b >= 0xF8) { // real time: touches nothing in progress, SysEx included
        if (b != 0xF9 && b != 0xFD) words.push_back(systemWord(b));
        return;
    }
    if (b >= 0x80) {
        // Any other status ends a SysEx and cuts short a message in progress.
        inSysEx_ = false;
        have_ = 0;
        if (b < 0xF0) {
            status_ = b;
            needed_ = channelDataBytes(b);
            return;
        }
        status_ = needed_ = 0; // F0-F7 clear running status
        switch (b) {
        case 0xF0: inSysEx_ = true; break;
        case 0xF1:
        case 0xF3: status_ = b; needed_ = 1; break;
        case 0xF2: status_ = b; needed_ = 2; break;
        case 0xF6: words.push_back(systemWord(b)); break;
        default: break; // F4, F5 undefined; F7 without a SysEx
        }
        return;
    }
    if (inSysEx_ || status_ == 0) return; // SysEx data, or a stray data byte
    data_[have_++] = b;
    if (have_ < needed_) return;
    have_ = 0;
    if (status_ < 0xF0) {
        words.push_back(channelVoiceWord(status_, data_[0], needed_ == 2 ? data_[1] : 0));
        return; // running status: the next data bytes start the next message
    }
    words.push_back(systemWord(status_, data_[0], needed_ == 2 ? data_[1] : 0));
    status_ = needed_ = 0;
}

} // namespace qf::midi
