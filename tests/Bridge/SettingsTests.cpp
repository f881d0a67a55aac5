/*
 * These tests pin down how bridge settings are derived, named, serialised, compared and hashed,
 * and which UUID texts parse. Most start from settings that share one clip ID, vary the tempos or
 * bar counts, and compare the result with literal text or numbers. The expected strings are exact,
 * so a change in wording, key order or number format shows up here.
 */
#include "Bridge/BridgeSettings.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace qf;

namespace {
// Dereferenced during static initialisation, so the literal has to stay a text that Uuid::parse
// accepts.
const Uuid kClip = *Uuid::parse("1A2B3C4D-0000-4000-8000-00000000ABCD");

// Leaves the bar counts at their defaults, which the expected texts below show as 4, 8 and 4.
BridgeSettings settings(double start, double end) {
    BridgeSettings s;
    s.clipID = kClip;
    s.startBPM = start;
    s.endBPM = end;
    return s;
}
} // namespace

TEST(BridgeSettings, BetweenMeetsTheNearestTempoMultiple) {
    // The target may be halved or doubled to lie nearer the start: from 87, 170 becomes 85, and
    // from 128, 90 becomes 180. A start of 0 gives an end of 0, and 127.956 is rounded to 127.96.
    const std::vector<std::tuple<double, double, double>> cases{
        {124, 128, 128}, {87, 170, 85}, {70, 128, 64}, {128, 90, 180}, {120, 120, 120}, {0, 128, 0}, {95, 127.956, 127.96},
    };
    for (auto [from, to, end] : cases) {
        const auto s = BridgeSettings::between(from, to, kClip);
        EXPECT_EQ(s.startBPM, from);
        EXPECT_EQ(s.endBPM, end) << from << " -> " << to;
        EXPECT_EQ(s.introBars, 4);
        EXPECT_EQ(s.rampBars, 8);
        EXPECT_EQ(s.outroBars, 4);
        EXPECT_EQ(s.clipID, kClip);
    }
}

TEST(BridgeSettings, Texts) {
    const auto s = settings(95, 128);
    EXPECT_EQ(s.fileName(), "Bridge 1A2B3C4D 95-128 4-8-4.wav");
    EXPECT_EQ(s.title("Clip"), "Bridge \u00B7 Clip 95 \u2192 128");
    EXPECT_EQ(s.comment("Clip"), "Clip \u201CClip\u201D \u00B7 4+8+4 bars");
    // A whole tempo prints without decimals, but the choice is made before rounding: 127.956
    // rounds up to "128.0", not "128".
    EXPECT_EQ(BridgeSettings::bpmText(127.956), "128.0");
    EXPECT_EQ(BridgeSettings::bpmText(127.5), "127.5");
    EXPECT_EQ(BridgeSettings::bpmText(128), "128");
    EXPECT_EQ(settings(120, 127.956).fileName(), "Bridge 1A2B3C4D 120-128.0 4-8-4.wav");
    // Both tempos print as 128.0, so the file names match although the settings and tempo maps
    // differ. A file name therefore can't stand in for equality.
    auto a = settings(120, 127.96), b = settings(120, 127.97);
    EXPECT_EQ(a.fileName(), b.fileName());
    EXPECT_NE(a, b);
    EXPECT_NE(a.tempoMap(), b.tempoMap());
    auto odd = settings(120, 128);
    odd.introBars = 2;
    odd.rampBars = 16;
    odd.outroBars = 0;
    EXPECT_EQ(odd.fileName(), "Bridge 1A2B3C4D 120-128 2-16-0.wav");
    EXPECT_EQ(odd.comment("A"), "Clip \u201CA\u201D \u00B7 2+16+0 bars");
}

TEST(BridgeSettings, TempoMapAndTotals) {
    const auto s = settings(95, 128);
    EXPECT_EQ(s.totalBars(), 16);
    // The 16, 32 and 16 are the default 4, 8 and 4 bars at four beats each.
    EXPECT_EQ(s.tempoMap(), TempoMap(95, 128, 16, 32, 16, 4, 0));
    EXPECT_EQ((BridgeSettings::barChoices), (std::array<std::int64_t, 4>{2, 4, 8, 16}));
}

TEST(BridgeSettings, JsonRoundTripAndStrictReading) {
    const auto s = settings(95, 128);
    const auto text = json::write(s.toJson());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"clipID":"1A2B3C4D-0000-4000-8000-00000000ABCD","startBPM":95,"endBPM":128,)"
                     R"("introBars":4,"rampBars":8,"outroBars":4})");
    EXPECT_EQ(BridgeSettings::fromJson(*json::parse(*text)), s);
    // Reading accepts a lower-case clip ID and ignores an unknown key, yet yields the same
    // settings as the exact text.
    EXPECT_EQ(BridgeSettings::fromJson(*json::parse(
                  R"({"clipID":"1a2b3c4d-0000-4000-8000-00000000abcd","startBPM":95,"endBPM":128,)"
                  R"("introBars":4,"rampBars":8,"outroBars":4,"extra":true})")),
              s);
    // Each text is valid JSON, because the parse result is dereferenced; the refusal must come
    // from fromJson. In order: a missing field, a fractional count, a count as text, a shortened
    // ID, a tempo as text, and an array instead of an object.
    for (const char* bad : {
             R"({"clipID":"1A2B3C4D-0000-4000-8000-00000000ABCD","startBPM":95,"endBPM":128,"introBars":4,"rampBars":8})",
             R"({"clipID":"1A2B3C4D-0000-4000-8000-00000000ABCD","startBPM":95,"endBPM":128,"introBars":4.5,"rampBars":8,"outroBars":4})",
             R"({"clipID":"1A2B3C4D-0000-4000-8000-00000000ABCD","startBPM":95,"endBPM":128,"introBars":"4","rampBars":8,"outroBars":4})",
             R"({"clipID":"1A2B3C4D","startBPM":95,"endBPM":128,"introBars":4,"rampBars":8,"outroBars":4})",
             R"({"clipID":"1A2B3C4D-0000-4000-8000-00000000ABCD","startBPM":"95","endBPM":128,"introBars":4,"rampBars":8,"outroBars":4})",
             R"([1,2])",
         })
        EXPECT_FALSE(BridgeSettings::fromJson(*json::parse(bad))) << bad;
}

TEST(BridgeSettings, EqualityAndHashCoverAllSixFields) {
    const auto base = settings(95, 128);
    std::hash<BridgeSettings> hash;
    EXPECT_EQ(base, settings(95, 128));
    EXPECT_EQ(hash(base), hash(settings(95, 128)));
    std::vector<BridgeSettings> changed(6, base);
    changed[0].clipID = *Uuid::parse("1A2B3C4D-0000-4000-8000-00000000ABCE");
    changed[1].startBPM = 96;
    changed[2].endBPM = 129;
    changed[3].introBars = 2;
    changed[4].rampBars = 16;
    changed[5].outroBars = 8;
    std::unordered_set<BridgeSettings> all{base};
    for (const auto& c : changed) {
        EXPECT_NE(c, base);
        all.insert(c);
    }
    // The base plus six variants, each differing in one field. A hash collision alone wouldn't
    // lower this count, since the set falls back on equality.
    EXPECT_EQ(all.size(), 7u);
    EXPECT_NE(hash(changed[0]), hash(base));
}

TEST(Uuid, TextForms) {
    const auto u = Uuid::parse("1a2b3c4d-0000-4000-8000-00000000abcd");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->toString(), "1A2B3C4D-0000-4000-8000-00000000ABCD");
    // Refused are an empty text, braces, missing hyphens, a non-hex digit and a plus sign where a
    // hyphen belongs.
    for (const char* bad : {"", "{1a2b3c4d-0000-4000-8000-00000000abcd}", "1a2b3c4d000040008000000000000abcd",
                            "1a2b3c4d-0000-4000-8000-00000000abcg", "1a2b3c4d-0000-4000-8000+00000000abcd"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
}
