#pragma once
// What a movie or MPEG-4 file holds, read back by demuxing every packet (no
// decoding): its streams with codec, profile, size or audio format, time
// base, packet count, timestamps and duration. Only regular files, through
// the QuickTime/MPEG-4 demuxer and the `file` protocol. No Qt, any thread.
#include "Core/Error.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qf::media {

struct MovieStream {
    enum class Kind { video, audio, other };
    Kind kind = Kind::other;
    std::string codec;   // FFmpeg's codec name: "h264", "aac", …
    std::string profile; // "High", "LC", … or empty
    int width = 0, height = 0;
    int channels = 0, sampleRate = 0;
    int timeBaseNum = 0, timeBaseDen = 1;
    std::int64_t packets = 0;
    std::vector<std::int64_t> pts; // in the time base, file order
    double duration = 0;           // seconds: the latest packet end
};

struct MovieInfo {
    std::vector<MovieStream> streams;
    const MovieStream* first(MovieStream::Kind kind) const;
    double duration() const; // the longest stream's
};

class MovieProbe {
public:
    enum ErrorCode : int { errorNotRegular = 1 };
    static Result<MovieInfo> read(const std::filesystem::path& path);
};

} // namespace qf::media
