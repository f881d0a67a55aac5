/*
 * Turns planar float samples into AAC packets and muxes them into a fragmented MPEG-4 file through
 * its own disk callbacks. Creation opens the file, then builds the muxer, encoder and reusable
 * frame, and writes the header. Samples collect in that frame until it is full; encoding then
 * sends it and passes the finished packets to the muxer, whose output reaches the descriptor
 * through the write callback. Finishing sends the partly filled frame, drains the encoder, writes
 * the trailer, syncs and closes. All steps share one state object, which also remembers the first
 * disk error.
 */
#include "Media/AacFileWriter.h"

#include "Media/AudioFileReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::media {
namespace {

// Small, so a failing disk shows up within a few buffers rather than after
// a second of audio sitting in FFmpeg's I/O buffer.
constexpr int kIOBufferBytes = 4096;

std::string quoted(const std::filesystem::path& path) { return "\u201c" + path.filename().string() + "\u201d"; }

// Keeps the negative AVERROR value as the error's code, so it cannot collide with the writer's own
// positive codes.
std::unexpected<Error> ffError(int averror, const std::string& what) {
    return makeError(averror, what + ": " + errorText(averror));
}

} // namespace

// Lives on the heap because FFmpeg's I/O context holds its address as the callback argument: the
// owning pointer may move, the object may not.
struct AacFileWriter::State {
    std::filesystem::path path;
    int fd = -1;
    int ioError = 0; // the first failed disk write (AVERROR), sticky
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int pending = 0; // samples waiting in `frame`
    // Counted in samples, because the encoder's time base is 1/rate.
    std::int64_t nextPts = 0;
    bool finished = false;

    static int writePacket(void* opaque, std::uint8_t* data, int size) {
        auto* s = static_cast<State*>(opaque);
        // After a failure nothing more is written, even if the disk recovers: later bytes would
        // land at the wrong offset.
        if (s->ioError != 0) return s->ioError;
        while (size > 0) {
            const ssize_t n = ::write(s->fd, data, std::size_t(size));
            if (n < 0) {
                if (errno == EINTR) continue;
                s->ioError = AVERROR(errno);
                return s->ioError;
            }
            // A write may take only part of the data, so the loop goes on with the rest: 4096
            // bytes of which 1000 were taken leave 3096.
            data += n;
            size -= int(n);
        }
        return 0;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* s = static_cast<State*>(opaque);
        // With this flag FFmpeg asks for the file's size and expects the position to stay where it
        // is.
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            if (::fstat(s->fd, &st) != 0) return AVERROR(errno);
            return st.st_size;
        }
        // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked out.
        const off_t at = ::lseek(s->fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : std::int64_t(at);
    }

    // Frees everything; the descriptor is closed without any check.
    void release() {
        // FFmpeg's free functions null the pointers they are given, so a second call, as from the
        // destructor after finish(), does nothing.
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            // The I/O context is detached first because it is freed separately below.
            format->pb = nullptr;
            avformat_free_context(format);
            format = nullptr;
        }
        if (io) {
            // Freed through the context, not the pointer from creation, since FFmpeg may have
            // replaced the buffer.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    ~State() { release(); }
};

Result<std::unique_ptr<AacFileWriter>> AacFileWriter::create(const std::filesystem::path& path, Settings settings) {
    // FFmpeg's own stderr chatter is of no use to a user; errors come back as values.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder) return makeError(AVERROR_ENCODER_NOT_FOUND, "The AAC encoder is not available");

    bool rateSupported = false;
    const int rate = int(std::lround(settings.sampleRate));
    // The encoder takes whole rates only. 44100.5 rounds to 44101, which differs from the setting,
    // so it is refused rather than recorded at a slightly wrong speed.
    if (double(rate) == settings.sampleRate && encoder->supported_samplerates) {
        for (const int* r = encoder->supported_samplerates; *r != 0; ++r) rateSupported |= (*r == rate);
    }
    if (!rateSupported) {
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, settings.sampleRate).ptr;
        return makeError(errorUnsupported, "AAC cannot record at " + std::string(digits, end) + " Hz");
    }
    if (settings.channels < 1 || settings.channels > 8)
        return makeError(errorUnsupported, "AAC cannot record this channel count");

    auto s = std::make_unique<State>();
    s->path = path;
    s->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (s->fd < 0) {
        if (errno == EEXIST) return makeError(errorExists, "A file named " + quoted(path) + " already exists");
        return ffError(AVERROR(errno), "Could not create " + quoted(path));
    }
    // From here on the file is ours: a failure removes it again.
    auto fail = [&](int averror, const std::string& what) {
        // Closes the descriptor and frees FFmpeg's objects before the file is removed. The
        // error_code overload keeps a failed removal from throwing and hiding the first error.
        s->release();
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return ffError(averror, what);
    };

    int rc = avformat_alloc_output_context2(&s->format, av_guess_format("ipod", nullptr, nullptr), nullptr, nullptr);
    if (rc < 0 || !s->format) return fail(rc < 0 ? rc : AVERROR(ENOMEM), "Could not set up the MPEG-4 writer");

    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIOBufferBytes));
    if (!ioBuffer) return fail(AVERROR(ENOMEM), "Could not set up the MPEG-4 writer");
    s->io = avio_alloc_context(ioBuffer, kIOBufferBytes, 1, s.get(), nullptr, &State::writePacket, &State::seek);
    if (!s->io) {
        // The buffer belongs to the I/O context only once that exists; until then it must be freed
        // here.
        av_free(ioBuffer);
        return fail(AVERROR(ENOMEM), "Could not set up the MPEG-4 writer");
    }
    // The name only tells the muxer its extension; no protocol opens it.
    s->format->url = av_strdup(path.c_str());
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    s->codec = avcodec_alloc_context3(encoder);
    if (!s->codec) return fail(AVERROR(ENOMEM), "Could not set up the AAC encoder");
    s->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s->codec->sample_rate = rate;
    av_channel_layout_default(&s->codec->ch_layout, settings.channels);
    s->codec->bit_rate = settings.bitRate;
    s->codec->time_base = AVRational{1, rate};
    // Must be set before the encoder is opened: it then puts its configuration in the codec's
    // extradata, which the parameter copy below hands to the muxer for the header.
    if (s->format->oformat->flags & AVFMT_GLOBALHEADER) s->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(s->codec, encoder, nullptr)) < 0) return fail(rc, "Could not open the AAC encoder");

    s->stream = avformat_new_stream(s->format, nullptr);
    if (!s->stream) return fail(AVERROR(ENOMEM), "Could not set up the MPEG-4 writer");
    s->stream->time_base = AVRational{1, rate};
    if ((rc = avcodec_parameters_from_context(s->stream->codecpar, s->codec)) < 0)
        return fail(rc, "Could not set up the MPEG-4 writer");

    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->frame || !s->packet) return fail(AVERROR(ENOMEM), "Could not set up the AAC encoder");
    s->frame->format = AV_SAMPLE_FMT_FLTP;
    s->frame->sample_rate = rate;
    s->frame->nb_samples = s->codec->frame_size > 0 ? s->codec->frame_size : 1024;
    if ((rc = av_channel_layout_copy(&s->frame->ch_layout, &s->codec->ch_layout)) < 0 ||
        (rc = av_frame_get_buffer(s->frame, 0)) < 0)
        return fail(rc, "Could not set up the AAC encoder");

    // Fragmented: a moov without samples up front, then a fragment every
    // half second flushed to the disk as it is cut, so a recording killed at
    // any moment plays up to its last fragment. An audio stream has no
    // keyframes to cut at, so the duration is what cuts.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", "500000", 0);
    av_dict_set(&options, "flush_packets", "1", 0);
    rc = avformat_write_header(s->format, &options);
    // FFmpeg leaves options it did not recognise in the dictionary. One left over means the file
    // would not be fragmented or flushed as intended, so creation fails.
    const bool unused = av_dict_count(options) > 0;
    av_dict_free(&options);
    if (rc < 0) return fail(rc, "Could not write " + quoted(path));
    if (unused) return fail(AVERROR_OPTION_NOT_FOUND, "Could not set up the MPEG-4 writer");

    return std::unique_ptr<AacFileWriter>(new AacFileWriter(settings, std::move(s)));
}

AacFileWriter::AacFileWriter(Settings settings, std::unique_ptr<State> state)
    : settings_(settings), s_(std::move(state)) {}

AacFileWriter::~AacFileWriter() {
    // A finished state has no muxer or encoder left, so it must not be finished twice.
    if (!s_->finished) (void)finish();
}

// Sends the pending frame (or, with flush, the end of stream) and writes
// every packet the encoder has ready.
Result<void> AacFileWriter::encode(bool flush) {
    State& s = *s_;
    int rc = 0;
    if (s.pending > 0) {
        // Only the last frame is short. After 1500 samples with a frame size of 1024, the first
        // frame has pts 0 and the last has 476 samples at pts 1024.
        s.frame->nb_samples = s.pending;
        s.frame->pts = s.nextPts;
        s.nextPts += s.pending;
        s.pending = 0;
        rc = avcodec_send_frame(s.codec, s.frame);
        // Back to full size even when sending failed, because write() reads this field as the
        // frame's capacity.
        s.frame->nb_samples = s.codec->frame_size > 0 ? s.codec->frame_size : 1024;
        if (rc < 0) return ffError(rc, "Could not encode the recording");
    }
    if (flush && (rc = avcodec_send_frame(s.codec, nullptr)) < 0 && rc != AVERROR_EOF)
        return ffError(rc, "Could not encode the recording");
    for (;;) {
        rc = avcodec_receive_packet(s.codec, s.packet);
        // EAGAIN means the encoder wants more input, EOF that it is fully drained; both end the
        // loop normally.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) return ffError(rc, "Could not encode the recording");
        // The muxer may have changed the stream's time base while writing the header, so
        // timestamps are converted from the encoder's.
        av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        rc = av_interleaved_write_frame(s.format, s.packet); // takes the packet's data
        if (rc < 0) return ffError(rc, "Could not write " + quoted(s.path));
    }
    // Catches a disk failure the callback recorded although the muxer's calls reported success.
    if (s.ioError != 0) return ffError(s.ioError, "Could not write " + quoted(s.path));
    return {};
}

Result<void> AacFileWriter::write(const float* const* planes, std::uint32_t frames) {
    State& s = *s_;
    if (s.finished) return makeError(errorFinished, "The recording is already closed");
    if (s.ioError != 0) return ffError(s.ioError, "Could not write " + quoted(s.path));
    const int frameSize = s.frame->nb_samples;
    std::uint32_t done = 0;
    while (done < frames) {
        if (s.pending == 0) {
            // The encoder may still hold a reference to the samples last sent; this gives the
            // frame its own buffer in that case. It is needed only before the first sample of a
            // frame.
            if (const int rc = av_frame_make_writable(s.frame); rc < 0)
                return ffError(rc, "Could not encode the recording");
        }
        // Takes what fits. With 476 of 1024 samples pending, 600 new ones are split: 548 complete
        // the frame and are encoded, 52 start the next.
        const std::uint32_t n = std::min<std::uint32_t>(frames - done, std::uint32_t(frameSize - s.pending));
        for (int c = 0; c < settings_.channels; ++c)
            std::memcpy(reinterpret_cast<float*>(s.frame->extended_data[c]) + s.pending, planes[c] + done,
                        sizeof(float) * n);
        s.pending += int(n);
        done += n;
        if (s.pending == frameSize) {
            if (auto r = encode(false); !r) return r;
        }
    }
    // Reached only when the whole call succeeded; the count includes samples still waiting in the
    // frame.
    framesWritten_ += frames;
    return {};
}

Result<void> AacFileWriter::finish() {
    State& s = *s_;
    if (s.finished) return makeError(errorFinished, "The recording is already closed");
    // Set before any work, so a failed finish is not repeated by the destructor.
    s.finished = true;
    Result<void> result = encode(true);
    // The trailer is written even after an encoding error: it saves what
    // reached the disk.
    int rc = av_write_trailer(s.format);
    if (rc >= 0) {
        // Pushes out what FFmpeg still buffers and picks up an error the trailer call did not
        // return.
        avio_flush(s.io);
        rc = s.io->error;
    }
    if (rc >= 0 && s.ioError != 0) rc = s.ioError;
    // EINVAL means the descriptor does not support syncing, which is not counted as a failure.
    if (rc >= 0 && ::fdatasync(s.fd) != 0 && errno != EINVAL) rc = AVERROR(errno);
    const int fd = s.fd;
    // Taken out of the state so that release() does not close it again; closing here lets its
    // error be reported.
    s.fd = -1;
    if (::close(fd) != 0 && rc >= 0) rc = AVERROR(errno);
    s.release();
    // An encoding error came first, so it takes precedence over one from closing the file.
    if (!result) return result;
    if (rc < 0) return ffError(rc, "Could not finish " + quoted(s.path));
    return {};
}

} // namespace qf::media
