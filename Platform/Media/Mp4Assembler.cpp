/*
 * Builds the MP4 in one pass over the recording. assemble() probes the video for its length, opens
 * the music as a stream, decodes the clips whole into memory and brings them to the output rate.
 * Then the video packets set the pace: before one is written, the audio is mixed, encoded and
 * muxed to a little past its time, through two lambdas that share the count of frames produced.
 * After the trailer the temporary file is closed, probed again and compared with the first probe,
 * and only a match is renamed into place. Output and Input free the libav objects on any return.
 */
#include "Media/Mp4Assembler.h"

#include "Media/AudioFileReader.h"
#include "Media/MediaFileOutput.h"
#include "Media/MovieProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <memory>
#include <random>

namespace qf::media {
namespace {

// Looked at before a frame goes to the encoder and shared by the whole process; atomic because
// assemble() may be running on another thread.
std::atomic<bool> gFailEncoding{false};

constexpr int kAudioBitRate = 256000;
constexpr double kDefaultRate = 48000;
// Seconds by which the finished file may be longer or shorter than the recording. AAC comes in
// whole frames, 1024 samples or about 21 ms at 48000 Hz, so exact equality can't be asked for.
constexpr double kReadBackSlack = 0.1;

std::unexpected<Error> exportError(const std::string& text) { return qf::makeError(Mp4Assembler::errorExport, text); }

// A reader's code of 0 becomes -1, so the Error never carries a code that looks like success.
Error fromRead(const ReadError& e, const std::filesystem::path& path) {
    return Error{e.code != 0 ? e.code : -1, "Could not read " + quotedFileName(path) + ": " + e.reason};
}

// Every frame of a file, channels kept apart (at most two).
struct Decoded {
    double rate = 0;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads blocks of up to 8192 frames until a read returns 0. Channels past the second are not asked
// for; a mono file leaves one plane, and the second pointer null.
Result<Decoded> decodeAll(const std::filesystem::path& path) {
    auto reader = AudioFileReader::open(path.string());
    if (!reader) return std::unexpected(fromRead(reader.error(), path));
    Decoded d;
    d.rate = (*reader)->sampleRate();
    const int n = std::clamp((*reader)->channelCount(), 1, 2);
    d.channels.resize(std::size_t(n));
    std::vector<std::vector<float>> block(std::size_t(n), std::vector<float>(8192));
    float* planes[2] = {block[0].data(), n > 1 ? block[1].data() : nullptr};
    for (;;) {
        auto got = (*reader)->read(planes, n, 8192);
        if (!got) return std::unexpected(fromRead(got.error(), path));
        if (*got == 0) break;
        // Appends just the frames this read delivered; the rest of the block may still hold
        // samples of an earlier one.
        for (int c = 0; c < n; ++c) d.channels[std::size_t(c)].insert(d.channels[std::size_t(c)].end(), block[std::size_t(c)].begin(), block[std::size_t(c)].begin() + *got);
    }
    return d;
}

// One channel from `from` Hz to `to` Hz.
Result<std::vector<float>> resample(const std::vector<float>& in, double from, double to) {
    if (from == to || in.empty()) return in;
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    int rc = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, int(to), &mono, AV_SAMPLE_FMT_FLT, int(from), 0, nullptr);
    if (rc >= 0) rc = swr_init(swr);
    std::vector<float> out;
    if (rc >= 0) {
        // The exact ratio rounded up, plus 256 spare samples: 48000 samples from 48000 to 44100 Hz
        // get room for 44356.
        const int cap = int(av_rescale_rnd(std::int64_t(in.size()), std::int64_t(to), std::int64_t(from), AV_ROUND_UP)) + 256;
        out.resize(std::size_t(cap));
        auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
        const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
        int got = swr_convert(swr, &dst, cap, &src, int(in.size()));
        if (got >= 0) {
            // The resampler's filter holds back the last samples until it is flushed with a null
            // input. Without this second call the clip would lose its tail.
            auto* tail = reinterpret_cast<std::uint8_t*>(out.data() + got);
            const int more = swr_convert(swr, &tail, cap - got, nullptr, 0);
            if (more > 0) got += more;
            out.resize(std::size_t(got));
        }
        rc = got;
    }
    swr_free(&swr);
    if (rc < 0) return mediaError(rc, "Could not convert a narration clip");
    return out;
}

// A clip ready to mix: two channels of equal length at the output rate. The offset is negative for
// a clip placed before the video's start, and the mixer then skips that part.
struct VoiceTrack {
    std::int64_t offset = 0; // first output frame
    std::vector<std::vector<float>> channels;
};

std::string randomSuffix() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string s(6, 'a');
    // The -1 leaves out the string's closing zero, so only the 62 letters and digits can be drawn.
    for (char& c : s) c = alphabet[device() % (sizeof alphabet - 1)];
    return s;
}

// Owns what assemble() builds for writing. The destructor lets go of the file before it frees the
// format, since the format holds the file's I/O context; after a failed run that also removes the
// temporary file. The free calls accept members still null because a return came before they were
// made.
struct Output {
    AVFormatContext* format = nullptr;
    MediaFileOutput file;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&audio);
        file.discard();
        if (format) avformat_free_context(format);
    }
};

struct Input {
    AVFormatContext* format = nullptr;
    ~Input() { avformat_close_input(&format); }
};

} // namespace

void Mp4Assembler::failEncodingForTesting(bool fail) { gFailEncoding = fail; }

Result<void> Mp4Assembler::assemble(const Mp4Assembly& a) {
    // 1. The video: its stream and length.
    auto movie = MovieProbe::read(a.video);
    if (!movie) return std::unexpected(movie.error());
    const MovieStream* video = movie->first(MovieStream::Kind::video);
    if (!video || video->packets == 0) return qf::makeError(errorNoVideo, "The recording has no video.");
    // Seconds. It sets both how long the audio runs and what the read-back expects.
    const double T = video->duration;

    // 2. The music, when the mix has audio.
    std::unique_ptr<AudioFileReader> music;
    if (!a.music.empty()) {
        auto reader = AudioFileReader::open(a.music.string());
        if (reader) {
            music = std::move(*reader);
        } else {
            auto probed = MovieProbe::read(a.music);
            // A movie without an audio track counts as silence, not as an error. Both must hold:
            // the reader calls the file unsupported, and the probe can read it and finds no audio.
            // Otherwise the reader's error stands.
            const bool silentMovie = reader.error().kind == ReadError::Kind::unsupported && probed &&
                                     !probed->first(MovieStream::Kind::audio);
            if (!silentMovie) return std::unexpected(fromRead(reader.error(), a.music));
        }
    }

    // 3. The voices, each decoded before the output is touched.
    std::vector<std::pair<double, Decoded>> clips;
    for (const auto& v : a.voices) {
        if (!std::isfinite(v.at)) continue;
        auto d = decodeAll(v.file);
        if (!d) return std::unexpected(d.error());
        clips.emplace_back(v.at, std::move(*d));
    }
    // The music's rate wins, as it is streamed without resampling; else the first clip with a
    // known rate decides. Music at 44100 Hz with a clip at 48000 Hz gives 44100 Hz output and a
    // resampled clip.
    double rate = kDefaultRate;
    if (music)
        rate = music->sampleRate();
    else
        for (const auto& [at, d] : clips)
            if (d.rate > 0) {
                rate = d.rate;
                break;
            }
    std::vector<VoiceTrack> voices;
    for (auto& [at, d] : clips) {
        if (d.frames() == 0) continue;
        VoiceTrack track;
        // The start is first snapped to a grid of 1/600 s, then turned into frames: 1.0004 s is
        // 600.24 steps, rounds to 600, and becomes frame 48000 at 48000 Hz.
        track.offset = std::llround(double(std::llround(at * 600)) / 600.0 * rate);
        for (int c = 0; c < 2; ++c) {
            // A mono clip has channel 0 only, so the index stays at 0 and both sides get the same
            // samples.
            auto r = resample(d.channels[std::min<std::size_t>(std::size_t(c), d.channels.size() - 1)], d.rate, rate);
            if (!r) return std::unexpected(r.error());
            track.channels.push_back(std::move(*r));
        }
        voices.push_back(std::move(track));
    }
    // Asks `clips`, not `voices`: a clip that decoded to no frames is left out of the mix but
    // still gives the output an audio track, then a silent one.
    const bool hasAudio = music || !clips.empty();

    // 4. The output, beside its final place.
    std::error_code ec;
    // Checked now because the rename at the end would fail on a folder only after all the
    // encoding. An output that does not exist yet is no folder and passes.
    if (std::filesystem::is_directory(a.output, ec))
        return exportError(quotedFileName(a.output) + " is a folder");
    Input in;
    AVDictionary* inOptions = nullptr;
    av_dict_set(&inOptions, "protocol_whitelist", "file", 0);
    int rc = avformat_open_input(&in.format, a.video.c_str(), av_find_input_format("mov"), &inOptions);
    av_dict_free(&inOptions);
    if (rc < 0) return mediaError(rc, "Could not read " + quotedFileName(a.video));
    if ((rc = avformat_find_stream_info(in.format, nullptr)) < 0)
        return mediaError(rc, "Could not read " + quotedFileName(a.video));
    const int inVideo = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (inVideo < 0) return qf::makeError(errorNoVideo, "The recording has no video.");

    Output out;
    rc = avformat_alloc_output_context2(&out.format, av_guess_format("mp4", nullptr, nullptr), nullptr, nullptr);
    if (rc < 0 || !out.format) return qf::makeError(errorNoWriter, "no MP4 writer");
    out.videoStream = avformat_new_stream(out.format, nullptr);
    if (!out.videoStream) return qf::makeError(errorNoWriter, "no MP4 writer");
    const AVStream* source = in.format->streams[inVideo];
    if ((rc = avcodec_parameters_copy(out.videoStream->codecpar, source->codecpar)) < 0)
        return qf::makeError(errorNoWriter, "no MP4 writer");
    // The tag comes from the source's container; zero lets the MP4 muxer choose one that is valid
    // in its own.
    out.videoStream->codecpar->codec_tag = 0;
    // Only a wish: avformat_write_header may pick another time base, which is why packets are
    // rescaled to the stream's value later on.
    out.videoStream->time_base = source->time_base;

    const int outRate = int(std::lround(rate));
    if (hasAudio) {
        const AVCodec* aac = avcodec_find_encoder_by_name("aac");
        out.audio = aac ? avcodec_alloc_context3(aac) : nullptr;
        if (!out.audio) return qf::makeError(errorNoWriter, "no MP4 writer");
        out.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        out.audio->sample_rate = outRate;
        av_channel_layout_default(&out.audio->ch_layout, 2);
        out.audio->bit_rate = kAudioBitRate;
        out.audio->time_base = AVRational{1, outRate};
        // MP4 keeps the AAC setup once in the stream's header, not in the packets. The flag must
        // be set before avcodec_open2, which then fills the extra data that is copied to the
        // stream below.
        out.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(out.audio, aac, nullptr) < 0) return qf::makeError(errorNoWriter, "no MP4 writer");
        out.audioStream = avformat_new_stream(out.format, nullptr);
        if (!out.audioStream || avcodec_parameters_from_context(out.audioStream->codecpar, out.audio) < 0)
            return qf::makeError(errorNoWriter, "no MP4 writer");
        out.audioStream->time_base = out.audio->time_base;
        out.frame = av_frame_alloc();
        if (!out.frame) return qf::makeError(errorNoWriter, "no MP4 writer");
        out.frame->format = AV_SAMPLE_FMT_FLTP;
        out.frame->sample_rate = outRate;
        // A frame size of 0 means that the encoder takes any length; 1024 is used then.
        out.frame->nb_samples = out.audio->frame_size > 0 ? out.audio->frame_size : 1024;
        if (av_channel_layout_copy(&out.frame->ch_layout, &out.audio->ch_layout) < 0 ||
            av_frame_get_buffer(out.frame, 0) < 0)
            return qf::makeError(errorNoWriter, "no MP4 writer");
    }
    out.packet = av_packet_alloc();
    if (!out.packet) return qf::makeError(errorNoWriter, "no MP4 writer");

    const auto folder = a.output.has_parent_path() ? a.output.parent_path() : std::filesystem::path(".");
    std::filesystem::path temp;
    // A name already taken is retried with a new suffix, up to nine names in all (attempts 0 to
    // 8). Any other error ends the export at once. The file sits in the output's own folder so
    // that the rename stays on one file system.
    for (int attempt = 0;; ++attempt) {
        temp = folder / ("." + a.output.filename().string() + "." + randomSuffix());
        auto created = out.file.create(temp, out.format);
        if (created) break;
        if (created.error().code != AVERROR(EEXIST) || attempt == 8) return exportError(created.error().message);
    }

    AVDictionary* muxOptions = nullptr;
    // Has the muxer move the index in front of the media data when the trailer is written, so a
    // player can start before it has the whole file.
    av_dict_set(&muxOptions, "movflags", "+faststart", 0);
    rc = avformat_write_header(out.format, &muxOptions);
    av_dict_free(&muxOptions);
    if (rc < 0) return exportError(mediaError(rc, "Could not write the MP4").error().message);

    // 5. Mixing and encoding, interleaved with the video by time.
    const std::int64_t totalFrames = std::llround(T * rate);
    // The next output frame to mix. It doubles as the timestamp of the audio frame, since the
    // encoder's time base is one over the rate.
    std::int64_t produced = 0;
    std::vector<float> musicL(std::size_t(out.frame ? out.frame->nb_samples : 0)),
        musicR(musicL.size());
    bool musicEnded = !music;
    // Takes out what the encoder has ready. EAGAIN means it wants more input, EOF that it was
    // flushed; both are a normal end here. The muxer takes over the packet's data and leaves the
    // packet blank for the next round.
    auto writeAudioPackets = [&]() -> Result<void> {
        for (;;) {
            int r = avcodec_receive_packet(out.audio, out.packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
            if (r < 0) return exportError(errorText(r));
            av_packet_rescale_ts(out.packet, out.audio->time_base, out.audioStream->time_base);
            out.packet->stream_index = out.audioStream->index;
            if ((r = av_interleaved_write_frame(out.format, out.packet)) < 0) return exportError(errorText(r));
        }
    };
    // Mixes and encodes until `until` is reached, never starting a frame past the video's end.
    // Does nothing when there is no audio encoder or that point was already passed.
    auto audioUpTo = [&](std::int64_t until) -> Result<void> {
        until = std::min(until, totalFrames);
        while (out.audio && produced < until) {
            // Bounded by the total, not by `until`, so only the very last frame can be short, as
            // the encoder requires. Asked for 24000 with frames of 1024, the loop stops at 24576.
            const int n = int(std::min<std::int64_t>(out.frame->nb_samples, totalFrames - produced));
            // The encoder may still hold a reference to the last samples; this gives the frame a
            // buffer of its own before they are overwritten.
            if (int r = av_frame_make_writable(out.frame); r < 0) return exportError(errorText(r));
            auto* left = reinterpret_cast<float*>(out.frame->extended_data[0]);
            auto* right = reinterpret_cast<float*>(out.frame->extended_data[1]);
            std::fill_n(left, n, 0.0f);
            std::fill_n(right, n, 0.0f);
            if (!musicEnded) {
                float* planes[2] = {musicL.data(), musicR.data()};
                const int channels = std::clamp(music->channelCount(), 1, 2);
                int have = 0;
                // A read may bring fewer frames than asked for, so it is repeated until the frame
                // is full or a read returns 0. What is left after the music's end keeps the zeros
                // filled in above.
                while (have < n) {
                    float* at[2] = {planes[0] + have, planes[1] + have};
                    auto got = music->read(at, channels, n - have);
                    if (!got) return std::unexpected(fromRead(got.error(), a.music));
                    if (*got == 0) {
                        musicEnded = true;
                        break;
                    }
                    have += int(*got);
                }
                for (int i = 0; i < have; ++i) {
                    const double t = double(produced + i) / rate;
                    const float g = a.musicGain ? float(a.musicGain(t)) : 1.0f;
                    left[i] = musicL[std::size_t(i)] * g;
                    right[i] = (channels > 1 ? musicR[std::size_t(i)] : musicL[std::size_t(i)]) * g;
                }
            }
            for (const auto& v : voices) {
                const std::int64_t len = std::int64_t(v.channels[0].size());
                // The overlap of this frame with the clip, in output frames. With 1024 produced, n
                // = 1024 and a clip of 1000 at offset 1500, it runs from 1500 to 2048: clip
                // samples 0 to 547 land at 476 to 1023. No overlap gives from >= to and an empty
                // loop.
                const std::int64_t from = std::max(produced, v.offset), to = std::min(produced + n, v.offset + len);
                for (std::int64_t f = from; f < to; ++f) {
                    left[f - produced] += v.channels[0][std::size_t(f - v.offset)];
                    right[f - produced] += v.channels[1][std::size_t(f - v.offset)];
                }
            }
            for (int i = 0; i < n; ++i) {
                // Clamped after everything is summed, so a loud clip over loud music is cut at
                // full scale instead of leaving the range.
                left[i] = std::clamp(left[i], -1.0f, 1.0f);
                right[i] = std::clamp(right[i], -1.0f, 1.0f);
            }
            out.frame->nb_samples = n;
            out.frame->pts = produced;
            produced += n;
            int r = gFailEncoding ? AVERROR_EXTERNAL : avcodec_send_frame(out.audio, out.frame);
            // Back to the full size whatever the send returned, because the next round reads its
            // length from the frame.
            out.frame->nb_samples = out.audio->frame_size > 0 ? out.audio->frame_size : 1024;
            if (r < 0) return exportError(errorText(r));
            if (auto w = writeAudioPackets(); !w) return w;
        }
        return {};
    };

    AVPacket* packet = av_packet_alloc();
    if (!packet) return qf::makeError(errorNoWriter, "no MP4 writer");
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packetOwner(packet, [](AVPacket* p) { av_packet_free(&p); });
    while ((rc = av_read_frame(in.format, packet)) >= 0) {
        if (packet->stream_index != inVideo) {
            av_packet_unref(packet);
            continue;
        }
        const double t = double(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts) * av_q2d(source->time_base);
        // Audio runs half a second ahead of the video packet: at t = 2 s and 48000 Hz it is mixed
        // up to frame 120000. The muxer therefore has both streams at hand to interleave by time.
        if (auto r = audioUpTo(std::llround((t + 0.5) * rate)); !r) return r;
        av_packet_rescale_ts(packet, source->time_base, out.videoStream->time_base);
        packet->stream_index = out.videoStream->index;
        // The byte position belonged to the source file; -1 marks it as unknown in the new one.
        packet->pos = -1;
        if ((rc = av_interleaved_write_frame(out.format, packet)) < 0) return exportError(errorText(rc));
    }
    if (rc != AVERROR_EOF) return mediaError(rc, "Could not read " + quotedFileName(a.video));
    // The half second of lead may not reach the video's end when the last packet lasts long, so
    // the rest is mixed here.
    if (auto r = audioUpTo(totalFrames); !r) return r;
    if (out.audio) {
        // A null frame flushes the encoder. Packets it still holds come out now and must be
        // written before the trailer.
        if ((rc = avcodec_send_frame(out.audio, nullptr)) < 0) return exportError(errorText(rc));
        if (auto w = writeAudioPackets(); !w) return w;
    }
    if ((rc = av_write_trailer(out.format)) < 0) return exportError(errorText(rc));
    // Closed before the read-back, so a write error that shows only at the flush is reported and
    // the probe sees the complete file.
    if (auto closed = out.file.close(); !closed) return exportError(closed.error().message);

    // 6. Read back before the output is replaced.
    auto discardTemp = [&] { std::filesystem::remove(temp, ec); };
    auto check = MovieProbe::read(temp);
    std::string mismatch;
    if (!check) {
        mismatch = check.error().message;
    } else {
        const MovieStream* v = check->first(MovieStream::Kind::video);
        const MovieStream* s = check->first(MovieStream::Kind::audio);
        // The first difference found is the one reported. The codec is compared with H.264 itself,
        // not with the source, so a recording in another codec ends here with an error.
        if (!v || v->codec != "h264" || v->width != video->width || v->height != video->height)
            mismatch = "the video stream differs";
        else if (v->packets != video->packets)
            mismatch = "the video has " + std::to_string(v->packets) + " of " + std::to_string(video->packets) + " frames";
        else if (hasAudio && (!s || s->codec != "aac" || s->channels != 2))
            mismatch = "no stereo AAC track";
        else if (std::abs(check->duration() - T) > kReadBackSlack)
            mismatch = "its length differs from the recording's";
    }
    if (!mismatch.empty()) {
        discardTemp();
        return exportError("the MP4 did not read back: " + mismatch);
    }
    // Replaces an existing output in one step: a reader sees either the old file or the finished
    // new one.
    std::filesystem::rename(temp, a.output, ec);
    if (ec) {
        discardTemp();
        return exportError(ec.message());
    }
    return {};
}

} // namespace qf::media
