/*
 * Turns BGRA frames into H.264 packets in a .mov file. create() sets up the encoder, the stream,
 * one reusable frame and packet, then the output file and the header. Each append() converts its
 * pixels into that frame, sends it to the encoder and has drain() pass finished packets to the
 * muxer. finish() flushes the encoder through the same drain(), writes the index and closes the
 * file. State owns the FFmpeg objects, and its finished flag stops further use once finish() has
 * begun.
 */
#include "Media/H264MovieWriter.h"

#include "Media/MediaFileOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <mutex>

namespace qf::media {

// Works in 2 × 2 blocks, reading and writing the row below and the column to the right, so an odd
// width or height would run past the planes. White shows the luma scale: 56284 × 255 plus the
// rounding half, shifted by 16, is 219, and 16 + 219 = 235.
void convertBgraToYuv420(const std::uint8_t* bgra, std::int64_t stride, int width, int height, std::uint8_t* y,
                         int yStride, std::uint8_t* u, int uStride, std::uint8_t* v, int vStride) {
    // BT.709 in 16-bit fixed point, scaled to 219 (luma) and 224 (chroma) steps.
    constexpr int yr = 11966, yg = 40254, yb = 4064;  // 0.1826 0.6142 0.0620
    // The three weights in each chroma row add up to 0, so any grey gives exactly 128.
    constexpr int ur = -6596, ug = -22189, ub = 28785; // -0.1006 -0.3386 0.4392
    constexpr int vr = 28785, vg = -26145, vb = -2640; // 0.4392 -0.3989 -0.0403
    for (int row = 0; row < height; row += 2) {
        const std::uint8_t* p0 = bgra + std::int64_t(row) * stride;
        const std::uint8_t* p1 = p0 + stride;
        std::uint8_t* y0 = y + std::int64_t(row) * yStride;
        std::uint8_t* y1 = y0 + yStride;
        std::uint8_t* uo = u + std::int64_t(row / 2) * uStride;
        std::uint8_t* vo = v + std::int64_t(row / 2) * vStride;
        for (int col = 0; col < width; col += 2) {
            // Each luma() call also adds its pixel to these sums, so all four must run before the
            // chroma lines below.
            int sr = 0, sg = 0, sb = 0;
            auto luma = [&](const std::uint8_t* px, std::uint8_t* out) {
                const int b = px[0], g = px[1], r = px[2];
                sr += r;
                sg += g;
                sb += b;
                *out = std::uint8_t(16 + ((yr * r + yg * g + yb * b + 32768) >> 16));
            };
            luma(p0 + col * 4, y0 + col);
            luma(p0 + col * 4 + 4, y0 + col + 1);
            luma(p1 + col * 4, y1 + col);
            luma(p1 + col * 4 + 4, y1 + col + 1);
            // Sums of four: divide by 4 << 16.
            uo[col / 2] = std::uint8_t(128 + ((ur * sr + ug * sg + ub * sb + (1 << 17)) >> 18));
            // A pure red block has sr = 1020: 28785 × 1020 plus the rounding half, shifted by 18,
            // is 112, which gives 240.
            vo[col / 2] = std::uint8_t(128 + ((vr * sr + vg * sg + vb * sb + (1 << 17)) >> 18));
        }
    }
}

struct H264MovieWriter::State {
    std::filesystem::path path;
    MediaFileOutput output;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Starts at -1 so that a first pts of 0 is accepted; a negative one is refused.
    std::int64_t lastPts = -1;
    bool finished = false;

    // May run more than once, as after finish() and again from the destructor: the FFmpeg free
    // calls null their pointers and format is nulled by hand. The I/O context belongs to output,
    // so pb is cleared rather than left in the format when it is freed.
    void release() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        output.abandon();
        if (format) {
            format->pb = nullptr;
            avformat_free_context(format);
            format = nullptr;
        }
    }
    ~State() { release(); }
};

Result<std::unique_ptr<H264MovieWriter>> H264MovieWriter::create(const std::filesystem::path& path,
                                                                 Settings settings) {
    // FFmpeg's log level is global to the process, so it is set once, not for each writer.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 || settings.height % 2 != 0)
        return qf::makeError(errorSize, "A movie's width and height must be even and above 0");
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) return qf::makeError(errorNoEncoder, "no H.264 encoder (libx264) in this FFmpeg");

    auto s = std::make_unique<State>();
    s->path = path;
    // Until output.create() has stored a path, discard() has no name to remove, so failures before
    // that leave a file already at that path alone.
    auto fail = [&](int averror, const std::string& what) {
        s->output.discard();
        s->release();
        return mediaError(averror, what);
    };
    int rc = avformat_alloc_output_context2(&s->format, av_guess_format("mov", nullptr, nullptr), nullptr, nullptr);
    if (rc < 0 || !s->format) return mediaError(rc < 0 ? rc : AVERROR(ENOMEM), "Could not set up the movie writer");

    s->codec = avcodec_alloc_context3(encoder);
    if (!s->codec) return fail(AVERROR(ENOMEM), "Could not set up the H.264 encoder");
    AVCodecContext* c = s->codec;
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is 1/600 s, so the caller's pts goes to the encoder unscaled and 20 ticks make 1/30
    // s.
    c->time_base = AVRational{1, kTimeScale};
    c->framerate = AVRational{30, 1};
    c->bit_rate = settings.bitRate;
    c->gop_size = settings.keyframeInterval;
    c->max_b_frames = 0;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    // Puts the parameter sets in the codec's extradata, where the mov muxer takes them from,
    // instead of in the packets. It has to be set before avcodec_open2, and the stream parameters
    // copied only after it.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* codecOptions = nullptr;
    av_dict_set(&codecOptions, "preset", "veryfast", 0);
    av_dict_set(&codecOptions, "tune", "zerolatency", 0);
    av_dict_set(&codecOptions, "profile", "high", 0);
    rc = avcodec_open2(c, encoder, &codecOptions);
    // avcodec_open2 leaves the options it didn't use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&codecOptions);
    if (rc < 0) return fail(rc, "Could not open the H.264 encoder");

    s->stream = avformat_new_stream(s->format, nullptr);
    if (!s->stream) return fail(AVERROR(ENOMEM), "Could not set up the movie writer");
    s->stream->time_base = AVRational{1, kTimeScale};
    s->stream->avg_frame_rate = AVRational{30, 1};
    if ((rc = avcodec_parameters_from_context(s->stream->codecpar, c)) < 0)
        return fail(rc, "Could not set up the movie writer");

    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (!s->frame || !s->packet) return fail(AVERROR(ENOMEM), "Could not set up the H.264 encoder");
    s->frame->format = AV_PIX_FMT_YUV420P;
    s->frame->width = settings.width;
    s->frame->height = settings.height;
    if ((rc = av_frame_get_buffer(s->frame, 0)) < 0) return fail(rc, "Could not set up the H.264 encoder");

    // Doesn't go through fail(): the output already holds the path, and when the open failed
    // because the file exists, discard() would delete that file.
    if (auto r = s->output.create(path, s->format); !r) {
        s->release();
        return std::unexpected(r.error());
    }
    AVDictionary* options = nullptr;
    // Without this the mov muxer may choose a finer time scale than 1/600 for the track.
    av_dict_set(&options, "video_track_timescale", "600", 0);
    rc = avformat_write_header(s->format, &options);
    av_dict_free(&options);
    if (rc < 0) return fail(rc, "Could not write " + quotedFileName(path));
    return std::unique_ptr<H264MovieWriter>(new H264MovieWriter(settings, std::move(s)));
}

H264MovieWriter::H264MovieWriter(Settings settings, std::unique_ptr<State> state)
    : settings_(settings), s_(std::move(state)) {}

// The result is dropped here, so a caller who needs to know whether the movie is complete must
// call finish() itself.
H264MovieWriter::~H264MovieWriter() {
    if (!s_->finished) (void)finish();
}

// Takes packets until the encoder wants more input (EAGAIN) or, after the flush, has no more
// (EOF); neither is an error.
Result<void> H264MovieWriter::drain() {
    State& s = *s_;
    for (;;) {
        int rc = avcodec_receive_packet(s.codec, s.packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) return mediaError(rc, "Could not encode the recording");
        // Set in codec ticks before the rescale, which converts the duration along with pts and
        // dts to the time base the muxer settled on in the header.
        s.packet->duration = kFrameDuration;
        av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        // Takes over the packet's data and leaves the packet blank, so the next round can reuse it
        // without an unref.
        rc = av_interleaved_write_frame(s.format, s.packet);
        if (rc < 0) return mediaError(rc, "Could not write " + quotedFileName(s.path));
    }
    if (s.output.ioError() != 0) return mediaError(s.output.ioError(), "Could not write " + quotedFileName(s.path));
    return {};
}

Result<void> H264MovieWriter::append(const std::uint8_t* bgra, std::int64_t stride, std::int64_t pts) {
    State& s = *s_;
    if (s.finished) return qf::makeError(errorFinished, "The recording is already closed");
    // Equal times are refused too: after 20, the next pts must be at least 21.
    if (pts <= s.lastPts) return qf::makeError(errorTimestamp, "A frame's time must follow the last one");
    // The encoder may still hold a reference to the last picture's buffers; this gives the frame
    // fresh ones in that case, so the conversion can't overwrite them.
    if (int rc = av_frame_make_writable(s.frame); rc < 0) return mediaError(rc, "Could not encode the recording");
    convertBgraToYuv420(bgra, stride, settings_.width, settings_.height, s.frame->data[0], s.frame->linesize[0],
                        s.frame->data[1], s.frame->linesize[1], s.frame->data[2], s.frame->linesize[2]);
    s.frame->pts = pts;
    if (int rc = avcodec_send_frame(s.codec, s.frame); rc < 0) return mediaError(rc, "Could not encode the recording");
    // Moves on once the encoder has taken the frame, even if drain() then fails. framesWritten_
    // counts only frames whose drain succeeded.
    s.lastPts = pts;
    if (auto r = drain(); !r) return r;
    ++framesWritten_;
    return {};
}

Result<void> H264MovieWriter::finish() {
    State& s = *s_;
    if (s.finished) return qf::makeError(errorFinished, "The recording is already closed");
    // Set before any work, so a failed finish() is not run again by a second call or the
    // destructor.
    s.finished = true;
    Result<void> result;
    // A null frame tells the encoder to give out what it still holds.
    if (int rc = avcodec_send_frame(s.codec, nullptr); rc < 0 && rc != AVERROR_EOF)
        result = mediaError(rc, "Could not encode the recording");
    if (result) result = drain();
    // The index is written even after an encoding error: it saves what
    // reached the disk.
    const int rc = av_write_trailer(s.format);
    // Closes before release() frees the format, because the output clears the format's pb as it
    // lets go. The earliest failure is the one reported: encoding, then index, then close.
    auto closed = s.output.close();
    s.release();
    if (!result) return result;
    if (rc < 0) return mediaError(rc, "Could not finish " + quotedFileName(s.path));
    return closed;
}

} // namespace qf::media
