/*
 * Checks how ratings and colour tags are stored, how rules are matched against tracks, and how a
 * rule set is described, encoded and read back. The marks tests write through the repository of a
 * fresh library and reread the rows, while the rule tests run on tracks built in memory and need
 * no database. Most cases sit in tables of inputs with an expected result, walked by one loop that
 * names the failing row. Date conditions are measured from a fixed moment handed to the matcher,
 * so results don't depend on the day the tests run. The stored-text tests pin the exact encoding
 * as well as what decoding accepts, since both have to agree for a saved set to survive.
 */
#include "Library/SmartRules.h"
#include "Library/TrackColor.h"
#include "TestLibrary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QLocale>

#include <functional>
#include <tuple>

using qf::dateFromSecondsSince1970;
using qf::LibraryTrack;
using qf::MusicalKey;
using qf::SmartRule;
using qf::SmartRules;
using qf::TrackColor;
using qf::test::TestLibrary;
using Field = SmartRule::Field;
using Op = SmartRule::Op;

namespace {

// Seconds, held as a double so that parts of a day such as 0.4 * day can be subtracted from a
// date.
constexpr double day = 86400;
// The moment passed to matches() as the present. Tracks dated relative to it land exactly on a
// cutoff, which the real clock would not allow.
const qf::LibraryDate now = dateFromSecondsSince1970(1'700'000'000);

// Builds a track with only an id, path, title and a date added long before now. The change runs
// last, so it can overwrite these defaults as well as fill in other fields. The test for an empty
// function is needed because calling an empty std::function throws.
LibraryTrack track(const std::function<void(LibraryTrack&)>& change = {}) {
    LibraryTrack t{.id = 1, .path = "/m/a.mp3", .title = "Title", .dateAdded = dateFromSecondsSince1970(1'000)};
    if (change) change(t);
    return t;
}

} // namespace

// ---- ratings and colour tags ----

TEST(TrackColor, NamesIndexesAndNoneOutside) {
    // Eight names make 0 to 7 the valid indexes.
    EXPECT_EQ(TrackColor::names.size(), 8u);
    EXPECT_EQ(TrackColor::name(0), "Red");
    EXPECT_EQ(TrackColor::name(3), "Green");
    EXPECT_EQ(TrackColor::name(7), "Pink");
    // Outside values give a name instead of failing: 8 is the first one past the end, and -1
    // checks the lower side.
    EXPECT_EQ(TrackColor::name(12), "None");
    EXPECT_EQ(TrackColor::name(8), "None");
    EXPECT_EQ(TrackColor::name(-1), "None");
}

// Ratings are limited to 0 to 5 on writing, but a colour index is kept even when it has no name.
TEST(MarksStore, RatingIsClampedAndColourStoredAsGiven) {
    TestLibrary lib;
    const auto a = lib.add("/m/a.mp3"), b = lib.add("/m/b.mp3");
    struct Row {
        // The rating handed to setRating and the one expected on rereading, for example 7 in and 5
        // out.
        std::int64_t given, stored;
    };
    // The same two rows are reused, so the order matters: 0 follows 3 and 5 follows 0, which makes
    // each of these writes a visible change rather than a repeat of the value already there.
    for (const Row& r : {Row{7, 5}, Row{-1, 0}, Row{3, 3}, Row{0, 0}, Row{5, 5}}) {
        // An id without a row is skipped; the others still change.
        ASSERT_TRUE(lib.repo->setRating(r.given, {a.id, 999, b.id})) << r.given;
        EXPECT_EQ(lib.reread(a.id).rating, r.stored) << r.given;
        EXPECT_EQ(lib.reread(b.id).rating, r.stored) << r.given;
    }

    ASSERT_TRUE(lib.repo->setColor(3, {a.id, b.id}));
    // Dereferencing relies on the colour having just been set; an unset tag is an empty optional.
    EXPECT_EQ(TrackColor::name(*lib.reread(b.id).colorTag), "Green");
    ASSERT_TRUE(lib.repo->setColor(12, {a.id}));
    // Reads the column directly to show that 12 itself was stored. Only the lookup of the name
    // turns it into None.
    EXPECT_EQ(lib.count("SELECT color FROM tracks WHERE id = ?", {qf::SQLiteDatabase::Value::integer(a.id)}), 12);
    EXPECT_EQ(TrackColor::name(*lib.reread(a.id).colorTag), "None");
    // No value clears the column to NULL, which is a different state from an index without a name.
    ASSERT_TRUE(lib.repo->setColor(std::nullopt, {a.id}));
    EXPECT_FALSE(lib.reread(a.id).colorTag);
    // Track b still holds colour 3, so only the row of a is counted.
    EXPECT_EQ(lib.count("SELECT COUNT(*) FROM tracks WHERE color IS NULL"), 1);
    // An empty list of ids is a success, not an error.
    ASSERT_TRUE(lib.repo->setRating(4, {}));
}

TEST(MarksStore, AFailingTrackRollsBackTheWholeBatch) {
    TestLibrary lib;
    const auto a = lib.add("/m/a.mp3"), b = lib.add("/m/b.mp3");
    // The trigger refuses updates to b only, and b is listed second. ABORT undoes just the
    // statement that failed and leaves earlier ones in the transaction standing, so a row already
    // written for a goes back only if the whole transaction is rolled back.
    lib.exec("CREATE TRIGGER refuse BEFORE UPDATE ON tracks WHEN OLD.id = " + std::to_string(b.id) +
             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = lib.repo->setRating(4, {a.id, b.id});
    ASSERT_FALSE(r);
    // The primary result code is expected here, not the extended code that SQLite has for
    // constraints raised by triggers.
    EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT);
    // Zero is the rating a had before the batch.
    EXPECT_EQ(lib.reread(a.id).rating, 0);
    ASSERT_FALSE(lib.repo->setColor(2, {a.id, b.id}));
    EXPECT_FALSE(lib.reread(a.id).colorTag);
}

// ---- conditions ----

TEST(SmartRule, ConditionsAgainstTracks) {
    // Each row pairs one rule with one track. A missing number fails a comparison even when the
    // limit would admit anything, as with no bpm and at most 500. An operator that doesn't suit
    // the field, such as contains on a rating or at least on a title, gives false rather than an
    // error. Key rules are the exception: an operator other than compatibleWith is compared like
    // is.
    struct Row {
        const char* name;
        SmartRule rule;
        LibraryTrack track;
        bool expected;
    };
    // Sets the analysed bpm, which takes precedence over the tag. With 100 analysed and 128 in the
    // tag, a rule for 128 fails; the tag counts only when there is no analysed value.
    const auto bpm = [](double v) { return track([v](LibraryTrack& t) { t.bpm = v; }); };
    const auto key = [](int camelot, bool minor) {
        // In Camelot notation the letter A means minor and B major, so (8, true) is 8A and (8,
        // false) is 8B.
        return track([=](LibraryTrack& t) { t.key = MusicalKey::fromCamelot(camelot, minor); });
    };
    // Takes an optional so the rows can also build a track with no colour, which is not the same
    // as index 0, Red.
    const auto color = [](std::optional<std::int64_t> c) { return track([c](LibraryTrack& t) { t.colorTag = c; }); };
    const auto artist = track([](LibraryTrack& t) { t.artist = "Beyoncé Knowles"; });
    // The same name spelt with a plain e followed by a combining accent. Contains has to treat
    // both spellings as equal, yet still tell é from e: "beyonce k" must not be found in either
    // form. The operator is, by contrast, ignores accents as well as case.
    const auto decomposed = track([](LibraryTrack& t) { t.artist = "Beyonce\u0301 Knowles"; });
    // Equality on bpm allows less than half a beat either way: 127.6 and 128.4 match, while 127.5
    // and 128.5 are both left out.
    const SmartRule bpmIs128(Field::bpm, Op::is, {}, 128);
    // 8A mixes with itself, its major partner 8B, and the neighbours 7A and 9A. Two steps away
    // (10A) or a change of both number and letter (9B) fails. A key that can't be parsed, in the
    // rule or in the tag, matches nothing.
    const SmartRule mixes8A(Field::key, Op::compatibleWith, "8A");
    // A track without a colour satisfies is not, though it never satisfies is. Colour numbers are
    // truncated before comparing, so 3.9 means index 3.
    const SmartRule notRed(Field::color, Op::isNot, {}, 0);
    // Several rows pin limits that are easy to break. Bounds of between may come in either order,
    // so 100 and 90 accept both 90 and 100 but not 100.1. Contains trims the typed text, including
    // tabs and no-break spaces; if nothing is left, contains and not contains both hold. The
    // operator is does compare with empty text, so it matches an empty album but not a filled
    // title.
    const std::vector<Row> rows = {
        {"bpm 127.6", bpmIs128, bpm(127.6), true},
        {"bpm 128.4", bpmIs128, bpm(128.4), true},
        {"bpm 127.5", bpmIs128, bpm(127.5), false},
        {"bpm 128.5", bpmIs128, bpm(128.5), false},
        {"bpm from tags", bpmIs128, track([](LibraryTrack& t) { t.tagBPM = 128; }), true},
        {"analysed bpm wins", bpmIs128, track([](LibraryTrack& t) { t.bpm = 100; t.tagBPM = 128; }), false},
        {"no bpm at all", SmartRule(Field::bpm, Op::atMost, {}, 500), track(), false},
        {"between reversed low", SmartRule(Field::bpm, Op::between, {}, 100, 90), bpm(90), true},
        {"between reversed high", SmartRule(Field::bpm, Op::between, {}, 100, 90), bpm(100), true},
        {"between outside", SmartRule(Field::bpm, Op::between, {}, 100, 90), bpm(100.1), false},
        {"energy is 7", SmartRule(Field::energy, Op::is, {}, 7), track([](LibraryTrack& t) { t.energy = 7; }), true},
        {"energy is 7 not 8", SmartRule(Field::energy, Op::is, {}, 7), track([](LibraryTrack& t) { t.energy = 8; }), false},
        {"energy absent", SmartRule(Field::energy, Op::atMost, {}, 10), track(), false},
        {"rating at least", SmartRule(Field::rating, Op::atLeast, {}, 3.5), track([](LibraryTrack& t) { t.rating = 4; }), true},
        {"play count", SmartRule(Field::playCount, Op::atLeast, {}, 1), track(), false},
        {"number field with a text operator", SmartRule(Field::rating, Op::contains, {}, 0), track(), false},
        {"is folds case and accents", SmartRule(Field::artist, Op::is, "beyonce knowles"), artist, true},
        {"is not", SmartRule(Field::artist, Op::isNot, "beyonce knowles"), artist, false},
        {"contains ignores case", SmartRule(Field::artist, Op::contains, "BEY"), artist, true},
        {"contains keeps accents", SmartRule(Field::artist, Op::contains, "beyonce"), artist, false},
        {"contains trims spaces", SmartRule(Field::artist, Op::contains, " \tknowles\u00A0"), artist, true},
        {"contains: decomposed stored, composed typed",
         SmartRule(Field::artist, Op::contains, "Beyonc\u00E9"), decomposed, true},
        {"contains: composed stored, decomposed typed",
         SmartRule(Field::artist, Op::contains, "BEYONCE\u0301"), artist, true},
        {"contains: decomposed keeps its accent",
         SmartRule(Field::artist, Op::contains, "beyonce k"), decomposed, false},
        {"not contains: decomposed", SmartRule(Field::artist, Op::notContains, "Beyonc\u00E9"), decomposed, false},
        {"contains only spaces", SmartRule(Field::title, Op::contains, "   "), track(), true},
        {"not contains empty", SmartRule(Field::title, Op::notContains, ""), track(), true},
        {"not contains", SmartRule(Field::title, Op::notContains, "tit"), track(), false},
        {"is empty on a title", SmartRule(Field::title, Op::is, ""), track(), false},
        {"is empty on an empty album", SmartRule(Field::album, Op::is, ""), track(), true},
        {"text with a number operator", SmartRule(Field::title, Op::atLeast, "Title"), track(), false},
        {"key 8A", mixes8A, key(8, true), true},
        {"key 8B", mixes8A, key(8, false), true},
        {"key 9A", mixes8A, key(9, true), true},
        {"key 7A", mixes8A, key(7, true), true},
        {"key 10A", mixes8A, key(10, true), false},
        {"key 9B", mixes8A, key(9, false), false},
        {"tag key parsed", mixes8A, track([](LibraryTrack& t) { t.tagKey = "Am"; }), true},
        {"tag key unparsable", mixes8A, track([](LibraryTrack& t) { t.tagKey = "zz"; }), false},
        {"rule key unparsable", SmartRule(Field::key, Op::compatibleWith, "xyz"), key(8, true), false},
        {"key is", SmartRule(Field::key, Op::is, "8A"), key(8, false), false},
        {"key other op compares as is", SmartRule(Field::key, Op::contains, "8A"), key(8, true), true},
        {"not red: none", notRed, color(std::nullopt), true},
        {"not red: red", notRed, color(0), false},
        {"not red: green", notRed, color(3), true},
        {"colour is, truncated", SmartRule(Field::color, Op::is, {}, 3.9), color(3), true},
        {"colour is absent", SmartRule(Field::color, Op::is, {}, 0), color(std::nullopt), false},
        {"colour none", SmartRule(Field::color, Op::none), color(std::nullopt), true},
        {"colour none set", SmartRule(Field::color, Op::none), color(5), false},
        {"never played: not within", SmartRule(Field::lastPlayed, Op::notWithinDays, {}, 30), track(), true},
        {"never played: within", SmartRule(Field::lastPlayed, Op::withinDays, {}, 30), track(), false},
        {"never played: never", SmartRule(Field::lastPlayed, Op::never), track(), true},
        {"played: never",
         SmartRule(Field::lastPlayed, Op::never), track([](LibraryTrack& t) { t.lastPlayed = now; }), false},
        {"added on the cutoff: within", SmartRule(Field::dateAdded, Op::withinDays, {}, 30),
         track([](LibraryTrack& t) { t.dateAdded = now - std::chrono::duration<double>(30 * day); }), true},
        {"added on the cutoff: not within", SmartRule(Field::dateAdded, Op::notWithinDays, {}, 30),
         track([](LibraryTrack& t) { t.dateAdded = now - std::chrono::duration<double>(30 * day); }), false},
        {"added a second before", SmartRule(Field::dateAdded, Op::withinDays, {}, 30),
         track([](LibraryTrack& t) { t.dateAdded = now - std::chrono::duration<double>(30 * day + 1); }), false},
        {"half a day", SmartRule(Field::dateAdded, Op::withinDays, {}, 0.5),
         track([](LibraryTrack& t) { t.dateAdded = now - std::chrono::duration<double>(0.4 * day); }), true},
        {"date added never", SmartRule(Field::dateAdded, Op::never), track(), false},
    };
    // The cutoff is now minus the number of days and belongs to the inside: a track added exactly
    // 30 days ago is within 30 days, one a second older is not. Days may be fractional, so an age
    // of 0.4 days is within 0.5. A track never played counts as not within any period, so
    // notWithinDays holds for it and withinDays doesn't.
    for (const Row& r : rows) EXPECT_EQ(r.rule.matches(r.track, now), r.expected) << r.name;
}

TEST(SmartRule, ContainsFollowsTheLocaleCaseRules) {
    // Turkish pairs I with ı and İ with i; elsewhere I pairs with i.
    struct Row {
        // The title of the track, and below it the text typed into the rule.
        const char* stored;
        const char* typed;
        // Expected results under each locale. No row holds under both, so a matcher that ignored
        // the locale would fail in one of the two passes.
        bool turkish;
        bool english;
    };
    // Under Turkish rules ISPARTA lowers to a word starting with a dotless ı, so typing a dotted i
    // misses it; under English rules the same pair matches.
    const std::vector<Row> rows = {
        {"ISPARTA", "isparta", false, true},
        {"ISPARTA", "\u0131sparta", true, false},
        {"D\u0130YARBAKIR", "diyarbak\u0131r", true, false},
        {"Izmir", "izmir", false, true},
        {"\u0131zm\u0131r", "IZMIR", true, false},
    };
    // A default-constructed QLocale takes on the current default, which is kept here to be put
    // back at the end.
    const QLocale saved;
    // The third element is a pointer to a member of Row. It selects which expected column belongs
    // to the locale being tried.
    for (const auto& [name, locale, pick] :
         {std::tuple{"tr_TR", QLocale(QLocale::Turkish, QLocale::Turkey), &Row::turkish},
          std::tuple{"en_US", QLocale(QLocale::English, QLocale::UnitedStates), &Row::english}}) {
        // matches() has no locale parameter, so the default locale is the way to influence it.
        QLocale::setDefault(locale);
        for (const Row& r : rows) {
            const auto t = track([&](LibraryTrack& x) { x.title = r.stored; });
            EXPECT_EQ(SmartRule(Field::title, Op::contains, r.typed).matches(t, now), r.*pick)
                << name << ": " << r.stored << " contains " << r.typed;
        }
    }
    // The default is shared by the whole process and would leak into later tests. The loop uses
    // EXPECT rather than ASSERT, so a mismatch doesn't return before this line.
    QLocale::setDefault(saved);
}

// A set without rules matches nothing, even with all, where plain logic over an empty list would
// give true. Otherwise an unfinished set would select the whole library.
TEST(SmartRules, AllAnyAndTheEmptySet) {
    const auto t = track([](LibraryTrack& x) { x.rating = 5; });
    // For this track the first rule holds (5 is at least 5) and the second fails, as the title is
    // "Title".
    const SmartRule yes(Field::rating, Op::atLeast, {}, 5), no(Field::title, Op::is, "other");
    struct Row {
        const char* name;
        SmartRules rules;
        bool expected;
    };
    for (const Row& r : {Row{"empty all", {SmartRules::Match::all, {}}, false},
                         Row{"empty any", {SmartRules::Match::any, {}}, false},
                         Row{"all, one fails", {SmartRules::Match::all, {yes, no}}, false},
                         Row{"all, both hold", {SmartRules::Match::all, {yes, yes}}, true},
                         Row{"any, one holds", {SmartRules::Match::any, {no, yes}}, true},
                         Row{"any, none holds", {SmartRules::Match::any, {no, no}}, false}})
        EXPECT_EQ(r.rules.matches(t, now), r.expected) << r.name;
}

// Pins the wording shown for a rule, including the curly quotes and apostrophe.
TEST(SmartRule, Summaries) {
    struct Row {
        SmartRule rule;
        const char* expected;
    };
    // Numbers show at most one decimal and drop it when whole: 4 stays "4", 3.5 stays "3.5". The
    // value 127.25 lies exactly halfway and comes out as 127.2, not 127.3. Colours follow the same
    // path as in matching: 7.8 is cut to 7, Pink, and 9 has no name, so it reads None.
    for (const Row& r : {
             Row{SmartRule(Field::bpm, Op::between, {}, 90, 100), "BPM is between 90 and 100"},
             Row{SmartRule(Field::rating, Op::atLeast, {}, 3.5), "Rating is at least 3.5"},
             Row{SmartRule(Field::rating, Op::atLeast, {}, 4), "Rating is at least 4"},
             Row{SmartRule(Field::bpm, Op::is, {}, 127.25), "BPM is 127.2"},
             Row{SmartRule(Field::dateAdded, Op::withinDays, {}, 30), "Date Added in the last 30 days"},
             Row{SmartRule(Field::lastPlayed, Op::notWithinDays, {}, 30), "Last Played not in the last 30 days"},
             Row{SmartRule(Field::lastPlayed, Op::never), "Last Played: never"},
             Row{SmartRule(Field::color, Op::is, {}, 9), "Colour is None"},
             Row{SmartRule(Field::color, Op::is, {}, 0), "Colour is Red"},
             Row{SmartRule(Field::color, Op::isNot, {}, 7.8), "Colour is not Pink"},
             Row{SmartRule(Field::color, Op::none), "Colour is not set"},
             Row{SmartRule(Field::genre, Op::contains, "salsa"), "Genre contains \u201Csalsa\u201D"},
             Row{SmartRule(Field::title, Op::notContains, "mix"), "Title doesn\u2019t contain \u201Cmix\u201D"},
             Row{SmartRule(Field::key, Op::compatibleWith, "8A"), "Key mixes with 8A"},
             Row{SmartRule(Field::playCount, Op::atMost, {}, 0), "Times Played is at most 0"},
         })
        EXPECT_EQ(r.rule.summary(), r.expected) << r.expected;
}

// Raw values are the words used in stored text, so each must lead back to its own field or
// operator. A new field has to be added to the list of all fields for this loop to cover it.
TEST(SmartRule, FieldVocabulary) {
    EXPECT_EQ(SmartRule::allFields.size(), 13u);
    for (Field f : SmartRule::allFields) {
        EXPECT_EQ(SmartRule::fieldFromRawValue(SmartRule::rawValue(f)), f);
        const SmartRule d = SmartRule::defaultRule(f);
        EXPECT_EQ(d.field, f);
        const auto ops = SmartRule::ops(f);
        // The operator of a default rule must be among those offered for its field.
        EXPECT_NE(std::find(ops.begin(), ops.end(), d.op), ops.end()) << SmartRule::rawValue(f);
    }
    for (Op o : SmartRule::allOps) EXPECT_EQ(SmartRule::opFromRawValue(SmartRule::rawValue(o)), o);
    // Raw values are matched exactly; "Title" is the label of a field, not its raw value.
    EXPECT_FALSE(SmartRule::fieldFromRawValue("Title"));
    EXPECT_FALSE(SmartRule::opFromRawValue("equals"));
    // Labels and raw values are separate: the label is "Colour", the stored word "color". Changing
    // a label leaves saved sets readable, changing a raw value doesn't.
    EXPECT_EQ(SmartRule::label(Field::playCount), "Times Played");
    EXPECT_EQ(SmartRule::label(Field::color), "Colour");
    EXPECT_EQ(SmartRule::rawValue(Field::color), "color");
    // Only the last played date offers never; a rule asking for it on the date added matches no
    // track in the table above.
    const auto lastPlayed = SmartRule::ops(Field::lastPlayed), dateAdded = SmartRule::ops(Field::dateAdded);
    EXPECT_EQ(std::vector<Op>(lastPlayed.begin(), lastPlayed.end()),
              (std::vector<Op>{Op::withinDays, Op::notWithinDays, Op::never}));
    EXPECT_EQ(std::vector<Op>(dateAdded.begin(), dateAdded.end()), (std::vector<Op>{Op::withinDays, Op::notWithinDays}));
    const auto bpm = SmartRule::defaultRule(Field::bpm);
    EXPECT_EQ(std::tuple(bpm.op, bpm.number, bpm.number2), std::tuple(Op::between, 90.0, 100.0));
    EXPECT_EQ(SmartRule::defaultRule(Field::key).text, "8A");
    // Each call hands out a new id, so two default rules for the same field can be told apart.
    EXPECT_NE(SmartRule::defaultRule(Field::title).id, SmartRule::defaultRule(Field::title).id);
}

// ---- stored text ----

TEST(SmartRules, EncodesCompactlyInFieldOrder) {
    // A fixed id allows the expected text to be written out in full. Both rules carry it, and
    // decoding accepts the repetition.
    const QUuid id("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    const SmartRules rules{SmartRules::Match::any,
                           {SmartRule(id, Field::bpm, Op::between, "", 90, 100),
                            SmartRule(id, Field::genre, Op::contains, "Café \"x\"", 0, 0.5)}};
    // Compares the text exactly: keys come in a fixed order without spaces, whole numbers have no
    // fraction (90, not 90.0), quotes are escaped and é stays as it is.
    EXPECT_EQ(rules.encoded(),
              "{\"match\":\"any\",\"rules\":["
              "{\"id\":\"1b4e28ba-2fa1-11d2-883f-0016d3cca427\",\"field\":\"bpm\",\"op\":\"between\",\"text\":\"\","
              "\"number\":90,\"number2\":100},"
              "{\"id\":\"1b4e28ba-2fa1-11d2-883f-0016d3cca427\",\"field\":\"genre\",\"op\":\"contains\","
              "\"text\":\"Café \\\"x\\\"\",\"number\":0,\"number2\":0.5}]}");
    EXPECT_EQ(SmartRules::decode(rules.encoded()), rules);
    for (const auto& [name, starter] : SmartRules::starters()) EXPECT_EQ(SmartRules::decode(starter.encoded()), starter) << name;
    // Text that cannot be written gives the empty text, which reads as absent.
    const SmartRules bad{SmartRules::Match::all, {SmartRule(Field::bpm, Op::is, {}, std::numeric_limits<double>::infinity())}};
    // JSON can't express infinity, so a single such number empties the text of the whole set, not
    // just its own rule.
    EXPECT_EQ(bad.encoded(), "");
}

TEST(SmartRules, DecodingIsStrictAboutKeysAndTolerantOfOrder) {
    // Stops before the two numbers so that each row can append them, leave one out or give it the
    // wrong type.
    const std::string rule = R"("id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","field":"bpm","op":"is","text":"")";
    const auto doc = [](const std::string& match, const std::string& body) {
        return "{\"match\":\"" + match + "\",\"rules\":[{" + body + "}]}";
    };
    struct Row {
        const char* name;
        // Optional, to keep absent text apart from empty text. Neither decodes.
        std::optional<std::string> text;
        bool decodes;
    };
    // Every known key must be there with the right type, while unknown keys are ignored and the
    // order is free. One bad rule rejects the whole set. An empty list of rules is valid, unlike a
    // missing one. An id in braces is refused, although QUuid can read that form.
    const std::vector<Row> rows = {
        {"absent", std::nullopt, false},
        {"empty", "", false},
        {"null literal", "null", false},
        {"damaged", "{\"match\":\"all\",", false},
        {"complete", doc("all", rule + R"(,"number":128,"number2":0)"), true},
        {"no rules", R"({"match":"any","rules":[]})", true},
        {"extra key", doc("all", rule + R"(,"number":128,"number2":0,"colour":"blue")"), true},
        {"keys reordered", R"({"rules":[{"number2":0,"number":1,"text":"","op":"is","field":"rating","id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427"}],"match":"all"})", true},
        {"match unknown", doc("some", rule + R"(,"number":128,"number2":0)"), false},
        {"match missing", R"({"rules":[]})", false},
        {"rules missing", R"({"match":"all"})", false},
        {"without number2", doc("all", rule + R"(,"number":128)"), false},
        {"number as text", doc("all", rule + R"(,"number":"128","number2":0)"), false},
        {"field unknown", doc("all", R"("id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","field":"tempo","op":"is","text":"","number":1,"number2":0)"), false},
        {"op unknown", doc("all", R"("id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","field":"bpm","op":"equals","text":"","number":1,"number2":0)"), false},
        {"id not a uuid", doc("all", R"("id":"abc","field":"bpm","op":"is","text":"","number":1,"number2":0)"), false},
        {"id with braces", doc("all", R"("id":"{1b4e28ba-2fa1-11d2-883f-0016d3cca427}","field":"bpm","op":"is","text":"","number":1,"number2":0)"), false},
    };
    for (const Row& r : rows) {
        // The view points into the string of the row, which outlives the call.
        const auto text = r.text ? std::optional<std::string_view>(*r.text) : std::nullopt;
        EXPECT_EQ(SmartRules::decode(text).has_value(), r.decodes) << r.name;
    }
    // Index 7 is the row "keys reordered", so rows added above it would shift this lookup.
    const auto reordered = SmartRules::decode(std::string_view(rows[7].text.value()));
    ASSERT_TRUE(reordered);
    // The text has this id in capitals; QUuid compares the value, not the spelling.
    EXPECT_EQ(reordered->rules.at(0).id, QUuid("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    EXPECT_EQ(reordered->rules.at(0).field, Field::rating);
}

TEST(SmartRules, Starters) {
    const auto starters = SmartRules::starters();
    struct Expected {
        const char* name;
        std::vector<std::tuple<Field, Op, std::string, double>> rules;
    };
    // Order counts as well, since each starter is compared with the entry at the same position.
    const std::vector<Expected> expected = {
        {"5 Stars", {{Field::rating, Op::atLeast, "", 5}}},
        {"Never Played", {{Field::lastPlayed, Op::never, "", 0}}},
        {"Not Played in a Month", {{Field::playCount, Op::atLeast, "", 1}, {Field::lastPlayed, Op::notWithinDays, "", 30}}},
        {"Recently Added Salsa", {{Field::genre, Op::contains, "salsa", 0}, {Field::dateAdded, Op::withinDays, "", 30}}},
    };
    // Must stop the test on a mismatch, because the loop indexes both lists up to this size.
    ASSERT_EQ(starters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(starters[i].first, expected[i].name);
        EXPECT_EQ(starters[i].second.match, SmartRules::Match::all) << expected[i].name;
        // Flattens each rule to the parts being compared. The id is left out, and number2 is
        // checked separately.
        std::vector<std::tuple<Field, Op, std::string, double>> got;
        for (const auto& r : starters[i].second.rules) {
            got.emplace_back(r.field, r.op, r.text, r.number);
            EXPECT_EQ(r.number2, 0) << expected[i].name;
        }
        EXPECT_EQ(got, expected[i].rules) << expected[i].name;
    }
    // A salsa track added last week, never played.
    const auto salsa = track([](LibraryTrack& t) {
        // Contains ignores case, so this genre satisfies "salsa", and seven days lie well inside
        // the limit of 30.
        t.genre = "Salsa Dura";
        t.dateAdded = now - std::chrono::duration<double>(7 * day);
    });
    EXPECT_TRUE(starters[3].second.matches(salsa, now));
    EXPECT_TRUE(starters[1].second.matches(salsa, now));
    // Never played would satisfy notWithinDays on its own. The rule asking for at least one play
    // is what keeps this track out of "Not Played in a Month".
    EXPECT_FALSE(starters[2].second.matches(salsa, now));
}
