// A whole drop on the real system voice: espeak-ng speaks once, and the
// lengths, gains and files are checked against that one spoken buffer.
#include "Announcer/AudioBuffers.h"
#include "Announcer/DropComposer.h"
#include "Announcer/DropStore.h"
#include "Announcer/SpeechRenderer.h"
#include "Announcer/VoiceProcessor.h"
#include "Core/Process.h"

#include "AnnouncerFixtures.h"
#include "FakeSynthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace qf::announcer;

namespace real_drop_tests {

// Reads in binary mode so that bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace real_drop_tests

// Renders the drop once, rebuilds its timeline and mix from the same parts by separate arithmetic,
// then compares samples, the exported file and the stored copy.
TEST(RealDrop, AirHornVoiceAndRiserOnEspeak) {
    qf::TempDir tmp("qf-real-drop");
    DropStore store(tmp / "Drops");
    const DropRecipe recipe("Put your hands up for the main stage!", std::nullopt, 0.47f, 0.9f,
                            VoiceFXPreset::stadium, true, SoundRef::builtin(StingerSound::airHorn),
                            SoundRef::builtin(StingerSound::riser));
    Buffer spokenRaw;
    const auto sounds = [&store](const SoundRef& s) { return store.buffer(s); };
    // The system voice exactly as render(_:sounds:) calls it, keeping what it said.
    auto drop = qf::test::offMainThread([&] {
        // The speaking step is passed in as a function, so the test can keep the raw voice buffer
        // while the composer uses it.
        return DropComposer::render(recipe, sounds, [&](const DropRecipe& r) -> qf::announcer::Result<Buffer> {
            auto b = SpeechRenderer::render(r.text, r.voiceIdentifier.value_or(""), r.rate, r.pitch,
                                            qf::CancellationToken{});
            // Speaking the line a second time would not give the same samples, so the expected
            // values must come from this very buffer.
            if (b) spokenRaw = *b;
            return b;
        });
    });
    ASSERT_TRUE(drop) << description(drop.error());
    ASSERT_TRUE(spokenRaw);

    const Buffer spoken = *AudioBuffers::convert(spokenRaw);
    const Buffer processed = *VoiceProcessor::process(spoken, VoiceFXPreset::stadium);
    const Buffer horn = *store.buffer(SoundRef::builtin(StingerSound::airHorn));
    const Buffer riser = *store.buffer(SoundRef::builtin(StingerSound::riser));
    const double introLength = AudioBuffers::duration(*horn);
    // The voice starts 0.3 s before the intro ends, but never before zero when the intro is
    // shorter than that. Here the horn lasts 1.7 s, so the voice enters at 1.4 s.
    const double voiceStart = std::max(introLength - 0.3, 0.0);
    // The outro is timed from the unprocessed voice plus 0.05 s. A tail added by the effect may
    // therefore run on under the riser, and does not delay it.
    const double outroStart = voiceStart + AudioBuffers::duration(*spoken) + 0.05;
    // The drop lasts until the latest of the three ends, since a long effect tail can outlast the
    // riser.
    const double length = std::max({introLength, voiceStart + AudioBuffers::duration(*processed),
                                    outroStart + AudioBuffers::duration(*riser)});
    // The frame count is cut to a whole number and one frame is added: exactly 5 s would give
    // 220501 frames.
    ASSERT_EQ((*drop)->frameLength(), std::uint32_t(std::trunc(length * 44100)) + 1);
    ASSERT_NEAR(voiceStart, 1.4, 1e-9);

    // The mix before normalising sets the gain.
    Buffer mix = *AudioBuffers::make((*drop)->frameLength());
    // The stingers go in at 0.75 and the voice at full level, each added at its start time in
    // seconds.
    AudioBuffers::mix(*horn, *mix, 0, 0.75f);
    AudioBuffers::mix(*processed, *mix, voiceStart, 1.0f);
    AudioBuffers::mix(*riser, *mix, outroStart, 0.75f);
    // One gain for both channels brings the highest peak of the mix to 0.89, so the balance
    // between the parts is kept.
    const double g = 0.89 / AudioBuffers::peak(*mix);
    // The first 61740 frames are 1.4 s at 44100 Hz, before the voice enters, so the horn stands
    // alone there and each sample can be predicted.
    for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < 61740; ++i) {
            const double expected = 0.75 * g * horn->floatChannel(c)[i];
            // The tolerance is relative, with a floor of 1e-9 so that samples near zero are not
            // held to an impossible precision.
            ASSERT_NEAR((*drop)->floatChannel(c)[i], expected, 1e-6 * std::max(std::fabs(expected), 1e-3)) << i;
        }
    EXPECT_NEAR(AudioBuffers::peak(**drop), 0.89f, 1e-6);

    const auto wav = tmp / "drop.wav";
    ASSERT_TRUE(AudioBuffers::write(**drop, wav));
    const auto info = qf::test::programOutput({"sox", "--i", wav.string()});
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Sample Rate    : 44100"), std::string::npos) << *info;
    EXPECT_NE(info->find("Channels       : 2"), std::string::npos) << *info;
    EXPECT_NE(info->find("24-bit"), std::string::npos) << *info;
    EXPECT_NE(info->find("= " + std::to_string((*drop)->frameLength()) + " samples"), std::string::npos)
        << *info;
    const auto stat = qf::test::programOutput({"sox", wav.string(), "-n", "stat"});
    ASSERT_TRUE(stat);
    // sox reports the largest and the smallest sample; the peak is either.
    const auto high = qf::test::soxField(*stat, "Maximum amplitude:");
    const auto low = qf::test::soxField(*stat, "Minimum amplitude:");
    ASSERT_TRUE(high && low) << *stat;
    // A peak of 0.89 is 20·log10(0.89), about -1.012 dBFS. The lowest sample is negated because
    // the peak may lie on the negative side.
    EXPECT_NEAR(qf::test::dbfs(std::max(*high, -*low)), -1.01, 0.005);

    auto saved = store.add(**drop, "Main stage", recipe);
    ASSERT_TRUE(saved) << description(saved.error());
    EXPECT_NE(real_drop_tests::fileBytes(store.indexURL()).find(saved->fileName), std::string::npos);
    // The stored file equals a direct export byte for byte, so the store neither changes the mix
    // nor writes anything that differs between two exports.
    EXPECT_EQ(real_drop_tests::fileBytes(store.url(*saved)), real_drop_tests::fileBytes(wav));
}
