// The file entries of the analysis: decoding with the decks' reader (so a
// grid found here lines up with playback), down-mixing by averaging the
// channels, and resampling to the analysis rate with libswresample.
#include "Analysis/OnsetDetector.h"
#include "Analysis/TrackAnalyzer.h"
#include "Media/AudioFileReader.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace qf {
namespace {

constexpr const char* kUnsupportedFormat = "unsupported format";
constexpr const char* kConversionFailed = "conversion failed";

struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using Resampler = std::unique_ptr<SwrContext, SwrFree>;

// Mono float in, mono float out. SoX's resampler at its high-quality setting
// when FFmpeg has it, else swresample's own with a longer filter than its
// default; null when neither can be set up.
Resampler makeResampler(std::int64_t inputRate, std::int64_t outputRate) {
    for (const bool soxr : {true, false}) {
        Resampler swr(swr_alloc());
        if (!swr) return nullptr;
        const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        bool ok = av_opt_set_chlayout(swr.get(), "in_chlayout", &mono, 0) >= 0 &&
                  av_opt_set_chlayout(swr.get(), "out_chlayout", &mono, 0) >= 0 &&
                  av_opt_set_int(swr.get(), "in_sample_rate", inputRate, 0) >= 0 &&
                  av_opt_set_int(swr.get(), "out_sample_rate", outputRate, 0) >= 0 &&
                  av_opt_set_sample_fmt(swr.get(), "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0) >= 0 &&
                  av_opt_set_sample_fmt(swr.get(), "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0) >= 0;
        if (soxr) {
            ok = ok && av_opt_set(swr.get(), "resampler", "soxr", 0) >= 0 &&
                 av_opt_set_int(swr.get(), "precision", 20, 0) >= 0;
        } else {
            ok = ok && av_opt_set_int(swr.get(), "filter_size", 64, 0) >= 0 &&
                 av_opt_set_int(swr.get(), "phase_shift", 12, 0) >= 0;
        }
        if (ok && swr_init(swr.get()) >= 0) return swr;
    }
    return nullptr;
}

// The averaged channels of one block read from the file.
void downMix(const std::vector<float>& planar, std::int64_t stride, int channels, std::int64_t frames, float* mono) {
    if (channels == 1) {
        std::copy(planar.begin(), planar.begin() + frames, mono);
        return;
    }
    if (channels == 2) {
        const float* l = planar.data();
        const float* r = planar.data() + stride;
        for (std::int64_t i = 0; i < frames; ++i) mono[i] = (l[i] + r[i]) * 0.5f;
        return;
    }
    const float scale = 1.0f / float(channels);
    for (std::int64_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += planar[std::size_t(c * stride + i)];
        mono[i] = sum * scale;
    }
}

} // namespace

std::expected<TrackAnalyzer::MonoAudio, AnalysisError> TrackAnalyzer::loadMono(const std::string& path,
                                                                              const Cancelled& cancelled) {
    auto opened = media::AudioFileReader::open(path);
    if (!opened) {
        const media::ReadError& e = opened.error();
        return std::unexpected(AnalysisError::unreadable(
            e.kind == media::ReadError::Kind::unsupported ? std::string(kUnsupportedFormat) : e.reason));
    }
    media::AudioFileReader& reader = **opened;
    const double rate = reader.sampleRate();
    const int channels = reader.channelCount();
    if (!(rate > 0) || !std::isfinite(rate) || channels < 1)
        return std::unexpected(AnalysisError::unreadable(kUnsupportedFormat));
    Resampler swr = makeResampler(std::llround(rate), std::llround(analysisSampleRate));
    if (!swr) return std::unexpected(AnalysisError::unreadable(kUnsupportedFormat));

    // The length the file states; one guessed from the bit rate counts as unknown.
    const std::int64_t lengthFrames = reader.lengthFrames();
    const double fileDuration = lengthFrames > 0 ? double(lengthFrames) / rate : 0.0;
    const auto expected = std::int64_t(fileDuration * analysisSampleRate);

    MonoAudio audio;
    audio.samples.reserve(std::size_t(std::min(expected + 1024, maxAnalyzedSamples)));

    const auto blockFrames = static_cast<std::size_t>(readBlockFrames);
    std::vector<float> planar(static_cast<std::size_t>(channels) * blockFrames);
    std::vector<float*> planes(static_cast<std::size_t>(channels));
    for (std::size_t c = 0; c < planes.size(); ++c) planes[c] = planar.data() + c * blockFrames;
    std::vector<float> mono(blockFrames);
    // Resampled audio waiting to be handed out in chunks. The resampler always
    // gets room for all it can give, so it never holds input back (libsoxr
    // under swresample crashed flushing its tail into a buffer too short).
    std::vector<float> staged;
    std::size_t stagedFrom = 0;

    std::int64_t framesRead = 0;
    bool inputDone = false; // the reader reached the end or failed
    bool finished = false;  // and the resampler's tail is out too
    std::optional<media::ReadError> readError;
    int conversionError = 0;

    const auto convert = [&](const float* in, int count) {
        const int room = swr_get_out_samples(swr.get(), count);
        if (room < 0) return room;
        if (stagedFrom > 0) {
            staged.erase(staged.begin(), staged.begin() + std::ptrdiff_t(stagedFrom));
            stagedFrom = 0;
        }
        const std::size_t at = staged.size();
        staged.resize(at + std::size_t(room));
        auto* out = reinterpret_cast<std::uint8_t*>(staged.data() + at);
        const auto* src = reinterpret_cast<const std::uint8_t*>(in);
        // A null input flushes the filter's tail.
        const int r = swr_convert(swr.get(), &out, room, in ? &src : nullptr, count);
        staged.resize(at + std::size_t(std::max(r, 0)));
        return r;
    };

    while ((!finished || stagedFrom < staged.size()) && conversionError == 0 &&
           std::int64_t(audio.samples.size()) < maxAnalyzedSamples) {
        if (cancelled && cancelled()) return std::unexpected(AnalysisError::cancelled());
        // One chunk: pull blocks through the resampler until it is full or the stream is over.
        while (!finished && staged.size() - stagedFrom < std::size_t(convertChunkFrames)) {
            int r = 0;
            if (!inputDone) {
                auto got = reader.read(planes.data(), channels, readBlockFrames);
                if (!got) {
                    readError = got.error();
                    inputDone = true;
                    continue;
                }
                if (*got == 0) {
                    inputDone = true;
                    continue;
                }
                framesRead += *got;
                downMix(planar, readBlockFrames, channels, *got, mono.data());
                r = convert(mono.data(), int(*got));
            } else {
                r = convert(nullptr, 0);
                if (r == 0) finished = true;
            }
            if (r < 0) {
                conversionError = r;
                break;
            }
        }
        const std::size_t n = std::min(staged.size() - stagedFrom, std::size_t(convertChunkFrames));
        audio.samples.insert(audio.samples.end(), staged.begin() + std::ptrdiff_t(stagedFrom),
                             staged.begin() + std::ptrdiff_t(stagedFrom + n));
        stagedFrom += n;
        if (conversionError != 0 && audio.samples.empty()) {
            const std::string reason = media::errorText(conversionError);
            return std::unexpected(AnalysisError::unreadable(reason.empty() ? kConversionFailed : reason));
        }
    }

    if (audio.samples.empty()) {
        if (readError) return std::unexpected(AnalysisError::unreadable(readError->reason));
        return std::unexpected(AnalysisError::tooShort());
    }
    if (std::int64_t(audio.samples.size()) <= minimumSamples) return std::unexpected(AnalysisError::tooShort());
    const bool capped = std::int64_t(audio.samples.size()) >= maxAnalyzedSamples;
    if (capped) audio.samples.resize(std::size_t(maxAnalyzedSamples));
    audio.duration = fileDuration > 0 ? fileDuration : double(audio.samples.size()) / analysisSampleRate;
    if (capped && fileDuration <= 0) {
        // No stated length and more audio than is analysed: the duration is
        // still the whole file's, so the rest is decoded only to be counted.
        while (!inputDone) {
            auto got = reader.read(planes.data(), channels, readBlockFrames);
            if (!got || *got == 0) break;
            framesRead += *got;
        }
        audio.duration = double(framesRead) / rate;
    }
    return audio;
}

std::expected<TrackAnalysis, AnalysisError> TrackAnalyzer::analyze(const std::string& path, BPMRange range,
                                                                   TempoStyle style, const Cancelled& cancelled) {
    auto audio = loadMono(path, cancelled);
    if (!audio) return std::unexpected(audio.error());
    if (cancelled && cancelled()) return std::unexpected(AnalysisError::cancelled());
    TrackAnalysis analysis = analyze(audio->samples, analysisSampleRate, range, style);
    analysis.duration = audio->duration; // the whole file's, not the analysed stretch's
    return analysis;
}

std::expected<StructureFeatures, AnalysisError> TrackAnalyzer::structureFeatures(const std::string& path,
                                                                                 const Cancelled& cancelled) {
    auto audio = loadMono(path, cancelled);
    if (!audio) return std::unexpected(audio.error());
    if (cancelled && cancelled()) return std::unexpected(AnalysisError::cancelled());
    const OnsetEnvelope envelope = OnsetDetector::envelope(audio->samples, analysisSampleRate);
    return StructureFeatures::compute(audio->samples, analysisSampleRate, envelope);
}

} // namespace qf
