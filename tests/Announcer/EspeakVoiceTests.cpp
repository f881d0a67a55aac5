// The system voices on the machine's espeak-ng (Debian 12, espeak-ng-data
// 1.51). espeak-ng carries a little state from one utterance to the next, so
// renders are compared by measures, never sample for sample.
#include "Announcer/SpeechRenderer.h"
#include "Announcer/VoiceCatalog.h"

#include "Core/Process.h"

#include "AnnouncerFixtures.h"
#include "FakeSynthesizer.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace qf;
using namespace qf::announcer;

namespace espeak_voice_tests {

// The durations, levels and pitches expected below were set for these exact words, so changing a
// text means measuring again.
constexpr const char* kWelcome = "Ladies and gentlemen, welcome to the main stage tonight";
constexpr const char* kHands = "Ladies and gentlemen, put your hands up!";

// Renders on a thread of its own and waits for it. A failed render is recorded and an empty buffer
// returned, so callers can still dereference the result; EXPECT is used because ASSERT can't leave
// a function that returns a value.
Buffer speak(const std::string& text, const std::string& voice = "", float rate = 0.5f, float pitch = 1.0f) {
    auto r = test::offMainThread([&] { return SpeechRenderer::render(text, voice, rate, pitch, CancellationToken{}); });
    EXPECT_TRUE(r) << (r ? "" : description(r.error()));
    return r ? *r : *AudioBuffers::make(0);
}

// Compares the samples exactly and reads two channels, so check the format first. An empty buffer
// passes.
bool leftEqualsRight(const PcmBuffer& b) {
    for (std::uint32_t i = 0; i < b.frameLength(); ++i)
        if (b.floatChannel(0)[i] != b.floatChannel(1)[i]) return false;
    return true;
}

} // namespace espeak_voice_tests

using namespace espeak_voice_tests;

TEST(EspeakVoices, TheCatalogue) {
    const auto voices = VoiceCatalog::voices();
    // Stops the test on a wrong count, since fixed positions are indexed below.
    ASSERT_EQ(voices.size(), 131u);
    // The order is part of the contract: en-US leads, the other English voices follow, then the
    // Spanish ones, and the remaining languages begin at index 10.
    const std::vector<std::string> firstTen = {"gmw/en-US",          "gmw/en-029",         "gmw/en",
                                               "gmw/en-GB-scotland", "gmw/en-GB-x-gbclan", "gmw/en-GB-x-gbcwmd",
                                               "gmw/en-GB-x-rp",     "gmw/en-US-nyc",      "roa/es",
                                               "roa/es-419"};
    for (std::size_t i = 0; i < firstTen.size(); ++i) EXPECT_EQ(voices[i].id, firstTen[i]) << i;
    // The language comes from the voice's own data, not from its id: "gmw/en" is British English.
    EXPECT_EQ(voices[2].language, "en-GB");
    EXPECT_EQ(voices[10].id, "gmw/af");
    EXPECT_EQ(voices[10].language, "af");
    for (const auto& v : voices) {
        EXPECT_EQ(v.quality, VoiceOption::Quality::standard) << v.id;
        EXPECT_FALSE(v.isRecommended) << v.id;
    }
    const auto chosen = VoiceCatalog::defaultVoice(voices);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, "gmw/en-US");
    EXPECT_EQ(chosen->name, "English (America)");
    EXPECT_FALSE(VoiceCatalog::hasHighQualityVoice(voices));
}

TEST(EspeakVoices, ALineAsAStandardBuffer) {
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    // Passing null only queries; the render must leave this process-wide setting as it found it.
    const std::string localeBefore = std::setlocale(LC_CTYPE, nullptr);
    Buffer b = speak(kWelcome);
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), localeBefore);
    // Must hold before the channels are compared.
    ASSERT_EQ(b->format(), AudioBuffers::format);
    EXPECT_TRUE(leftEqualsRight(*b));
    EXPECT_GE(AudioBuffers::duration(*b), 3.08);
    EXPECT_LE(AudioBuffers::duration(*b), 3.15);
    EXPECT_NEAR(AudioBuffers::peak(*b), 0.66, 0.03);
    EXPECT_NEAR(test::dbfs(test::rmsOf(*b)), -21.6, 0.3);

    // The same request again: the same measures, never the same samples.
    Buffer again = speak(kWelcome);
    // Two per cent of about 3.1 s at 44100 Hz is some 2700 frames, or 62 ms.
    EXPECT_NEAR(double(again->frameLength()), double(b->frameLength()), 0.02 * b->frameLength());
    EXPECT_NEAR(test::dbfs(test::rmsOf(*again)), test::dbfs(test::rmsOf(*b)), 0.2);

    // An unknown identifier speaks with the en-US voice.
    Buffer unknown = speak(kWelcome, "no-such-voice");
    EXPECT_NEAR(double(unknown->frameLength()), double(b->frameLength()), 0.02 * b->frameLength());
    // Length alone could agree by chance, so the pitch has to match as well.
    EXPECT_NEAR(test::medianFundamental(*unknown), test::medianFundamental(*b), 3);
}

TEST(EspeakVoices, PitchMovesTheFundamental) {
    struct Row {
        float pitch;
        double hz, tolerance;
    };
    // The normal pitch comes first, so the rows are not in rising order; the checks below index
    // them by position.
    const std::vector<Row> rows = {{1.0f, 108, 3}, {0.5f, 74, 4}, {0.9f, 101, 4}, {2.0f, 176, 4}};
    std::vector<double> measured;
    for (const Row& row : rows) {
        Buffer b = speak(kWelcome, "", 0.5f, row.pitch);
        measured.push_back(test::medianFundamental(*b));
        EXPECT_NEAR(measured.back(), row.hz, row.tolerance) << "pitch " << row.pitch;
    }
    // Reads as 0.5 < 0.9 < 1.0 < 2.0. The order needs its own check because the allowed bands for
    // 0.9 (97 to 105 Hz) and 1.0 (105 to 111 Hz) touch.
    EXPECT_LT(measured[1], measured[2]);
    EXPECT_LT(measured[2], measured[0]);
    EXPECT_LT(measured[0], measured[3]);
    // Beyond the range: clamped.
    Buffer low = speak(kWelcome, "", 0.5f, 0.1f);
    Buffer high = speak(kWelcome, "", 0.5f, 3.0f);
    // 0.1 must sound like 0.5, and 3.0 like 2.0. Comparing with this run's own measurements allows
    // a tighter tolerance than the table.
    EXPECT_NEAR(test::medianFundamental(*low), measured[1], 2);
    EXPECT_NEAR(test::medianFundamental(*high), measured[3], 2);
}

TEST(EspeakVoices, RateSetsTheLength) {
    struct Row {
        float rate;
        double seconds;
    };
    // Rates outside 0 to 1 are clamped, so -3 lasts as long as 0 and 5 as long as 1. The length
    // isn't linear in the rate: 0.5 gives 2.37 s, while the midpoint of the extremes would be 2.89
    // s.
    for (const Row& row : std::vector<Row>{{0.0f, 4.82}, {0.5f, 2.37}, {1.0f, 0.955}, {-3.0f, 4.82}, {5.0f, 0.955}}) {
        Buffer b = speak(kHands, "", row.rate);
        EXPECT_NEAR(AudioBuffers::duration(*b), row.seconds, 0.02 * row.seconds) << "rate " << row.rate;
    }
}

TEST(EspeakVoices, AccentedTextInSpanish) {
    Buffer b = speak("Buenas noches, se\u00F1oras y se\u00F1ores. \u00A1Arriba las manos!", "roa/es");
    EXPECT_NEAR(AudioBuffers::duration(*b), 3.32, 0.07);
}

TEST(EspeakVoices, WrittenAndReadBackBySox) {
    Buffer b = speak(kWelcome);
    TempDir dir("qf-espeak-wav");
    const auto path = dir / "welcome.wav";
    ASSERT_TRUE(AudioBuffers::write(*b, path));
    const auto info = test::programOutput({"sox", "--i", path.string()});
    const auto stat = test::programOutput({"sox", path.string(), "-n", "stat"});
    // Comes after the write has been checked, so that part still counts on a machine without sox.
    if (!info || !stat) GTEST_SKIP() << "sox is not installed";
    EXPECT_NE(info->find("Sample Rate    : 44100"), std::string::npos) << *info;
    EXPECT_NE(info->find("Channels       : 2"), std::string::npos) << *info;
    EXPECT_NE(info->find("Precision      : 24-bit"), std::string::npos) << *info;
    // sox counts samples per channel, so the figure equals the frame count, not twice it. The text
    // around the number keeps it from matching part of a longer one.
    EXPECT_NE(info->find(" = " + std::to_string(b->frameLength()) + " samples"), std::string::npos) << *info;
    const auto rms = test::soxField(*stat, "RMS     amplitude");
    const auto peak = test::soxField(*stat, "Maximum amplitude");
    const auto trough = test::soxField(*stat, "Minimum amplitude");
    // All three fields must have been found before they are dereferenced.
    ASSERT_TRUE(rms && peak && trough) << *stat;
    EXPECT_NEAR(test::dbfs(*rms), test::dbfs(test::rmsOf(*b)), 0.1);
    // sox reports signed extremes, so the peak is the larger of the maximum and the negated
    // minimum.
    EXPECT_NEAR(test::dbfs(std::max(*peak, -*trough)), test::dbfs(AudioBuffers::peak(*b)), 0.1);
}
