/*
 * Checks how a tempo style is chosen from a track's genre and title, and the text helpers for
 * folding and splitting words. The folding cases fix which accents and case differences disappear,
 * and the splitting cases fix what ends a word.
 */
#include "Analysis/TempoStyle.h"
#include "Analysis/TextFolding.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

using qf::TempoStyle;

TEST(TempoStyle, FromGenre) {
    struct Row {
        const char* genre;
        TempoStyle want;
    };
    // Whole words count, not prefixes: "Son Cubano" is salsa but "Sonata" is not. The accented
    // letter is given both as one character and as letter plus combining mark, and both must
    // match. "Latin" or "Tropical" keeps "House" from deciding for other, and invalid UTF-8
    // matches nothing.
    const std::vector<Row> rows = {
        {"Salsa", TempoStyle::salsa},
        {"Son Cubano", TempoStyle::salsa},
        {"Sonata", TempoStyle::automatic},
        {"Guaguanc\u00F3", TempoStyle::salsa},
        {"Guaguanco\u0301", TempoStyle::salsa},
        {"GUAGUANC\u00D3", TempoStyle::salsa},
        {"Salsa / Pop", TempoStyle::salsa},
        {"Salsa Rom\u00E1ntica", TempoStyle::salsa},
        {"Mambo-Jazz", TempoStyle::salsa},
        {"Boogaloo", TempoStyle::salsa},
        {"Son-Montuno", TempoStyle::salsa},
        {"Deep House", TempoStyle::other},
        {"Latin House", TempoStyle::automatic},
        {"Tropical House", TempoStyle::automatic},
        {"Hip-Hop", TempoStyle::other},
        {"R&B", TempoStyle::other},
        {"Drum & Bass", TempoStyle::other},
        {"Merengue", TempoStyle::automatic},
        {"", TempoStyle::automatic},
        {"\xFF\xFE", TempoStyle::automatic},
    };
    for (const auto& r : rows) EXPECT_EQ(TempoStyle(r.genre), r.want) << r.genre;
}

TEST(TempoStyle, FromGenreAndTitle) {
    struct Row {
        const char* genre;
        const char* title;
        TempoStyle want;
    };
    // A genre that decides is final, so "Rock" wins over the title "Salsa"; an undecided one lets
    // the title speak. "Son" counts as a genre but not within a title, where it is an everyday
    // word.
    const std::vector<Row> rows = {
        {"", "Mi Salsa Favorita", TempoStyle::salsa},
        {"Rock", "Salsa", TempoStyle::other},
        {"", "SALSA.mp3", TempoStyle::salsa},
        {"Merengue", "Nothing here", TempoStyle::automatic},
        {"Son", "Anything", TempoStyle::salsa},
        {"", "Son de la loma.flac", TempoStyle::automatic},
    };
    for (const auto& r : rows) EXPECT_EQ(TempoStyle(r.genre, r.title), r.want) << r.genre << " / " << r.title;

    // The first two elements are equal and must hash alike; the default style is the second entry.
    const std::unordered_set<TempoStyle> set = {TempoStyle::salsa, TempoStyle("Salsa"), TempoStyle()};
    EXPECT_EQ(set.size(), 2u);
}

TEST(TextFolding, Fold) {
    struct Row {
        const char* input;
        const char* want;
    };
    // Only marks that Unicode decomposes are dropped, so the stroke letters ø and đ stay, while ß
    // becomes two letters. Greek keeps its capital. A cut-off sequence gives one replacement
    // character, and C0 AF gives two.
    const std::vector<Row> rows = {
        {"Guaguanc\u00F3", "guaguanco"},
        {"Guaguanco\u0301", "guaguanco"},
        {"\u00C5NGSTR\u00D6M", "angstrom"},
        {"Stra\u00DFe", "strasse"},
        {"\u00D8resund", "\u00F8resund"},
        {"\u0110\u01B0\u1EDDng", "\u0111uong"},
        {"\u0130stanbul", "istanbul"},
        {"Drum & Bass 2000", "drum & bass 2000"},
        {"caf\xC3", "caf\uFFFD"},
        {"\xC0\xAF", "\uFFFD\uFFFD"},
        {"\u0397\u03B1", "\u0397\u03B1"},
    };
    for (const auto& r : rows) EXPECT_EQ(qf::text::fold(r.input), r.want) << r.input;
}

TEST(TextFolding, Words) {
    struct Row {
        const char* input;
        std::vector<std::string> want;
    };
    // Hyphen and ampersand stay within words, but digits separate them, which leaves only "s" of
    // "2000s". The en dash and the no-break space separate too.
    const std::vector<Row> rows = {
        {"drum & bass", {"drum", "&", "bass"}},
        {"hip-hop/r&b, 2000s", {"hip-hop", "r&b", "s"}},
        {"son\u2013montuno", {"son", "montuno"}},
        {"  salsa\u00A0rom\u00E1ntica ", {"salsa", "rom\u00E1ntica"}},
        {"", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(qf::text::words(r.input), r.want) << r.input;
}
