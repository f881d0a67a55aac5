#pragma once
// Our own RIFF WAVE files: 16-bit stereo PCM out, the common PCM and float
// layouts in. Both keep no state and run on any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <span>
#include <string>
#include <vector>

#include "Core/Error.h"

namespace qf {

namespace log {
enum class Category;
}

struct AudioWriter {
    // Longest audio a RIFF file's 32-bit sizes can hold at 4 bytes a frame.
    static constexpr std::int64_t kMaxFrames = 1'073'741'814;
    // Highest rate whose byte rate (4 × rate) still fits the header's 32 bits.
    static constexpr double kMaxSampleRate = 1'073'741'823;

    // Writes left and right (right up to left's length, silence past its
    // own) as a 16-bit stereo WAV at the rate rounded to whole Hz. Missing
    // parent folders are made. The file appears whole or not at all: it is
    // written beside the target under a temporary name and renamed over it,
    // so an older file of that name survives a failure.
    static Result<void> write(std::span<const float> left, std::span<const float> right, double sampleRate,
                              const std::string& path);

    // The file's bytes for audio write() accepts (one or more frames, a rate
    // it can store), handed to the sink in pieces until it refuses one.
    static void encode(std::span<const float> left, std::span<const float> right, double sampleRate,
                       const std::function<bool(const void*, std::size_t)>& sink);

    // The 16-bit value written for a sample: NaN is 0, the rest clamped to
    // −1…1, scaled by 32767 and rounded half away from zero.
    static std::int16_t sampleValue(float x);
};

struct WavAudio {
    std::vector<float> left;
    std::vector<float> right; // channel 1, or a copy of channel 0 for mono
    double sampleRate = 0;
};

struct WavReader {
    // The whole file; fileReadCorruptFile for anything but a RIFF WAVE of
    // 16/24/32-bit integer or 32-bit float samples, the system's error when
    // it cannot be read.
    static Result<WavAudio> read(const std::string& path);
    // The same from bytes in memory; `fileName` goes into the error text.
    static Result<WavAudio> decode(std::span<const std::uint8_t> bytes, const std::string& fileName);
};

// Writes bytes to path atomically: a temporary file in the same folder
// (the target's name plus a random suffix, so no audio extension), synced,
// then renamed over the target. A failure removes the temporary file.
// `produce` hands the content to the sink piece by piece; the sink returns
// false once writing has failed, and produce should then stop.
using ByteSink = std::function<bool(const void* data, std::size_t size)>;
Result<void> writeFileAtomically(const std::string& path, const std::function<void(const ByteSink&)>& produce);
Result<void> writeFileAtomically(const std::string& path, std::string_view bytes);

// Removes what a writer killed mid-write left in `folder`: regular files
// named like one of writeFileAtomically's temporary files ("<name>." and
// eight letters or digits) whose <name> ends in ".wav" or is "clips.json".
// Each is logged as a notice in `category`. Returns the names removed. Any
// thread.
std::vector<std::string> removeWriteLeftovers(const std::string& folder, log::Category category);

// A regular file's whole content; the system's error ("Couldn’t read “name”: …").
Result<std::vector<std::uint8_t>> readFileBytes(const std::string& path);

} // namespace qf
