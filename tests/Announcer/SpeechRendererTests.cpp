/*
 * Drives the system voice renderer with a scripted synthesizer, so that timing, cancellation and
 * odd input can be tested without a real voice. A script lists audio chunks with their delivery
 * times, and a null chunk marks the end of speech. The renderer waits on the fake's clock, joins
 * the chunks and stops at the end mark or at one of its limits. Tests then look at the result, the
 * time of return and the request the fake received.
 */
#include "Announcer/SpeechRenderer.h"
#include "Announcer/VoiceCatalog.h"

#include "Core/Log.h"

#include "FakeSynthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;
using namespace qf::announcer;
using namespace qf::test;

namespace speech_renderer_tests {

// Builds a rising ramp on the left and its negative on the right, so lost, repeated or misplaced
// frames and swapped channels show up as wrong values.
std::shared_ptr<FakeChunk> stereoChunk(std::uint32_t frames, float base) {
    auto c = std::make_shared<FakeChunk>();
    c->channels.assign(2, std::vector<float>(frames));
    for (std::uint32_t i = 0; i < frames; ++i) {
        c->channels[0][i] = base + float(i) * 1e-4f;
        c->channels[1][i] = -(base + float(i) * 1e-4f);
    }
    return c;
}

// Pairs the result with the time on the fake's clock at which render returned, which is how the
// limits are measured.
struct Outcome {
    announcer::Result<Buffer> result;
    nanoseconds returnedAt;
};

// Runs one render away from the main thread. The token is passed by value, yet copies share their
// state, so a test can cancel through its own copy. onTime is handed to the fake's clock, which
// lets a test act at a chosen time.
Outcome renderOn(FakeSynthesizer& fake, std::string text = "Hello", std::string voice = "", float rate = 0.5f,
                 float pitch = 1.0f, CancellationToken token = {}, std::function<void(nanoseconds)> onTime = {}) {
    return offMainThread([&] {
        auto clock = fake.clock(onTime);
        Outcome o{SpeechRenderer::render(text, voice, rate, pitch, token, fake, clock), {}};
        o.returnedAt = fake.now();
        return o;
    });
}

double seconds(nanoseconds t) { return std::chrono::duration<double>(t).count(); }

} // namespace speech_renderer_tests

using namespace speech_renderer_tests;

TEST(SpeechRendererLoop, BlankTextIsEmptyBeforeAnyRequest) {
    FakeSynthesizer fake;
    // The no-break space U+00A0 and the line separator U+2028 count as blank too, not just ASCII
    // whitespace.
    for (const char* text : {"", " \n\t\u00A0", "\u2028 \r\n"}) {
        auto o = renderOn(fake, text);
        ASSERT_FALSE(o.result);
        EXPECT_EQ(o.result.error(), SpeechRenderer::Failure::empty);
        EXPECT_EQ(description(o.result.error()), "Type something for the announcer to say.");
    }
    // One fake serves all three texts, so an empty list proves that none of them reached the
    // synthesizer.
    EXPECT_TRUE(fake.utterances.empty());
}

TEST(SpeechRendererLoop, EndWithoutAudioIsNoAudioAtOnce) {
    FakeSynthesizer fake;
    fake.script = {{0ns, nullptr}};
    auto o = renderOn(fake);
    ASSERT_FALSE(o.result);
    EXPECT_EQ(o.result.error(), SpeechRenderer::Failure::noAudio);
    EXPECT_EQ(description(o.result.error()), "The voice didn\u2019t produce any audio. Try another voice.");
    // The end mark must stop the wait at once, without sitting out the idle limit or the deadline.
    EXPECT_LT(seconds(o.returnedAt), 0.1);
}

TEST(SpeechRendererLoop, ChunksAreJoinedInOrder) {
    for (bool overwrite : {false, true}) {
        FakeSynthesizer fake;
        // In the second pass the fake overwrites its chunks after handing them over, so the
        // renderer must have copied the samples by then.
        fake.overwriteAfterDelivery = overwrite;
        const auto a = stereoChunk(100, 0.1f), b = stereoChunk(37, 0.2f), c = stereoChunk(2205, 0.3f);
        const std::vector<std::shared_ptr<FakeChunk>> chunks = {a, b, c};
        std::vector<std::vector<float>> expectedLeft;
        // Copied before the render, because the second pass spoils the original chunks.
        for (auto& ch : chunks) expectedLeft.push_back(ch->channels[0]);
        fake.script = {{10ms, a}, {20ms, b}, {80ms, c}, {90ms, nullptr}};
        auto o = renderOn(fake);
        ASSERT_TRUE(o.result) << description(o.result.error());
        const PcmBuffer& out = **o.result;
        ASSERT_EQ(out.format(), AudioBuffers::format);
        // 100 + 37 + 2205 frames, with nothing added or dropped between chunks.
        ASSERT_EQ(out.frameLength(), 2342u);
        std::uint32_t at = 0;
        for (const auto& left : expectedLeft)
            for (float x : left) {
                ASSERT_EQ(out.floatChannel(0)[at], x) << at;
                ASSERT_EQ(out.floatChannel(1)[at], -x) << at;
                ++at;
            }
        EXPECT_LT(seconds(o.returnedAt), 0.15);
    }
}

TEST(SpeechRendererLoop, SilenceAfterAudioIsCutAfterTheIdleLimit) {
    FakeSynthesizer fake;
    // There is no end mark, so the idle limit has to finish the render.
    fake.script = {{310ms, stereoChunk(441, 0.1f)}};
    auto o = renderOn(fake);
    ASSERT_TRUE(o.result);
    EXPECT_EQ((*o.result)->frameLength(), 441u);
    // The chunk arrives at 0.31 s and the idle limit is 1.2 s, which gives 1.51 s. The 0.05 s
    // above that leaves room for one poll.
    EXPECT_GT(seconds(o.returnedAt), 1.51);
    EXPECT_LE(seconds(o.returnedAt), 1.56);
    // The renderer must also give up the request, or the synthesizer could go on speaking for
    // nobody.
    EXPECT_TRUE(fake.request->isGivenUp());
}

TEST(SpeechRendererLoop, TheDeadlineCutsAStreamThatNeverEnds) {
    FakeSynthesizer fake;
    auto chunk = stereoChunk(100, 0.1f);
    // Chunks come every 0.5 s up to 99.5 s. The gaps stay below the idle limit, so the 60 s
    // deadline is what ends the render, and the audio so far is still returned.
    for (int i = 0; i < 200; ++i) fake.script.push_back({nanoseconds(i * 500ms), chunk});
    auto o = renderOn(fake);
    ASSERT_TRUE(o.result);
    EXPECT_GE(seconds(o.returnedAt), 60.0);
    EXPECT_LE(seconds(o.returnedAt), 60.05);
    // Every chunk delivered before the return is in the result.
    EXPECT_EQ((*o.result)->frameLength(), 100u * std::uint32_t(fake.deliveredAt.size()));
    // Deliveries at 0, 0.5 and so on up to 59.5 s make 120 before the deadline.
    EXPECT_GE(fake.deliveredAt.size(), 120u);
    EXPECT_TRUE(fake.request->isGivenUp());
}

TEST(SpeechRendererLoop, NothingAtAllIsNoAudioAtTheDeadline) {
    FakeSynthesizer fake;
    // The end comes after the deadline. Before any audio has arrived the idle limit does not
    // apply, so the render waits the full 60 s.
    fake.script = {{70s, nullptr}};
    auto o = renderOn(fake);
    ASSERT_FALSE(o.result);
    EXPECT_EQ(o.result.error(), SpeechRenderer::Failure::noAudio);
    EXPECT_GE(seconds(o.returnedAt), 60.0);
    EXPECT_LE(seconds(o.returnedAt), 60.05);
}

TEST(SpeechRendererLoop, CancellationEndsWithinOnePoll) {
    FakeSynthesizer fake;
    auto chunk = stereoChunk(100, 0.1f);
    for (int i = 0; i < 100; ++i) fake.script.push_back({nanoseconds(i * 100ms), chunk});
    CancellationToken token;
    auto o = renderOn(fake, "Hello", "", 0.5f, 1.0f, token, [token](nanoseconds t) {
        // Cancels at 200 ms, while chunks are still arriving. The render must return by 250 ms,
        // and the audio received so far is dropped in favour of the Cancelled error.
        if (t >= 200ms) token.cancel();
    });
    ASSERT_FALSE(o.result);
    EXPECT_EQ(o.result.error(), Cancelled{});
    EXPECT_EQ(description(o.result.error()), "Cancelled.");
    EXPECT_LE(seconds(o.returnedAt), 0.25);
    EXPECT_TRUE(fake.request->isGivenUp());
}

TEST(SpeechRendererLoop, VoiceRateAndPitchAsTheRequestNamesThem) {
    struct VoiceRow {
        std::string given, requested;
    };
    // An unknown identifier, a display name or an overlong string falls back to the default voice;
    // a known identifier is passed on as given.
    for (const VoiceRow& row : std::vector<VoiceRow>{{"", "gmw/en-US"},
                                                     {"nope", "gmw/en-US"},
                                                     {"English (America)", "gmw/en-US"},
                                                     {std::string(10240, 'x'), "gmw/en-US"},
                                                     {"roa/es", "roa/es"}}) {
        FakeSynthesizer fake;
        fake.script = {{0ns, nullptr}};
        renderOn(fake, "Hello", row.given);
        ASSERT_EQ(fake.utterances.size(), 1u);
        EXPECT_EQ(fake.utterances[0].voiceIdentifier, row.requested) << row.given.substr(0, 20);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float value;
        int expected;
    };
    // Rates are limited to 0 to 1, with 0.5 giving 175 words a minute. Below that the scale is a
    // straight line from 80: 0.47 gives 80 + 95 × 0.94 = 169.3, so 169. NaN is treated as 0.5, and
    // infinities go to the nearest end.
    for (const Row& row : std::vector<Row>{{-1, 80}, {0, 80}, {0.47f, 169}, {0.5f, 175}, {1, 450}, {7, 450},
                                           {nan, 175}, {-inf, 80}, {inf, 450}}) {
        FakeSynthesizer fake;
        // Ending at once keeps the run short. The render reports no audio, which does not matter
        // here because the recorded request is what gets checked.
        fake.script = {{0ns, nullptr}};
        renderOn(fake, "Hello", "", row.value, 1.0f);
        ASSERT_EQ(fake.utterances.size(), 1u);
        EXPECT_EQ(fake.utterances[0].wordsPerMinute, row.expected) << "rate " << row.value;
        EXPECT_EQ(fake.utterances[0].pitch, 50);
    }
    // Pitch follows octaves, 50 + 50 × log2(value): 0.9 gives 42.4, so 42, where a straight line
    // would give 40. Values are limited to 0.5 to 2, and NaN counts as 1.
    for (const Row& row : std::vector<Row>{{0.1f, 0}, {0.5f, 0}, {0.9f, 42}, {1, 50}, {2, 100}, {3, 100},
                                           {nan, 50}, {-inf, 0}, {inf, 100}}) {
        FakeSynthesizer fake;
        fake.script = {{0ns, nullptr}};
        renderOn(fake, "Hello", "", 0.5f, row.value);
        ASSERT_EQ(fake.utterances.size(), 1u);
        EXPECT_EQ(fake.utterances[0].pitch, row.expected) << "pitch " << row.value;
    }
}

TEST(SpeechRendererLoop, TextIsCleanedButMarkupKept) {
    FakeSynthesizer fake;
    fake.script = {{0ns, nullptr}};
    // The NUL is added as a separate string because a literal would end at it. The outer
    // whitespace and the NUL are removed and the invalid byte FF becomes U+FFFD, while tags and
    // the bracketed phonemes stay.
    const std::string text = std::string("  <b>Drop</b> [[h@l'oU]]\xFF") + std::string(1, '\0') + "!\n";
    renderOn(fake, text);
    ASSERT_EQ(fake.utterances.size(), 1u);
    EXPECT_EQ(fake.utterances[0].text, "<b>Drop</b> [[h@l'oU]]\uFFFD!");
}

TEST(SpeechRendererLoop, RunawayAudioIsCutAtTenMinutes) {
    log::TestSink sink;
    FakeSynthesizer fake;
    // Ten seconds a chunk, far faster than real time, never an end.
    auto chunk = stereoChunk(441000, 0.01f);
    // Seventy chunks offer 700 s of audio within 0.7 s, so neither the idle limit nor the deadline
    // can be what stops it.
    for (int i = 0; i < 70; ++i) fake.script.push_back({nanoseconds(i * 10ms), chunk});
    auto o = renderOn(fake);
    ASSERT_TRUE(o.result);
    // Sixty chunks fill the 600 s allowed. The audio up to there is returned as a success, and the
    // cut is logged.
    EXPECT_EQ((*o.result)->frameLength(), 600u * 44100u);
    EXPECT_DOUBLE_EQ(AudioBuffers::duration(**o.result), 600.0);
    EXPECT_TRUE(fake.request->isGivenUp());
    EXPECT_TRUE(sink.contains("Drops", "System voice cut at 600 s"));
    EXPECT_LT(seconds(o.returnedAt), 1.0);
}

TEST(SpeechRendererLoop, WithoutVoicesThePlatformErrorComesBackUnchanged) {
    FakeSynthesizer fake;
    fake.voiceList.clear();
    fake.unavailable = qf::Error{-1, "The system voices aren\u2019t available (espeak-ng error -1)."};
    // A second attempt must give the same error, so the first failure may not leave a state that
    // changes the answer.
    for (int i = 0; i < 2; ++i) {
        auto o = renderOn(fake);
        ASSERT_FALSE(o.result);
        EXPECT_EQ(o.result.error(), *fake.unavailable);
    }
    EXPECT_TRUE(VoiceCatalog::voices(fake).empty());
    // With no voices the default is an empty optional, so callers must check it before use.
    EXPECT_FALSE(VoiceCatalog::defaultVoice(VoiceCatalog::voices(fake)));
}
