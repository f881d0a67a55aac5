#pragma once
// H.264 in a QuickTime movie (.mov), on libx264: BGRA frames in (the bytes of
// a premultiplied ARGB32 image of opaque pixels), converted to yuv420p
// (BT.709, limited range, tagged so) and encoded at once (zero-latency, no
// B-frames), so a frame's packet is written as it is appended.
//
// Timestamps are in 1/600 s (the track's time scale) and must increase.
// Each frame lasts 1/30 s unless the next one starts earlier; the last
// frame's duration is 1/30 s.
//
// The file is created exclusively through our own I/O (an existing file is
// never replaced). It is complete only after finish() has succeeded. No Qt,
// one thread at a time.
#include "Core/Error.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace qf::media {

class H264MovieWriter {
public:
    struct Settings {
        int width = 1920;
        int height = 1080;
        std::int64_t bitRate = 16'000'000;
        int keyframeInterval = 60;
    };

    enum ErrorCode : int {
        errorNoEncoder = 1, // this FFmpeg has no libx264
        errorSize = 2,      // zero, negative or odd width or height
        errorFinished = 3,  // append() after finish()
        errorTimestamp = 4, // a pts not after the last one
    };

    static constexpr int kTimeScale = 600;
    static constexpr int kFrameDuration = 20; // 1/30 s

    static Result<std::unique_ptr<H264MovieWriter>> create(const std::filesystem::path& path, Settings settings);
    ~H264MovieWriter(); // finishes when finish() was not called
    H264MovieWriter(const H264MovieWriter&) = delete;
    H264MovieWriter& operator=(const H264MovieWriter&) = delete;

    // `bgra` holds height rows of width × 4 bytes, `stride` bytes apart.
    Result<void> append(const std::uint8_t* bgra, std::int64_t stride, std::int64_t pts);
    // Drains the encoder, writes the index and flushes the disk.
    Result<void> finish();

    const Settings& settings() const { return settings_; }
    std::int64_t framesWritten() const { return framesWritten_; }

    struct State;

private:
    H264MovieWriter(Settings settings, std::unique_ptr<State> state);
    Result<void> drain();

    Settings settings_;
    std::unique_ptr<State> s_;
    std::int64_t framesWritten_ = 0;
};

// BGRA → yuv420p, BT.709 limited range; each chroma sample averages its 2 × 2
// pixels. Even width and height.
void convertBgraToYuv420(const std::uint8_t* bgra, std::int64_t stride, int width, int height, std::uint8_t* y,
                         int yStride, std::uint8_t* u, int uStride, std::uint8_t* v, int vStride);

} // namespace qf::media
