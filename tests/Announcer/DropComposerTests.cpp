/*
 * Checks how a drop is assembled from a voice, an optional intro and an optional outro: where each
 * part starts, how loud it ends up, how long the result runs and which error comes back. The
 * helpers build buffers of a known level, or silence with one loud frame, so positions and gains
 * can be read straight from the mix. The compose tests hand over ready buffers, some with their
 * own effect chain. The render test hands over a sound loader and a speaker that record their
 * calls, which pins the order of work.
 */
#include "Announcer/AudioBuffers.h"
#include "Announcer/DropComposer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace qf::announcer;

namespace drop_composer_tests {

// Rounds rather than truncates, because a product such as 0.7 * 44100 can land just below a whole
// frame and would lose one.
std::int64_t framesOf(double seconds) { return std::llround(seconds * AudioBuffers::sampleRate); }

Buffer level(double seconds, float value) {
    Buffer b = *AudioBuffers::make(framesOf(seconds));
    // Relies on AudioBuffers::make returning a buffer whose frame length is already set to the
    // requested count.
    for (std::uint32_t c = 0; c < 2; ++c) std::fill_n(b->floatChannel(c), b->frameLength(), value);
    return b;
}

Buffer tone(double seconds, float amplitude) {
    Buffer b = *AudioBuffers::make(framesOf(seconds));
    for (std::uint32_t i = 0; i < b->frameLength(); ++i)
        b->floatChannel(0)[i] = b->floatChannel(1)[i] = amplitude * float(std::sin(2 * M_PI * 440.0 * i / 44100.0));
    return b;
}

// A chain whose output is `seconds` long, the first frame 1 when `mark`.
DropComposer::Processor lengthening(double seconds, bool mark) {
    // Captures by value, since the returned function runs after lengthening has returned. It
    // ignores the voice it is given, so the processed length can differ from the spoken one.
    return [=](const Buffer&, VoiceFXPreset) -> qf::announcer::Result<Buffer> {
        Buffer out = level(seconds, 0.0f);
        if (mark) out->floatChannel(0)[0] = out->floatChannel(1)[0] = 1.0f;
        return out;
    };
}

Buffer marked(double seconds) {
    Buffer b = level(seconds, 0.0f);
    b->floatChannel(0)[0] = b->floatChannel(1)[0] = 0.5f;
    return b;
}

// The only frame that is not silent.
std::int64_t markAt(const PcmBuffer& b) {
    for (std::uint32_t i = 0; i < b.frameLength(); ++i)
        if (b.floatChannel(0)[i] != 0.0f) return i;
    // Reached when each frame of the first channel is zero.
    return -1;
}

} // namespace drop_composer_tests

using namespace drop_composer_tests;

TEST(DropComposer, LaysOutIntroVoiceAndOutro) {
    struct Case {
        std::optional<double> intro;
        double spoken, processed;
        std::optional<double> outro;
        double voiceStart;
        std::optional<double> outroStart;
        std::uint32_t frames;
    };
    // Row one: the voice starts 0.3 s before the intro ends, 2.0 - 0.3 = 1.7; the outro starts
    // 0.05 s after the spoken length, 1.7 + 1.5 + 0.05 = 3.25; the end is 4.25 s, 187425 frames,
    // plus one. Row two would put the voice at -0.1, so it is held at 0. In row four the 4.0 s of
    // processed voice outlast the outro and set the length, 176400 + 1, yet the outro still starts
    // at 1.05, counted from the spoken second.
    const std::vector<Case> cases{
        {2.0, 1.5, 2.0, 1.0, 1.7, 3.25, 187426},
        {0.2, 1.0, 1.0, std::nullopt, 0.0, std::nullopt, 44101},
        {std::nullopt, 1.0, 1.2, 0.5, 0.0, 1.05, 68356},
        {std::nullopt, 1.0, 4.0, 0.5, 0.0, 1.05, 176401},
        {std::nullopt, 1.0, 1.0, std::nullopt, 0.0, std::nullopt, 44101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        // Intro and outro are zeros here, so the marked frame is the one thing markAt can find.
        auto silentOr = [](std::optional<double> s) -> std::optional<Buffer> {
            if (!s) return std::nullopt;
            return level(*s, 0.0f);
        };
        // The voice marks where it starts.
        auto voice = DropComposer::compose(level(c.spoken, 0.3f), VoiceFXPreset::stadium, silentOr(c.intro),
                                           silentOr(c.outro), lengthening(c.processed, true));
        ASSERT_TRUE(voice);
        EXPECT_EQ((*voice)->frameLength(), c.frames);
        EXPECT_EQ((*voice)->format(), AudioBuffers::format);
        EXPECT_NEAR(double(markAt(**voice)) / 44100.0, c.voiceStart, 1.0 / 44100.0);
        if (!c.outro) continue;
        // The outro marks where it starts.
        auto outro = DropComposer::compose(level(c.spoken, 0.3f), VoiceFXPreset::stadium, silentOr(c.intro),
                                           marked(*c.outro), lengthening(c.processed, false));
        ASSERT_TRUE(outro);
        EXPECT_NEAR(double(markAt(**outro)) / 44100.0, *c.outroStart, 1.0 / 44100.0);
    }
}

TEST(DropComposer, MixesAtTheirGainsAndNormalises) {
    // Leaves the voice as it is, so the levels below come from the mixing gains and the
    // normalising alone.
    const auto identity = [](const Buffer& b, VoiceFXPreset) -> qf::announcer::Result<Buffer> { return b; };
    auto drop = DropComposer::compose(level(1.0, 0.2f), VoiceFXPreset::bigAnnouncer, level(1.0, 0.1f),
                                      level(1.0, 0.4f), identity);
    ASSERT_TRUE(drop);
    ASSERT_EQ((*drop)->frameLength(), 121276u);
    struct Region {
        double from, to, level;
    };
    // Intro and outro share one gain: 0.2225 / 0.1 and 0.89 / 0.4 are both 2.225. The voice gets
    // 4/3 of that, 0.593333 / 0.2 = 2.966667. Where intro and voice overlap the levels add up,
    // 0.2225 + 0.593333 = 0.815833, and 1.7 to 1.75 s is the gap before the outro.
    const std::vector<Region> regions{
        {0.0, 0.7, 0.2225}, {0.7, 1.0, 0.815833}, {1.0, 1.7, 0.593333}, {1.7, 1.75, 0.0}, {1.75, 2.75, 0.89}};
    for (const auto& r : regions) {
        // Ten frames are skipped at each edge so that a border rounded by a frame cannot fail the
        // check.
        for (auto i = framesOf(r.from) + 10; i < framesOf(r.to) - 10; i += 37) {
            ASSERT_NEAR((*drop)->floatChannel(0)[i], r.level, 1e-6) << i;
            ASSERT_EQ((*drop)->floatChannel(0)[i], (*drop)->floatChannel(1)[i]) << i;
        }
    }
    EXPECT_FLOAT_EQ(AudioBuffers::peak(**drop), 0.89f);
}

TEST(DropComposer, SilentVoiceThroughTheCleanChainStaysSilent) {
    auto drop = DropComposer::compose(level(1.0, 0.0f), VoiceFXPreset::clean, std::nullopt, std::nullopt);
    ASSERT_TRUE(drop);
    // One silent second comes out as 0.15 s: 0.15 * 44100 = 6615, plus the extra frame seen in the
    // layout table.
    EXPECT_EQ((*drop)->frameLength(), 6616u);
    // A peak of zero cannot be scaled up to 0.89; dividing by it would fill the buffer with NaN.
    EXPECT_EQ(AudioBuffers::peak(**drop), 0.0f);
}

TEST(DropComposer, RefusesAVoiceWithoutARate) {
    // NaN compares false with any bound, so a plain "rate <= 0" test would let it through.
    for (double rate : {0.0, std::nan(""), -44100.0}) {
        auto voice = *PcmBuffer::make(PcmFormat{rate, 1, SampleType::float32, false}, 100);
        // Gives the voice 100 frames, so it is not an empty buffer that gets refused.
        voice->setFrameLength(100);
        auto drop = DropComposer::compose(voice, VoiceFXPreset::clean, std::nullopt, std::nullopt);
        ASSERT_FALSE(drop);
        EXPECT_EQ(description(drop.error()), "Audio conversion failed: unsupported source format");
    }
    auto badIntro = *PcmBuffer::make(PcmFormat{0.0, 2, SampleType::float32, false}, 10);
    auto drop = DropComposer::compose(tone(0.5, 0.5f), VoiceFXPreset::clean, badIntro, std::nullopt);
    ASSERT_FALSE(drop);
    EXPECT_EQ(description(drop.error()), "Audio conversion failed: unsupported source format");
}

TEST(DropComposer, RenderLoadsSoundsOnlyWithEffectsOnIntroFirst) {
    std::vector<std::string> asked;
    int spoken = 0;
    auto speak = [&](const DropRecipe&) -> qf::announcer::Result<Buffer> {
        ++spoken;
        return tone(0.5, 0.25f);
    };
    // Notes each request before answering it, so failed loads are listed too. Custom sounds point
    // into a folder that does not exist, which brings out the loader's own error.
    auto missing = [&](const SoundRef& s) -> qf::announcer::Result<Buffer> {
        asked.push_back(s.displayName());
        if (s.isBuiltin()) return s.stinger().render();
        return AudioBuffers::load("/nonexistent-drop-sounds/" + s.fileName());
    };
    DropRecipe recipe("Hands up", std::nullopt, 0.47f, 0.9f, VoiceFXPreset::stadium, false,
                      SoundRef::custom("Gone.wav"), SoundRef::custom("Also gone.wav"));

    // Effects off: the voice alone, clean, never a sound.
    auto clean = DropComposer::render(recipe, missing, speak);
    ASSERT_TRUE(clean) << description(clean.error());
    EXPECT_TRUE(asked.empty());
    // The tone peaks at about 0.25, so 0.89 shows that the voice alone is normalised as well.
    EXPECT_FLOAT_EQ(AudioBuffers::peak(**clean), 0.89f);
    EXPECT_EQ(spoken, 1);

    // Effects on: the missing intro ends it with the reader's error.
    recipe.effectsOn = true;
    spoken = 0;
    auto failed = DropComposer::render(recipe, missing, speak);
    ASSERT_FALSE(failed);
    EXPECT_NE(description(failed.error()).find("\u201cGone.wav\u201d couldn\u2019t be opened"), std::string::npos)
        << description(failed.error());
    // The outro is not requested once the intro has failed.
    EXPECT_EQ(asked, (std::vector<std::string>{"Gone"}));
    EXPECT_EQ(spoken, 1);

    // A stinger intro, then the outro is asked for and fails.
    asked.clear();
    recipe.intro = SoundRef::builtin(StingerSound::airHorn);
    EXPECT_FALSE(DropComposer::render(recipe, missing, speak));
    EXPECT_EQ(asked, (std::vector<std::string>{"Air Horn", "Also gone"}));

    // Both stingers: a whole drop at 0.89.
    recipe.outro = SoundRef::builtin(StingerSound::riser);
    auto whole = DropComposer::render(recipe, missing, speak);
    ASSERT_TRUE(whole) << description(whole.error());
    EXPECT_NEAR(AudioBuffers::peak(**whole), 0.89f, 1e-6);

    // A failed voice is handed on unchanged, and nothing else is asked.
    asked.clear();
    // Effects are still on and both sounds are set, so the empty list shows that the voice is made
    // before a sound is requested.
    auto noVoice = DropComposer::render(recipe, missing, [](const DropRecipe&) -> qf::announcer::Result<Buffer> {
        return std::unexpected(Error(SpeechRendererFailure::noAudio));
    });
    ASSERT_FALSE(noVoice);
    EXPECT_EQ(noVoice.error(), SpeechRendererFailure::noAudio);
    EXPECT_TRUE(asked.empty());
}
