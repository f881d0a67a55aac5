#pragma once
// A file FFmpeg's muxers write to through our own I/O callbacks: created
// exclusively, written and sought through its descriptor, flushed to the
// disk at the end. No FFmpeg protocol ever sees the path. One thread.
#include "Core/Error.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct AVFormatContext;
struct AVIOContext;

namespace qf::media {

class MediaFileOutput {
public:
    MediaFileOutput() = default;
    ~MediaFileOutput(); // closes without a check; the file stays
    MediaFileOutput(const MediaFileOutput&) = delete;
    MediaFileOutput& operator=(const MediaFileOutput&) = delete;

    // Creates the file (O_EXCL) and hands `format` our I/O context.
    Result<void> create(const std::filesystem::path& path, AVFormatContext* format);
    // Flushes FFmpeg's buffer and the disk, then closes; the first error is
    // the result (a failed earlier write included).
    Result<void> close();
    // Closes without a check and removes the file.
    void discard();
    // Closes without a check; the file stays. Call before the format is freed.
    void abandon() { release(); }

    int ioError() const { return ioError_; }
    const std::filesystem::path& path() const { return path_; }

private:
    static int writePacket(void* opaque, std::uint8_t* data, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
    void release();

    std::filesystem::path path_;
    int fd_ = -1;
    int ioError_ = 0; // the first failed disk write (AVERROR), sticky
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

// "“name”" for messages.
std::string quotedFileName(const std::filesystem::path& path);
// An FFmpeg (or system, as AVERROR) error with its text after `what`.
std::unexpected<Error> mediaError(int averror, const std::string& what);

} // namespace qf::media
