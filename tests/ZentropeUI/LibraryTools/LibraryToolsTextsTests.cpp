// The library tools' pure parts: bands as positions over shared rows, the
// ranking over them, the texts and tones of both tabs, the pill's numbers
// and the track actions' items on a real library model.
#include "../LibraryModel/LibraryCollectionsSupport.h"

#include "Desktop/RecordingServices.h"
#include "Library/NextTrackRanker.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryTools/LibraryToolsTexts.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"
#include "ZentropeUI/LibraryTools/TrackActions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qf;
namespace T = LibraryToolsTexts;

// The first tempo is the analysed one and the second the one from the file's tag. The title
// follows from the id, which keeps tracks distinct in a failed comparison.
LibraryTrack tempoTrack(std::int64_t id, std::optional<double> bpm, std::optional<double> tagBPM = std::nullopt) {
    LibraryTrack t;
    t.id = id;
    t.title = "T" + std::to_string(id);
    t.bpm = bpm;
    t.tagBPM = tagBPM;
    return t;
}

// The section key and title each track lands in.
QString placed(const LibraryTrack& track, double width) {
    // With a single track in the list, it lands either among the unknown or in the first band. If
    // it were in neither, at(0) would throw and fail the test.
    const TrackList list{track};
    const auto bands = BPMGrouping::indices(list, width);
    if (!bands.unknown.empty()) return T::sectionTitle(T::unknownKey, width);
    return T::sectionTitle(bands.groups.at(0).lower, width);
}

TEST(BPMBands, EachTrackLandsInTheBandOfItsDisplayedTempo) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A band starts at the tempo rounded down to a multiple of the width: 125.5 with width 12
    // gives 120, titled 120 to 131. Titles show whole numbers, yet 123.999 still belongs to
    // 120–123. An analysed tempo hides the tag even when it is unusable, so 0 with a tag of 128
    // has no band.
    struct Case {
        std::optional<double> bpm, tag;
        double width;
        const char* shown;
    } cases[] = {
        {124.0, {}, 4, "124\u2013127 BPM"}, {125.5, {}, 12, "120\u2013131 BPM"}, {{}, 126, 4, "124\u2013127 BPM"},
        {0, 128, 4, "No BPM yet"},          {{}, {}, 4, "No BPM yet"},          {nan, 128, 4, "No BPM yet"},
        {inf, {}, 4, "No BPM yet"},         {-120, {}, 4, "No BPM yet"},        {{}, 0, 4, "No BPM yet"},
        {123.999, {}, 4, "120\u2013123 BPM"},
    };
    for (const Case& c : cases) EXPECT_EQ(placed(tempoTrack(1, c.bpm, c.tag), c.width), QString::fromUtf8(c.shown));
}

TEST(BPMBands, BandsAscendWithTempoOrderAndTiesKeepTheirPlace) {
    // The ids start at 1 but the expected rows are positions in this list, so track 6 appears
    // below as 5.
    const TrackList list{tempoTrack(1, 127), tempoTrack(2, 125), tempoTrack(3, std::nullopt), tempoTrack(4, 125),
                         tempoTrack(5, 118), tempoTrack(6, 124)};
    const auto bands = BPMGrouping::indices(list, 4);
    ASSERT_EQ(bands.groups.size(), 2u);
    EXPECT_EQ(bands.groups[0].lower, 116);
    EXPECT_EQ(bands.groups[0].rows, (std::vector<std::size_t>{4}));
    EXPECT_EQ(bands.groups[1].lower, 124);
    // By tempo that is 124, 125, 125, 127. Tracks 2 and 4 tie at 125 and keep their list order,
    // positions 1 and 3.
    EXPECT_EQ(bands.groups[1].rows, (std::vector<std::size_t>{5, 1, 3, 0}));
    EXPECT_EQ(bands.unknown, (std::vector<std::size_t>{2}));
    // The copying form is the same rule.
    const auto copies = BPMGrouping::groups(list.toVector(), 4);
    ASSERT_EQ(copies.groups.size(), 2u);
    EXPECT_EQ(copies.groups[1].tracks.at(1).id, 2);
    EXPECT_EQ(copies.groups[1].tracks.at(2).id, 4);
    EXPECT_EQ(copies.unknown.at(0).id, 3);
    // No band can be computed from a width that is zero, negative or not a number, so each track
    // goes to the unknown list and none is lost. The summary still counts all six.
    for (double width : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN()}) {
        const auto none = BPMGrouping::indices(list, width);
        EXPECT_TRUE(none.groups.empty());
        EXPECT_EQ(none.unknown.size(), list.size());
        EXPECT_EQ(T::summary(none.groups.size(), list.size()), QStringLiteral("0 groups \u00B7 6 tracks"));
    }
}

TEST(BPMBands, TheSummaryCountsBandsAndEveryTrack) {
    std::vector<LibraryTrack> tracks;
    // The tempos cycle through 120.5, 124.5 and 128.5, one in each of three bands. The five tracks
    // without a tempo raise the track count to 40 but not the number of groups.
    for (int i = 0; i < 35; ++i) tracks.push_back(tempoTrack(i + 1, 120 + (i % 3) * 4 + 0.5));
    for (int i = 0; i < 5; ++i) tracks.push_back(tempoTrack(100 + i, std::nullopt));
    const TrackList list(tracks);
    const auto bands = BPMGrouping::indices(list, 4);
    EXPECT_EQ(T::summary(bands.groups.size(), list.size()), QStringLiteral("3 groups \u00B7 40 tracks"));
}

TEST(BPMBands, ChipsHeadersAndCollapseRules) {
    // The chip shows half the band width, so a width of 4 reads as plus or minus 2.
    EXPECT_EQ(T::chipTitle(4), QStringLiteral("\u00B12"));
    EXPECT_EQ(T::chipTitle(8), QStringLiteral("\u00B14"));
    EXPECT_EQ(T::chipTitle(12), QStringLiteral("\u00B16"));
    EXPECT_EQ(T::chipHelp(8), QStringLiteral("Group tracks in 8 BPM bands"));
    using E = std::vector<std::optional<std::int64_t>>;
    EXPECT_EQ(T::averageEnergy(E{5, 6, 8}), QStringLiteral("avg energy 6.3"));
    // The mean is 25 / 4 = 6.25, a tie that rounds to the even digit and gives 6.2. In the line
    // above, 19 / 3 isn't a tie and gives 6.3.
    EXPECT_EQ(T::averageEnergy(E{5, 6, 7, 7}), QStringLiteral("avg energy 6.2"));
    // Tracks without an energy are left out of the mean and not counted as zero: 12 / 2 is 6.0,
    // where dividing by three would give 4.0. With no energy at all there is no text.
    EXPECT_EQ(T::averageEnergy(E{5, std::nullopt, 7}), QStringLiteral("avg energy 6.0"));
    EXPECT_FALSE(T::averageEnergy(E{std::nullopt, std::nullopt}));
    EXPECT_EQ(T::sectionAccessible(QStringLiteral("124\u2013127 BPM"), 2, false),
              QStringLiteral("124\u2013127 BPM, 2 tracks, expanded"));
    EXPECT_EQ(T::sectionAccessible(QStringLiteral("No BPM yet"), 1, true), QStringLiteral("No BPM yet, 1 tracks, collapsed"));

    const TrackList list{tempoTrack(1, 118), tempoTrack(2, 121), tempoTrack(3, 125), tempoTrack(4, 129),
                         tempoTrack(5, std::nullopt)};
    std::set<double> collapsed;
    EXPECT_EQ(T::collapseButtonTitle(collapsed), QStringLiteral("Collapse All"));
    collapsed = T::collapseAll(BPMGrouping::indices(list, 4));
    // The section without tempo isn't among the keys, so Collapse All leaves it open. It can still
    // be collapsed by its own toggle, as below.
    EXPECT_EQ(collapsed, (std::set<double>{116, 120, 124, 128}));
    EXPECT_EQ(T::collapseButtonTitle(collapsed), QStringLiteral("Expand All"));
    collapsed.clear();
    T::toggle(collapsed, T::unknownKey);
    // The key of the section without tempo is -1, which can't clash with a band, since usable
    // tempi are positive and their lower edges start at 0.
    EXPECT_EQ(collapsed, (std::set<double>{-1}));
    // A single collapsed section is enough to turn the button into Expand All.
    EXPECT_EQ(T::collapseButtonTitle(collapsed), QStringLiteral("Expand All"));
    T::toggle(collapsed, T::unknownKey);
    EXPECT_TRUE(collapsed.empty());
    const auto empty = T::groupsEmptyState(true);
    EXPECT_EQ(empty.title, QStringLiteral("No tracks"));
    EXPECT_EQ(empty.iconId, QStringLiteral("stack"));
    EXPECT_EQ(empty.description, QStringLiteral("Import music to see BPM groups."));
    EXPECT_EQ(T::groupsEmptyState(false).description, QStringLiteral("No tracks match the filters."));
}

// The reference track for the texts and the ranking: 124 BPM, 8A, energy 7, House. The expected
// details and the twin that scores 100 both rest on these values.
LibraryTrack playing() {
    LibraryTrack t = tempoTrack(1, 124);
    t.key = MusicalKey::parse("8A");
    t.energy = 7;
    t.genre = "House";
    return t;
}

TEST(NextTrackTexts, DetailsScorePhraseAndKeyTones) {
    const double effective = T::effectiveBPM(124, 2);
    EXPECT_DOUBLE_EQ(effective, 126.48);
    EXPECT_EQ(T::details(playing(), effective, KeyNotation::camelot), QStringLiteral("126.5 BPM \u00B7 8A \u00B7 NRG 7"));
    EXPECT_EQ(T::details(playing(), effective, KeyNotation::musical),
              QStringLiteral("126.5 BPM \u00B7 A minor \u00B7 NRG 7"));
    // A tag that can't be read as a key is dropped without leaving a separator behind, and so is
    // the missing energy.
    LibraryTrack odd = tempoTrack(2, 124);
    odd.tagKey = "xyz";
    EXPECT_EQ(T::details(odd, effective, KeyNotation::camelot), QStringLiteral("126.5 BPM"));
    EXPECT_EQ(T::details(tempoTrack(3, std::nullopt), std::nullopt, KeyNotation::camelot), QString());
    // Without an analysed key the tag is used, and "Am" reads as 8A. The track has a tempo of 124,
    // but none is shown, because the text uses only the effective tempo passed in.
    LibraryTrack tagged = tempoTrack(4, 124);
    tagged.tagKey = "Am";
    EXPECT_EQ(T::details(tagged, std::nullopt, KeyNotation::camelot), QStringLiteral("8A"));

    // A score of 72.5 is a tie and rounds to the even number, 72, while 72.6 goes up to 73.
    EXPECT_EQ(T::scoreHelp(72.5), QStringLiteral("Match score 72 / 100"));
    EXPECT_EQ(T::scoreHelp(72.6), QStringLiteral("Match score 73 / 100"));
    EXPECT_EQ(T::scoreAccessible(72.6), QStringLiteral("Match 73 percent"));

    // The bar and second figures agree with a bar length of 2: the drop starts at bar 8, second
    // 16. The two outro sections follow each other, and the label adds them up, 8 + 8 = OUT 16.
    TrackStructure s;
    s.barLength = 2;
    s.sections = {{SectionKind::intro, 0, 8, 0, 16, 0.3},
                  {SectionKind::drop, 8, 16, 16, 48, 1},
                  {SectionKind::outro, 24, 8, 48, 64, 0.3},
                  {SectionKind::outro, 32, 8, 64, 80, 0.2}};
    EXPECT_EQ(T::phraseLabel(s), QStringLiteral("IN 8 \u00B7 OUT 16"));

    const auto key = [](const char* k) { return MusicalKey::parse(k); };
    // From 8A to 9B is one step in number, yet the letter changes as well, so it counts as a
    // clash. The text says "step" for one and "steps" for two. An unknown key gets the same dim
    // tone as a clash.
    struct Case {
        std::optional<MusicalKey> from, to;
        const char* text;
        bool compatible;
    } cases[] = {
        {key("8A"), key("8A"), "Same key", true},
        {key("8A"), key("9B"), "Key clash (1 step)", false},
        {key("8A"), key("10A"), "Key clash (2 steps)", false},
        {key("8A"), std::nullopt, "Key unknown", false},
    };
    for (const Case& c : cases) {
        // Both tempi are equal, so the key relation is the only thing that varies between the
        // cases.
        const KeyRelation r = TransitionRating::rate(124, 124, c.from, c.to).keyRelation();
        EXPECT_EQ(T::keyRelationText(r), QString::fromUtf8(c.text));
        EXPECT_EQ(T::keyRelationTone(r), c.compatible ? Theme::play() : Theme::dimText()) << c.text;
    }
    EXPECT_EQ(T::loadPrompt(QStringLiteral("B")).title, QStringLiteral("Load a track on Deck B"));
    EXPECT_EQ(T::loadPrompt(QStringLiteral("B")).iconId, QStringLiteral("branch"));
    EXPECT_EQ(T::noSuggestions().description, QStringLiteral("No analyzed tracks match the filters."));
}

TEST(NextTrackTexts, TheFollowedDeckNeverIndexesPastTheList) {
    // The arguments are the pinned deck, the active deck and the number of decks. A pin wins over
    // the active deck, and an index out of range gives deck 0.
    EXPECT_EQ(T::followedDeck(std::nullopt, 0, 2), 0u);
    EXPECT_EQ(T::followedDeck(std::nullopt, 1, 2), 1u);
    EXPECT_EQ(T::followedDeck(1, 0, 2), 1u);
    EXPECT_EQ(T::followedDeck(std::nullopt, 5, 2), 0u);
    // An invalid pin isn't ignored in favour of the active deck 1; it goes to deck 0. With no
    // decks at all there is nothing to follow, and the result is empty.
    EXPECT_EQ(T::followedDeck(-1, 1, 2), 0u);
    EXPECT_EQ(T::followedDeck(std::nullopt, 0, 0), std::nullopt);
    EXPECT_EQ(T::shownPin(1, 2), 1);
    // The chips are treated differently from the followed deck: a pin past the end shows as no pin
    // at all.
    EXPECT_EQ(T::shownPin(7, 2), std::nullopt);
    // A tempo passes only if it is finite and above zero; the rest becomes nullopt, so callers
    // need just one check.
    for (double bad : {0.0, -120.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(T::usableBPM(bad));
    EXPECT_FALSE(T::usableBPM(std::nullopt));
    EXPECT_EQ(T::usableBPM(124.0), 124.0);
}

TEST(NextTrackRanking, SharedRowsRankAsCopiesDoAndBadTempiAreLeftOut) {
    std::vector<LibraryTrack> tracks;
    // Thirty usable candidates with ids 10 to 39 and tempi from 110 to 153.5. The unusable ones
    // below have ids from 90 up, so a simple comparison of ids shows whether one slipped through.
    for (int i = 0; i < 30; ++i) {
        LibraryTrack t = tempoTrack(10 + i, 110 + i * 1.5);
        t.energy = 3 + i % 6;
        t.key = MusicalKey::fromIndex(i % 24);
        tracks.push_back(t);
    }
    tracks.push_back(tempoTrack(90, std::numeric_limits<double>::infinity()));
    // The tag's 124 doesn't rescue this track: as in the bands, an analysed tempo hides the tag
    // even when it isn't a number.
    tracks.push_back(tempoTrack(91, std::numeric_limits<double>::quiet_NaN(), 124));
    tracks.push_back(tempoTrack(92, -1));
    const TrackList list(tracks);
    const auto shared = NextTrackRanker::rank(playing(), 126.48, list, 100);
    const auto copies = NextTrackRanker::rank(playing(), 126.48, tracks, 100);
    // The shared list and the plain vector must give the same suggestions in the same order with
    // the same scores.
    EXPECT_EQ(shared, copies);
    EXPECT_EQ(shared.size(), 30u);
    for (const auto& s : shared) EXPECT_LT(s.track.id, 90);
    // The last argument caps the result. The cap of 100 used above is larger than the 30
    // candidates, so it cut nothing off.
    EXPECT_EQ(NextTrackRanker::rank(playing(), 126.48, list, 5).size(), 5u);

    // The playing track's twin by tempo, key, genre and energy scores 100.
    LibraryTrack twin = playing();
    // The id has to differ, or the twin would be the playing track itself.
    twin.id = 2;
    const auto best = NextTrackRanker::rank(playing(), 124, TrackList{twin}, 100);
    ASSERT_EQ(best.size(), 1u);
    // The score is computed in floating point, so it is compared with a small tolerance.
    EXPECT_NEAR(best[0].score, 100, 1e-9);
    // Half time against 128 is no change at all.
    const auto half = NextTrackRanker::rank(playing(), 128, TrackList{tempoTrack(3, 64)}, 100);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(TempoChangePill::look(half[0].rating).text, QStringLiteral("+0.0%"));
    EXPECT_EQ(TempoChangePill::look(half[0].rating).fill, Theme::play());
}

TEST(TempoChangePillText, TiesRoundToEvenAndLargeChangesKeepTheirDigits) {
    // Builds a rating straight from a percentage, with the key left unknown, so exact ties can be
    // tested without finding two tempi that produce them.
    const auto rated = [](double change) {
        return TransitionRating(change, KeyRelation::of(KeyRelation::Kind::unknown), TransitionRating::level(change));
    };
    // 1.25 has an exact binary form, so it is a true tie and rounds to the even digit, 1.2 and not
    // 1.3.
    EXPECT_EQ(TempoChangePill::look(rated(1.25)).text, QStringLiteral("+1.2%"));
    EXPECT_EQ(TempoChangePill::look(rated(1.25)).fill, Theme::play());
    EXPECT_EQ(TempoChangePill::look(rated(12.5)).text, QStringLiteral("+12.5%"));
    EXPECT_EQ(TempoChangePill::look(rated(12.5)).fill, Theme::systemRed);
    EXPECT_EQ(TempoChangePill::look(rated(12.5)).tooltip,
              QStringLiteral("Too far to mix cleanly \u2014 use a Mix Transition (Bridge) track"));
    EXPECT_EQ(TempoChangePill::look(rated(0.0004)).text, QStringLiteral("+0.0%"));
    // The sign comes from the change itself and not from the rounded number, so a tiny drop still
    // shows a minus.
    EXPECT_EQ(TempoChangePill::look(rated(-0.0004)).text, QStringLiteral("-0.0%"));
}

// ---- the track actions on a real library model

class TrackActionsTest : public test::CollectionsFixture {
protected:
    void SetUp() override {
        a = add("a", 100, "Alpha");
        b = add("b", 101, "Beta");
        openWithUndo();
    }
    // Dividers turn into "---", so one list of texts can check their place as well as the order of
    // the items.
    std::vector<QString> texts(const std::vector<TrackMenuItem>& items) {
        std::vector<QString> out;
        for (const auto& i : items) out.push_back(i.kind == TrackMenuItem::Kind::divider ? QStringLiteral("---") : i.text);
        return out;
    }
    // Returns a reference into the list it is given, so that list must outlive the use of the
    // result. A missing text records a failure and yields a static empty item, which keeps the
    // reference valid.
    const TrackMenuItem& item(const std::vector<TrackMenuItem>& items, const QString& text) {
        for (const auto& i : items)
            if (i.text == text) return i;
        ADD_FAILURE() << text.toStdString();
        static TrackMenuItem none;
        return none;
    }
    std::vector<std::int64_t> members(std::int64_t crate) {
        // A crate without members may have no entry in the map, and at() would throw then, so that
        // case is answered with an empty list.
        return model->crateTrackIDs().count(crate) ? model->crateTrackIDs().at(crate) : std::vector<std::int64_t>{};
    }
    LibraryTrack a, b;
    std::vector<std::pair<std::int64_t, std::optional<int>>> loads;
    TrackActions::LoadFn onLoad = [this](const LibraryTrack& t, std::optional<int> deck) { loads.push_back({t.id, deck}); };
};

TEST_F(TrackActionsTest, WithoutCratesThereIsNoCrateEntryAtAll) {
    const auto items = TrackActions::items(a, *model, onLoad);
    EXPECT_EQ(texts(items), (std::vector<QString>{"Load to Deck A", "Load to Deck B", "---", "Add to Current Set",
                                                  "Show in File Manager"}));
    for (const auto& i : items) EXPECT_NE(i.kind, TrackMenuItem::Kind::submenu);
    // Deck A is passed on as index 0 and deck B as index 1, unlike the double click in the window,
    // which leaves the choice of deck open.
    item(items, "Load to Deck A").call();
    item(items, "Load to Deck B").call();
    EXPECT_EQ(loads, (std::vector<std::pair<std::int64_t, std::optional<int>>>{{a.id, 0}, {a.id, 1}}));
}

TEST_F(TrackActionsTest, EachCrateInOrderAddsToItselfAndSmartCratesRefuse) {
    const auto rock = model->createCrate(QStringLiteral("Rock & Roll"));
    const auto hits = model->createSmartCrate(QStringLiteral("Hits"),
                                              {SmartRules::Match::all, {SmartRule(SmartRule::Field::rating,
                                                                                  SmartRule::Op::atLeast, {}, 5)}});
    const auto dup1 = model->createCrate(QStringLiteral("Dup"));
    const auto dup2 = model->createCrate(QStringLiteral("Dup"));
    ASSERT_TRUE(rock && hits && dup1 && dup2);
    // Ends the event in which the crates were made, so that the undo at the end of the test takes
    // back an add and not their creation.
    endEvent();
    const auto items = TrackActions::items(a, *model, onLoad);
    EXPECT_EQ(texts(items), (std::vector<QString>{"Load to Deck A", "Load to Deck B", "---", "Add to Current Set",
                                                  "Add to Crate", "Show in File Manager"}));
    const auto& crates = item(items, "Add to Crate");
    ASSERT_EQ(crates.kind, TrackMenuItem::Kind::submenu);
    // The names are plain here, with a single "&". Doubling it for Qt happens later, when the menu
    // is built from these items.
    EXPECT_EQ(texts(crates.children), (std::vector<QString>{"Rock & Roll", "Hits", "Dup", "Dup"}));
    // The two crates share a name, so each item has to act on its own crate's id. Going by name
    // could add the track to the wrong one.
    crates.children[3].call();
    EXPECT_EQ(members(dup2->id), (std::vector<std::int64_t>{a.id}));
    EXPECT_TRUE(members(dup1->id).empty());
    crates.children[2].call();
    EXPECT_EQ(members(dup1->id), (std::vector<std::int64_t>{a.id}));

    // A smart crate is listed like the others, and choosing it reports a message.
    crates.children[1].call();
    EXPECT_EQ(model->message(),
              QStringLiteral("Smart crates fill themselves from their rules. Edit the rules to change what\u2019s in it."));

    crates.children[0].call();
    endEvent();
    EXPECT_EQ(members(rock->id), (std::vector<std::int64_t>{a.id}));
    // Adding a track that the crate already holds changes nothing, so it must not leave an undo
    // step that would appear to do nothing.
    crates.children[0].call();
    endEvent();
    EXPECT_EQ(members(rock->id), (std::vector<std::int64_t>{a.id}));
    // The second add left no step: one undo takes back the first.
    undoStep();
    EXPECT_TRUE(members(rock->id).empty());
}

TEST_F(TrackActionsTest, AddToCurrentSetMakesTheSetAndUndoesAsOneStep) {
    // The test relies on there being no current set, because the first add then has to create one.
    ASSERT_FALSE(model->selectedSetID());
    const auto items = TrackActions::items(a, *model, onLoad);
    item(items, "Add to Current Set").call();
    endEvent();
    ASSERT_TRUE(model->selectedSetID());
    ASSERT_EQ(model->sets().size(), 1u);
    EXPECT_EQ(model->sets()[0].name, "New Set");
    EXPECT_EQ(ids(model->setTracks()), (std::vector<std::int64_t>{a.id}));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add to Set"));
    // The items were built before the set existed and still work, so the action looks up the
    // current set when it is called. Unlike a crate, a set may hold the same track twice.
    item(items, "Add to Current Set").call();
    endEvent();
    EXPECT_EQ(ids(model->setTracks()), (std::vector<std::int64_t>{a.id, a.id}));
    undoStep();
    EXPECT_EQ(ids(model->setTracks()), (std::vector<std::int64_t>{a.id}));
    // Making the set and adding its first track are one step, so this undo removes both and leaves
    // no empty set behind.
    undoStep();
    EXPECT_TRUE(model->sets().empty());
}

TEST_F(TrackActionsTest, ShowInFileManagerHandsOverThePathOrNothing) {
    desktop::RecordingFileManager files;
    desktop::Services services;
    services.fileManager = &files;
    desktop::setServicesForTesting(&services);
    // The temporary list lives until the end of the statement, so the reference that item returns
    // is still valid for the call.
    item(TrackActions::items(a, *model, onLoad), "Show in File Manager").call();
    // This copy still has a path, but the library knows no track with its id. Nothing is shown for
    // it, so the id is checked against the library before a path is handed over.
    LibraryTrack gone = b;
    gone.id = 9999;
    item(TrackActions::items(gone, *model, onLoad), "Show in File Manager").call();
    // The services and the file manager are locals, so the global pointer is cleared before they
    // go away. It happens ahead of the assertions, because a failed ASSERT returns from the test
    // at once.
    desktop::setServicesForTesting(nullptr);
    ASSERT_EQ(files.shown.size(), 1u);
    EXPECT_EQ(files.shown[0], QStringList{QString::fromStdString(a.path)});
}

TEST_F(TrackActionsTest, TheDragCarriesOneFileURL) {
    // The function returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(TrackActions::fileMimeData({&a}));
    ASSERT_TRUE(mime);
    ASSERT_EQ(mime->urls().size(), 1);
    EXPECT_EQ(mime->urls()[0], QUrl::fromLocalFile(QString::fromStdString(a.path)));
    EXPECT_TRUE(mime->hasFormat(QStringLiteral("text/uri-list")));
    // With no tracks there is no payload at all, so a caller has to check for null before starting
    // a drag.
    EXPECT_EQ(TrackActions::fileMimeData({}), nullptr);
}

} // namespace
