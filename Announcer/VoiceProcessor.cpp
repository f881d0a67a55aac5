/*
 * A voice is converted to the standard format, copied into a longer output buffer, pitch-shifted,
 * and run block by block through the effect units its preset asks for. The extra length gives
 * echoes and reverb time to fade, and the quiet end is trimmed last. Failures come back as errors,
 * including running out of memory while the chain is built or run.
 */
#include "Announcer/VoiceProcessor.h"

#include "Announcer/AudioBuffers.h"
#include "Announcer/Effects/VoiceEffects.h"
#include "Platform/Audio/Denormals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

namespace qf::announcer {

namespace {

void zeroNonFinite(float* x, std::int64_t frames) {
    for (std::int64_t i = 0; i < frames; ++i)
        if (!std::isfinite(x[i])) x[i] = 0;
}

// Units the settings leave out are never built, and process skips them. One chain must serve a
// whole voice, since echoes and reverb carry over from one block to the next.
struct Chain {
    explicit Chain(const VoiceFXSettings& s) : equalizer(s) {
        if (s.compress) compressor.emplace();
        if (s.distortion) distortion.emplace(s.distortion->preset, s.distortion->mix);
        if (s.delay) delay.emplace(s.delay->time, s.delay->feedback, s.delay->mix);
        if (s.reverb) reverb.emplace(s.reverb->preset, s.reverb->mix);
    }
    void process(float* left, float* right, std::int64_t frames) {
        equalizer.process(left, right, frames);
        if (compressor) compressor->process(left, right, frames);
        if (distortion) distortion->process(left, right, frames);
        if (delay) delay->process(left, right, frames);
        if (reverb) reverb->process(left, right, frames);
    }
    effects::Equalizer equalizer;
    std::optional<effects::Compressor> compressor;
    std::optional<effects::Distortion> distortion;
    std::optional<effects::Delay> delay;
    std::optional<effects::Reverb> reverb;
};

} // namespace

// "Dub Echo" repeats every 0.375 s, and 7 × 0.375 = 2.625 s exceeds its 2 s reverb tail, so it
// gets 2.625 s. "Stadium" keeps 3.5 s, as 7 × 0.28 is only 1.96 s.
std::int64_t VoiceProcessor::tailFrames(const VoiceFXSettings& s) {
    double tail = !s.reverb ? 0.3 : s.reverb->preset == 8 ? 3.5 : 2.0;
    if (s.delay && 7 * s.delay->time >= tail) tail = 7 * s.delay->time;
    return static_cast<std::int64_t>(tail * AudioBuffers::sampleRate);
}

Result<Buffer> VoiceProcessor::process(const Buffer& voice, VoiceFXPreset preset, const Observer& untrimmed) {
    // Decaying tails would otherwise crawl through denormals.
    const audio::ScopedFlushDenormals flush;
    const VoiceFXSettings& settings = preset.settings();
    auto converted = AudioBuffers::convert(voice);
    if (!converted) return converted;
    const PcmBuffer& in = **converted;
    const std::int64_t voiceFrames = in.frameLength();
    const std::int64_t total = voiceFrames + tailFrames(settings);

    // The output is the working area: the voice is copied in (the caller's
    // buffer stays as it was) and the chain runs over it in place.
    auto made = AudioBuffers::make(total);
    if (!made) return made;
    PcmBuffer& out = **made;
    float* left = out.floatChannel(0);
    float* right = out.floatChannel(1);
    const std::uint32_t channels = in.format().channelCount;
    std::copy_n(in.floatChannel(0), voiceFrames, left);
    // With one channel the index is min(1, 0) = 0, so a mono voice goes to both sides; otherwise
    // the second channel is used.
    std::copy_n(in.floatChannel(std::min<std::uint32_t>(1, channels - 1)), voiceFrames, right);
    // A NaN would otherwise ring for ever in the delay and the reverb.
    zeroNonFinite(left, voiceFrames);
    zeroNonFinite(right, voiceFrames);

    if (auto pitched = effects::pitchShift(left, right, voiceFrames, settings.semitones); !pitched)
        return std::unexpected(pitched.error());
    // The samples are checked again because the pitch shift has rewritten them since the first
    // pass.
    zeroNonFinite(left, voiceFrames);
    zeroNonFinite(right, voiceFrames);

    try {
        Chain chain(settings);
        // The last block is shorter when the total is not a multiple of kBlockFrames.
        for (std::int64_t at = 0; at < total; at += effects::kBlockFrames)
            chain.process(left + at, right + at, std::min(effects::kBlockFrames, total - at));
    } catch (const std::bad_alloc&) {
        return std::unexpected<Error>(AudioBuffersFailure::allocation);
    }

    if (untrimmed) untrimmed(out);
    // `out` refers to the buffer held by `made`, so the trim shows in what is returned.
    AudioBuffers::trimTail(out, trimThreshold, trimKeep);
    return made;
}

} // namespace qf::announcer
