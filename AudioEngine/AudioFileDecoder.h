#pragma once
// Whole-file decoding for decks, sampler pads and analysis: the file's first
// two channels (the first twice for mono) at its own rate, never resampled
// (the kernel resamples while playing). Synchronous; call it off the main
// thread. Holds no shared state, so several decodes may run at once.
#include "AudioEngine/DecodedTrack.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qf {

struct AudioDecodingError {
    enum class Code { unreadable, unsupportedFormat, empty, outOfMemory };

    Code code = Code::unreadable;
    std::string fileName; // the file's last path component
    std::string reason;   // FFmpeg's message; unreadable only

    static AudioDecodingError unreadable(std::string fileName, std::string reason) {
        return {Code::unreadable, std::move(fileName), std::move(reason)};
    }
    static AudioDecodingError unsupportedFormat(std::string fileName) {
        return {Code::unsupportedFormat, std::move(fileName), {}};
    }
    static AudioDecodingError empty(std::string fileName) { return {Code::empty, std::move(fileName), {}}; }
    static AudioDecodingError outOfMemory(std::string fileName) {
        return {Code::outOfMemory, std::move(fileName), {}};
    }

    // The text shown to the user.
    std::string description() const;
    bool operator==(const AudioDecodingError&) const = default;
};

struct AudioFileDecoder {
    // Frames per read; also the smallest plane reservation.
    static constexpr std::int64_t chunkFrames = 65536;
    // The most reserved up front, whatever the header claims; a longer file
    // grows by doubling like one whose header said nothing.
    static constexpr double maxReservedSeconds = 3.0 * 3600.0;

    static constexpr std::array<std::string_view, 11> supportedExtensions = {
        "mp3", "m4a", "aac", "mp4", "wav", "wave", "aif", "aiff", "aifc", "flac", "caf",
    };

    // True when the path's extension, in any letter case, is a supported one.
    static bool canDecode(const std::filesystem::path& path);

    static std::expected<std::shared_ptr<const DecodedTrack>, AudioDecodingError>
    decode(const std::filesystem::path& path);

    // Tests: allocations of more than this many bytes fail (0 = no limit).
    static void setAllocationLimitForTesting(std::size_t bytes);
};

} // namespace qf
