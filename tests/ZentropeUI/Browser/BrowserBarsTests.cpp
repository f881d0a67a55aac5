// The search area's and the filter bar's texts and rules: placeholder,
// counts, summaries, the BPM fields' reading and writing, the deck range.
#include "ZentropeUI/Browser/BrowserBars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qf;
using namespace qf::BrowserBars;

// Exercises the free functions behind the search area and filter bar, with no widget built. BPM
// text is parsed into an optional bound, the bound is formatted back into field text, and both
// fields can be applied to a TrackFilter; an empty optional stands for no bound throughout. The
// remaining cases pin the exact wording of summaries, counts, placeholders, key labels and menu
// titles.
TEST(BrowserBars, BPMFieldsReadDecimalsOnlyAndShowTenths) {
    struct Case {
        const char16_t* text;
        std::optional<double> bound;
        const char* shown;
    };
    // Comma and point both work as the decimal mark, but only one may appear. 120.25 is exact in
    // binary, so "120.3" shows that a half tenth rounds up.
    const Case cases[] = {
        {u"120,5", 120.5, "120.5"}, {u"120.25", 120.25, "120.3"}, {u"128", 128, "128"},
        {u"-5", -5, "-5"},          {u"+95", 95, "95"},           {u".5", 0.5, "0.5"},
        {u"", {}, ""},              {u" 120", {}, ""},            {u"120 ", {}, ""},
        {u"1.2.3", {}, ""},         {u".", {}, ""},               {u"nan", {}, ""},
        {u"inf", {}, ""},           {u"1e3", {}, ""},             {u"0x78", {}, ""},
        {u"12O", {}, ""},           {u"+", {}, ""},               {u"1,2.3", {}, ""},
        {u"--5", {}, ""},           {u"5-", {}, ""},              {u"\u0661\u0662", {}, ""},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        const auto read = parseBPM(text);
        EXPECT_EQ(read, c.bound);
        // An empty optional formats as empty text, so each refused input comes back as "".
        EXPECT_EQ(bpmFieldText(read).toStdString(), c.shown);
    }
    // 400 nines exceed the largest double, about 1.8e308, and must be refused instead of becoming
    // infinity.
    EXPECT_EQ(parseBPM(QString(400, QLatin1Char('9'))), std::nullopt);
}

TEST(BrowserBars, ApplyingReadsBothFieldsAndKeepsTheRest) {
    TrackFilter f;
    f.includeHalfDouble = false;
    f.genres = {"House"};
    f.bpmMax = 140;
    // The old maximum of 140 goes because "bad" does not parse: unreadable text removes a bound,
    // it does not keep it.
    const TrackFilter applied = appliedBPM(f, u"100", u"bad");
    EXPECT_EQ(applied.bpmMin, 100.0);
    EXPECT_EQ(applied.bpmMax, std::nullopt);
    EXPECT_FALSE(applied.includeHalfDouble);
    EXPECT_EQ(applied.genres, f.genres);
    // An unreadable text over an unset bound leaves the filter as it was.
    TrackFilter unset;
    EXPECT_EQ(appliedBPM(unset, u" 120", u""), unset);
}

TEST(BrowserBars, NearDeckIsFourPercentEitherSideInTenths) {
    EXPECT_EQ(nearDeck(120.0), (std::pair{115.2, 124.8}));
    // 130.56 × 0.96 = 125.3376 and 130.56 × 1.04 = 135.7824, which round to 125.3 and 135.8.
    EXPECT_EQ(nearDeck(128.0 * 1.02), (std::pair{125.3, 135.8}));
    EXPECT_EQ(bpmFieldText(nearDeck(130.56)->first), "125.3");
    // No tempo, zero, a negative, NaN and infinity all give no range.
    for (std::optional<double> none : {std::optional<double>(), std::optional(0.0), std::optional(-120.0),
                                       std::optional(std::numeric_limits<double>::quiet_NaN()),
                                       std::optional(std::numeric_limits<double>::infinity())})
        EXPECT_EQ(nearDeck(none), std::nullopt);
}

TEST(BrowserBars, Summaries) {
    EXPECT_EQ(energySummary(std::nullopt, 4), QStringLiteral("\u22644"));
    EXPECT_EQ(energySummary(5, std::nullopt), "5+");
    EXPECT_EQ(energySummary(1, 3), QStringLiteral("1\u20133"));
    EXPECT_EQ(energySummary(std::nullopt, std::nullopt), "Any");
    EXPECT_EQ(genreSummary({}), "All");
    EXPECT_EQ(genreSummary({"House"}), "House");
    EXPECT_EQ(genreSummary({"House", "Techno"}), "2 genres");
    // The summary passes ampersands and markup through as they are; only menuTitle doubles an
    // ampersand.
    EXPECT_EQ(genreSummary({"Drum & <b>Bass"}), "Drum & <b>Bass");
}

TEST(BrowserBars, PlaceholdersAndCounts) {
    using F = TrackFilter::Field;
    const std::pair<F, const char16_t*> placeholders[] = {
        {F::all, u"Search title, artist, BPM, key\u2026"}, {F::artist, u"Search artist\u2026"},
        {F::title, u"Search title\u2026"},                 {F::album, u"Search album\u2026"},
        {F::genre, u"Search genre\u2026"},
    };
    for (const auto& [field, text] : placeholders) EXPECT_EQ(searchPlaceholder(field), QString::fromUtf16(text));
    EXPECT_EQ(trackCount(0), "0 tracks");
    EXPECT_EQ(trackCount(1), "1 track");
    EXPECT_EQ(trackCount(500), "500 tracks");
    EXPECT_EQ(matchCount(0), "0 matches");
    EXPECT_EQ(matchCount(1), "1 match");
    EXPECT_EQ(matchCount(100000), "100000 matches");
}

TEST(BrowserBars, KeysAndMenuTitles) {
    LibraryTrack t;
    t.tagKey = "Am";
    ASSERT_TRUE(deckKey(t));
    EXPECT_EQ(keyText(*deckKey(t), KeyNotation::camelot), "8A");
    EXPECT_EQ(keyText(*deckKey(t), KeyNotation::musical), "A minor");
    // With an unreadable tag and no other key the result is empty. Once key is set, it is used
    // although the bad tag is still there.
    t.tagKey = "not a key";
    EXPECT_EQ(deckKey(t), std::nullopt);
    t.key = MusicalKey::fromCamelot(12, false);
    EXPECT_EQ(keyText(*deckKey(t), KeyNotation::camelot), "12B");
    // Qt menus read a single ampersand as a shortcut mark, so it is doubled to be shown.
    EXPECT_EQ(menuTitle("Drum & Bass"), "Drum && Bass");
}

} // namespace
