/*
 * Gives an FFmpeg muxer a newly created file to write to, through a custom I/O context whose
 * callbacks use a plain descriptor. create() opens the file and attaches the context to the
 * format; writePacket() and seek() then serve the muxer, with the first write error kept in
 * ioError_. close() flushes and syncs, discard() also deletes the file, and both end in release().
 */
#include "Media/MediaFileOutput.h"

#include "Media/AudioFileReader.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::media {

namespace {
// Larger than the audio writer's: video packets are tens of kB each.
constexpr int kMovieIOBufferBytes = 1 << 16;
} // namespace

std::string quotedFileName(const std::filesystem::path& path) {
    return "\u201c" + path.filename().string() + "\u201d";
}

std::unexpected<Error> mediaError(int averror, const std::string& what) {
    return qf::makeError(averror, what + ": " + errorText(averror));
}

MediaFileOutput::~MediaFileOutput() { release(); }

Result<void> MediaFileOutput::create(const std::filesystem::path& path, AVFormatContext* format) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return mediaError(AVERROR(errno), "Could not create " + quotedFileName(path));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kMovieIOBufferBytes));
    if (buffer) io_ = avio_alloc_context(buffer, kMovieIOBufferBytes, 1, this, nullptr, &writePacket, &seek);
    if (!io_) {
        // The buffer is still ours when the context could not be allocated; when the buffer itself
        // failed, this frees null, which does nothing.
        av_free(buffer);
        discard();
        return mediaError(AVERROR(ENOMEM), "Could not create " + quotedFileName(path));
    }
    format_ = format;
    format->url = av_strdup(path.c_str()); // tells the muxer its extension only
    format->pb = io_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return {};
}

int MediaFileOutput::writePacket(void* opaque, std::uint8_t* data, int size) {
    auto* self = static_cast<MediaFileOutput*>(opaque);
    // After one failed write nothing more is written, so no later data lands behind a gap.
    if (self->ioError_ != 0) return self->ioError_;
    // write() may take only part: if 40000 of 65536 bytes go, the loop sends the other 25536.
    while (size > 0) {
        const ssize_t n = ::write(self->fd_, data, std::size_t(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            self->ioError_ = AVERROR(errno);
            return self->ioError_;
        }
        data += n;
        size -= int(n);
    }
    return 0;
}

std::int64_t MediaFileOutput::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MediaFileOutput*>(opaque);
    // A size query must not move the file position.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(self->fd_, &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    const off_t at = ::lseek(self->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : std::int64_t(at);
}

Result<void> MediaFileOutput::close() {
    int rc = 0;
    if (io_) {
        avio_flush(io_);
        rc = io_->error;
    }
    if (rc >= 0 && ioError_ != 0) rc = ioError_;
    if (fd_ >= 0) {
        // EINVAL means the descriptor can't be synced, which doesn't count as a failed write.
        if (rc >= 0 && ::fsync(fd_) != 0 && errno != EINVAL) rc = AVERROR(errno);
        if (::close(fd_) != 0 && rc >= 0) rc = AVERROR(errno);
        // Keeps release() from closing the same descriptor again.
        fd_ = -1;
    }
    release();
    if (rc < 0) return mediaError(rc, "Could not write " + quotedFileName(path_));
    return {};
}

void MediaFileOutput::discard() {
    release();
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
}

// Needs the format to be still alive if one is attached. Each part is reset once released, so
// repeated calls do nothing.
void MediaFileOutput::release() {
    if (format_) {
        format_->pb = nullptr;
        format_ = nullptr;
    }
    if (io_) {
        // Freed through the context, since FFmpeg may have replaced the buffer given to it, and
        // avio_context_free doesn't free it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace qf::media
