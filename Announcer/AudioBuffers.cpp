/*
 * Creates, loads, converts, measures, edits and saves PCM buffers. Loading reads a file at its own
 * rate and channel count into a growing buffer and hands that to the conversion, which returns
 * standard input untouched and runs everything else through libswresample. Writing goes the other
 * way, packing planar floats into 24-bit WAV blocks for an atomic file writer. The editing
 * functions change a caller's buffer in place and share no state. When loading and converting, the
 * frame length is set once the samples are in, because it tells later steps how much of the
 * capacity counts.
 */
#include "Announcer/AudioBuffers.h"

#include "AudioEngine/AudioFileDecoder.h"
#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeErrors.h"
#include "Media/AudioFileReader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace qf::announcer {
namespace {

// Buffers count frames in 32 bits, so wider sizes are compared with this before they are narrowed;
// an unchecked cast would wrap a huge request into a small buffer.
constexpr std::uint32_t kMaxFrames = std::numeric_limits<std::uint32_t>::max();

// Looks at sample type and layout only. The rate and the channel count may be anything, so
// functions that need a certain count test it themselves.
bool isStandardPlanar(const PcmBuffer& b) {
    return b.format().sampleType == SampleType::float32 && !b.format().interleaved;
}

std::unexpected<Error> unsupportedSource() {
    return std::unexpected<Error>(AudioBuffersFailure::conversion("unsupported source format"));
}
std::unexpected<Error> allocationFailure() { return std::unexpected<Error>(AudioBuffersFailure::allocation); }

struct SwrFree {
    // swr_free wants the address of a pointer and nulls it. Here that is the local copy, which is
    // enough because the unique_ptr drops its own.
    void operator()(SwrContext* c) const { swr_free(&c); }
};

std::string lowerCase(std::string s) {
    // Only ASCII letters change, so the result does not depend on the locale and the bytes of
    // multi-byte characters pass through.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A reader's failure as the decoder shows it, handed on as a platform error.
Error readFailure(const media::ReadError& e, const std::string& fileName) {
    using Kind = media::ReadError::Kind;
    // Running out of memory is reported like any other failed allocation, without the file's name;
    // the other kinds keep the reader's code and get a text that names the file.
    if (e.kind == Kind::outOfMemory) return AudioBuffersFailure::allocation;
    const AudioDecodingError decoding = e.kind == Kind::unsupported
                                            ? AudioDecodingError::unsupportedFormat(fileName)
                                            : AudioDecodingError::unreadable(fileName, e.reason);
    return qf::Error{e.code, decoding.description()};
}

void put16(std::uint8_t* p, std::uint16_t v) {
    // Shifting fixes the byte order whatever the host uses: 0x1234 is stored as 34 12.
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// NaN is 0; the rest clamped to −1…1, scaled and rounded half away from zero.
std::int32_t sample24(float x) {
    // std::clamp would pass a NaN through, and lround has no defined result for one.
    if (std::isnan(x)) return 0;
    // Both signs use the same scale, so −1 gives −8388607 and the lowest 24-bit value is never
    // produced. An input of 0.5 becomes 4194303.5 and rounds to 4194304.
    return std::int32_t(std::lround(std::clamp(double(x), -1.0, 1.0) * 8388607.0));
}

} // namespace

void AudioBuffers::setAllocationLimitForTesting(std::size_t bytes) { PcmBuffer::setAllocationLimitForTesting(bytes); }

Result<Buffer> AudioBuffers::make(std::int64_t frames) {
    // Must come before the casts below. A negative count passes here and ends as an empty buffer
    // with room for one frame.
    if (frames > std::int64_t(kMaxFrames)) return allocationFailure();
    auto made = PcmBuffer::make(format, std::uint32_t(std::max<std::int64_t>(frames, 1)));
    if (!made) return std::unexpected<Error>(made.error());
    (*made)->setFrameLength(std::uint32_t(std::max<std::int64_t>(frames, 0)));
    return *made;
}

Result<Buffer> AudioBuffers::make(std::span<const float> left, std::optional<std::span<const float>> right) {
    auto made = make(std::int64_t(left.size()));
    if (!made) return made;
    PcmBuffer& b = **made;
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!left.empty()) std::memcpy(b.floatChannel(0), left.data(), left.size() * sizeof(float));
    const std::span<const float> r = right ? *right : left;
    // With 5 left and 3 right samples, the last two frames of channel 1 keep the zeros they were
    // created with; a longer right side is cut.
    const std::size_t n = std::min(left.size(), r.size());
    if (n > 0) std::memcpy(b.floatChannel(1), r.data(), n * sizeof(float));
    return made;
}

Result<Buffer> AudioBuffers::convert(const Buffer& source) {
    const PcmFormat& f = source->format();
    // Source and result are then one and the same buffer, so an in-place edit of the result also
    // changes the source.
    if (f == format) return source;
    const double rate = f.sampleRate;
    // The limit of 64 matches the array of input plane pointers in the loop below; raise them
    // together.
    if (!std::isfinite(rate) || !(rate > 0) || f.channelCount < 1 || f.channelCount > 64) return unsupportedSource();
    // swresample takes whole-number rates, so 22050.4 is converted as 22050, and a rate that
    // rounds to 0 is refused.
    const double inRate = std::round(rate);
    if (inRate < 1 || inRate > double(INT_MAX)) return unsupportedSource();

    // The expected length plus 4096 frames of slack for rounding and for what the resampler
    // releases at the end. One second at 22050 Hz gives 44100 + 4096 = 48196.
    const double capacity = std::trunc(sampleRate / rate * double(source->frameLength())) + 4096;
    // Tested while still a double, because casting a double beyond the integer's range is
    // undefined.
    if (!(capacity <= double(kMaxFrames))) return allocationFailure();
    auto made = PcmBuffer::make(format, std::uint32_t(capacity));
    if (!made) return std::unexpected<Error>(made.error());
    const Buffer out = *made;

    const bool mono = f.channelCount == 1;
    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    // Only the channel count is known, so swresample's default layout for it decides the downmix;
    // six channels, for instance, are taken as 5.1.
    av_channel_layout_default(&inLayout, int(f.channelCount));
    // Mono stays mono and is copied into both channels below: swresample's
    // own upmix puts it at 1/√2 a side, 3 dB below the source.
    av_channel_layout_default(&outLayout, mono ? 1 : 2);
    const bool s16 = f.sampleType == SampleType::int16;
    // Interleaved input is one packed plane, planar input one plane per channel. A wrong choice
    // here would make swresample read the wrong number of pointers.
    const AVSampleFormat inFormat = s16 ? (f.interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P)
                                        : (f.interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP);
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLTP, int(sampleRate), &inLayout, inFormat,
                                 int(inRate), 0, nullptr);
    // Takes ownership before the result is checked, so every return from here on frees the
    // context.
    std::unique_ptr<SwrContext, SwrFree> swr(raw);
    // Released ahead of the check, so its early return leaves nothing behind.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !swr || swr_init(swr.get()) < 0) return unsupportedSource();

    const std::uint64_t inBytesPerFrame = f.bytesPerFrame();
    const std::uint32_t outChannels = mono ? 1 : 2;
    std::uint32_t produced = 0;
    // Works from the current value of produced, so it has to be called again before each
    // conversion to append rather than overwrite.
    auto outPlanes = [&](std::uint8_t** planes) {
        for (std::uint32_t c = 0; c < outChannels; ++c)
            planes[c] = reinterpret_cast<std::uint8_t*>(out->floatChannel(c) + produced);
    };
    // swr_convert takes its output count as an int, hence the cap on the free space.
    auto room = [&] { return int(std::min<std::uint64_t>(out->frameCapacity() - produced, INT_MAX)); };
    // The whole source in one call (split only past what an int counts), then a flush.
    const std::uint32_t total = source->frameLength();
    std::uint32_t consumed = 0;
    // The body runs once even for an empty source, with n = 0. Pieces of 2^30 frames fit an int:
    // 2,500,000,000 frames go in as two full pieces and one of 352,516,352.
    do {
        const std::uint32_t n = std::min<std::uint32_t>(total - consumed, 1u << 30);
        const std::uint8_t* in[64];
        // inBytesPerFrame is 64 bits wide so that this offset is too; 2^30 frames of 8 bytes would
        // wrap a 32-bit product.
        for (std::uint32_t a = 0; a < source->arrayCount(); ++a)
            in[a] = static_cast<const std::uint8_t*>(source->data(a)) + consumed * inBytesPerFrame;
        std::uint8_t* planes[2];
        outPlanes(planes);
        // The return value is the number of frames written per channel. It can be less than the
        // input suggests, since the resampler holds some back until the flush.
        const int got = swr_convert(swr.get(), planes, room(), in, int(n));
        if (got < 0) return std::unexpected<Error>(AudioBuffersFailure::conversion(media::errorText(got)));
        produced += std::uint32_t(got);
        consumed += n;
    } while (consumed < total);
    std::uint8_t* planes[2];
    outPlanes(planes);
    // Null input tells swresample that nothing more will come, and it gives out the frames it
    // held. Without this call the end of the sound would be missing.
    const int flushed = swr_convert(swr.get(), planes, room(), nullptr, 0);
    if (flushed < 0) return std::unexpected<Error>(AudioBuffersFailure::conversion(media::errorText(flushed)));
    produced += std::uint32_t(flushed);
    // The count really produced, not the estimate, so the slack in the capacity is never heard.
    out->setFrameLength(produced);
    // Only channel 0 was filled for a mono source.
    if (mono && produced > 0)
        std::memcpy(out->floatChannel(1), out->floatChannel(0), std::size_t(produced) * sizeof(float));
    return out;
}

Result<Buffer> AudioBuffers::load(const std::filesystem::path& path) {
    const std::string fileName = path.filename().string();
    auto opened = media::AudioFileReader::open(path.string());
    if (!opened) return std::unexpected(readFailure(opened.error(), fileName));
    media::AudioFileReader& reader = **opened;
    const int channels = reader.channelCount();
    if (channels < 1)
        return std::unexpected<Error>(qf::Error{0, AudioDecodingError::unsupportedFormat(fileName).description()});
    // The file's own rate and channel count are kept here, so all resampling and downmixing
    // happens once, in the conversion at the end.
    const PcmFormat fileFormat{reader.sampleRate(), std::uint32_t(channels), SampleType::float32, false};

    // The stated length, held to what the file's size could hold (a damaged
    // header may claim hours); the buffer doubles past it.
    constexpr std::int64_t kMinimum = 65536;
    constexpr std::int64_t kMaxFramesPerByte = 64;
    // A reader that states no length starts with 65536 frames and relies on growth.
    std::int64_t capacity = reader.lengthFrames() > 0 ? reader.lengthFrames() : kMinimum;
    std::error_code sizeError;
    const auto fileBytes = std::filesystem::file_size(path, sizeError);
    // A 10,000-byte file claiming 10,000,000 frames fails this test, as 156,250 is more than
    // 10,000, and starts with 640,000 frames instead. If the size can't be read, the stated length
    // stands.
    if (!sizeError && fileBytes < std::uintmax_t(capacity / kMaxFramesPerByte))
        capacity = std::max(kMinimum, std::int64_t(fileBytes) * kMaxFramesPerByte);
    capacity = std::clamp<std::int64_t>(capacity, 1, kMaxFrames);
    auto made = PcmBuffer::make(fileFormat, std::uint32_t(capacity));
    if (!made) return std::unexpected<Error>(made.error());
    Buffer buffer = *made;

    std::vector<float*> planes(static_cast<std::size_t>(channels));
    std::uint32_t frames = 0;
    for (;;) {
        // Growing comes before reading so that each read has room for at least one frame; with no
        // room, a count of 0 could not be told from the end of the file.
        if (frames == buffer->frameCapacity()) {
            // No larger buffer is possible, so the load fails rather than returning a shortened
            // sound.
            if (frames == kMaxFrames) return allocationFailure();
            const std::uint64_t grown = std::min<std::uint64_t>(std::uint64_t(frames) * 2, kMaxFrames);
            auto bigger = PcmBuffer::make(fileFormat, std::uint32_t(grown));
            if (!bigger) return std::unexpected<Error>(bigger.error());
            for (int c = 0; c < channels; ++c)
                std::memcpy((*bigger)->floatChannel(std::uint32_t(c)), buffer->floatChannel(std::uint32_t(c)),
                            std::size_t(frames) * sizeof(float));
            // The old buffer is let go only now, after its frames have been copied.
            buffer = *bigger;
        }
        // Set again on each pass, because both the write position and the buffer itself can have
        // changed.
        for (int c = 0; c < channels; ++c) planes[std::size_t(c)] = buffer->floatChannel(std::uint32_t(c)) + frames;
        auto got = reader.read(planes.data(), channels, std::int64_t(buffer->frameCapacity() - frames));
        if (!got) return std::unexpected(readFailure(got.error(), fileName));
        // Failures were handled above, so zero or less means the end of the file.
        if (*got <= 0) break;
        frames += std::uint32_t(*got);
    }
    // The conversion reads its input length from here, so this must precede it.
    buffer->setFrameLength(frames);
    return convert(buffer);
}

Result<void> AudioBuffers::write(const PcmBuffer& buffer, const std::filesystem::path& path) {
    const std::string fileName = path.filename().string();
    if (lowerCase(path.extension().string()) != ".wav")
        return std::unexpected<Error>(qf::Error{bridge::fileWriteUnknown, "Only WAV files can be written (" +
                                                                              bridge::inQuotes(fileName) + ")."});
    const PcmFormat& f = buffer.format();
    // The buffer need not be in the standard format: it is written at its own rate, rounded to
    // whole hertz, with its own channel count.
    if (!isStandardPlanar(buffer) || f.channelCount < 1) return unsupportedSource();
    const double rate = std::round(f.sampleRate);
    const std::uint64_t channels = f.channelCount;
    const std::uint64_t blockAlign = 3 * channels;
    // These are the widths of the header fields: 16 bits for the block size, which allows up to
    // 21,845 channels, and 32 bits for the bytes per second. Stereo at 44100 Hz needs 6 and
    // 264,600.
    if (!std::isfinite(rate) || rate < 1 || blockAlign > 0xFFFF ||
        rate * double(blockAlign) > double(std::numeric_limits<std::uint32_t>::max()))
        return unsupportedSource();
    const std::uint64_t frames = buffer.frameLength();
    const std::uint64_t dataBytes = frames * blockAlign;
    // The RIFF size (36 + data) must fit the header's 32 bits too.
    if (dataBytes > std::uint64_t(std::numeric_limits<std::uint32_t>::max()) - 36)
        return std::unexpected<Error>(
            qf::Error{bridge::fileWriteUnknown, bridge::inQuotes(fileName) + " is too long for a WAV file."});

    // The callback returns nothing, so when the sink refuses data it simply stops, and the failure
    // is picked up from the writer's result.
    auto written = writeFileAtomically(path.string(), [&](const ByteSink& sink) {
        std::uint8_t header[44];
        std::memcpy(header, "RIFF", 4);
        // The 36 bytes are what follows this field besides samples: 4 for "WAVE", 24 for the
        // format chunk and 8 for the data chunk's header.
        put32(header + 4, std::uint32_t(36 + dataBytes));
        std::memcpy(header + 8, "WAVEfmt ", 8);
        put32(header + 16, 16);
        put16(header + 20, 1);
        put16(header + 22, std::uint16_t(channels));
        put32(header + 24, std::uint32_t(rate));
        put32(header + 28, std::uint32_t(rate * double(blockAlign)));
        put16(header + 32, std::uint16_t(blockAlign));
        put16(header + 34, 24);
        std::memcpy(header + 36, "data", 4);
        put32(header + 40, std::uint32_t(dataBytes));
        if (!sink(header, sizeof header)) return;

        constexpr std::uint64_t kBlockFrames = 16384;
        // One block is reused for the whole file, 98,304 bytes for long stereo sounds. With no
        // frames the loop is skipped and the file is just the header.
        std::vector<std::uint8_t> block(std::size_t(std::min(kBlockFrames, std::max<std::uint64_t>(frames, 1)) * blockAlign));
        for (std::uint64_t at = 0; at < frames; at += kBlockFrames) {
            const std::uint64_t k = std::min(kBlockFrames, frames - at);
            std::uint8_t* p = block.data();
            for (std::uint64_t i = 0; i < k; ++i)
                for (std::uint32_t c = 0; c < channels; ++c) {
                    // Planar input becomes interleaved output: all channels of one frame are
                    // written before the next frame.
                    const std::int32_t v = sample24(buffer.floatChannel(c)[at + i]);
                    // The low three bytes of the two's complement value, lowest first, so −2 is
                    // stored as FE FF FF.
                    p[0] = std::uint8_t(v);
                    p[1] = std::uint8_t(v >> 8);
                    p[2] = std::uint8_t(v >> 16);
                    p += 3;
                }
            if (!sink(block.data(), std::size_t(k * blockAlign))) return;
        }
    });
    if (!written) return std::unexpected<Error>(written.error());
    return {};
}

double AudioBuffers::duration(const PcmBuffer& buffer) {
    assert(isStandardPlanar(buffer));
    if (!isStandardPlanar(buffer)) return 0;
    // The rate is used as it stands and must be above zero for a meaningful length.
    return double(buffer.frameLength()) / buffer.format().sampleRate;
}

float AudioBuffers::peak(const PcmBuffer& buffer) {
    assert(isStandardPlanar(buffer));
    if (!isStandardPlanar(buffer)) return 0;
    // Stays 0 for an empty or silent buffer, which normalize relies on to leave such a buffer
    // alone.
    float p = 0;
    for (std::uint32_t c = 0; c < buffer.format().channelCount; ++c) {
        const float* x = buffer.floatChannel(c);
        for (std::uint32_t i = 0; i < buffer.frameLength(); ++i) {
            const float a = std::fabs(x[i]);
            if (a > p) p = a; // NaN never compares greater
        }
    }
    return p;
}

void AudioBuffers::normalize(PcmBuffer& buffer, float target) {
    assert(isStandardPlanar(buffer));
    if (!isStandardPlanar(buffer)) return;
    const float p = peak(buffer);
    // Nothing to scale in silence, and dividing by a zero peak would spread infinities and NaN.
    if (!(p > 0)) return;
    // One factor for all channels keeps their balance. It also raises quiet sound: a peak of 0.445
    // with a target of 0.89 doubles every sample.
    const float scale = target / p;
    for (std::uint32_t c = 0; c < buffer.format().channelCount; ++c) {
        float* x = buffer.floatChannel(c);
        for (std::uint32_t i = 0; i < buffer.frameLength(); ++i) x[i] *= scale;
    }
}

void AudioBuffers::trimTail(PcmBuffer& buffer, float threshold, double keep) {
    assert(isStandardPlanar(buffer));
    assert(keep >= 0);
    if (!isStandardPlanar(buffer)) return;
    const std::uint32_t length = buffer.frameLength();
    // −1 lets the first channel search down to frame 0 and marks that nothing loud was found.
    std::int64_t found = -1;
    for (std::uint32_t c = 0; c < buffer.format().channelCount; ++c) {
        const float* x = buffer.floatChannel(c);
        // Backwards, stopping at the index an earlier channel already found.
        for (std::int64_t i = std::int64_t(length) - 1; i > found; --i)
            if (std::fabs(x[i]) >= threshold) {
                found = i;
                break;
            }
    }
    // A buffer that never reaches the threshold is treated as if frame 0 were loud, so it shrinks
    // to the keep time.
    const std::int64_t last = std::max<std::int64_t>(found, 0);
    // A negative or NaN keep keeps nothing past the loud frame.
    const double keepFrames = std::trunc(std::max(0.0, keep) * buffer.format().sampleRate);
    // With the last loud frame at 10,000 and half a second kept at 44100 Hz, the end is 10,000 +
    // 22,050 = 32,050. It is then held to the present length, so trimming never lengthens a
    // buffer.
    double end = double(last) + keepFrames;
    if (!(end < double(length))) end = double(length); // NaN too (a buffer with a NaN rate)
    buffer.setFrameLength(std::uint32_t(end));
}

void AudioBuffers::mix(const PcmBuffer& source, PcmBuffer& destination, double start, float gain) {
    assert(isStandardPlanar(source) && isStandardPlanar(destination));
    assert(destination.format().channelCount == 2);
    if (!isStandardPlanar(source) || !isStandardPlanar(destination) || destination.format().channelCount != 2 ||
        source.format().channelCount < 1)
        return;
    // Only the destination's rate is used. Samples are added frame for frame without resampling,
    // so the source should already have the same rate.
    const double at = std::trunc(start * destination.format().sampleRate);
    // A time whose offset no integer holds (NaN, infinite, enormous) mixes nothing.
    if (!std::isfinite(at) || at < 0 || at >= 9.2e18) return;
    const std::int64_t offset = std::int64_t(at);
    // Goes negative when the start lies past the destination's end, which the next test catches. A
    // destination of 100,000 frames, an offset of 90,000 and a source of 20,000 give 10,000.
    const std::int64_t n = std::min<std::int64_t>(std::int64_t(destination.frameLength()) - offset,
                                                  std::int64_t(source.frameLength()));
    if (n < 1) return;
    const float* l = source.floatChannel(0);
    // Resolves to channel 0 for a mono source and channel 1 otherwise; further channels are not
    // mixed.
    const float* r = source.floatChannel(std::min<std::uint32_t>(1, source.format().channelCount - 1));
    float* dl = destination.floatChannel(0) + offset;
    float* dr = destination.floatChannel(1) + offset;
    for (std::int64_t k = 0; k < n; ++k) {
        // Sums are not clamped and may pass ±1, so a caller layering several sounds has to bring
        // the level down afterwards.
        dl[k] += gain * l[k];
        dr[k] += gain * r[k];
    }
}

} // namespace qf::announcer
