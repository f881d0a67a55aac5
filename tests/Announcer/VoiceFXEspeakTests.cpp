// A real espeak-ng line through every voice preset. The one spoken buffer
// goes through all of them, so espeak-ng's variation between renders plays
// no part in the comparisons.
#include "Announcer/SpeechRenderer.h"
#include "Announcer/VoiceProcessor.h"

#include "AnnouncerFixtures.h"
#include "FakeSynthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace qf;
using namespace qf::announcer;

TEST(VoiceFXOnEspeak, EveryPresetOnARealLine) {
    auto spoken = test::offMainThread([] {
        return SpeechRenderer::render("Ladies and gentlemen, welcome to the main stage tonight", "", 0.5f, 1.0f,
                                      CancellationToken{});
    });
    ASSERT_TRUE(spoken) << description(spoken.error());
    const Buffer voice = *spoken;
    std::map<VoiceFXPreset::Case, Buffer> results;
    for (VoiceFXPreset preset : VoiceFXPreset::allCases) {
        SCOPED_TRACE(std::string(preset.rawValue()));
        auto out = VoiceProcessor::process(voice, preset);
        ASSERT_TRUE(out) << description(out.error());
        const PcmBuffer& b = **out;
        EXPECT_EQ(b.format(), AudioBuffers::format);
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < b.frameLength(); ++i) ASSERT_TRUE(std::isfinite(b.floatChannel(c)[i]));
        EXPECT_LE(AudioBuffers::peak(b), 1.0f);
        results[preset.value()] = *out;
    }
    // The compressor changes which frames pass the measure's loudness gate
    // (and so the median by a few tenths of a semitone): every result is
    // measured at the voice's own RMS, against clean, which is compressed
    // alike and keeps the pitch.
    const auto fundamental = [&](VoiceFXPreset::Case p) {
        const PcmBuffer& b = *results[p];
        Buffer scaled = *AudioBuffers::make(std::span(b.floatChannel(0), b.frameLength()), std::nullopt);
        const double gain = test::rmsOf(*voice) / test::rmsOf(*scaled);
        for (std::uint32_t i = 0; i < scaled->frameLength(); ++i) scaled->floatChannel(0)[i] *= float(gain);
        return test::medianFundamental(*scaled);
    };
    const double clean = fundamental(VoiceFXPreset::clean);
    EXPECT_NEAR(12 * std::log2(clean / test::medianFundamental(*voice)), 0, 0.5);
    const auto semitonesFrom = [&](VoiceFXPreset::Case p) { return 12 * std::log2(fundamental(p) / clean); };
    EXPECT_NEAR(semitonesFrom(VoiceFXPreset::bigAnnouncer), -2, 0.5);
    EXPECT_NEAR(semitonesFrom(VoiceFXPreset::deep), -4, 0.5);
    EXPECT_GT(results[VoiceFXPreset::stadium]->frameLength(), results[VoiceFXPreset::bigAnnouncer]->frameLength());
}
