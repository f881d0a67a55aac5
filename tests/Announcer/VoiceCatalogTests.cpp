/*
 * Checks how installed system voices are turned into a sorted list of options, which one is picked
 * by default, and how names and qualities are shown. Small helpers build voices and options from a
 * name and a language, so each case states only what matters to it. The last test covers the
 * casing of language codes in the speech library.
 */
#include "Announcer/VoiceCatalog.h"

#include "Speech/Synthesizer.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::announcer;
using Quality = VoiceOption::Quality;

namespace voice_catalog_tests {

// The id is made from the name, so voices with different names also have different ids.
speech::Voice voice(std::string name, std::string language, int quality = 1) {
    return {"id." + name, name, std::move(language), quality};
}

// Builds an option directly, without the catalogue, so the recommended flag is whatever the test
// says and isn't derived from the name.
VoiceOption option(std::string name, std::string language, Quality q = Quality::standard, bool recommended = false) {
    return {"id." + name, name, std::move(language), q, recommended};
}

std::vector<std::string> names(const std::vector<VoiceOption>& v) {
    std::vector<std::string> out;
    for (const auto& o : v) out.push_back(o.name);
    return out;
}

} // namespace voice_catalog_tests

using namespace voice_catalog_tests;

// American English leads, then other English voices by code, then Spanish, then the rest by code.
// "eo" comes after both groups although its code sorts before "es".
TEST(VoiceCatalog, SortsByLanguageGroupThenCode) {
    std::vector<speech::Voice> installed;
    for (const char* lang : {"fr-FR", "en-GB", "es-MX", "en-US", "eo", "en-AU", "es-ES"}) installed.push_back(voice(lang, lang));
    std::vector<std::string> languages;
    for (const auto& o : VoiceCatalog::sorted(installed)) languages.push_back(o.language);
    EXPECT_EQ(languages, (std::vector<std::string>{"en-US", "en-AU", "en-GB", "es-ES", "es-MX", "eo", "fr-FR"}));
}

// Quality goes first (Pia 3, Gil 2). Among the standard voices Tom leads as recommended, and the
// others follow by name. The entry whose last field is true is left out despite its high quality,
// so seven voices give six options.
TEST(VoiceCatalog, WithinALanguageQualityThenRecommendedThenName) {
    const std::vector<speech::Voice> installed = {
        voice("Bea", "en-GB", 1), voice("Ann", "en-GB", 1), voice("Gil", "en-GB", 2),
        voice("Pia", "en-GB", 3), voice("Tom", "en-GB", 1), voice("Odd", "en-GB", 7),
        {"x", "Novel", "en-GB", 3, true},
    };
    const auto sorted = VoiceCatalog::sorted(installed);
    EXPECT_EQ(names(sorted), (std::vector<std::string>{"Pia", "Gil", "Tom", "Ann", "Bea", "Odd"}));
    // The helper set no such flag; the catalogue works it out from the name.
    EXPECT_TRUE(sorted[2].isRecommended);
    EXPECT_FALSE(sorted[3].isRecommended);
    EXPECT_EQ(sorted[5].quality, Quality::standard); // an unknown quality number
    // Names compare whole: case and accents count.
    EXPECT_TRUE(VoiceCatalog::isAnnouncerName("Andr\u00E9s"));
    EXPECT_FALSE(VoiceCatalog::isAnnouncerName("Andres"));
    EXPECT_FALSE(VoiceCatalog::isAnnouncerName("tom"));
}

// The rows go from the strongest rule to the weakest: a preferred name, a recommended voice of
// better quality, the best English voice, the first English voice, then simply the first. Zed wins
// over Amy because ties follow the list's order and not the alphabet.
TEST(VoiceCatalog, DefaultVoice) {
    struct Row {
        const char* what;
        std::vector<VoiceOption> list;
        // Empty when no voice can be chosen, which happens only for an empty list.
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"Samantha before Daniel", {option("Daniel", "en-GB"), option("Samantha", "en-US")}, "Samantha"},
        {"recommended enhanced over premium",
         {option("Pia", "en-US", Quality::premium), option("Tom", "en-US", Quality::enhanced, true)}, "Tom"},
        {"highest quality in the pool, first among equals",
         {option("Gil", "en-GB", Quality::enhanced), option("Pia", "en-US", Quality::premium),
          option("Pat", "en-US", Quality::premium)},
         "Pia"},
        {"first English voice", {option("Hans", "de-DE"), option("Zed", "en-GB"), option("Amy", "en-AU")}, "Zed"},
        {"no English voice", {option("Hans", "de-DE"), option("Marie", "fr-FR")}, "Hans"},
        {"empty", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto chosen = VoiceCatalog::defaultVoice(row.list);
        // Stops the test on a mismatch, so that the comparison below never reads an expected name
        // that isn't there.
        ASSERT_EQ(chosen.has_value(), row.expected.has_value()) << row.what;
        if (chosen) {
            EXPECT_EQ(chosen->name, *row.expected) << row.what;
        }
    }
    EXPECT_FALSE(VoiceCatalog::hasHighQualityVoice({}));
    EXPECT_FALSE(VoiceCatalog::hasHighQualityVoice({option("A", "en-US")}));
    // One voice above standard is enough, whatever its language.
    EXPECT_TRUE(VoiceCatalog::hasHighQualityVoice({option("A", "en-US"), option("B", "fr-FR", Quality::enhanced)}));
}

TEST(VoiceCatalog, DisplayNameAndQualityNumbers) {
    EXPECT_EQ(option("Tom", "en-US").displayName(), "Tom");
    EXPECT_EQ(option("Tom", "en-US", Quality::enhanced).displayName(), "Tom (Enhanced)");
    EXPECT_EQ(option("Tom", "en-US", Quality::premium).displayName(), "Tom (Premium)");
    EXPECT_EQ(qualityFromRawValue(1), Quality::standard);
    EXPECT_EQ(qualityFromRawValue(3), Quality::premium);
    // A number outside the known range gives nothing here; it is the sorted list that falls back
    // to standard, as it did for 7 above.
    EXPECT_EQ(qualityFromRawValue(0), std::nullopt);
    EXPECT_LT(Quality::standard, Quality::enhanced);
    EXPECT_LT(Quality::enhanced, Quality::premium);
}

// Two-letter regions become upper case and four-letter scripts get a capital, while the language
// and longer variants are lower case. After a single-letter part such as "x" everything stays
// lower case, so "en-gb-x-rp" gives "en-GB-x-rp" with "rp" untouched.
TEST(SpeechLanguageCodes, EspeakEntriesInBcp47Casing) {
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"en-us", "en-US"},          {"en-gb-x-rp", "en-GB-x-rp"}, {"cmn-latn-pinyin", "cmn-Latn-pinyin"},
        {"es-419", "es-419"},        {"en", "en"},                 {"EN-GB-SCOTLAND", "en-GB-scotland"},
        {"en-us-nyc", "en-US-nyc"},  {"x-a-bb", "x-a-bb"},         {"en-x-ab-cd", "en-x-ab-cd"},
    };
    for (auto [in, out] : rows) EXPECT_EQ(speech::bcp47(in), out) << in;
}
