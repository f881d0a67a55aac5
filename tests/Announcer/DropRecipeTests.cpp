/*
 * Pins the saved form of a drop recipe and the texts shown for it. Reading checks send JSON text
 * through the read helper, which parses it and passes the tree to DropRecipe::fromJson; writing
 * checks go through toJson and qf::json::write, then read the result back and compare. Stored
 * names are matched exactly and can differ from the displayed ones. Absent optional members of the
 * recipe take defaults, while a member of the wrong kind fails the whole recipe.
 */
#include "Announcer/DropRecipe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qf::announcer;

namespace drop_recipe_tests {

DropRecipe withEngine(VoiceEngine engine, VoiceFXPreset preset, bool effectsOn) {
    DropRecipe r("Hi", std::nullopt, 0.47f, 0.9f, preset, effectsOn, std::nullopt, std::nullopt);
    // The engine is not a constructor argument, so it is set afterwards; the other engine settings
    // keep their defaults.
    r.engine = engine;
    return r;
}

qf::Result<DropRecipe> read(const std::string& text) {
    auto doc = qf::json::parse(text);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function has
    // a result. After a failed parse the next line falls back to a default Value instead of
    // dereferencing nothing.
    EXPECT_TRUE(doc) << text;
    return DropRecipe::fromJson(doc ? *doc : qf::json::Value());
}

} // namespace drop_recipe_tests

using namespace drop_recipe_tests;

TEST(DropRecipe, EnginesKeepTheirStoredNamesAndShowLinuxOnes) {
    ASSERT_EQ(VoiceEngine::allCases.size(), 3u);
    EXPECT_EQ(VoiceEngine::allCases[0].rawValue(), "ElevenLabs");
    EXPECT_EQ(VoiceEngine::allCases[1].rawValue(), "Supertonic");
    // The stored name stays "Mac Voices" although the user sees "System Voices". Saved recipes
    // contain it, so renaming it would make them unreadable.
    EXPECT_EQ(VoiceEngine::allCases[2].rawValue(), "Mac Voices");
    EXPECT_EQ(VoiceEngine(VoiceEngine::system).displayName(), "System Voices");
    EXPECT_EQ(VoiceEngine(VoiceEngine::elevenLabs).displayName(), "ElevenLabs");
    EXPECT_EQ(VoiceEngine::fromRawValue("Mac Voices"), VoiceEngine(VoiceEngine::system));
    EXPECT_FALSE(VoiceEngine::fromRawValue("Mac voice"));
    // The displayed name is not accepted as a stored one.
    EXPECT_FALSE(VoiceEngine::fromRawValue("System Voices"));
}

TEST(DropRecipe, VoiceSummaries) {
    struct Case {
        DropRecipe recipe;
        const char* summary;
    };
    auto local = [](std::string voice, VoiceFXPreset preset, bool on) {
        DropRecipe r = withEngine(VoiceEngine::supertonic, preset, on);
        r.supertonic.voiceID = std::move(voice);
        return r;
    };
    DropRecipe zorvik = withEngine(VoiceEngine::elevenLabs, VoiceFXPreset::bigAnnouncer, true);
    DropRecipe unknown = zorvik;
    unknown.elevenVoiceID = "x";
    // Only a capital M in front reads as male: M1 gives Male 1, while F3, m2 and the empty ID give
    // Female. The rest of the ID is the number, so an empty ID leaves two spaces before the dot.
    // With effects off the preset is replaced by "No FX". An ElevenLabs voice ID that is not
    // recognised falls back to the engine's name.
    const std::vector<Case> cases{
        {local("M1", VoiceFXPreset::stadium, true), "Supertonic Male 1 \u00b7 Stadium"},
        {local("F3", VoiceFXPreset::stadium, false), "Supertonic Female 3 \u00b7 No FX"},
        {local("m2", VoiceFXPreset::stadium, false), "Supertonic Female 2 \u00b7 No FX"},
        {local("", VoiceFXPreset::stadium, false), "Supertonic Female  \u00b7 No FX"},
        {withEngine(VoiceEngine::system, VoiceFXPreset::radio, true), "System voice \u00b7 Radio"},
        {zorvik, "Zorvik \u00b7 Big Announcer"},
        {unknown, "ElevenLabs \u00b7 Big Announcer"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.recipe.voiceSummary(), c.summary);
}

TEST(DropRecipe, SoundDisplayNames) {
    // Only the last extension goes, so "a.b.wav" keeps "a.b". A name that is nothing but ".wav"
    // stays whole and does not become empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Horn.wav", "Horn"}, {"a.b.wav", "a.b"}, {".wav", ".wav"}, {"Horn", "Horn"}};
    for (const auto& [file, name] : cases) EXPECT_EQ(SoundRef::custom(file).displayName(), name) << file;
    EXPECT_EQ(SoundRef::builtin(StingerSound::laser).displayName(), "Laser Zap");
    EXPECT_EQ(SoundRef::builtin(StingerSound::impact).displayName(), "Impact Boom");
}

TEST(DropRecipe, WritesSortedCompactJsonAndReadsItBack) {
    const DropRecipe recipe("Put your hands up", std::nullopt, 0.47f, 0.9f, VoiceFXPreset::stadium, true,
                            SoundRef::builtin(StingerSound::airHorn), std::nullopt);
    const auto text = qf::json::write(recipe.toJson());
    ASSERT_TRUE(text);
    // The unset voiceIdentifier and outro are left out, not written as null. The float 0.47f
    // appears as 0.47 and not as the longer decimal of its double value.
    EXPECT_EQ(*text,
              "{\"effectsOn\":true,\"elevenModel\":\"eleven_multilingual_v2\",\"elevenSettings\":{\"similarity\":0.8,"
              "\"speakerBoost\":true,\"speed\":1,\"stability\":0.35,\"style\":0.45},\"elevenVoiceID\":"
              "\"lwj51hDCMKjaHKMJZirf\",\"engine\":\"Mac Voices\",\"intro\":{\"builtin\":{\"_0\":\"Air Horn\"}},"
              "\"pitch\":0.9,\"preset\":\"Stadium\",\"rate\":0.47,\"supertonic\":{\"language\":\"es\",\"speed\":1.05,"
              "\"steps\":8,\"voiceID\":\"M1\"},\"text\":\"Put your hands up\"}");
    EXPECT_EQ(read(*text), recipe);

    DropRecipe plain = recipe;
    plain.intro.reset();
    // Without the intro, ten members remain: the unset optionals add none.
    EXPECT_EQ(plain.toJson().object()->size(), 10u);
    EXPECT_EQ(read(*qf::json::write(plain.toJson())), plain);

    DropRecipe full = plain;
    full.engine = VoiceEngine::supertonic;
    full.voiceIdentifier = "en-us+m3";
    // Must come back as the very same float, since recipes are compared for equality.
    full.rate = 0.123456f;
    full.pitch = 1.7f;
    full.effectsOn = false;
    full.outro = SoundRef::custom("Crowd \u201cbig\u201d.mp3");
    full.elevenModel = ElevenLabsModel::v3;
    EXPECT_EQ(read(*qf::json::write(full.toJson())), full);
}

TEST(DropRecipe, NonFiniteNumbersCannotBeWritten) {
    DropRecipe r;
    r.rate = std::numeric_limits<float>::infinity();
    // JSON has no notation for infinity. Building the tree works; it is the writer that refuses.
    EXPECT_FALSE(qf::json::write(r.toJson()));
}

TEST(DropRecipe, ReadingTakesDefaultsAndRefusesWrongKinds) {
    const DropRecipe defaults("Hi", std::nullopt, 0.47f, 0.9f, VoiceFXPreset::bigAnnouncer, true, std::nullopt,
                              std::nullopt);
    ASSERT_TRUE(read(R"({"text":"Hi"})"));
    EXPECT_EQ(*read(R"({"text":"Hi"})"), defaults);
    // For these optional members null counts as absent, and unknown members are ignored.
    EXPECT_EQ(read(R"({"text":"Hi","engine":null,"rate":null,"unknown":[1]})"), defaults);

    struct Case {
        const char* members; // after "text":"Hi"
        bool readable;
    };
    // Nothing is converted: "1" is no number and 1 is no boolean. 1e300 is a valid JSON number but
    // does not fit a float. Enum names must match in full, so "Laser" fails where "Laser Zap"
    // works. Nested objects get no defaults for the members left out here: supertonic without
    // steps and elevenSettings without speakerBoost are both refused.
    const std::vector<Case> cases{
        {R"("engine":"Mac Voices")", true},
        {R"("engine":"Mac voice")", false},
        {R"("engine":"Supertonic")", true},
        {R"("rate":1)", true},
        {R"("rate":"1")", false},
        {R"("rate":"0.5")", false},
        {R"("rate":1e300)", false},
        {R"("effectsOn":1)", false},
        {R"("intro":{"builtin":{"_0":"Laser Zap"},"x":1})", true},
        {R"("outro":{"custom":{}})", false},
        {R"("outro":{"custom":{"_0":3}})", false},
        {R"("intro":{"builtin":{"_0":"Laser"}})", false},
        {R"("intro":"Laser Zap")", false},
        {R"("preset":"Deep Voice")", true},
        {R"("preset":"Deep")", false},
        {R"("elevenModel":"eleven_v3")", true},
        {R"("elevenModel":"v3")", false},
        {R"("elevenVoiceID":7)", false},
        {R"("voiceIdentifier":false)", false},
        {R"("supertonic":{"voiceID":"F2","language":"en","speed":1})", false},
        {R"("supertonic":{"voiceID":"F2","language":"en","speed":1,"steps":4})", true},
        {R"("elevenSettings":{"stability":0.5,"similarity":0.8,"style":0,"speed":1})", false},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"text":"Hi",)") + c.members + "}";
        EXPECT_EQ(bool(read(text)), c.readable) << text;
    }
    EXPECT_EQ(read(R"({"text":"Hi","rate":1})")->rate, 1.0f);
    EXPECT_EQ(read(R"({"text":"Hi","preset":"Deep Voice"})")->preset, VoiceFXPreset::deep);
    EXPECT_EQ(read(R"({"text":"Hi","intro":{"builtin":{"_0":"Laser Zap"},"x":1}})")->intro,
              SoundRef::builtin(StingerSound::laser));
    EXPECT_EQ(read(R"({"text":"Hi","supertonic":{"voiceID":"F2","language":"en","speed":1,"steps":4}})")->supertonic,
              (SupertonicSettings{"F2", "en", 1.0, 4}));

    EXPECT_FALSE(read("{}"));
    // Text is the one required member, so null does not stand for a default here.
    EXPECT_FALSE(read(R"({"text":null})"));
    EXPECT_FALSE(read(R"({"text":5})"));
    EXPECT_FALSE(read(R"(["text"])"));
    const auto both = read(R"({"text":"Hi","intro":{"builtin":{"_0":"Laser Zap"},"custom":{"_0":"a.wav"}}})");
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error().message, "recipe.intro: Invalid number of keys found, expected one.");
    // Only "builtin" and "custom" are counted. The unknown "x" makes zero keys here, whereas
    // beside a valid "builtin" it is ignored and the count stays at one.
    const auto neither = read(R"({"text":"Hi","outro":{"x":{"_0":"a.wav"}}})");
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error().message, "recipe.outro: Invalid number of keys found, expected one.");
}
