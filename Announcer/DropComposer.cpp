/*
 * Gathers the spoken line and the optional intro and outro, then lays them into one stereo buffer.
 * Both ways of rendering end in the composing step, which converts its inputs, runs the effect
 * chain, works out start times from the lengths and mixes at fixed gains before normalizing. The
 * first error at any step ends the work and is returned.
 */
#include "Announcer/DropComposer.h"

#include "Announcer/AudioBuffers.h"
#include "Announcer/SpeechRenderer.h"
#include "Announcer/VoiceProcessor.h"

#include <algorithm>
#include <cmath>

namespace qf::announcer::DropComposer {

Result<Buffer> processVoice(const Buffer& voice, VoiceFXPreset preset) { return VoiceProcessor::process(voice, preset); }

Result<Buffer> render(const DropRecipe& recipe, const Sounds& sounds, const Speak& speak) {
    auto voice = speak(recipe);
    if (!voice) return std::unexpected(voice.error());
    if (!recipe.effectsOn) return compose(*voice, VoiceFXPreset::clean, std::nullopt, std::nullopt);
    std::optional<Buffer> intro, outro;
    if (recipe.intro) {
        auto b = sounds(*recipe.intro);
        if (!b) return std::unexpected(b.error());
        intro = std::move(*b);
    }
    if (recipe.outro) {
        auto b = sounds(*recipe.outro);
        if (!b) return std::unexpected(b.error());
        outro = std::move(*b);
    }
    return compose(*voice, recipe.preset, intro, outro);
}

Result<Buffer> render(const DropRecipe& recipe, const Sounds& sounds, const CancellationToken& token) {
    // Capturing the token by reference works because the lambda is used only while this call runs.
    return render(recipe, sounds, [&token](const DropRecipe& r) {
        return SpeechRenderer::render(r.text, r.voiceIdentifier.value_or(std::string()), r.rate, r.pitch, token);
    });
}

Result<Buffer> compose(const Buffer& voice, VoiceFXPreset preset, const std::optional<Buffer>& intro,
                       const std::optional<Buffer>& outro, const Processor& process) {
    auto spoken = AudioBuffers::convert(voice);
    if (!spoken) return std::unexpected(spoken.error());
    // A standard buffer comes back as it is; anything else is refused or
    // converted, so every length below has a finite rate.
    std::optional<Buffer> in, out;
    if (intro) {
        auto b = AudioBuffers::convert(*intro);
        if (!b) return std::unexpected(b.error());
        in = std::move(*b);
    }
    if (outro) {
        auto b = AudioBuffers::convert(*outro);
        if (!b) return std::unexpected(b.error());
        out = std::move(*b);
    }
    auto processed = process(*spoken, preset);
    if (!processed) return std::unexpected(processed.error());

    const double introLength = in ? AudioBuffers::duration(**in) : 0.0;
    const double spokenLength = AudioBuffers::duration(**spoken);
    const double processedLength = AudioBuffers::duration(**processed);
    const double voiceStart = in ? std::max(introLength - introOverlap, 0.0) : 0.0;
    // Timed from the voice before effects, so a tail added by the chain rings under the outro. A 2
    // s intro, 3 s voice, 4 s processed voice and 1 s outro start the voice at 1.7 s and the outro
    // at 4.75 s, and last 5.75 s.
    const double outroStart = voiceStart + spokenLength + outroGap;
    double length = std::max({introLength, voiceStart + processedLength, 0.0});
    if (out) length = std::max(length, outroStart + AudioBuffers::duration(**out));

    // The extra frame makes up for the truncated fraction and keeps the mix from being empty.
    auto mix = AudioBuffers::make(std::int64_t(std::trunc(length * AudioBuffers::sampleRate)) + 1);
    if (!mix) return std::unexpected(mix.error());
    if (in) AudioBuffers::mix(**in, **mix, 0.0, introGain);
    AudioBuffers::mix(**processed, **mix, voiceStart, voiceGain);
    if (out) AudioBuffers::mix(**out, **mix, outroStart, outroGain);
    // Has to come last, as overlapping parts can add up beyond full scale.
    AudioBuffers::normalize(**mix, peakLevel);
    return mix;
}

} // namespace qf::announcer::DropComposer
