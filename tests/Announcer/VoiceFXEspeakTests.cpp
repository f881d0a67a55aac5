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
    const double f0 = test::medianFundamental(*voice);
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
    const auto semitonesFrom = [&](VoiceFXPreset::Case p) {
        return 12 * std::log2(test::medianFundamental(*results[p]) / f0);
    };
    EXPECT_NEAR(semitonesFrom(VoiceFXPreset::bigAnnouncer), -2, 0.5);
    EXPECT_NEAR(semitonesFrom(VoiceFXPreset::deep), -4, 0.5);
    EXPECT_GT(results[VoiceFXPreset::stadium]->frameLength(), results[VoiceFXPreset::bigAnnouncer]->frameLength());
}
