#include "Media/AudioFileReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <new>
#include <optional>

namespace qf::media {
namespace {

struct ExtensionDemuxer {
    std::string_view extension;
    const char* demuxer;
};

constexpr ExtensionDemuxer kDemuxers[] = {
    {"mp3", "mp3"},  {"m4a", "mov"},  {"mp4", "mov"},   {"aac", "aac"},   {"wav", "wav"},  {"wave", "wav"},
    {"aif", "aiff"}, {"aiff", "aiff"}, {"aifc", "aiff"}, {"flac", "flac"}, {"caf", "caf"},
};

constexpr int kMaxChannels = 64;
// A stream that ends short of its stated length by more than this counts as
// damage. PCM and FLAC state theirs exactly; MP3 states its length with
// priming and padding (about 2,300 frames), so lossy formats get some slack.
constexpr std::int64_t kLossyTruncationSlack = 8192;
// A run of undecodable packets this long ends the stream; isolated ones are
// skipped, as players do.
constexpr int kMaxConsecutiveBadPackets = 32;

ReadError makeError(ReadError::Kind kind, int code) {
    if (code == AVERROR(ENOMEM)) kind = ReadError::Kind::outOfMemory;
    return ReadError{kind, code, errorText(code)};
}

std::uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

// The frame count a plain RIFF WAV header states, 0 when it states none (a
// size of 0 or 0xFFFFFFFF, as streaming writers leave it). FFmpeg forgets a
// stated size that runs past the end of the file, which is exactly the
// truncation we want to report.
std::int64_t statedWavFrames(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::int64_t frames = 0;
    unsigned char head[12];
    if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        std::uint32_t blockAlign = 0;
        for (int chunk = 0; chunk < 64; ++chunk) {
            unsigned char ch[8];
            if (std::fread(ch, 1, 8, f) != 8) break;
            const std::uint32_t size = le32(ch + 4);
            if (std::memcmp(ch, "fmt ", 4) == 0 && size >= 16) {
                unsigned char fmt[16];
                if (std::fread(fmt, 1, 16, f) != 16) break;
                blockAlign = fmt[12] | (fmt[13] << 8);
                if (std::fseek(f, long(size - 16 + (size & 1)), SEEK_CUR) != 0) break;
            } else if (std::memcmp(ch, "data", 4) == 0) {
                if (blockAlign > 0 && size != 0 && size != 0xffffffffu) frames = std::int64_t(size / blockAlign);
                break;
            } else if (std::fseek(f, long(size) + long(size & 1), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    std::fclose(f);
    return frames;
}

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

} // namespace

std::string errorText(int averror) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(averror, buf, sizeof buf) < 0) return "Error number " + std::to_string(averror);
    return buf;
}

struct AudioFileReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* swr = nullptr;
    int swrFormat = -1;
    int swrChannels = 0;
    float* scratch = nullptr; // swr output for one frame, planar
    int scratchCapacity = 0;  // samples per channel
    int scratchChannels = 0;
    int stream = -1;

    double rate = 0;
    int channels = 0;
    std::int64_t length = 0;
    bool trimToLength = false; // MPEG-4: the edit list states the exact end
    std::int64_t truncationSlack = kLossyTruncationSlack;

    // The decoded frame being handed out.
    const float* src[kMaxChannels] = {};
    int srcChannels = 0;
    std::int64_t pendingOffset = 0;
    std::int64_t pendingCount = 0;

    std::int64_t delivered = 0;
    bool draining = false; // the demuxer is done; the decoder is being flushed
    bool finished = false;
    int badPackets = 0;
    bool failed = false;
    ReadError failure;
    ReadError deferred; // a demuxer error seen while frames were still to drain
    bool hasDeferred = false;

    ~State() {
        av_freep(&scratch);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Points src at float planes for the decoded frame; converts when needed.
    int prepareFrame() {
        const int fc = frame->ch_layout.nb_channels;
        if (fc < 1 || fc > kMaxChannels || frame->nb_samples <= 0) {
            pendingOffset = pendingCount = 0;
            return 0;
        }
        if (frame->format == AV_SAMPLE_FMT_FLTP) {
            for (int c = 0; c < fc; ++c) src[c] = reinterpret_cast<const float*>(frame->extended_data[c]);
        } else {
            if (!swr || swrFormat != frame->format || swrChannels != fc) {
                swr_free(&swr);
                int r = swr_alloc_set_opts2(&swr, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                                            &frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate, 0,
                                            nullptr);
                if (r >= 0) r = swr_init(swr);
                if (r < 0) return r;
                swrFormat = frame->format;
                swrChannels = fc;
            }
            if (frame->nb_samples > scratchCapacity || fc > scratchChannels) {
                av_freep(&scratch);
                scratchCapacity = scratchChannels = 0;
                scratch = static_cast<float*>(av_malloc(std::size_t(frame->nb_samples) * std::size_t(fc) * sizeof(float)));
                if (!scratch) return AVERROR(ENOMEM);
                scratchCapacity = frame->nb_samples;
                scratchChannels = fc;
            }
            std::uint8_t* out[kMaxChannels];
            for (int c = 0; c < fc; ++c) {
                src[c] = scratch + std::size_t(c) * std::size_t(scratchCapacity);
                out[c] = reinterpret_cast<std::uint8_t*>(const_cast<float*>(src[c]));
            }
            const int n = swr_convert(swr, out, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
            if (n < 0) return n;
            frame->nb_samples = n;
        }
        srcChannels = fc;
        pendingOffset = 0;
        pendingCount = frame->nb_samples;
        if (trimToLength && length > 0) pendingCount = std::clamp<std::int64_t>(length - delivered, 0, pendingCount);
        return 0;
    }

    void fail(ReadError e) {
        failed = true;
        failure = std::move(e);
        finished = true;
    }

    // Called once the decoder reports its end.
    void finish() {
        finished = true;
        if (hasDeferred) {
            fail(deferred);
        } else if (length > 0 && delivered + truncationSlack < length) {
            // The file ends well before the length its header states.
            fail(ReadError{ReadError::Kind::readFailed, AVERROR_EOF, errorText(AVERROR_EOF)});
        }
    }

    // Fetches the next decoded frame into pending; false at the end or on failure.
    bool nextFrame() {
        while (!finished) {
            int r = avcodec_receive_frame(codec, frame);
            if (r == 0) {
                badPackets = 0;
                r = prepareFrame();
                if (r < 0) {
                    fail(makeError(ReadError::Kind::readFailed, r));
                    return false;
                }
                if (pendingCount > 0) return true;
                continue;
            }
            if (r == AVERROR_EOF) {
                finish();
                return false;
            }
            if (r != AVERROR(EAGAIN)) {
                if (r == AVERROR(ENOMEM) || ++badPackets >= kMaxConsecutiveBadPackets) {
                    fail(makeError(ReadError::Kind::readFailed, r));
                    return false;
                }
                continue;
            }
            if (draining) {
                // The decoder wants input after the flush: treat as the end.
                finish();
                return false;
            }
            r = av_read_frame(format, packet);
            if (r < 0) {
                if (r != AVERROR_EOF) {
                    deferred = makeError(ReadError::Kind::readFailed, r);
                    hasDeferred = true;
                }
                draining = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index != stream) {
                av_packet_unref(packet);
                continue;
            }
            r = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (r < 0 && r != AVERROR(EAGAIN)) {
                if (r == AVERROR(ENOMEM) || ++badPackets >= kMaxConsecutiveBadPackets) {
                    fail(makeError(ReadError::Kind::readFailed, r));
                    return false;
                }
            }
        }
        return false;
    }
};

AudioFileReader::AudioFileReader(std::unique_ptr<State> state) : s_(std::move(state)) {}
AudioFileReader::~AudioFileReader() = default;

const char* AudioFileReader::demuxerForExtension(std::string_view ext) {
    for (const auto& d : kDemuxers)
        if (d.extension == ext) return d.demuxer;
    return nullptr;
}

namespace {

// The short name of our table for the demuxer FFmpeg used, or null.
const char* safeDemuxerName(const AVInputFormat* used) {
    for (const auto& d : kDemuxers)
        if (av_find_input_format(d.demuxer) == used) return d.demuxer;
    return nullptr;
}

// Every demuxer of our table but `except`, comma-separated, each once.
std::string safeDemuxersExcept(const char* except) {
    std::string list;
    for (const auto& d : kDemuxers) {
        if (std::strcmp(d.demuxer, except) == 0) continue;
        const std::string name = std::string(d.demuxer) + ",";
        if (("," + list).find("," + name) != std::string::npos) continue;
        list += name;
    }
    if (!list.empty()) list.pop_back();
    return list;
}

using State = AudioFileReader::State;

// Why `path` is not a regular file we may read (a FIFO, socket, device or
// folder under an audio name, or a name that cannot be opened); none when it
// is one. Opened without blocking and checked through the descriptor.
std::optional<ReadError> regularFileError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return makeError(ReadError::Kind::openFailed, AVERROR(errno));
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (regular) return std::nullopt;
    return ReadError{ReadError::Kind::openFailed, AVERROR(EINVAL), "Not a regular file"};
}

// Opens the container only: the file protocol alone, and `demuxer`, or, when
// it is null, whichever demuxer of `allowed` FFmpeg's probe names (a probe
// that names any other is refused before that demuxer reads a byte of its
// own). On failure `format` is null.
int openInput(AVFormatContext*& format, const std::string& path, const AVInputFormat* demuxer,
              const std::string& allowed) {
    format = avformat_alloc_context();
    if (!format) return AVERROR(ENOMEM);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowed.c_str(), 0);
    // The "file:" prefix keeps a name with a colon from reading as a protocol.
    const std::string url = "file:" + path;
    const int r = avformat_open_input(&format, url.c_str(), demuxer, &options);
    av_dict_free(&options);
    if (r < 0) return r; // the context is freed on failure
    if (!safeDemuxerName(format->iformat)) {
        avformat_close_input(&format);
        return AVERROR_INVALIDDATA;
    }
    return 0;
}

// Opens the file with `demuxer`, or, when it is null, with whichever demuxer
// of `allowed` FFmpeg's probe names (a probe that names any other is refused
// before that demuxer reads a byte of its own).
std::expected<std::unique_ptr<State>, ReadError> openState(const std::string& path, const AVInputFormat* demuxer,
                                                           const std::string& allowed) {
    using Kind = ReadError::Kind;
    std::unique_ptr<State> s(new (std::nothrow) State);
    if (!s) return std::unexpected(makeError(Kind::outOfMemory, AVERROR(ENOMEM)));

    int r = openInput(s->format, path, demuxer, allowed);
    if (r < 0) return std::unexpected(makeError(r == AVERROR(ENOMEM) ? Kind::outOfMemory : Kind::openFailed, r));
    const char* demuxerName = safeDemuxerName(s->format->iformat);

    r = avformat_find_stream_info(s->format, nullptr);
    if (r < 0) return std::unexpected(makeError(Kind::openFailed, r));

    const AVCodec* decoder = nullptr;
    r = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (r < 0) {
        // An audio stream FFmpeg could make nothing of is damage; no audio stream
        // at all, or no decoder for it, is a format we don't play.
        bool anyAudio = false;
        for (unsigned i = 0; i < s->format->nb_streams; ++i)
            anyAudio = anyAudio || s->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        if (r == AVERROR_STREAM_NOT_FOUND && anyAudio)
            return std::unexpected(makeError(Kind::openFailed, AVERROR_INVALIDDATA));
        return std::unexpected(makeError(Kind::unsupported, r));
    }
    s->stream = r;
    for (unsigned i = 0; i < s->format->nb_streams; ++i)
        if (int(i) != s->stream) s->format->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = s->format->streams[s->stream];
    // Without a rate or channels the header could not be read: damage, not an unknown format.
    if (st->codecpar->sample_rate <= 0 || st->codecpar->ch_layout.nb_channels <= 0)
        return std::unexpected(makeError(Kind::openFailed, AVERROR_INVALIDDATA));

    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec) return std::unexpected(makeError(Kind::outOfMemory, AVERROR(ENOMEM)));
    r = avcodec_parameters_to_context(s->codec, st->codecpar);
    if (r < 0) return std::unexpected(makeError(Kind::openFailed, r));
    s->codec->pkt_timebase = st->time_base;
    r = avcodec_open2(s->codec, decoder, nullptr);
    if (r < 0) return std::unexpected(makeError(Kind::openFailed, r));

    s->rate = double(s->codec->sample_rate);
    s->channels = s->codec->ch_layout.nb_channels;
    if (s->channels < 1 || s->channels > kMaxChannels || !(s->rate > 0))
        return std::unexpected(ReadError{Kind::unsupported, AVERROR_PATCHWELCOME, errorText(AVERROR_PATCHWELCOME)});

    // A duration guessed from the bit rate can be seconds off: report none.
    if (s->format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            s->length = av_rescale_q(st->duration, st->time_base, AVRational{1, s->codec->sample_rate});
        else if (s->format->duration != AV_NOPTS_VALUE && s->format->duration > 0)
            s->length = av_rescale_q(s->format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, s->codec->sample_rate});
    }
    if (s->length == 0 && std::strcmp(demuxerName, "wav") == 0) s->length = statedWavFrames(path);
    const bool exactLength = std::strcmp(demuxerName, "wav") == 0 || std::strcmp(demuxerName, "aiff") == 0 ||
                             std::strcmp(demuxerName, "flac") == 0 || std::strcmp(demuxerName, "caf") == 0;
    if (exactLength) s->truncationSlack = 0;
    s->trimToLength = std::strcmp(demuxerName, "mov") == 0 && s->length > 0;

    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame) return std::unexpected(makeError(Kind::outOfMemory, AVERROR(ENOMEM)));
    return s;
}

} // namespace

bool AudioFileReader::isRegularFile(const std::string& path) { return !regularFileError(path); }

std::expected<std::unique_ptr<AudioFileReader>, ReadError> AudioFileReader::open(const std::string& path) {
    using Kind = ReadError::Kind;
    if (auto refused = regularFileError(path)) return std::unexpected(*refused);
    const char* demuxerName = demuxerForExtension(lowerExtension(path));
    if (!demuxerName) return std::unexpected(ReadError{Kind::unsupported, AVERROR_DEMUXER_NOT_FOUND, errorText(AVERROR_DEMUXER_NOT_FOUND)});
    // FFmpeg's own stderr chatter is of no use to a user; errors come back as values.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    const AVInputFormat* demuxer = av_find_input_format(demuxerName);
    if (!demuxer) return std::unexpected(ReadError{Kind::unsupported, AVERROR_DEMUXER_NOT_FOUND, errorText(AVERROR_DEMUXER_NOT_FOUND)});

    auto s = openState(path, demuxer, demuxerName);
    // A file under the wrong name (an AAC download called .mp3): the others
    // of our demuxers may read it. When none does, the first refusal stands.
    if (!s && s.error().kind != Kind::outOfMemory) {
        if (auto other = openState(path, nullptr, safeDemuxersExcept(demuxerName))) s = std::move(other);
    }
    if (!s) return std::unexpected(s.error());

    std::unique_ptr<AudioFileReader> reader(new (std::nothrow) AudioFileReader(std::move(*s)));
    if (!reader) return std::unexpected(makeError(Kind::outOfMemory, AVERROR(ENOMEM)));
    return reader;
}

double AudioFileReader::sampleRate() const { return s_->rate; }
int AudioFileReader::channelCount() const { return s_->channels; }
std::int64_t AudioFileReader::lengthFrames() const { return s_->length; }

std::expected<std::int64_t, ReadError> AudioFileReader::read(float* const* planes, int planeCount, std::int64_t maxFrames) {
    State& s = *s_;
    planeCount = std::clamp(planeCount, 0, s.channels);
    std::int64_t written = 0;
    while (written < maxFrames) {
        if (s.pendingOffset >= s.pendingCount) {
            if (!s.nextFrame()) break;
        }
        const std::int64_t n = std::min(maxFrames - written, s.pendingCount - s.pendingOffset);
        for (int c = 0; c < planeCount; ++c) {
            // A frame with fewer channels than the stream started with repeats its first.
            const float* from = s.src[c < s.srcChannels ? c : 0] + s.pendingOffset;
            std::memcpy(planes[c] + written, from, std::size_t(n) * sizeof(float));
        }
        s.pendingOffset += n;
        s.delivered += n;
        written += n;
    }
    if (written == 0 && s.failed) return std::unexpected(s.failure);
    return written;
}

std::expected<AudioProbe, ReadError> AudioFileReader::probe(const std::string& path) {
    using Kind = ReadError::Kind;
    if (auto refused = regularFileError(path)) return std::unexpected(*refused);
    const char* demuxerName = demuxerForExtension(lowerExtension(path));
    const AVInputFormat* demuxer = demuxerName ? av_find_input_format(demuxerName) : nullptr;
    if (!demuxer) return std::unexpected(ReadError{Kind::unsupported, AVERROR_DEMUXER_NOT_FOUND, errorText(AVERROR_DEMUXER_NOT_FOUND)});
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    auto probeWith = [&](const AVInputFormat* with, const std::string& allowed) -> std::expected<AudioProbe, ReadError> {
        struct Input {
            AVFormatContext* format = nullptr;
            ~Input() { avformat_close_input(&format); }
        } in;
        int r = openInput(in.format, path, with, allowed);
        if (r < 0) return std::unexpected(makeError(Kind::openFailed, r));
        r = avformat_find_stream_info(in.format, nullptr);
        if (r < 0) return std::unexpected(makeError(Kind::openFailed, r));
        const AVCodec* decoder = nullptr;
        r = av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (r < 0 || !decoder) return std::unexpected(makeError(Kind::unsupported, r < 0 ? r : AVERROR_DECODER_NOT_FOUND));
        const AVStream* st = in.format->streams[r];
        const int rate = st->codecpar->sample_rate;
        if (rate <= 0) return std::unexpected(makeError(Kind::openFailed, AVERROR_INVALIDDATA));

        AudioProbe probe;
        probe.sampleRate = double(rate);
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.num > 0 && st->time_base.den > 0)
            probe.lengthFrames = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
        else if (in.format->duration != AV_NOPTS_VALUE && in.format->duration > 0)
            probe.lengthFrames = av_rescale_q(in.format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
        return probe;
    };
    // A mislabelled file is probed as open() reads it: the others of our demuxers.
    auto probe = probeWith(demuxer, demuxerName);
    if (!probe) {
        if (auto other = probeWith(nullptr, safeDemuxersExcept(demuxerName))) return other;
    }
    return probe;
}

} // namespace qf::media
