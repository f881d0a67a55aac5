/*
 * Builds RIFF/WAVE files in memory from nested pieces and moves whole files to and from disk.
 * Chunk bodies become chunks, and riff joins the chunks in the order given, so tests can also
 * produce unusual or damaged layouts.
 */
#pragma once
// WAV files built byte by byte, so a test controls every header field.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qf::test {

// Append-only buffer whose methods return itself for chaining; numbers go in low byte first, so
// u16(0x1234) adds 34 12.
struct Bytes {
    std::vector<std::uint8_t> b;
    // Reads exactly four characters, so shorter IDs need trailing spaces, as in "fmt ".
    Bytes& tag(const char* four) {
        b.insert(b.end(), four, four + 4);
        return *this;
    }
    Bytes& u16(std::uint16_t v) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
        return *this;
    }
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& raw(const std::vector<std::uint8_t>& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// A "fmt " chunk; tag 0xFFFE writes the extensible form with `subformat`.
inline std::vector<std::uint8_t> fmtChunk(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                          std::uint16_t bits, std::uint16_t subformat = 1) {
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz a byte rate of 176400.
    const std::uint16_t align = std::uint16_t(channels * bits / 8);
    Bytes c;
    c.tag("fmt ").u32(tag == 0xFFFE ? 40 : 16).u16(tag).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits);
    if (tag == 0xFFFE) {
        // The extension holds 22 bytes: 2 + 4 + 2 + 14. With its own 2-byte length it lifts the
        // chunk size from 16 to 40.
        c.u16(22).u16(bits).u32(3).u16(subformat);
        const std::uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        c.b.insert(c.b.end(), guidTail, guidTail + 14);
    }
    return c.b;
}

inline std::vector<std::uint8_t> chunk(const char* id, const std::vector<std::uint8_t>& body) {
    Bytes c;
    c.tag(id).u32(std::uint32_t(body.size())).raw(body);
    // The pad byte isn't counted in the size field: a 3-byte body states 3 but occupies 12 bytes
    // with its header.
    if (body.size() % 2) c.b.push_back(0);
    return c.b;
}

inline std::vector<std::uint8_t> riff(const std::vector<std::vector<std::uint8_t>>& chunks) {
    Bytes body;
    body.tag("WAVE");
    for (const auto& c : chunks) body.raw(c);
    Bytes f;
    // The size covers "WAVE" and the chunks, which is the file length minus 8.
    f.tag("RIFF").u32(std::uint32_t(body.b.size())).raw(body.b);
    return f.b;
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes can be read back
    // right after.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace qf::test
