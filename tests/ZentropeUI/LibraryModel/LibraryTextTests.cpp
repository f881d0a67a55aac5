// Search and sort on real-world text: letters stored decomposed, the text
// order when the environment's locale is C, awkward titles in three locales,
// and prepared search texts that follow edits and analyses.
#include "LibraryModelSupport.h"

#include "Library/SmartRules.h"
#include "Tasks/Clock.h"

#include <QSignalSpy>

#include <algorithm>
#include <numeric>

namespace {

using namespace qf;
using test::ModelFixture;

// "é" as "e" + U+0301 COMBINING ACUTE ACCENT.
const std::string kDecomposedE = "e\xCC\x81";

// Restores the default locale a test changed.
class LocaleGuard {
public:
    LocaleGuard() : saved_(QLocale()) {}
    ~LocaleGuard() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

std::vector<std::string> titlesOf(const TrackList& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.title);
    return out;
}

// The titles sorted ascending by the prepared keys and by compare(), under
// whatever default locale is set now.
std::pair<std::vector<std::string>, std::vector<std::string>> bothSorts(const TrackList& list) {
    TrackListKeys keys;
    keys.reset(list);
    std::vector<std::uint32_t> rows(list.size());
    std::iota(rows.begin(), rows.end(), 0u);
    keys.sort(rows, {{TrackColumn::title, true}}, list);
    std::vector<std::string> byKeys;
    for (auto r : rows) byKeys.push_back(list[r].title);

    const QCollator collator = TrackListKeys::textCollator();
    auto tracks = list.toVector();
    std::stable_sort(tracks.begin(), tracks.end(), [&](const LibraryTrack& a, const LibraryTrack& b) {
        return TrackListKeys::compare(a, b, {TrackColumn::title, true}, collator) < 0;
    });
    std::vector<std::string> byCompare;
    for (const auto& t : tracks) byCompare.push_back(t.title);
    return {byKeys, byCompare};
}

TEST_F(ModelFixture, SearchFindsLettersStoredDecomposedExactlyAsTheTitleRuleDoes) {
    auto ole = add("ole", 100, "Caf\xC3\xA9 Ol\xC3\xA9");             // composed
    auto noir = add("noir", 200, "Caf" + kDecomposedE + " Noir");      // decomposed
    auto society = add("society", 300, "Cafe Society");
    add("other", 400, "Other");
    auto& m = open();
    const LibraryDate now = dateFromSecondsSince1970(WallClock::secondsSinceEpoch());
    auto ruleLists = [&](const std::string& word) {
        const SmartRules rules{SmartRules::Match::all, {SmartRule(SmartRule::Field::title, SmartRule::Op::contains, word)}};
        std::vector<std::int64_t> out;
        for (const auto& t : m.tracks())
            if (rules.matches(t, now)) out.push_back(t.id);
        return out;
    };
    const std::vector<std::int64_t> bothCafes = {noir.id, ole.id}; // library order: newest first
    const struct {
        std::string typed;
        std::string rule;
        std::vector<std::int64_t> listed;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9", bothCafes},
        {"CAF\xC3\x89", "caf\xC3\xA9", bothCafes},
        {"caf" + kDecomposedE, "caf\xC3\xA9", bothCafes},
        {"CAF\xC3\x89 noir", "Noir", {noir.id}},
        {"ol\xC3\xA9", "ol\xC3\xA9", {ole.id}},
        {"cafe", "cafe", {society.id}},
    };
    for (const auto& c : cases) {
        m.searchText = QString::fromStdString(c.typed);
        EXPECT_EQ(ids(m.visibleTracks()), c.listed) << c.typed;
        EXPECT_EQ(ids(m.filteredTracks()), c.listed) << c.typed;
        EXPECT_EQ(ids(m.visibleTracks()), ruleLists(c.rule)) << c.typed;
        // Each scope of its own agrees with the whole-track test.
        TrackFilter f;
        f.field = TrackFilter::Field::title;
        m.filter = f;
        EXPECT_EQ(ids(m.visibleTracks()), c.listed) << c.typed;
        m.filter = TrackFilter();
    }
}

TEST(TrackFilterText, WordsAndSearchTextsAreComposed) {
    TrackFilter f;
    f.text = "CAF" + kDecomposedE + "  x";
    EXPECT_EQ(f.words(), (std::vector<std::string>{"caf\xC3\xA9", "x"}));
    const LibraryTrack t{.id = 1, .title = "CAF" + kDecomposedE + " Noir"};
    EXPECT_EQ(TrackFilter::searchText(t, TrackFilter::Field::title), "caf\xC3\xA9 noir");
    f.text = "caf\xC3\xA9";
    EXPECT_TRUE(f.matches(t));
}

// The order of the table's text columns when the environment's locale is C
// (LANG=C.UTF-8, as in most containers): the language order, as en_US.
TEST_F(ModelFixture, UnderTheCLocaleTextSortsInTheLanguageOrderEverywhere) {
    LocaleGuard guard;
    QLocale::setDefault(QLocale::c());
    const std::vector<std::string> given = {"Zo\xC3\xAB", "apple pie", "track 10", "\xC3\x89mile", "Abd",
                                            "Caf\xC3\xA9 Ol\xC3\xA9", "zebra", "Stra\xC3\x9F" "e", "banana",
                                            "track 9", "\xC3\xA1" "bc", "Apple", "\xC3\x87" "A VA",
                                            "Caf\xC3\xA9 Noir", "eagle"};
    const std::vector<std::string> expected = {"\xC3\xA1" "bc", "Abd", "Apple", "apple pie", "banana",
                                               "\xC3\x87" "A VA", "Caf\xC3\xA9 Noir", "Caf\xC3\xA9 Ol\xC3\xA9",
                                               "eagle", "\xC3\x89mile", "Stra\xC3\x9F" "e", "track 9", "track 10",
                                               "zebra", "Zo\xC3\xAB"};
    double date = 1000;
    for (const auto& title : given) {
        date -= 1;
        auto t = add("t" + std::to_string(int(date)), date, title);
        set("genre = ?", t.id, {SQLiteDatabase::Value::text(title)});
    }
    auto& m = open();
    m.sortOrder = {{TrackColumn::title, true}};
    EXPECT_EQ(titlesOf(m.visibleTracks()), expected);
    EXPECT_EQ(m.allGenres(), expected);
    const auto [byKeys, byCompare] = bothSorts(m.tracks());
    EXPECT_EQ(byKeys, expected);
    EXPECT_EQ(byCompare, expected);
}

// Combining marks, Turkish i's, "ß", emoji and a 500-character title search
// and sort without trouble, in one order under C, en_US and de_DE.
TEST(TrackListText, AwkwardTitlesSortAlikeInThreeLocalesAndSearch) {
    LocaleGuard guard;
    const std::string longTitle = std::string(499, 'x') + "\xC3\xA9";
    std::vector<LibraryTrack> rows;
    const std::vector<std::string> titles = {"\xC4\xB0stanbul",           // İ, dotted capital
                                             "\xC4\xB1s\xC4\xB1k",        // ışık, dotless
                                             "isim", "Stra\xC3\x9F" "e", "Strasse",
                                             "\xF0\x9F\x94\xA5 Fire",     // emoji first
                                             "Fire \xF0\x9F\x94\xA5", "n" "\xCC\x83" "o\xCC\x88" "o",
                                             "\xC3\xB1\xC3\xB6o", longTitle, "", "Ab\xCC\x81\xCC\x81\xCC\x81"};
    for (std::size_t i = 0; i < titles.size(); ++i) rows.push_back({.id = std::int64_t(i + 1), .title = titles[i]});
    const TrackList list(rows);

    std::optional<std::vector<std::string>> first;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        const auto [byKeys, byCompare] = bothSorts(list);
        EXPECT_EQ(byKeys, byCompare) << locale.name().toStdString();
        if (!first) first = byKeys;
        EXPECT_EQ(byKeys, *first) << locale.name().toStdString();
    }

    // A decomposed "ñöo" and its composed twin are one text to the search.
    TrackFilter f;
    f.text = "\xC3\xB1\xC3\xB6o";
    EXPECT_TRUE(f.matches(rows[7]));
    EXPECT_TRUE(f.matches(rows[8]));
    for (const std::string& word : std::vector<std::string>{"\xF0\x9F\x94\xA5", "\xC4\xB1", "\xC3\x9F", longTitle}) {
        f.text = word;
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const LibraryTrack& t) { return f.matches(t); })) << word;
    }
}

TEST_F(ModelFixture, TheSearchFollowsARetitleAndAnAnalysisWithoutAReload) {
    auto zebra = add("t1", 100, "Zebra Crossing"); // file names that match no word
    auto other = add("t2", 200, "Other");
    Tasks::setProcessorCountForTesting(4); // two analyses at once, on any machine
    auto& m = open();
    ASSERT_TRUE(test::drainUntil([&] { return work->started().size() == 2; })); // both wait unanalysed

    m.searchText = "zebra";
    ASSERT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{zebra.id}));
    TagEdit retitle;
    retitle.title = "Quokka";
    m.editTags(retitle, {zebra.id});
    EXPECT_TRUE(m.visibleTracks().empty());
    EXPECT_TRUE(m.filteredTracks().empty());
    m.searchText = "quokka";
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{zebra.id}));

    // The analysis stores 120 BPM: the tempo joins the prepared text.
    m.searchText = "120";
    EXPECT_TRUE(m.visibleTracks().empty());
    work->analysisGate.open();
    ASSERT_TRUE(test::drainUntil([&] { return !m.analysisProgress().has_value(); }));
    EXPECT_EQ(ids(m.visibleTracks()), (std::vector<std::int64_t>{other.id, zebra.id}));
    EXPECT_EQ(ids(m.filteredTracks()), (std::vector<std::int64_t>{other.id, zebra.id}));
}

} // namespace
