/*
 * Reads a message's type from the high four bits of its status byte and formats the message as one
 * line of padded columns. description() takes the type from kind(), so a note-on with velocity 0
 * prints as Note Off.
 */
#include "Controller/MIDIMessage.h"

#include <algorithm>
#include <charconv>

namespace qf {
namespace {

void appendRight(std::string& out, int value, int width) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    // A number wider than the column is written whole; without the max, the negative count would
    // become a huge size. 7 in width 3 gives two spaces and the 7.
    out.append(std::size_t(std::max<std::ptrdiff_t>(0, width - (end - digits))), ' ');
    out.append(digits, end);
}

} // namespace

MIDIMessage::Kind MIDIMessage::kind() const {
    switch (status & 0xF0) {
    case 0x80: return Kind::noteOff;
    case 0x90: return data2 > 0 ? Kind::noteOn : Kind::noteOff;
    case 0xB0: return Kind::controlChange;
    default: return Kind::other;
    }
}

std::string MIDIMessage::description() const {
    std::string out = "ch";
    appendRight(out, channel(), 2);
    out += "  ";
    switch (kind()) {
    case Kind::noteOn: out += "Note On "; break;
    case Kind::noteOff: out += "Note Off"; break;
    case Kind::controlChange: out += "CC      "; break;
    case Kind::other: {
        constexpr char hex[] = "0123456789ABCDEF";
        // Eight characters, like the names above, so the columns after it line up.
        out += "0x";
        out += hex[status >> 4];
        out += hex[status & 0x0F];
        out += "    ";
        break;
    }
    }
    out += "  ";
    appendRight(out, data1, 3);
    out += "  \u2192  ";
    appendRight(out, data2, 3);
    return out;
}

} // namespace qf
