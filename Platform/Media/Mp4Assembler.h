#pragma once
// Joins a window recording, a music mix and narration clips into one MP4:
// the recording's H.264 packets copied unchanged (timestamps kept), and one
// stereo AAC track (FFmpeg's native encoder, 256 kbit/s) of the music times
// its gain plus the clips at full volume, clamped to ±1, ending with the
// video.
//
// The MP4 is written to a temporary file beside the output (".name.XXXXXX",
// created exclusively), flushed to the disk, read back and only then renamed
// over the output: a failure leaves an existing output as it was and no
// temporary file behind. No Qt, any thread (one call at a time per output).
#include "Core/Error.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace qf::media {

struct Mp4Assembly {
    struct Voice {
        std::filesystem::path file;
        double at = 0; // seconds on the video's timeline; non-finite: skipped
    };
    std::filesystem::path video;
    std::filesystem::path music;            // empty, or a file without audio: no music
    std::function<double(double)> musicGain; // seconds → volume; null: 1
    std::vector<Voice> voices;
    std::filesystem::path output;
};

class Mp4Assembler {
public:
    // Codes of the assembler's own errors; an input's own error (a missing or
    // damaged file) keeps its code and text.
    enum ErrorCode : int {
        errorNoVideo = 1,    // the recording has no video stream, or no packet in it
        errorNoWriter = 2,   // the muxer or an encoder could not be made
        errorExport = 3,     // writing the output failed; the text says why
    };

    static Result<void> assemble(const Mp4Assembly& assembly);

    // Testing: the audio encoder refuses every frame while set.
    static void failEncodingForTesting(bool fail);
};

} // namespace qf::media
