#pragma once
// AAC in an MPEG-4 audio file (.m4a), on FFmpeg's native AAC encoder and its
// "ipod" muxer: planar 32-bit float in, at one rate and channel count fixed
// at creation.
//
// The file is created exclusively (O_CREAT | O_EXCL): an existing file is
// never opened, truncated or replaced. Its descriptor is handed to FFmpeg
// through our own I/O callbacks, so no FFmpeg protocol ever sees the path.
//
// The file is fragmented MPEG-4: an empty index (moov) up front, then a
// fragment of samples every half second, each flushed to the disk as it is
// cut, so a file whose writer was killed plays up to its last fragment.
// A file is complete only after finish() has succeeded: the encoder is
// drained, the last fragment and the trailer are written and the data is
// flushed to the disk. An I/O error is sticky: once a write to the disk has
// failed, every later write and finish() fail too, because the file's
// sample offsets no longer match what is on the disk.
//
// No Qt, no locks: one thread at a time (the caller serialises).
#include "Core/Error.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace qf::media {

// What a recorder writes to: planar float in, one finishing step.
class AudioWriter {
public:
    virtual ~AudioWriter() = default;
    // planes[c] holds `frames` samples of channel c, for every channel.
    virtual Result<void> write(const float* const* planes, std::uint32_t frames) = 0;
    // Drains, closes and flushes; the file is complete only when this
    // succeeds. Once called (whatever its result), write() fails.
    virtual Result<void> finish() = 0;
};

class AacFileWriter final : public AudioWriter {
public:
    struct Settings {
        double sampleRate = 48000;
        int channels = 2;
        std::int64_t bitRate = 256000;
    };

    // Codes of the writer's own errors; FFmpeg's and the system's keep their
    // AVERROR value (negative).
    enum ErrorCode : int {
        errorExists = 1,      // the path is taken (a file, folder or link)
        errorUnsupported = 2, // a rate or channel count AAC cannot carry
        errorFinished = 3,    // write() after finish()
    };

    // Creates the file (never replacing one) and writes its header. On
    // failure nothing is left behind.
    static Result<std::unique_ptr<AacFileWriter>> create(const std::filesystem::path& path, Settings settings);

    // Finishes the file when finish() was not called (its result is lost:
    // call finish() to learn it).
    ~AacFileWriter() override;
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    Result<void> write(const float* const* planes, std::uint32_t frames) override;
    Result<void> finish() override;

    const Settings& settings() const { return settings_; }
    // Frames handed to write() successfully.
    std::int64_t framesWritten() const { return framesWritten_; }

    struct State;

private:
    AacFileWriter(Settings settings, std::unique_ptr<State> state);
    Result<void> encode(bool flush);

    Settings settings_;
    std::unique_ptr<State> s_;
    std::int64_t framesWritten_ = 0;
};

} // namespace qf::media
