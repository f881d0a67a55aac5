/*
 * Checks the speech engine from its settings and text handling to whole renders. The text tests
 * need no model; the engine tests write a small fixture model to a temporary folder, load it and
 * read the result off the samples, because the fixture's durations and sample values follow
 * directly from text length and step count. Some tests steer the engine through hooks: a replaced
 * random source, a replaced processor count, or a copy of the runtime's function table that
 * records calls before passing them on. The last test uses a real model and runs only when an
 * environment variable names its folder.
 */
#include "Announcer/SupertonicEngine.h"
#include "Announcer/SupertonicSpeech.h"

#include "Core/Process.h"
#include "Onnx/Onnx.h"

#include "SupertonicFixture.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <optional>
#include <cstdio>
#include <thread>

namespace qf::announcer {
namespace {

using test::SupertonicFixtureOptions;
using test::writeSupertonicFixture;

// Null when the runtime couldn't be loaded. Callers here that use the pointer run
// QF_REQUIRE_RUNTIME first.
const onnx::Api* runtimeOrNull() {
    const auto& r = onnx::Runtime::instance();
    return r ? *r : nullptr;
}

std::string supertonicRepeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}


// ---- settings, voices, languages ----

TEST(SupertonicSettings, DefaultsAndJsonRoundTrip) {
    const SupertonicSettings d;
    EXPECT_EQ(d.voiceID, "M1");
    EXPECT_EQ(d.language, "es");
    EXPECT_EQ(d.speed, 1.05);
    EXPECT_EQ(d.steps, 8);
    // Compares the written text, so member order and number format are fixed too, not just the
    // values.
    EXPECT_EQ(json::write(d.toJson()), R"({"voiceID":"M1","language":"es","speed":1.05,"steps":8})");

    const SupertonicSettings s{"F4", "pt", 0.75, 12};
    EXPECT_EQ(SupertonicSettings::fromJson(s.toJson()), s);
    EXPECT_EQ(std::hash<SupertonicSettings>{}(s), std::hash<SupertonicSettings>{}(SupertonicSettings{"F4", "pt", 0.75, 12}));
}

// Each member must be present with the right type; nothing falls back to a default. steps takes
// 4.0, which is whole, but not 4.5.
TEST(SupertonicSettings, ReadingIsStrict) {
    struct Case {
        const char* json;
        bool reads;
    } cases[] = {
        {R"({"voiceID":"M2","language":"en","speed":1,"steps":4})", true},
        {R"({"voiceID":"M2","language":"en","speed":1,"steps":4.0})", true},
        {R"({"voiceID":"M2","language":"en","speed":1,"steps":4.5})", false},
        {R"({"voiceID":"M2","language":"en","speed":1})", false},
        {R"({"voiceID":"M2","language":"en","steps":4})", false},
        {R"({"voiceID":2,"language":"en","speed":1,"steps":4})", false},
        {R"({"voiceID":"M2","language":"en","speed":"1","steps":4})", false},
        {R"(["M2"])", false},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.json);
        // The text must parse as JSON first, so that a refusal below can only come from fromJson.
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(SupertonicSettings::fromJson(*v).has_value(), c.reads) << c.json;
    }
}

TEST(SupertonicCatalog, VoicesAndLanguages) {
    const auto& voices = SupertonicCatalog::voices();
    ASSERT_EQ(voices.size(), 10u);
    std::string ids;
    for (const auto& v : voices) ids += v.id + " ";
    EXPECT_EQ(ids, "M1 M2 M3 M4 M5 F1 F2 F3 F4 F5 ");
    EXPECT_EQ(voices[0].name(), "Male 1");
    EXPECT_EQ(voices[9].name(), "Female 5");
    EXPECT_TRUE(voices[4].isMale());
    EXPECT_FALSE(voices[5].isMale());
    // The name is built from the id rather than looked up: an id outside the list still gets one,
    // and a letter other than M reads as Female.
    EXPECT_EQ(SupertonicVoice{"X7"}.name(), "Female 7");
    EXPECT_EQ(json::write(voices[8].toJson()), R"({"id":"F4"})");
    EXPECT_EQ(SupertonicVoice::fromJson(voices[8].toJson()), voices[8]);

    const auto& languages = SupertonicCatalog::languages();
    ASSERT_EQ(languages.size(), 6u);
    EXPECT_EQ(languages[0].code, "es");
    EXPECT_EQ(languages[0].name, "Español");
    EXPECT_EQ(languages[2].name, "Português");
    EXPECT_EQ(languages[3].name, "Français");
    EXPECT_EQ(languages[5].code, "na");
    EXPECT_EQ(languages[5].name, "Auto / mixed");
    // Six languages are listed for choosing, but 32 codes are accepted, so the list is only part
    // of what isSupportedLanguage allows.
    EXPECT_EQ(SupertonicCatalog::allLanguageCodes().size(), 32u);
    for (const auto& l : languages) EXPECT_TRUE(SupertonicCatalog::isSupportedLanguage(l.code)) << l.code;
    EXPECT_FALSE(SupertonicCatalog::isSupportedLanguage("xx"));
    EXPECT_EQ(description(Error(SupertonicError::unsupportedLanguage("xx"))),
              "Supertonic doesn’t support the language “xx”.");
}

// ---- chunking and preparation ----

TEST(SupertonicText, Chunks) {
    // Joined as two sentences these make 150 + 1 + 1 + 148 + 1 = 301 graphemes, one over the limit
    // of 300, so they must split. The 400-letter word below has no space to split at and stays
    // whole.
    const std::string a150 = supertonicRepeat("a", 150), b148 = supertonicRepeat("b", 148);
    struct Case {
        std::string text;
        std::vector<std::string> chunks;
    } cases[] = {
        {"  ", {}},
        {supertonicRepeat("a", 300), {supertonicRepeat("a", 300)}},
        // 300 graphemes, 301 scalars, 303 UTF-16 units.
        {supertonicRepeat("a", 299) + "👋🏽", {supertonicRepeat("a", 299) + "👋🏽"}},
        // Counted in code units this would be 303 and split at the space.
        {supertonicRepeat("a", 297) + "👋🏽 b", {supertonicRepeat("a", 297) + "👋🏽 b"}},
        {a150 + ". " + b148 + ".", {a150 + ".", b148 + "."}},
        {"Hola. ¿Qué tal? ¡Vamos!", {"Hola. ¿Qué tal? ¡Vamos!"}},
        {"A.\n\nB.", {"A.\n\nB."}},
        {supertonicRepeat("w", 400) + " end.", {supertonicRepeat("w", 400), "end."}},
    };
    for (const auto& c : cases) EXPECT_EQ(SupertonicEngine::chunk(c.text), c.chunks) << c.text;
}

TEST(SupertonicText, LongTextWithoutSentenceEndsSplitsAtSpaces) {
    std::string text;
    while (text.size() + 10 <= 700) text += (text.empty() ? "" : " ") + supertonicRepeat("abcdefghi", 1);
    const auto chunks = SupertonicEngine::chunk(text);
    // The text is 70 words of 9 letters, 699 bytes with the spaces. At most 30 words fit in a
    // chunk (30 × 10 − 1 = 299), so at least three chunks are needed.
    ASSERT_GE(chunks.size(), 3u);
    std::string joined;
    for (const auto& c : chunks) {
        EXPECT_LE(c.size(), 300u); // ASCII: bytes are graphemes
        EXPECT_NE(c.front(), ' ');
        EXPECT_NE(c.back(), ' ');
        joined += (joined.empty() ? "" : " ") + c;
    }
    // A split drops exactly the one space it happens at, so joining with single spaces must give
    // the text back, with no word lost or cut.
    EXPECT_EQ(joined, text);
}

TEST(SupertonicText, SentencesPackGreedily) {
    // 30 sentences of 19 graphemes plus a space: 15 fit in 300 (15 × 20 − 1).
    std::string text;
    for (int i = 0; i < 30; ++i) text += (i ? " " : "") + supertonicRepeat("s", 18) + ".";
    const auto chunks = SupertonicEngine::chunk(text);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 299u);
    EXPECT_EQ(chunks[1].size(), 299u);
}

TEST(SupertonicText, HundredThousandCharactersChunkInOnePass) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "Hola amigo. ";
    const auto chunks = SupertonicEngine::chunk(text);
    std::size_t total = 0;
    for (const auto& c : chunks) {
        EXPECT_LE(c.size(), 300u);
        // The 1 stands for the space dropped after each chunk, including the one that ends the
        // text. With 25 sentences of 12 bytes, a chunk is 299 bytes, and 400 × 300 gives the full
        // 120,000.
        total += c.size() + 1;
    }
    EXPECT_EQ(total, text.size());
}

// Expected text has accents split into letter plus combining mark, typographic signs replaced,
// emoji removed and the language tag put around it. A closing period is added unless the text
// already ends in a mark such as ?, » or a quote. Text with nothing left gets no period, only the
// empty tag pair.
TEST(SupertonicText, Preprocess) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"Hola", "<es>Hola.</es>"},
        {"Espera…", "<es>Espera...</es>"},
        {"Sí — claro", "<es>Si\u0301 - claro.</es>"},
        {"Fiesta 🎉", "<es>Fiesta.</es>"},
        {"It''s", "<es>It's.</es>"},
        {"It''''s", "<es>It's.</es>"},
        {"Hola , amigo .", "<es>Hola, amigo.</es>"},
        {"a@b e.g., c", "<es>a at b for example, c.</es>"},
        {"[x]/y#z|w", "<es>x y z w.</es>"},
        {"¿Qué?", "<es>\u00BFQue\u0301?</es>"},
        {"«Hola»", "<es>«Hola»</es>"},
        {"🇪🇸", "<es></es>"},
        {"“Hi”", "<es>\"Hi\"</es>"},
        {"  \t\n ", "<es></es>"},
    };
    for (const auto& c : cases) EXPECT_EQ(SupertonicEngine::preprocess(c.input, "es"), c.output) << c.input;
}

// ---- the engine on the fixture ----

class SupertonicEngineTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no fixture is written to an empty
    // path.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // Writes the whole fixture again on each call, which undoes earlier changes to the files it
    // writes. A test that damages files must therefore load the engine directly. The recording
    // tests pass their own function table as api.
    Result<std::unique_ptr<SupertonicEngine>> load(const SupertonicFixtureOptions& o = {},
                                                   const onnx::Api* api = nullptr) {
        writeSupertonicFixture(dir.path(), o);
        return SupertonicEngine::load(dir.path(), api);
    }

    TempDir dir{"qf-supertonic-engine"};
};

TEST_F(SupertonicEngineTest, SynthesisLengthsAndValues) {
    QF_REQUIRE_RUNTIME();
    auto engine = load();
    ASSERT_TRUE(engine) << description(engine.error());
    EXPECT_EQ((*engine)->sampleRate(), 8000);
    struct Case {
        // Held between 0.5 and 2: 3.0 gives the same length as 2.0, and 0.1 the same as 0.5.
        double speed;
        // Held between 1 and 32. The fixture's samples equal the number of steps run, so 0 shows
        // up as 1 and 100 as 32.
        int steps;
        // The fixture speaks 0.1 s per scalar. "<es>Hola.</es>" has 14, so 1.4 s at 8,000 Hz is
        // 11,200 samples; at speed 1.05 that is 10,666.7, cut to 10,666.
        std::size_t samples;
        float value; // every sample; 0 = not checked
    } cases[] = {
        {1.0, 8, 11200, 8}, {1.05, 8, 10666, 8}, {2.0, 8, 5600, 0},  {3.0, 8, 5600, 0},
        {0.5, 8, 22400, 0}, {0.1, 8, 22400, 0},  {1.0, 0, 11200, 1}, {1.0, 100, 11200, 32},
    };
    for (const auto& c : cases) {
        auto samples = (*engine)->synthesize("Hola", SupertonicSettings{"M1", "es", c.speed, c.steps});
        ASSERT_TRUE(samples) << description(samples.error());
        EXPECT_EQ(samples->size(), c.samples) << c.speed << " " << c.steps;
        if (c.value != 0)
            EXPECT_TRUE(std::all_of(samples->begin(), samples->end(), [&](float v) { return v == c.value; }))
                << c.speed << " " << c.steps;
    }
}

TEST_F(SupertonicEngineTest, TwoChunksJoinWithSilence) {
    QF_REQUIRE_RUNTIME();
    auto engine = load();
    ASSERT_TRUE(engine) << description(engine.error());
    // Together the sentences are 5 + 1 + 301 = 307 graphemes, too many for one chunk. The second
    // has no space inside, so it stays whole although it is over 300 itself.
    const std::string text = "Hola. " + supertonicRepeat("x", 300) + ".";
    auto samples = (*engine)->synthesize(text, SupertonicSettings{"M1", "es", 1.0, 8});
    ASSERT_TRUE(samples) << description(samples.error());
    // "<es>Hola.</es>" is 14 scalars (1.4 s); the second chunk's 310 (its period is its own) 31 s.
    const std::size_t first = 11200, silence = 2400;
    // Worked out in float instead of written as 248,000: 0.1f isn't exactly 0.1, and the cut to a
    // whole number could turn a tiny difference into one sample.
    const auto second = std::size_t(float(0.1f * 310) * 8000.0f);
    ASSERT_EQ(samples->size(), first + silence + second);
    EXPECT_TRUE(std::all_of(samples->begin(), samples->begin() + first, [](float v) { return v == 8; }));
    EXPECT_TRUE(std::all_of(samples->begin() + first, samples->begin() + first + silence, [](float v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(samples->begin() + first + silence, samples->end(), [](float v) { return v == 8; }));
}

TEST_F(SupertonicEngineTest, NoDurationGivesNoSamplesButKeepsTheSilences) {
    QF_REQUIRE_RUNTIME();
    auto engine = load({.durationFactor = 0});
    ASSERT_TRUE(engine) << description(engine.error());
    auto one = (*engine)->synthesize("Hola", SupertonicSettings{});
    ASSERT_TRUE(one) << description(one.error());
    // Silence goes between chunks, not after them, so a single chunk without duration gives
    // nothing at all.
    EXPECT_TRUE(one->empty());
    auto two = (*engine)->synthesize("Hola. " + supertonicRepeat("x", 300) + ".", SupertonicSettings{});
    ASSERT_TRUE(two) << description(two.error());
    // Two empty chunks still have the pause between them: 0.3 s at 8,000 Hz.
    EXPECT_EQ(two->size(), 2400u);
    EXPECT_TRUE(std::all_of(two->begin(), two->end(), [](float v) { return v == 0; }));
}

TEST_F(SupertonicEngineTest, AnImpossibleDurationIsAModelErrorBeforeAnyNoise) {
    QF_REQUIRE_RUNTIME();
    auto engine = load({.durationFactor = 1e30f});
    ASSERT_TRUE(engine) << description(engine.error());
    // Counts requests for random numbers. It must stay 0: the duration has to be refused before it
    // is used to size and fill the noise.
    int draws = 0;
    (*engine)->setUniformSourceForTesting([&] {
        ++draws;
        return 0u;
    });
    auto samples = (*engine)->synthesize("Hola", SupertonicSettings{});
    ASSERT_FALSE(samples);
    EXPECT_EQ(samples.error(), SupertonicError::model("the model predicted an impossible duration"));
    EXPECT_EQ(draws, 0);
}

TEST_F(SupertonicEngineTest, LanguageThenVoiceAreCheckedBeforeTheText) {
    QF_REQUIRE_RUNTIME();
    auto engine = load();
    ASSERT_TRUE(engine) << description(engine.error());
    // Language, voice and text are all unusable here, and the error shows which check comes first.
    // The next call mends only the language, so the voice is reported; blank text alone is no
    // error and gives no samples.
    auto e = (*engine)->synthesize("  ", SupertonicSettings{"M9", "xx", 1, 8});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), SupertonicError::unsupportedLanguage("xx"));
    e = (*engine)->synthesize("  ", SupertonicSettings{"M9", "es", 1, 8});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), SupertonicError::model("voice M9 is missing"));
    auto blank = (*engine)->synthesize(" \n ", SupertonicSettings{});
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->empty());
}

// A style that decodes: each data array is nested three deep and matches its dims, 1 × 1 × 4 and 1
// × 1 × 2.
const char* kSupertonicStyle = R"({"style_ttl":{"data":[[[0.1,0.2,0.3,0.4]]],"dims":[1,1,4]},)"
                     R"("style_dp":{"data":[[[0.5,0.6]]],"dims":[1,1,2]}})";

TEST_F(SupertonicEngineTest, VoiceIdsNeverLeaveTheStylesFolder) {
    QF_REQUIRE_RUNTIME();
    auto engine = load();
    ASSERT_TRUE(engine) << description(engine.error());
    // Valid styles outside voice_styles, which a path through the id would read.
    test::writeFile(dir.path() / "escape.json", kSupertonicStyle);
    // The odd name is what the id "M1/.." becomes once ".json" is added, so this id would find a
    // readable file if it were used as a path.
    test::writeFile(dir.path() / "voice_styles" / "M1" / "...json", kSupertonicStyle);
    // The last id is built with an explicit length to keep its zero byte. Without the length, the
    // string would end at "M1", a voice that exists.
    for (const std::string& id : std::vector<std::string>{"M9", "", "../escape", "M1/..", "..\\escape", ".", "..", std::string("M1\0x", 4)}) {
        auto e = (*engine)->synthesize("Hola", SupertonicSettings{id, "es", 1, 1});
        ASSERT_FALSE(e) << id;
        EXPECT_EQ(e.error(), SupertonicError::model("voice " + id + " is missing")) << id;
    }
}

TEST_F(SupertonicEngineTest, StylesThatDoNotDecodeAreMissing) {
    QF_REQUIRE_RUNTIME();
    auto engine = load();
    ASSERT_TRUE(engine) << description(engine.error());
    // In order: data nested two deep instead of three, a negative dimension, text where a number
    // belongs, no style_dp, a shape of 65,536 × 65,536 whose product of 2^32 doesn't fit in 32
    // bits, and a file that isn't JSON.
    const char* styles[] = {
        R"({"style_ttl":{"data":[[0.1,0.2,0.3,0.4]],"dims":[1,1,4]},"style_dp":{"data":[[[0.5,0.6]]],"dims":[1,1,2]}})",
        R"({"style_ttl":{"data":[[[0.1,0.2,0.3,0.4]]],"dims":[1,-1,4]},"style_dp":{"data":[[[0.5,0.6]]],"dims":[1,1,2]}})",
        R"({"style_ttl":{"data":[[["a"]]],"dims":[1,1,1]},"style_dp":{"data":[[[0.5,0.6]]],"dims":[1,1,2]}})",
        R"({"style_ttl":{"data":[[[0.1,0.2,0.3,0.4]]],"dims":[1,1,4]}})",
        R"({"style_ttl":{"data":[[[0.1]]],"dims":[1,65536,65536]},"style_dp":{"data":[[[0.5,0.6]]],"dims":[1,1,2]}})",
        "not json",
    };
    for (const char* style : styles) {
        test::writeFile(dir.path() / "voice_styles" / "F2.json", style);
        auto e = (*engine)->synthesize("Hola", SupertonicSettings{"F2", "es", 1, 1});
        ASSERT_FALSE(e) << style;
        EXPECT_EQ(e.error(), SupertonicError::model("voice F2 is missing")) << style;
    }
    // Fewer values than the shape: the runtime's own refusal, unchanged.
    test::writeFile(dir.path() / "voice_styles" / "F3.json",
                    R"({"style_ttl":{"data":[[[0.1,0.2,0.3]]],"dims":[1,2,4]},"style_dp":{"data":[[[0.5,0.6]]],"dims":[1,1,2]}})");
    // The file was written after the engine was loaded, so this depends on styles being read at
    // synthesis. Three values for a shape of 1 × 2 × 4 = 8 still decode; only the runtime objects,
    // and its error arrives as a qf::Error instead of a SupertonicError.
    auto e = (*engine)->synthesize("Hola", SupertonicSettings{"F3", "es", 1, 1});
    ASSERT_FALSE(e);
    const auto* platform = std::get_if<qf::Error>(&e.error());
    ASSERT_TRUE(platform) << description(e.error());
    EXPECT_NE(platform->message.find("not enough space"), std::string::npos) << platform->message;
}

TEST_F(SupertonicEngineTest, NoiseIsStandardNormalAndDiffersEachRender) {
    QF_REQUIRE_RUNTIME();
    auto engine = load({.passNoiseThrough = true});
    ASSERT_TRUE(engine) << description(engine.error());
    // "<es>.</es>" is 10 scalars: 1.0 s, 8,000 noise values at one step.
    const SupertonicSettings settings{"M1", "es", 1.0, 1};
    auto a = (*engine)->synthesize(".", settings);
    auto b = (*engine)->synthesize(".", settings);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), 8000u);
    double sum = 0, squares = 0;
    for (float v : *a) {
        ASSERT_TRUE(std::isfinite(v));
        // The smallest u1 is 0.0001, which limits the size of a value to √(−2 ln 0.0001) ≈
        // 4.291932. The extra 1e-6 allows for float rounding.
        ASSERT_LE(std::fabs(v), 4.291932f + 1e-6f);
        sum += v;
    }
    const double mean = sum / double(a->size());
    for (float v : *a) squares += (v - mean) * (v - mean);
    // The mean of 8,000 standard normal values strays by about 1/√8000 ≈ 0.011, so 0.05 leaves
    // room for chance.
    EXPECT_NEAR(mean, 0, 0.05);
    EXPECT_NEAR(squares / double(a->size()), 1, 0.05);
    EXPECT_NE(*a, *b);
}

TEST_F(SupertonicEngineTest, NoiseFromAFixedSequence) {
    QF_REQUIRE_RUNTIME();
    auto engine = load({.passNoiseThrough = true});
    ASSERT_TRUE(engine) << description(engine.error());
    const SupertonicSettings settings{"M1", "es", 1.0, 1};
    // u1 = 0.0001 (k = 0) and u2 = 1 (k = 2^24): √(−2 ln 0.0001) × cos 2π.
    std::vector<std::uint32_t> sequence{0, 1u << 24};
    // Position in the sequence, which repeats. Numbers are drawn in pairs, u1 and then u2, so
    // every pair in the render is the same.
    std::size_t next = 0;
    (*engine)->setUniformSourceForTesting([&] { return sequence[next++ % sequence.size()]; });
    auto a = (*engine)->synthesize(".", settings);
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->front(), 4.291932f, 1e-5f);
    // u1 = 1 gives 0 whatever u2.
    sequence = {1u << 24, 1234567};
    // The first draw must be u1 again. Starting at an odd position would swap the two numbers and
    // change the expected value.
    next = 0;
    auto b = (*engine)->synthesize(".", settings);
    ASSERT_TRUE(b);
    // ln 1 is 0, so the radius is 0 and the angle from u2 no longer matters.
    EXPECT_EQ(b->front(), 0.0f);
}

TEST_F(SupertonicEngineTest, ACancelledTokenStopsBeforeTheNextRun) {
    QF_REQUIRE_RUNTIME();
    auto engine = load();
    ASSERT_TRUE(engine) << description(engine.error());
    CancellationToken token;
    token.cancel();
    auto e = (*engine)->synthesize("Hola", SupertonicSettings{}, token);
    ASSERT_FALSE(e);
    // Cancellation has its own error type, so a caller can tell it from a model failure.
    EXPECT_EQ(e.error(), Cancelled{});
}

// ---- the runtime: which runs, with which inputs ----

struct SupertonicRunRecorder {
    // Guards the lists while the recording functions add to them, in case calls come from
    // different threads.
    std::mutex mutex;
    // The unchanged function table, to which both recording functions pass their calls.
    const onnx::Api* real = nullptr;
    std::vector<std::vector<std::string>> runs; // input names, then "->" and the outputs
    std::vector<int> threads;
};
// One shared recorder, because the replaced entries are plain function pointers and can't carry
// state of their own.
SupertonicRunRecorder& recorder() {
    static SupertonicRunRecorder r;
    return r;
}

onnx::OrtStatus* recordingRun(onnx::OrtSession* session, const onnx::OrtRunOptions* options, const char* const* inputNames,
                              const onnx::OrtValue* const* inputs, std::size_t inputCount,
                              const char* const* outputNames, std::size_t outputCount, onnx::OrtValue** outputs) {
    {
        // Held only while the names are noted. The block ends before the real Run, so inference
        // never waits on this lock.
        std::lock_guard lock(recorder().mutex);
        std::vector<std::string> names(inputNames, inputNames + inputCount);
        names.push_back("->");
        names.insert(names.end(), outputNames, outputNames + outputCount);
        recorder().runs.push_back(std::move(names));
    }
    return recorder().real->Run(session, options, inputNames, inputs, inputCount, outputNames, outputCount, outputs);
}

onnx::OrtStatus* recordingThreads(onnx::OrtSessionOptions* options, int threads) {
    {
        std::lock_guard lock(recorder().mutex);
        recorder().threads.push_back(threads);
    }
    return recorder().real->SetIntraOpNumThreads(options, threads);
}

// Copies the real table and replaces two entries, so everything else goes straight to the runtime.
// Needs a loaded runtime, since it dereferences the pointer, and forgets what earlier tests
// recorded.
onnx::Api recordingApi() {
    onnx::Api api = *runtimeOrNull();
    recorder().real = runtimeOrNull();
    recorder().runs.clear();
    recorder().threads.clear();
    api.Run = recordingRun;
    api.SetIntraOpNumThreads = recordingThreads;
    return api;
}

TEST_F(SupertonicEngineTest, OneChunkRunsEachGraphWithTheNamedInputs) {
    QF_REQUIRE_RUNTIME();
    // Declared before the engine, so it is destroyed after it; the engine was given a pointer to
    // this table.
    const onnx::Api api = recordingApi();
    auto engine = load({}, &api);
    ASSERT_TRUE(engine) << description(engine.error());
    auto samples = (*engine)->synthesize("Hola", SupertonicSettings{"M1", "es", 1.0, 3});
    ASSERT_TRUE(samples) << description(samples.error());
    using V = std::vector<std::string>;
    const V estimator{"noisy_latent", "text_emb",     "style_ttl",  "latent_mask",    "text_mask",
                      "current_step", "total_step",   "->",         "denoised_latent"};
    // Duration first, then the text encoding, one estimator run for each of the 3 steps, and the
    // vocoder last.
    const std::vector<V> expected{
        {"text_ids", "style_dp", "text_mask", "->", "duration"},
        {"text_ids", "style_ttl", "text_mask", "->", "text_emb"},
        estimator,
        estimator,
        estimator,
        {"latent", "->", "wav_tts"},
    };
    // The order of names counts as well. The list was emptied before loading, so equality also
    // shows that loading runs no graph.
    EXPECT_EQ(recorder().runs, expected);
}

TEST_F(SupertonicEngineTest, SessionsGetProcessorsLessOneThreadsWithinOneToEight) {
    QF_REQUIRE_RUNTIME();
    const onnx::Api api = recordingApi();
    // 8 processors give 7 threads. With 1 the result would be 0 and is raised to 1; with 64 it
    // would be 63 and is cut to 8.
    for (auto [processors, threads] : {std::pair{8, 7}, std::pair{1, 1}, std::pair{64, 8}}) {
        Tasks::setProcessorCountForTesting(processors);
        recorder().threads.clear();
        auto engine = load({}, &api);
        ASSERT_TRUE(engine) << description(engine.error());
        // One entry means that the thread count is set once per load, not once for each graph.
        EXPECT_EQ(recorder().threads, std::vector<int>{threads}) << processors;
    }
    // Ends the override so that later tests don't run with the last value, 64.
    Tasks::setProcessorCountForTesting(0);
}

TEST(SupertonicRuntime, ReportsItsVersion) {
    QF_REQUIRE_RUNTIME();
    // An exact match, so moving to another runtime release means changing this line.
    EXPECT_STREQ(runtimeOrNull()->version, "1.30.0");
}

// ---- loading ----

TEST_F(SupertonicEngineTest, DamagedFoldersAreModelErrors) {
    QF_REQUIRE_RUNTIME();
    struct Case {
        const char* name;
        // Run on a complete fixture, so that each case has just this one defect.
        std::function<void(const std::filesystem::path&)> damage;
        std::string message; // empty: only the start below is checked
        // Used where the rest of the message varies, such as with a path or the runtime's own
        // words.
        std::string starts;
    } cases[] = {
        {"no configuration", [](auto& d) { std::filesystem::remove(d / "onnx/tts.json"); }, "", "Couldn’t read"},
        {"configuration not JSON", [](auto& d) { test::writeFile(d / "onnx/tts.json", "{"); },
         "tts.json isn’t valid JSON", ""},
        {"a member missing",
         [](auto& d) { test::writeFile(d / "onnx/tts.json", R"({"ae":{"base_chunk_size":2},"ttl":{"chunk_compress_factor":2,"latent_dim":2}})"); },
         "tts.json lacks “ae.sample_rate”", ""},
        {"a fraction",
         [](auto& d) { test::writeFile(d / "onnx/tts.json", R"({"ae":{"sample_rate":8000.5,"base_chunk_size":2},"ttl":{"chunk_compress_factor":2,"latent_dim":2}})"); },
         "“ae.sample_rate” in tts.json isn’t a whole number", ""},
        {"zero constant",
         [](auto& d) { test::writeFile(d / "onnx/tts.json", R"({"ae":{"sample_rate":8000,"base_chunk_size":0},"ttl":{"chunk_compress_factor":2,"latent_dim":2}})"); },
         "invalid model configuration", ""},
        {"rate too high",
         [](auto& d) { test::writeFile(d / "onnx/tts.json", R"({"ae":{"sample_rate":384001,"base_chunk_size":2},"ttl":{"chunk_compress_factor":2,"latent_dim":2}})"); },
         "invalid model configuration", ""},
        {"latent overflow",
         [](auto& d) { test::writeFile(d / "onnx/tts.json", R"({"ae":{"sample_rate":8000,"base_chunk_size":2},"ttl":{"chunk_compress_factor":65536,"latent_dim":65537}})"); },
         "invalid model configuration", ""},
        {"indexer not numbers", [](auto& d) { test::writeFile(d / "onnx/unicode_indexer.json", R"([1,"a"])"); },
         "unicode_indexer.json isn’t a list of whole numbers", ""},
        {"no vocoder", [](auto& d) { std::filesystem::remove(d / "onnx/vocoder.onnx"); }, "", "Load model from "},
    };
    for (const auto& c : cases) {
        // Restores the files before each case; otherwise the damage would add up and an earlier
        // defect could hide the one being tested. The overflow case uses 65,536 × 65,537, which is
        // 2^32 + 65,536 and would wrap in 32 bits to a harmless-looking 65,536.
        writeSupertonicFixture(dir.path());
        c.damage(dir.path());
        // Called directly, because the fixture's load helper would write the files anew and undo
        // the damage.
        auto engine = SupertonicEngine::load(dir.path());
        ASSERT_FALSE(engine) << c.name;
        const auto* e = std::get_if<SupertonicError>(&engine.error());
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->kind, SupertonicError::Kind::model) << c.name;
        if (!c.message.empty()) EXPECT_EQ(e->payload, c.message) << c.name;
        // rfind with position 0 looks only at the start, which makes this a test for a prefix.
        if (!c.starts.empty()) EXPECT_EQ(e->payload.rfind(c.starts, 0), 0u) << c.name << ": " << e->payload;
    }
    auto damaged = load({.damagedEstimator = true});
    ASSERT_FALSE(damaged);
    EXPECT_EQ(std::get<SupertonicError>(damaged.error()).kind, SupertonicError::Kind::model);
}

TEST_F(SupertonicEngineTest, AMissingOutputIsTheRuntimesError) {
    QF_REQUIRE_RUNTIME();
    auto engine = load({.vocoderOutput = "audio"});
    // Loading succeeds although the output has another name; the mismatch only appears when the
    // vocoder is run.
    ASSERT_TRUE(engine) << description(engine.error());
    auto e = (*engine)->synthesize("Hola", SupertonicSettings{});
    ASSERT_FALSE(e);
    const auto* platform = std::get_if<qf::Error>(&e.error());
    ASSERT_TRUE(platform) << description(e.error());
    EXPECT_EQ(platform->message, "Invalid output name: wav_tts");
}

// ---- the real model, when a developer points at a downloaded folder ----

TEST(SupertonicRealModel, SpeaksASpanishLine) {
    const char* folder = std::getenv("QF_SUPERTONIC_MODEL_DIR");
    // An empty value counts as unset, so the test is skipped instead of searching the current
    // folder.
    if (!folder || !*folder) GTEST_SKIP() << "set QF_SUPERTONIC_MODEL_DIR to a downloaded model folder to run this";
    QF_REQUIRE_RUNTIME();
    // The digests, for the catalogue's column.
    for (const auto& f : SupertonicCatalog::files()) {
        QFile file(QString::fromStdString((std::filesystem::path(folder) / f.path).string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.path;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        ASSERT_TRUE(hash.addData(&file)) << f.path;
        // Only printed, for copying; nothing here compares the digest with an expected one.
        std::printf("%s sha256 %s\n", f.path.c_str(), hash.result().toHex().constData());
    }
    // Starts empty because the result is produced on the other thread. The join comes before the
    // first read, so no lock is needed.
    std::optional<Result<Buffer>> rendered;
    std::thread([&] {
        auto engine = SupertonicEngine::load(folder);
        if (!engine) {
            rendered.emplace(std::unexpected(engine.error()));
            return;
        }
        auto samples = (*engine)->synthesize("Hola, bienvenidos a la fiesta.", SupertonicSettings{"M1", "es", 1.05, 8});
        if (!samples) {
            rendered.emplace(std::unexpected(samples.error()));
            return;
        }
        // A mono float buffer at the model's own rate, with room for exactly the samples made. The
        // conversion below then brings it into the announcer's format.
        auto mono = PcmBuffer::make(PcmFormat{double((*engine)->sampleRate()), 1, SampleType::float32, false},
                                    std::uint32_t(samples->size()));
        ASSERT_TRUE(mono);
        std::copy(samples->begin(), samples->end(), (*mono)->floatChannel(0));
        (*mono)->setFrameLength(std::uint32_t(samples->size()));
        rendered.emplace(AudioBuffers::convert(*mono));
    }).join();
    ASSERT_TRUE(rendered && *rendered) << description(rendered->error());
    const PcmBuffer& b = ***rendered;
    const double seconds = AudioBuffers::duration(b);
    // Wide limits, because the noise differs on each render and exact values can't be expected.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 5.0);
    const float peak = AudioBuffers::peak(b);
    EXPECT_GE(peak, 0.05f);
    EXPECT_LE(peak, 1.0f);
    double squares = 0;
    for (std::uint32_t i = 0; i < b.frameLength(); ++i) squares += double(b.floatChannel(0)[i]) * b.floatChannel(0)[i];
    // Ten times the logarithm of the mean square equals twenty times that of the RMS, so −40 dB is
    // an RMS of 0.01. The maximum with 1 avoids dividing by zero for an empty buffer.
    const double rmsDb = 10 * std::log10(squares / std::max<double>(1, b.frameLength()));
    EXPECT_GT(rmsDb, -40.0);
    const std::filesystem::path out = QF_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(out);
    // Keeps the rendered line as a file, so that a developer can listen to it as well.
    ASSERT_TRUE(AudioBuffers::write(b, out / "supertonic-M1.wav"));
    std::printf("wrote %s (%s s, peak %s, RMS %s dBFS)\n", (out / "supertonic-M1.wav").c_str(),
                qPrintable(QString::number(seconds, 'f', 2)), qPrintable(QString::number(peak, 'f', 3)),
                qPrintable(QString::number(rmsDb, 'f', 1)));
}

} // namespace
} // namespace qf::announcer
