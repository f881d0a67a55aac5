/*
 * Runs whole voices through the preset chain and checks length, pitch, band levels, finite output
 * and errors. Most tests go through render(), which keeps both the trimmed result and, through the
 * processor's callback, the longer render it was cut from. Levels and pitch are measured on the
 * untrimmed samples so that trimming cannot disturb them. The trimming itself is checked by
 * finding the last loud frame again and comparing lengths.
 */
#include "Announcer/AudioBuffers.h"
#include "Announcer/VoiceFXPreset.h"
#include "Announcer/VoiceProcessor.h"

#include "VoiceFXFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace voice_processor_tests {

using namespace qf::announcer;
using qf::test::fromDB;
using qf::test::tone;
using qf::test::toneLevel;

Buffer standard(const std::vector<float>& mono) { return *AudioBuffers::make(mono, std::nullopt); }

// Copies the samples out, so they stay usable after the buffer passed to the callback is gone.
std::vector<float> channel(const PcmBuffer& b, std::uint32_t c) {
    return {b.floatChannel(c), b.floatChannel(c) + b.frameLength()};
}

struct Rendered {
    Buffer result;
    std::vector<float> untrimmedLeft, untrimmedRight;
};

// The callback receives the audio before it is trimmed. If processing fails, the expectation is
// recorded and result stays empty, which is why callers check it before reading from it.
Rendered render(const Buffer& voice, VoiceFXPreset preset) {
    Rendered r;
    auto out = VoiceProcessor::process(voice, preset, [&](const PcmBuffer& b) {
        r.untrimmedLeft = channel(b, 0);
        r.untrimmedRight = channel(b, 1);
    });
    // The error is described only on failure, because an expected that holds a value has no error
    // to read.
    EXPECT_TRUE(out) << (out ? "" : description(out.error()));
    if (out) r.result = *out;
    return r;
}

// The last frame of either channel whose magnitude reaches the threshold.
std::int64_t lastLoud(const Rendered& r) {
    // Walks backwards with a signed index so that the loop can end below zero. Both channels
    // count, since reverb makes them differ. A silent render gives 0, the same as a render whose
    // only loud frame is the first.
    for (std::int64_t i = std::int64_t(r.untrimmedLeft.size()) - 1; i >= 0; --i)
        if (std::fabs(r.untrimmedLeft[std::size_t(i)]) >= 0.0008f || std::fabs(r.untrimmedRight[std::size_t(i)]) >= 0.0008f)
            return i;
    return 0;
}

TEST(VoiceFXPreset, NamesSummariesAndSettings) {
    // Listed in enumerator order, because the loop below also checks that entry i has the value
    // Case(i).
    const char* names[] = {"Big Announcer", "Stadium", "Radio",   "Dub Echo", "Deep Voice",
                           "Megaphone",     "Robot",   "Monster", "Clean"};
    ASSERT_EQ(VoiceFXPreset::allCases.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        const VoiceFXPreset p = VoiceFXPreset::allCases[i];
        EXPECT_EQ(p.value(), VoiceFXPreset::Case(i));
        EXPECT_EQ(p.rawValue(), names[i]);
        EXPECT_EQ(p.id(), names[i]);
        EXPECT_EQ(VoiceFXPreset::fromRawValue(names[i]), p);
        EXPECT_EQ(VoiceFXPreset::fromJson(p.toJson()), p);
        EXPECT_TRUE(p.settings().compress);
    }
    EXPECT_EQ(VoiceFXPreset(VoiceFXPreset::bigAnnouncer).summary(),
              "Deeper, punchy, polished hall \u2014 the classic hype voice");
    EXPECT_EQ(VoiceFXPreset(VoiceFXPreset::clean).summary(), "Just compression \u2014 natural voice");
    EXPECT_EQ(VoiceFXPreset(VoiceFXPreset::megaphone).summary(), "Bullhorn: thin and distorted");
    EXPECT_EQ(VoiceFXPreset::fromRawValue("Deep Voice"), VoiceFXPreset::deep);
    // Names match exactly: part of a name, another letter case, the enumerator's own name and an
    // empty string are all refused.
    for (const char* bad : {"Deep", "deep voice", "", "deep"}) EXPECT_FALSE(VoiceFXPreset::fromRawValue(bad)) << bad;
    // A JSON number or null is not a preset either, even where the number would be a valid
    // enumerator value.
    EXPECT_FALSE(VoiceFXPreset::fromJson(qf::json::Value(2)));
    EXPECT_FALSE(VoiceFXPreset::fromJson(qf::json::Value()));

    using S = VoiceFXSettings;
    const S stadium = VoiceFXPreset(VoiceFXPreset::stadium).settings();
    EXPECT_EQ(stadium, (S{-1, 80, std::nullopt, 3, 2, std::nullopt, S::Reverb{8, 38}, S::Delay{0.28, 30, 18}, true}));
    const S radio = VoiceFXPreset(VoiceFXPreset::radio).settings();
    EXPECT_EQ(radio, (S{0, 320, 3600.0f, 0, 4, S::Distortion{20, 22}, std::nullopt, std::nullopt, true}));
    const S monster = VoiceFXPreset(VoiceFXPreset::monster).settings();
    EXPECT_EQ(monster, (S{-8, 80, std::nullopt, 4, 0, S::Distortion{6, 18}, S::Reverb{4, 20}, std::nullopt, true}));
}

TEST(VoiceProcessor, TailsAndTrimming) {
    struct Row {
        VoiceFXPreset::Case preset;
        std::int64_t tail;
    };
    // Tails are in frames at 44.1 kHz: 13230 is 0.3 s, 88200 is 2 s and 154350 is 3.5 s. The dub
    // echo's 2.625 s would be 115762.5 frames and is rounded down.
    const Row rows[] = {
        {VoiceFXPreset::radio, 13230},        {VoiceFXPreset::megaphone, 13230}, {VoiceFXPreset::clean, 13230},
        {VoiceFXPreset::bigAnnouncer, 88200}, {VoiceFXPreset::deep, 88200},      {VoiceFXPreset::robot, 88200},
        {VoiceFXPreset::monster, 88200},      {VoiceFXPreset::stadium, 154350},  {VoiceFXPreset::dubEcho, 115762},
    };
    const Buffer voice = standard(tone(300, 1.0, fromDB(-20)));
    const Buffer silence = *AudioBuffers::make(44100);
    for (const Row& row : rows) {
        const VoiceFXPreset preset = row.preset;
        SCOPED_TRACE(std::string(preset.rawValue()));
        EXPECT_EQ(VoiceProcessor::tailFrames(preset.settings()), row.tail);
        const Rendered r = render(voice, preset);
        ASSERT_TRUE(r.result);
        ASSERT_EQ(std::int64_t(r.untrimmedLeft.size()), 44100 + row.tail);
        EXPECT_EQ(r.result->format(), AudioBuffers::format);
        // The cut comes 6615 frames, or 150 ms, after the last loud frame, but never past the end
        // of the render. A last loud frame at 44050 would give 50665 frames.
        EXPECT_EQ(std::int64_t(r.result->frameLength()),
                  std::min<std::int64_t>(lastLoud(r) + 6615, 44100 + row.tail));
        if (row.tail == 13230) EXPECT_LE(r.result->frameLength(), 57330u);
        // The result is the untrimmed render's start.
        EXPECT_EQ(0, std::memcmp(r.result->floatChannel(0), r.untrimmedLeft.data(), r.result->frameLength() * 4));
        if (row.preset == VoiceFXPreset::dubEcho) {
            EXPECT_GT(lastLoud(r), std::int64_t(1.5 * 44100)); // the echoes ring past 1.5 s
        }

        const Rendered quiet = render(silence, preset);
        ASSERT_TRUE(quiet.result);
        EXPECT_EQ(std::int64_t(quiet.untrimmedLeft.size()), 44100 + row.tail);
        // With no loud frame the last one counts as frame 0, so 6615 silent frames remain and the
        // result is not empty.
        ASSERT_EQ(quiet.result->frameLength(), 6615u);
        EXPECT_EQ(qf::announcer::AudioBuffers::peak(*quiet.result), 0.0f);
    }
}

TEST(VoiceProcessor, ConvertsFirst) {
    // 2 s of mono at 22.05 kHz through the longest delay.
    Buffer mono = *PcmBuffer::make({22050, 1, SampleType::float32, false}, 44100);
    mono->setFrameLength(44100);
    for (std::uint32_t i = 0; i < 44100; ++i) mono->floatChannel(0)[i] = float(0.1 * std::sin(i * 0.05));
    const Rendered r = render(mono, VoiceFXPreset::dubEcho);
    // The voice doubles to 88200 frames when converted from 22.05 kHz, while the tail is already
    // counted at the output rate and must not be scaled.
    EXPECT_EQ(r.untrimmedLeft.size(), 88200u + 115762u);

    Buffer phone = *PcmBuffer::make({8000, 1, SampleType::int16, true}, 8000);
    phone->setFrameLength(8000);
    const Rendered p = render(phone, VoiceFXPreset::clean);
    // One second at 8 kHz becomes 44100 frames, so integer samples take the same route as float
    // ones.
    EXPECT_EQ(p.untrimmedLeft.size(), 44100u + 13230u);
}

TEST(VoiceProcessor, PitchMovesThePeak) {
    struct Row {
        VoiceFXPreset::Case preset;
        double hz;
    };
    const Buffer voice = standard(tone(440, 1.0, fromDB(-30)));
    // Expected pitches are 440 Hz times 2^(n/12): −2 semitones gives 392.0, −4 gives 349.2 and −8
    // gives 277.2.
    for (const Row& row : {Row{VoiceFXPreset::clean, 440}, Row{VoiceFXPreset::bigAnnouncer, 392.0},
                           Row{VoiceFXPreset::deep, 349.2}, Row{VoiceFXPreset::monster, 277.2}}) {
        SCOPED_TRACE(row.hz);
        const Rendered r = render(voice, row.preset);
        // Frames 4410 to 39690 are 0.1 to 0.9 s, clear of the start and end of the tone.
        EXPECT_NEAR(qf::test::strongestFrequency(r.untrimmedLeft, 250, 470, 4410, 39690), row.hz, 2);
    }
}

TEST(VoiceProcessor, BandsOfTheEqualiser) {
    // The level of one tone at −30 dBFS through a preset, in dB, measured
    // over the steady middle of the voice.
    const auto level = [](VoiceFXPreset preset, double hz) {
        // At this level the compressor barely acts; a louder tone would be pushed down and hide
        // part of the filter's effect.
        const Rendered r = render(standard(tone(hz, 1.0, fromDB(-30))), preset);
        return 20 * std::log10(toneLevel(r.untrimmedLeft, hz, 8820, 39690));
    };
    const double radio = level(VoiceFXPreset::radio, 1000);
    // Compared with a tone inside the band of the same preset, so gain common to both cancels out.
    EXPECT_LE(level(VoiceFXPreset::radio, 100), radio - 15);
    EXPECT_LE(level(VoiceFXPreset::radio, 10000), radio - 15);
    const double megaphone = level(VoiceFXPreset::megaphone, 1500);
    EXPECT_LE(level(VoiceFXPreset::megaphone, 150), megaphone - 15);
    EXPECT_LE(level(VoiceFXPreset::megaphone, 9000), megaphone - 15);
    const double clean = level(VoiceFXPreset::clean, 1000);
    EXPECT_LE(level(VoiceFXPreset::clean, 40), clean - 6);
    for (const double hz : {200.0, 500.0, 2000.0, 5000.0, 10000.0}) EXPECT_NEAR(level(VoiceFXPreset::clean, hz), clean, 1) << hz;
}

TEST(VoiceProcessor, CleanAddsNoTail) {
    const Rendered r = render(standard(tone(300, 1.0, fromDB(-20))), VoiceFXPreset::clean);
    // By 50 ms after the voice ends, the output must be under the 0.0008 that lastLoud() counts as
    // loud. Leftover filter ringing above it would delay the trim.
    EXPECT_LT(qf::test::peakIn(r.untrimmedLeft, 44100 + 2205, r.untrimmedLeft.size()), 0.0008);
    EXPECT_LT(qf::test::peakIn(r.untrimmedRight, 44100 + 2205, r.untrimmedRight.size()), 0.0008);
}

TEST(VoiceProcessor, HostileSamplesComeOutFinite) {
    auto samples = tone(300, 0.5, 0.3);
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e30f};
    // Every 997th sample is replaced, taking the four values in turn, so frame 0 is NaN. In a
    // recursive filter a single NaN would otherwise spread to all later output.
    for (std::size_t i = 0; i < samples.size(); i += 997) samples[i] = hostile[(i / 997) % 4];
    const Buffer voice = standard(samples);
    for (VoiceFXPreset preset : VoiceFXPreset::allCases) {
        SCOPED_TRACE(std::string(preset.rawValue()));
        const Rendered r = render(voice, preset);
        ASSERT_TRUE(r.result);
        for (std::uint32_t c = 0; c < 2; ++c)
            for (std::uint32_t i = 0; i < r.result->frameLength(); ++i)
                ASSERT_TRUE(std::isfinite(r.result->floatChannel(c)[i])) << c << " " << i;
    }
    // The caller's buffer is left as it was.
    EXPECT_TRUE(std::isnan(voice->floatChannel(0)[0]));
}

TEST(VoiceProcessor, EmptyVoiceGivesTheKeptSilence) {
    const Buffer empty = *AudioBuffers::make(0);
    for (VoiceFXPreset preset : VoiceFXPreset::allCases) {
        auto r = VoiceProcessor::process(empty, preset);
        ASSERT_TRUE(r);
        // A voice of no frames is valid input and gives the same 150 ms of silence as a silent
        // one.
        EXPECT_EQ((*r)->frameLength(), 6615u);
        EXPECT_EQ(AudioBuffers::peak(**r), 0.0f);
    }
}

TEST(VoiceProcessor, Errors) {
    // A sample rate of 0 cannot be converted, so the call must return an error.
    Buffer odd = *PcmBuffer::make({0, 2, SampleType::float32, false}, 100);
    odd->setFrameLength(100);
    auto refused = VoiceProcessor::process(odd, VoiceFXPreset::clean);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), AudioBuffers::Failure::conversion("unsupported source format"));

    // The voice fits, the voice with its tail does not.
    const Buffer voice = standard(tone(300, 1.0, 0.1));
    // Room for 50000 floats: the voice's 44100 frames fit, but 57330 with the tail do not. The
    // voice is built first so that the limit does not affect it.
    AudioBuffers::setAllocationLimitForTesting(50000 * sizeof(float));
    auto tooLong = VoiceProcessor::process(voice, VoiceFXPreset::clean);
    // Reset before the assertions, because a failed ASSERT leaves the test at once and the limit
    // would stay in force for later tests.
    AudioBuffers::setAllocationLimitForTesting(0);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error(), AudioBuffers::Failure::allocation);
    EXPECT_EQ(description(tooLong.error()), "Not enough memory for the audio.");
}

} // namespace voice_processor_tests
