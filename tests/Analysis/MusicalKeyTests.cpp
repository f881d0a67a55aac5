/*
 * Pins down how MusicalKey reads, prints and relates the 24 major and minor keys. Tables feed text
 * to parse and compare the printed forms, then a sweep over the Camelot wheel sends each key
 * through its codes, names and index and back. The rest covers neighbours and distances on the
 * wheel and the JSON form. Bad input has to come back as an empty optional, except in the
 * constructor, which reduces the tonic instead.
 */
#include "Analysis/MusicalKey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using qf::MusicalKey;

namespace {

// An empty expected value means that parse has to refuse the text.
struct ParseRow {
    std::string text;
    std::optional<MusicalKey> expected;
};

std::string show(const std::optional<MusicalKey>& k) { return k ? k->name() : "nothing"; }

} // namespace

TEST(MusicalKey, ParsesCamelotCodesAndNoteNames) {
    // The tonic counts semitones up from C = 0, so 9 is A; true means minor.
    const MusicalKey aMinor(9, true);
    // In a Camelot code the letter A means minor and B major, while a lone letter is a note in
    // major: 8A is A minor but A is A major. Case matters only for a single m after the note: CM
    // is major and Cm minor, yet MAJOR and Minor are read in any case. Accidentals wrap round the
    // octave, so Cb is 11 and B# is 0. A space may stand inside a code, a line break may not.
    const std::vector<ParseRow> rows = {
        {"08A", aMinor},
        {" 8a ", aMinor},
        {"8 A", aMinor},
        {"\t8A\n", aMinor},
        {"+8A", aMinor},
        {"12B", MusicalKey(4, false)},
        {"1A", MusicalKey(8, true)},
        {"13A", std::nullopt},   // no fallback to a note name
        {"0B", std::nullopt},
        {"-3A", std::nullopt},
        {"A", MusicalKey(9, false)},
        {"a", MusicalKey(9, false)},
        {"Am", aMinor},
        {"Ab", MusicalKey(8, false)},
        {"Eb", MusicalKey(3, false)},
        {"bb", MusicalKey(10, false)},
        {"B\u266Dm", MusicalKey(10, true)},
        {"F\u266F minor", MusicalKey(6, true)},
        {"F# minor", MusicalKey(6, true)},
        {"Gb", MusicalKey(6, false)},
        {"Cb", MusicalKey(11, false)},
        {"B#", MusicalKey(0, false)},
        {"E#", MusicalKey(5, false)},
        {"C dur", MusicalKey(0, false)},
        {"c moll", MusicalKey(0, true)},
        {"D-", MusicalKey(2, true)},
        {"Dmin7", MusicalKey(2, true)},
        {"Dmaj7", MusicalKey(2, false)},
        {"CM", MusicalKey(0, false)},
        {"Cm", MusicalKey(0, true)},
        {"C MAJOR", MusicalKey(0, false)},
        {"C Minor", MusicalKey(0, true)},
        {"\u00A0Am\u3000", aMinor}, // Unicode blanks trim too
        {"Dm7", std::nullopt},
        {"H", std::nullopt},
        {"C#b", std::nullopt},
        {"Cbb", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\n", std::nullopt},
        {"X", std::nullopt},
        {"\u266Fm", std::nullopt},
        {"8\nA", std::nullopt},
        {"\xFF\xFE", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto got = MusicalKey::parse(row.text);
        EXPECT_EQ(got, row.expected) << "text \"" << row.text << "\" gave " << show(got);
    }
}

TEST(MusicalKey, PrintsEveryNotation) {
    struct Row {
        MusicalKey key;
        std::string camelot, shortName, name, description;
    };
    // The spelling depends on the mode as well as the tonic: tonic 1 prints as D flat in major but
    // as C sharp in minor.
    const std::vector<Row> rows = {
        {MusicalKey(0, false), "8B", "C", "C major", "8B (C)"},
        {MusicalKey(9, true), "8A", "Am", "A minor", "8A (Am)"},
        {MusicalKey(4, false), "12B", "E", "E major", "12B (E)"},
        {MusicalKey(8, true), "1A", "G\u266Fm", "G\u266F minor", "1A (G\u266Fm)"},
        {MusicalKey(1, false), "3B", "D\u266D", "D\u266D major", "3B (D\u266D)"},
        {MusicalKey(1, true), "12A", "C\u266Fm", "C\u266F minor", "12A (C\u266Fm)"},
        {MusicalKey(7, false), "9B", "G", "G major", "9B (G)"},
        {MusicalKey(5, false), "7B", "F", "F major", "7B (F)"},
        {MusicalKey(11, false), "1B", "B", "B major", "1B (B)"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.key.camelot(), r.camelot) << r.name;
        EXPECT_EQ(r.key.shortName(), r.shortName) << r.name;
        EXPECT_EQ(r.key.name(), r.name);
        EXPECT_EQ(r.key.description(), r.description) << r.name;
    }
}

TEST(MusicalKey, ConstructorsReduceAndRefuse) {
    // The constructor takes any integer modulo 12, with a result that is not negative: 14 gives 2
    // and -1 gives 11, where C++'s own % would leave -1.
    EXPECT_EQ(MusicalKey(14, false).tonic(), 2);
    EXPECT_EQ(MusicalKey(-1, true).tonic(), 11);
    EXPECT_EQ(MusicalKey::fromIndex(23), MusicalKey(11, true));
    EXPECT_EQ(MusicalKey(11, true).index(), 23);
    // The factories do not wrap: an index outside 0 to 23 or a Camelot number outside 1 to 12
    // gives nothing.
    EXPECT_EQ(MusicalKey::fromIndex(24), std::nullopt);
    EXPECT_EQ(MusicalKey::fromIndex(-1), std::nullopt);
    EXPECT_EQ(MusicalKey::fromCamelot(0, true), std::nullopt);
    EXPECT_EQ(MusicalKey::fromCamelot(13, false), std::nullopt);
}

TEST(MusicalKey, CamelotConversionsAreInverseForAllKeys) {
    // Collects the keys by hash and equality. Twelve numbers in two modes must leave 24 entries;
    // fewer would mean that two codes share a key.
    std::unordered_set<MusicalKey> seen;
    for (int n = 1; n <= 12; ++n)
        for (bool minor : {false, true}) {
            const auto key = MusicalKey::fromCamelot(n, minor);
            // Has to stop the test here, since the lines below dereference key.
            ASSERT_TRUE(key) << n << minor;
            EXPECT_EQ(key->camelot(), std::to_string(n) + (minor ? "A" : "B"));
            EXPECT_EQ(MusicalKey::parse(key->camelot()), key) << key->camelot();
            EXPECT_EQ(MusicalKey::parse(key->shortName()), key) << key->shortName();
            EXPECT_EQ(MusicalKey::parse(key->name()), key) << key->name();
            EXPECT_EQ(MusicalKey::fromIndex(key->index()), key);
            seen.insert(*key);
        }
    EXPECT_EQ(seen.size(), 24u);
}

TEST(MusicalKey, CompatibleKeysAndWheelDistance) {
    using Keys = std::array<MusicalKey, 4>;
    // The order is part of the result: the key itself, the same number with the other letter, one
    // step up, one step down. For 8A that is 8A, 8B, 9A, 7A; for 12B the step up wraps to 1B.
    EXPECT_EQ(MusicalKey(9, true).compatibleKeys(),
              (Keys{MusicalKey(9, true), MusicalKey(0, false), MusicalKey(4, true), MusicalKey(2, true)}));
    EXPECT_EQ(MusicalKey(4, false).compatibleKeys(),
              (Keys{MusicalKey(4, false), MusicalKey(1, true), MusicalKey(11, false), MusicalKey(9, false)}));
    // 1A wraps down to 12A.
    EXPECT_EQ(MusicalKey(8, true).compatibleKeys()[3].camelot(), "12A");

    struct Row {
        const char* from;
        const char* to;
        int distance;
    };
    // Distance counts steps between the numbers the shorter way round and ignores the letter. From
    // 8 to 1 is 7 steps down but 5 up through 12, so 5; no pair can be more than 6 apart.
    for (const Row& r : std::vector<Row>{{"8B", "2B", 6}, {"8B", "8A", 0}, {"8A", "1A", 5}, {"12A", "1B", 1}, {"3A", "3A", 0}}) {
        const auto a = MusicalKey::parse(r.from), b = MusicalKey::parse(r.to);
        ASSERT_TRUE(a && b) << r.from << r.to;
        EXPECT_EQ(a->wheelDistance(*b), r.distance) << r.from << " to " << r.to;
        EXPECT_EQ(b->wheelDistance(*a), r.distance) << r.to << " to " << r.from;
    }
}

TEST(MusicalKey, JsonFormRoundTripsAndRefusesBadDocuments) {
    const MusicalKey key(10, true);
    // Compares the exact text, so the order of the members and the lack of spaces are fixed too.
    EXPECT_EQ(qf::json::write(key.toJson()), R"({"tonic":10,"isMinor":true})");
    EXPECT_EQ(MusicalKey::fromJson(key.toJson()), key);
    // Each text is valid JSON, so it is fromJson that has to refuse it: a missing member, a wrong
    // type, a fraction, or not an object at all. A tonic of 12 or -1 is refused here, though the
    // constructor would reduce it.
    for (const char* bad : {R"({"tonic":10})", R"({"isMinor":true})", R"({"tonic":"10","isMinor":true})",
                            R"({"tonic":10.5,"isMinor":true})", R"({"tonic":12,"isMinor":false})",
                            R"({"tonic":-1,"isMinor":false})", R"({"tonic":1,"isMinor":1})", "[]"}) {
        auto doc = qf::json::parse(bad);
        ASSERT_TRUE(doc) << bad;
        EXPECT_EQ(MusicalKey::fromJson(*doc), std::nullopt) << bad;
    }
    // Unknown members are skipped and the order of members does not matter on reading.
    auto extra = qf::json::parse(R"({"isMinor":false,"x":[1],"tonic":7})");
    EXPECT_EQ(MusicalKey::fromJson(*extra), MusicalKey(7, false));
}
