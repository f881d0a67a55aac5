/*
 * Pins how TrackFilter decides whether a track passes and how BPMGrouping splits tracks into tempo
 * bands. The filter tests build a track and a filter through small lambdas that change just the
 * fields a case is about, then compare the answer of matches() with an expected flag. The band
 * tests hand a list to groups() and check band edges, labels, the order inside a band and the
 * tracks left in unknown. Both halves rest on one tempo rule: an analysed bpm is used before
 * tagBPM, even when it is 0.
 */
#include "Library/BPMGrouping.h"
#include "Library/TrackFilter.h"

#include <gtest/gtest.h>

#include <functional>

using qf::BPMGrouping;
using qf::LibraryTrack;
using qf::MusicalKey;
using qf::TrackFilter;
using FilterField = TrackFilter::Field;

namespace {

// The base track has an id, a path and a title but no tempo, key, genre or energy, so a case that
// expects a match on one of those has to set it. The change is optional and runs last.
LibraryTrack filterTrack(const std::function<void(LibraryTrack&)>& change = {}) {
    LibraryTrack t{.id = 1, .path = "/m/a.mp3", .title = "Title"};
    if (change) change(t);
    return t;
}

// Starts from the default, inactive filter. The change is required here, since calling an empty
// std::function throws.
TrackFilter filter(const std::function<void(TrackFilter&)>& change) {
    TrackFilter f;
    change(f);
    return f;
}

// Reduces tracks to their ids so that order and membership can be compared in one assertion.
std::vector<std::int64_t> ids(const std::vector<LibraryTrack>& tracks) {
    std::vector<std::int64_t> out;
    for (const auto& t : tracks) out.push_back(t.id);
    return out;
}

} // namespace

TEST(TrackFilter, FieldsAndDefaults) {
    ASSERT_EQ(TrackFilter::allFields.size(), 5u);
    EXPECT_EQ(TrackFilter::rawValue(FilterField::all), "All Fields");
    EXPECT_EQ(TrackFilter::rawValue(FilterField::genre), "Genre");
    EXPECT_EQ(TrackFilter::fieldFromRawValue("Album"), FilterField::album);
    // The lookup is case-sensitive: "Album" names a field, "album" gives no value.
    EXPECT_FALSE(TrackFilter::fieldFromRawValue("album"));

    const TrackFilter f;
    EXPECT_FALSE(f.isActive());
    EXPECT_TRUE(f.includeHalfDouble);
    // With no criterion set, even an empty track, a tempo of 0 and a key tag that can't be parsed
    // must pass; the filter may not reject a track for missing or odd data it was not asked about.
    for (const auto& t : {filterTrack(), LibraryTrack{}, filterTrack([](auto& t) { t.bpm = 0; }),
                          filterTrack([](auto& t) { t.tagKey = "junk"; })})
        EXPECT_TRUE(f.matches(t));
}

TEST(TrackFilter, ActiveOnlyWithACriterion) {
    // The field and the half/double switch only modify other criteria, so changing either one
    // alone leaves the filter inactive.
    EXPECT_FALSE(filter([](auto& f) { f.field = FilterField::title; }).isActive());
    EXPECT_FALSE(filter([](auto& f) { f.includeHalfDouble = false; }).isActive());
    EXPECT_TRUE(filter([](auto& f) { f.text = "x"; }).isActive());
    // A single space already counts as text: the activity check does not trim.
    EXPECT_TRUE(filter([](auto& f) { f.text = " "; }).isActive());
    EXPECT_TRUE(filter([](auto& f) { f.bpmMax = 100; }).isActive());
    // MusicalKey(9, true) is A minor, 8A in Camelot notation, the key used throughout these tests.
    EXPECT_TRUE(filter([](auto& f) { f.compatibleWith = MusicalKey(9, true); }).isActive());
    EXPECT_TRUE(filter([](auto& f) { f.genres = {"House"}; }).isActive());
    EXPECT_TRUE(filter([](auto& f) { f.energyMax = 3; }).isActive());
}

TEST(TrackFilter, Table) {
    const auto deepSea = filterTrack([](auto& t) {
        t.title = "Deep Sea";
        t.genre = "House";
    });
    // Both search words sit inside one longer word, which shows that matching is by substring and
    // not by whole word.
    const auto deephouse = filterTrack([](auto& t) { t.title = "Deephouse Anthem"; });
    const auto onlyHouse = filterTrack([](auto& t) { t.genre = "house"; });
    const auto aMinor = filterTrack([](auto& t) { t.key = MusicalKey(9, true); });
    // 127.6 is searchable as its rounded form: "128" finds this track and "127.6" does not.
    const auto slow = filterTrack([](auto& t) { t.bpm = 127.6; });
    // The folder is "/m/", so a search for "m/" would match if the whole path were searched
    // instead of the file name.
    const auto flac = filterTrack([](auto& t) { t.path = "/m/Some Song.flac"; });
    const auto noTempo = filterTrack();
    const auto at = [](double bpm) { return filterTrack([bpm](auto& t) { t.bpm = bpm; }); };
    const auto tagAt = [](double bpm) { return filterTrack([bpm](auto& t) { t.tagBPM = bpm; }); };
    // A key is given by its Camelot code and stored as the detected key, not as the tag.
    const auto inKey = [](const char* camelot) { return filterTrack([camelot](auto& t) { t.key = MusicalKey::parse(camelot); }); };
    const auto genre = [](const char* g) { return filterTrack([g](auto& t) { t.genre = g; }); };
    const auto energy = [](std::optional<std::int64_t> e) { return filterTrack([e](auto& t) { t.energy = e; }); };

    // The odd spacing and capitals are deliberate. The text has to split into "deep" and "house",
    // and a track needs both: "Deep Sea" passes because its genre supplies the second word.
    const TrackFilter deepHouse = filter([](auto& f) { f.text = "  Deep   HOUSE "; });
    const TrackFilter titleHouse = filter([](auto& f) {
        f.text = "house";
        f.field = FilterField::title;
    });
    // Half/double matching stays on by default, so 64 passes as 128 and 250 passes as 125.
    const TrackFilter bounds = filter([](auto& f) {
        f.bpmMin = 120;
        f.bpmMax = 130;
    });
    // A copy that differs in one setting, so a row that changes its answer between the two filters
    // does so because of half/double matching.
    TrackFilter boundsStrict = bounds;
    boundsStrict.includeHalfDouble = false;
    // With just a maximum, 190 passes because its half, 95, is within 100; 210 halves to 105 and
    // fails.
    const TrackFilter upTo100 = filter([](auto& f) { f.bpmMax = 100; });
    // Compatible with 8A are 8A itself, the other letter 8B, and the neighbours 7A and 9A. Two
    // steps away (10A) or a change of both number and letter (3B) is rejected.
    const TrackFilter mixesWith8A = filter([](auto& f) { f.compatibleWith = MusicalKey(9, true); });
    // Genres are compared as whole text with case folded: "house" passes, "Tech House" does not.
    const TrackFilter house = filter([](auto& f) { f.genres = {"House"}; });
    // Both energy limits are inclusive, so 7 passes here and 3 passes the filter below. A track
    // without an energy value fails once a limit is set.
    const TrackFilter energy7 = filter([](auto& f) { f.energyMin = 7; });
    const TrackFilter energyTo3 = filter([](auto& f) { f.energyMax = 3; });

    struct Case {
        const char* what;
        // A reference, because many rows build their filter in place. Brace initialisation of the
        // array extends the life of those temporaries to that of the array; a Case made in another
        // way would be left with a dangling reference.
        const TrackFilter& f;
        LibraryTrack t;
        bool passes;
    };
    // The rows fall into text, tempo, key, genre and energy groups. In the tempo rows, a track
    // with an analysed 0 and a tag of 125 fails the 120 to 130 range, because the 0 is taken and
    // the tag is not consulted. Tempo 128.5 is found as "129", which rules out rounding halves to
    // even.
    const Case cases[] = {
        {"words in title and genre", deepHouse, deepSea, true},
        {"words inside one word", deepHouse, deephouse, true},
        {"only one word", deepHouse, onlyHouse, false},
        {"scope title misses the genre", titleHouse, onlyHouse, false},
        {"scope title", titleHouse, deephouse, true},
        {"camelot code", filter([](auto& f) { f.text = "8a"; }), aMinor, true},
        {"short key name", filter([](auto& f) { f.text = "Am"; }), aMinor, true},
        {"full key name", filter([](auto& f) { f.text = "a minor"; }), aMinor, true},
        {"key from the tag", filter([](auto& f) { f.text = "8a"; }), filterTrack([](auto& t) { t.tagKey = "Am"; }), true},
        {"rounded tempo", filter([](auto& f) { f.text = "128"; }), slow, true},
        {"tempo is whole", filter([](auto& f) { f.text = "127.6"; }), slow, false},
        {"half rounds away from zero", filter([](auto& f) { f.text = "129"; }), at(128.5), true},
        {"extension", filter([](auto& f) { f.text = "flac"; }), flac, true},
        {"file name words", filter([](auto& f) { f.text = "some song"; }), flac, true},
        {"no folder names", filter([](auto& f) { f.text = "m/"; }), flac, false},
        {"non-ASCII lower-cased", filter([](auto& f) { f.text = "BJÖRK"; }), filterTrack([](auto& t) { t.artist = "Björk"; }), true},
        {"only a tab is no separator", filter([](auto& f) { f.text = "deep\thouse"; }), deepSea, false},
        {"bounds: 64 with half/double", bounds, at(64), true},
        {"bounds: 64 without", boundsStrict, at(64), false},
        {"bounds: 250 with", bounds, at(250), true},
        {"bounds: 125 without", boundsStrict, at(125), true},
        {"bounds inclusive", boundsStrict, at(130), true},
        {"bounds: 131", boundsStrict, at(131), false},
        {"bounds: no tempo", bounds, noTempo, false},
        {"bounds: tag tempo", boundsStrict, tagAt(122), true},
        {"bounds: analysed 0 hides the tag", bounds, filterTrack([](auto& t) { t.bpm = 0; t.tagBPM = 125; }), false},
        {"only max: 190 halves", upTo100, at(190), true},
        {"only max: 210", upTo100, at(210), false},
        {"8A", mixesWith8A, inKey("8A"), true},
        {"8B", mixesWith8A, inKey("8B"), true},
        {"7A", mixesWith8A, inKey("7A"), true},
        {"9A", mixesWith8A, inKey("9A"), true},
        {"10A", mixesWith8A, inKey("10A"), false},
        {"3B", mixesWith8A, inKey("3B"), false},
        {"tag Am", mixesWith8A, filterTrack([](auto& t) { t.tagKey = "Am"; }), true},
        {"tag unparsed", mixesWith8A, filterTrack([](auto& t) { t.tagKey = "xyz"; }), false},
        {"no key", mixesWith8A, filterTrack(), false},
        {"genre case folded", house, genre("house"), true},
        {"genre whole text", house, genre("Tech House"), false},
        {"no genre", house, genre(""), false},
        {"genre non-ASCII case", filter([](auto& f) { f.genres = {"ÉLECTRO"}; }), genre("électro"), true},
        {"genre diacritics count", filter([](auto& f) { f.genres = {"Electro"}; }), genre("Électro"), false},
        {"energy 7", energy7, energy(7), true},
        {"energy 10", energy7, energy(10), true},
        {"energy 6", energy7, energy(6), false},
        {"no energy", energy7, energy(std::nullopt), false},
        {"max 3: 1", energyTo3, energy(1), true},
        {"max 3: 3", energyTo3, energy(3), true},
        {"max 3: 4", energyTo3, energy(4), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.f.matches(c.t), c.passes) << c.what;
        // A kept search text gives the same answer.
        EXPECT_EQ(c.f.matches(c.t, TrackFilter::searchText(c.t, c.f.field)), c.passes) << c.what;
    }
}

TEST(TrackFilter, SearchTextJoinsTheNineParts) {
    const auto t = filterTrack([](auto& t) {
        t.title = "Title";
        t.artist = "ARTIST";
        t.path = "/m/Some Song.MP3";
        t.tagKey = "Am";
        t.tagBPM = 127.5;
    });
    // Nine parts are joined by eight single spaces and empty parts keep their separators. The
    // three spaces after "artist" surround two empty parts. The key gives three forms, 8a, am and
    // a minor, and the tag tempo 127.5 is rounded to 128.
    EXPECT_EQ(TrackFilter::searchText(t, FilterField::all), "title artist   some song.mp3 8a am a minor 128");
    // With just a title and a file name, three empty parts lie between them and four follow,
    // giving four spaces in each place.
    EXPECT_EQ(TrackFilter::searchText(filterTrack(), FilterField::all), "title    a.mp3    ");
    // A single field gives that part alone, lower-cased, with no separators.
    EXPECT_EQ(TrackFilter::searchText(t, FilterField::artist), "artist");
}

TEST(TrackFilter, EveryCriterionMustPass) {
    const TrackFilter f = filter([](auto& f) {
        f.text = "deep";
        f.bpmMin = 120;
        f.genres = {"House"};
        f.energyMin = 5;
    });
    // Passes all four criteria: the text, 124 against a minimum of 120, the genre apart from case,
    // and energy 6 against 5.
    auto t = filterTrack([](auto& t) {
        t.title = "Deep";
        t.bpm = 124;
        t.genre = "house";
        t.energy = 6;
    });
    EXPECT_TRUE(f.matches(t));
    // Only the energy drops below its minimum of 5, so the failure shows that one missed criterion
    // outweighs three that pass.
    t.energy = 4;
    EXPECT_FALSE(f.matches(t));
}

TEST(TrackFilter, EqualityTakesGenresAsSets) {
    const auto a = filter([](auto& f) { f.genres = {"House", "Techno"}; });
    // Both the order and the repeated "House" must be ignored for the filters to compare equal.
    const auto b = filter([](auto& f) { f.genres = {"Techno", "House", "House"}; });
    EXPECT_EQ(a, b);
    EXPECT_NE(a, TrackFilter());
}

// ---- tempo bands ----

TEST(BPMGrouping, BandsOfWidthFour) {
    // A band starts at floor(bpm / 4) * 4: 123.9 gives 30 * 4 = 120, 124.0 opens the next band,
    // and 119.99 gives 29 * 4 = 116. Track 5 takes part through its tag tempo. Track 8 does not,
    // because its analysed 0 comes before the tag of 120.
    const std::vector<LibraryTrack> tracks = {
        filterTrack([](auto& t) { t.id = 1; t.bpm = 120.0; }),  filterTrack([](auto& t) { t.id = 2; t.bpm = 123.9; }),
        filterTrack([](auto& t) { t.id = 3; t.bpm = 124.0; }),  filterTrack([](auto& t) { t.id = 4; t.bpm = 119.99; }),
        filterTrack([](auto& t) { t.id = 5; t.tagBPM = 121; }), filterTrack([](auto& t) { t.id = 6; t.bpm = 120.0; }),
        filterTrack([](auto& t) { t.id = 7; }),                 filterTrack([](auto& t) { t.id = 8; t.bpm = 0; t.tagBPM = 120; }),
    };
    const auto r = BPMGrouping::groups(tracks, 4);
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(r.groups[0].label(), "116\u2013119");
    EXPECT_EQ(ids(r.groups[0].tracks), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(r.groups[1].label(), "120\u2013123");
    // Slowest first; equal tempos keep their order.
    EXPECT_EQ(ids(r.groups[1].tracks), (std::vector<std::int64_t>{1, 6, 5, 2}));
    // The id is the lower edge. The upper edge, 124, is exclusive, which is why the label ends one
    // whole beat earlier at 123.
    EXPECT_EQ(r.groups[1].id(), 120);
    EXPECT_EQ(r.groups[1].upper(), 124);
    EXPECT_EQ(r.groups[2].label(), "124\u2013127");
    EXPECT_EQ(ids(r.groups[2].tracks), (std::vector<std::int64_t>{3}));
    // Tracks without a usable tempo are kept, in input order, not dropped.
    EXPECT_EQ(ids(r.unknown), (std::vector<std::int64_t>{7, 8}));
}

TEST(BPMGrouping, WidthsAndLabels) {
    EXPECT_EQ(BPMGrouping::bandWidths, (std::array<double, 3>{4, 8, 12}));
    struct Case {
        double width, bpm, lower;
        const char* label;
    };
    // Traced for width 12: 128 / 12 is 10.67, floored to 10, so the band starts at 120 and the
    // label ends at 131. For width 0.5, 120.3 falls in the band from 120.0 to 120.5; a fractional
    // width switches the label to one decimal, and its end is 0.1 below the upper edge. Width 1
    // names the same number twice.
    for (const Case& c : {Case{12, 128, 120, "120\u2013131"}, Case{0.5, 120.3, 120, "120.0\u2013120.4"},
                          Case{8, 65, 64, "64\u201371"}, Case{4, 65, 64, "64\u201367"}, Case{1, 99.9, 99, "99\u201399"}}) {
        const auto r = BPMGrouping::groups({filterTrack([&](auto& t) { t.bpm = c.bpm; })}, c.width);
        ASSERT_EQ(r.groups.size(), 1u) << c.width;
        EXPECT_EQ(r.groups[0].lower, c.lower) << c.width;
        EXPECT_EQ(r.groups[0].width, c.width);
        EXPECT_EQ(r.groups[0].label(), c.label) << c.width;
    }
}

TEST(BPMGrouping, NoUsableWidthPutsEverythingInUnknownInOrder) {
    // The ids run 3, 1, 2 and the tempos are not ascending, so a sort by either would show up in
    // the result.
    const std::vector<LibraryTrack> tracks = {filterTrack([](auto& t) { t.id = 3; t.bpm = 120; }), filterTrack([](auto& t) { t.id = 1; }),
                                              filterTrack([](auto& t) { t.id = 2; t.bpm = 90; })};
    // Zero, negative, NaN and infinite widths can't define a band, and none of them may lose a
    // track.
    for (double width : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const auto r = BPMGrouping::groups(tracks, width);
        EXPECT_TRUE(r.groups.empty()) << width;
        EXPECT_EQ(ids(r.unknown), (std::vector<std::int64_t>{3, 1, 2})) << width;
    }
    const auto empty = BPMGrouping::groups({}, 4);
    EXPECT_TRUE(empty.groups.empty() && empty.unknown.empty());
}

TEST(BPMGrouping, GroupsCompareByTrackIds) {
    // Equality looks at which tracks are in the group, not at their details: a changed title
    // leaves the groups equal, a changed id does not.
    const qf::BPMGroup a{.lower = 120, .width = 4, .tracks = {filterTrack([](auto& t) { t.title = "A"; })}};
    qf::BPMGroup b = a;
    b.tracks[0].title = "B";
    EXPECT_EQ(a, b);
    b.tracks[0].id = 2;
    EXPECT_NE(a, b);
}
