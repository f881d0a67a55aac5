#pragma once
// Audio fixtures made during a test: WAV files written byte by byte (so a
// header can lie), and other formats encoded from them by the ffmpeg CLI,
// started with an argument vector (no shell).
#include "Core/Process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace qf::test {

using qf::TempDir;

// Runs ffmpeg quietly with these arguments; returns its exit status (-1 when it could not start).
inline int runFfmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return qf::runProgram(std::move(args));
}

// Encodes `source` into `target` with the given codec arguments; ffmpeg's exit status.
inline int encodeFile(const std::filesystem::path& source, const std::filesystem::path& target,
                      const std::vector<std::string>& codecArgs) {
    std::vector<std::string> args = {"-i", source.string()};
    args.insert(args.end(), codecArgs.begin(), codecArgs.end());
    args.push_back(target.string());
    return runFfmpeg(std::move(args));
}

// One file encoded under its own extension, and the same bytes under
// another extension of ours (a mislabelled download).
struct MislabelledCopy {
    const char* right;
    const char* wrong;
    std::vector<std::string> encode;
};

inline const std::vector<MislabelledCopy>& mislabelledCopies() {
    static const std::vector<MislabelledCopy> rows = {
        {"a.aac", "aac-as.mp3", {"-c:a", "aac", "-b:a", "160k"}},
        {"a.m4a", "m4a-as.mp3", {"-c:a", "aac", "-b:a", "160k"}},
        {"a.wav", "wav-as.mp3", {"-c:a", "pcm_s16le"}},
        {"a.mp3", "mp3-as.wav", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"a.flac", "flac-as.m4a", {"-c:a", "flac"}},
        {"a.aiff", "aiff-as.flac", {"-c:a", "pcm_s16be"}},
    };
    return rows;
}

// Writes both files of `row` into `dir` from `source`; false when ffmpeg failed.
inline bool writeMislabelledCopy(const std::filesystem::path& dir, const std::filesystem::path& source,
                                 const MislabelledCopy& row) {
    if (encodeFile(source, dir / row.right, row.encode) != 0) return false;
    std::error_code ec;
    std::filesystem::copy_file(dir / row.right, dir / row.wrong, ec);
    return !ec;
}

// Interleaved integer samples of `bits` bits (16 or 24).
struct PcmData {
    int channels = 2;
    int rate = 44100;
    int bits = 16;
    std::vector<std::int32_t> samples; // interleaved

    std::int64_t frames() const { return std::int64_t(samples.size()) / channels; }
    float value(std::int64_t frame, int channel) const {
        return float(samples[std::size_t(frame * channels + channel)]) / float(1 << (bits - 1));
    }
};

// channel c: a sine of 441 × (c + 1) Hz at half scale, quantised.
inline PcmData sinePcm(std::int64_t frames, int channels = 2, int rate = 44100, int bits = 16) {
    PcmData d{channels, rate, bits, {}};
    d.samples.resize(std::size_t(frames * channels));
    const double full = double((1 << (bits - 1)) - 1);
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            d.samples[std::size_t(i * channels + c)] = std::int32_t(std::lround(
                0.5 * full * std::sin(2.0 * std::numbers::pi * 441.0 * (c + 1) * double(i) / double(rate))));
    return d;
}

// Stereo 16-bit: a 1 kHz click on every beat over a soft tone, so a
// waveform and a beat grid show.
inline PcmData clickOverTone(double seconds, double bpm, double toneHz) {
    const int rate = 44100;
    const auto frames = std::int64_t(seconds * rate);
    PcmData d{2, rate, 16, {}};
    d.samples.resize(std::size_t(frames * 2));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double since = std::fmod(t, 60 / bpm);
        const double v = 0.6 * std::sin(2 * std::numbers::pi * 1000 * since) * std::exp(-since * 60) +
                         0.1 * std::sin(2 * std::numbers::pi * toneHz * t);
        d.samples[std::size_t(2 * i)] = d.samples[std::size_t(2 * i + 1)] = std::int32_t(std::lround(v * 32000));
    }
    return d;
}

struct WavHeaderLies {
    bool zeroSizes = false;           // RIFF and data sizes written as 0
    bool rf64Frames = false;          // an RF64 header
    std::uint64_t claimedFrames = 0;  // with rf64Frames: the frame count it states
};

inline void put16(std::string& s, std::uint32_t v) { s.push_back(char(v & 0xff)); s.push_back(char((v >> 8) & 0xff)); }
inline void put32(std::string& s, std::uint32_t v) { put16(s, v & 0xffff); put16(s, v >> 16); }
inline void put64(std::string& s, std::uint64_t v) { put32(s, std::uint32_t(v)); put32(s, std::uint32_t(v >> 32)); }

inline void writeWav(const std::filesystem::path& path, const PcmData& d, WavHeaderLies lies = {}) {
    const std::uint32_t bytesPerSample = std::uint32_t(d.bits / 8);
    const std::uint32_t blockAlign = bytesPerSample * std::uint32_t(d.channels);
    std::string data;
    data.reserve(d.samples.size() * bytesPerSample);
    for (std::int32_t v : d.samples)
        for (std::uint32_t b = 0; b < bytesPerSample; ++b) data.push_back(char((std::uint32_t(v) >> (8 * b)) & 0xff));

    std::string fmt;
    put16(fmt, 1);
    put16(fmt, std::uint32_t(d.channels));
    put32(fmt, std::uint32_t(d.rate));
    put32(fmt, std::uint32_t(d.rate) * blockAlign);
    put16(fmt, blockAlign);
    put16(fmt, std::uint32_t(d.bits));

    std::string out;
    if (lies.rf64Frames) {
        const std::uint64_t dataBytes = lies.claimedFrames * blockAlign;
        out += "RF64";
        put32(out, 0xffffffffu);
        out += "WAVEds64";
        put32(out, 28);
        put64(out, dataBytes + 36 + 8 + 16 + 8); // RIFF size
        put64(out, dataBytes);
        put64(out, lies.claimedFrames);
        put32(out, 0); // table length
        out += "fmt ";
        put32(out, std::uint32_t(fmt.size()));
        out += fmt;
        out += "data";
        put32(out, 0xffffffffu);
    } else {
        out += "RIFF";
        put32(out, lies.zeroSizes ? 0 : std::uint32_t(4 + 8 + fmt.size() + 8 + data.size()));
        out += "WAVEfmt ";
        put32(out, std::uint32_t(fmt.size()));
        out += fmt;
        out += "data";
        put32(out, lies.zeroSizes ? 0 : std::uint32_t(data.size()));
    }
    out += data;
    std::ofstream f(path, std::ios::binary);
    f.write(out.data(), std::streamsize(out.size()));
}

// The byte offset of the first sample in a plain WAV written by writeWav.
constexpr std::size_t kWavHeaderBytes = 44;

} // namespace qf::test
