// The BPM Groups and Next Track tabs on a real library model over listed
// tracks, with deck models on fake engine decks and a recording load
// callback (offscreen); the pill and the score bar painted alone.
#include "../Browser/LibraryTableSupport.h"
#include "../support/DeckTestSupport.h"
#include "../support/Screenshot.h"

#include "Settings/UserDefaults.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"
#include "ZentropeUI/LibraryTools/BPMGroupsView.h"
#include "ZentropeUI/LibraryTools/LibraryToolsTexts.h"
#include "ZentropeUI/LibraryTools/NextTrackView.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

namespace qf {
namespace {

// Work handled in one pass can queue more for the next: a callback on the main queue may post a Qt
// event, and its handler may queue again. Three passes let such short chains finish. It does not
// wait for background threads, so anything that depends on an analysis result needs pumpUntil as
// well.
void toolsSettle() {
    for (int i = 0; i < 3; ++i) {
        MainQueue::drain();
        QCoreApplication::processEvents();
    }
}

// Path, title and date all derive from the id, so tracks with different ids never share them.
// Higher ids are later by one second each. The path has no file behind it, and a null bpm is how a
// test puts a track under "No BPM yet".
LibraryTrack toolTrack(std::int64_t id, std::optional<double> bpm, std::optional<std::int64_t> energy = std::nullopt) {
    LibraryTrack t;
    t.id = id;
    t.path = "/music/tools/" + std::to_string(id) + ".mp3";
    t.title = "Track " + std::to_string(id);
    t.artist = "Artist";
    t.duration = 200;
    t.bpm = bpm;
    t.energy = energy;
    t.dateAdded = dateFromSecondsSince1970(1.7e9 + double(id));
    return t;
}

using Loads = std::vector<std::pair<std::int64_t, std::optional<int>>>;

// Members are destroyed in reverse order, so the view goes first, while the library and the load
// list it refers to are still alive. The load callback captures this, so a Groups must stay where
// it was built once make() has run.
struct Groups {
    test::ListLibrary lib;
    Loads loads;
    std::unique_ptr<BPMGroupsView> view;
    explicit Groups(std::vector<LibraryTrack> tracks) : lib(std::move(tracks)) {}
    BPMGroupsView& make(QSize size = {900, 500}) {
        view = std::make_unique<BPMGroupsView>(*lib, [this](const LibraryTrack& t, std::optional<int> d) {
            loads.push_back({t.id, d});
        });
        // Sized before it is shown, so the first layout already has the geometry that the
        // visualRect checks and clicks rely on.
        view->resize(size);
        view->show();
        toolsSettle();
        return *view;
    }
    BPMGroupsModel& model() { return view->groups(); }
    BPMGroupsTree& tree() { return *view->tree(); }
    // Titles depend on the current width: a track at 124 is under "124–127 BPM" at width 4 and
    // "120–127 BPM" at width 8. A title that is not present gives -1, which expanded() and
    // clickHeader() pass on unchecked, so give them a title that exists at the width in force.
    int section(const QString& title) {
        for (int s = 0; s < int(model().sections().size()); ++s)
            if (model().sections()[std::size_t(s)].title == title) return s;
        return -1;
    }
    bool expanded(const QString& title) { return tree().isExpanded(model().sectionIndex(section(title))); }
    // visualRect is in viewport coordinates, hence the click on the viewport and not on the tree.
    // The header has to be within the visible part for its centre to be a real target.
    void clickHeader(const QString& title) {
        const QRect r = tree().visualRect(model().sectionIndex(section(title)));
        QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, r.center());
        toolsSettle();
    }
};

// At width 4 the tracks at 124 and 126 share 124–127 and 131 falls in 128–131, which makes 2
// groups. The track without a tempo adds to the 4 tracks but its section is not counted as a
// group.
TEST(BPMGroupsTab, ChipsLightTheWidthAndTheSummaryCountsEveryTrack) {
    Groups g({toolTrack(1, 124), toolTrack(2, 126), toolTrack(3, 131), toolTrack(4, std::nullopt)});
    auto& v = g.make();
    ASSERT_EQ(v.chips().size(), 3u);
    const char* titles[] = {"\u00B12", "\u00B14", "\u00B16"};
    const char* helps[] = {"Group tracks in 4 BPM bands", "Group tracks in 8 BPM bands", "Group tracks in 12 BPM bands"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v.chips()[std::size_t(i)]->text(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(v.chips()[std::size_t(i)]->toolTip(), QString::fromUtf8(helps[i]));
        // A chip's number is half its band width, so ±2 stands for width 4, the width the library
        // starts with here.
        EXPECT_EQ(v.chips()[std::size_t(i)]->isOn(), i == 0);
    }
    EXPECT_EQ(v.summaryLabel()->text(), QStringLiteral("2 groups \u00B7 4 tracks"));
    QTest::mouseClick(v.chips()[1], Qt::LeftButton);
    toolsSettle();
    // The ±4 chip stores the full width, 8. The bands become 120–127 and 128–135, so the summary
    // reads the same as before although the sections differ.
    EXPECT_EQ(g.lib->groupWidth(), 8);
    EXPECT_FALSE(v.chips()[0]->isOn());
    EXPECT_TRUE(v.chips()[1]->isOn());
    EXPECT_FALSE(v.chips()[2]->isOn());
    EXPECT_EQ(v.summaryLabel()->text(), QStringLiteral("2 groups \u00B7 4 tracks"));
    // The last section is "No BPM yet".
    EXPECT_EQ(g.model().sections().back().title, QStringLiteral("No BPM yet"));
    EXPECT_EQ(g.model().sections().front().title, QStringLiteral("120\u2013127 BPM"));
}

// groupingCount goes up once for each rebuild of the sections. The test pins down which library
// changes cost a rebuild: the width and the search text do, the status message does not.
TEST(BPMGroupsTab, AnUnrelatedChangeKeepsTheBandsAndAWidthChangeRegroups) {
    Groups g({toolTrack(1, 124), toolTrack(2, 126)});
    g.make();
    const int before = g.model().groupingCount();
    g.lib->message = QStringLiteral("hello");
    toolsSettle();
    EXPECT_EQ(g.model().groupingCount(), before);
    g.lib->groupWidth = 12;
    toolsSettle();
    EXPECT_EQ(g.model().groupingCount(), before + 1);
    // A search that matches nothing still counts as a regrouping, since the set of listed tracks
    // has changed.
    g.lib->searchText = QStringLiteral("zzzz");
    toolsSettle();
    EXPECT_EQ(g.model().groupingCount(), before + 2);
}

// The collapsed set holds the lower bound of each band, with -1 for "No BPM yet". It is kept as it
// is when the width changes, so a band is shown collapsed when its own lower bound happens to be
// in the set.
TEST(BPMGroupsTab, CollapseStepsFollowTheKeysAcrossWidths) {
    Groups g({toolTrack(1, 118), toolTrack(2, 121), toolTrack(3, 125), toolTrack(4, 129), toolTrack(5, std::nullopt)});
    auto& v = g.make(QSize(900, 700));
    EXPECT_EQ(v.collapseButton()->text(), QStringLiteral("Collapse All"));
    for (const auto& s : g.model().sections()) EXPECT_TRUE(g.expanded(s.title)) << s.title.toStdString();

    QTest::mouseClick(v.collapseButton(), Qt::LeftButton);
    toolsSettle();
    EXPECT_EQ(v.collapseButton()->text(), QStringLiteral("Expand All"));
    // The tracks at 118, 121, 125 and 129 fall in the width 4 bands that start at 116, 120, 124
    // and 128. Collapse All leaves out the section without a tempo, so -1 is absent and that
    // section stays open.
    EXPECT_EQ(g.model().collapsed, (std::set<double>{116, 120, 124, 128}));
    EXPECT_FALSE(g.expanded(QStringLiteral("124\u2013127 BPM")));
    EXPECT_TRUE(g.expanded(QStringLiteral("No BPM yet")));

    // At width 12 the bands start at 108 and 120. 120 is in the stored set, so 120–131 comes up
    // collapsed; 108 is not, so 108–119 comes up open even though 116, the old band of its one
    // track, was collapsed.
    QTest::mouseClick(v.chips()[2], Qt::LeftButton);
    toolsSettle();
    EXPECT_EQ(v.collapseButton()->text(), QStringLiteral("Expand All"));
    EXPECT_EQ(g.model().collapsed, (std::set<double>{116, 120, 124, 128}));
    EXPECT_TRUE(g.expanded(QStringLiteral("108\u2013119 BPM")));
    EXPECT_FALSE(g.expanded(QStringLiteral("120\u2013131 BPM")));

    // Expand All empties the whole set, including 116, 124 and 128, which start no band at this
    // width. Otherwise they would collapse bands again on a return to width 4.
    QTest::mouseClick(v.collapseButton(), Qt::LeftButton);
    toolsSettle();
    EXPECT_EQ(v.collapseButton()->text(), QStringLiteral("Collapse All"));
    EXPECT_TRUE(g.model().collapsed.empty());
    for (const auto& s : g.model().sections()) EXPECT_TRUE(g.expanded(s.title));

    // The section without a tempo can still be collapsed by hand. That alone is enough to turn the
    // button to "Expand All", with both tempo bands open.
    g.clickHeader(QStringLiteral("No BPM yet"));
    EXPECT_EQ(g.model().collapsed, (std::set<double>{-1}));
    EXPECT_EQ(v.collapseButton()->text(), QStringLiteral("Expand All"));
    EXPECT_FALSE(g.expanded(QStringLiteral("No BPM yet")));

    // Only 120 collapsed at width 4, then width 8: the 120–127 band is collapsed.
    g.model().collapsed = {120};
    // The width was 12 up to here. Going through 4 first makes the next click a real step from 4
    // to 8. 120 starts a band at both widths, so the collapse carries over, while 112 was never in
    // the set.
    g.lib->groupWidth = 4;
    toolsSettle();
    QTest::mouseClick(v.chips()[1], Qt::LeftButton);
    toolsSettle();
    EXPECT_EQ(g.model().collapsed, (std::set<double>{120}));
    EXPECT_FALSE(g.expanded(QStringLiteral("120\u2013127 BPM")));
    EXPECT_TRUE(g.expanded(QStringLiteral("112\u2013119 BPM")));
}

// The two durations sit on either side of the rounding point: 209.4 s gives 3:29 and 209.5 s gives
// 3:30. The energies 5 and 6 average to 5.5, and the track at 140 has none, so its header must
// carry no energy text at all.
TEST(BPMGroupsTab, HeadersRowsDoubleClickDragAndMenu) {
    auto a = toolTrack(1, 125, 5);
    a.duration = 209.4;
    auto b = toolTrack(2, 124, 6);
    b.duration = 209.5;
    Groups g({a, b, toolTrack(3, 140)});
    g.make();
    const int band = g.section(QStringLiteral("124\u2013127 BPM"));
    ASSERT_GE(band, 0);
    EXPECT_EQ(g.model().sections()[std::size_t(band)].energy, QStringLiteral("avg energy 5.5"));
    EXPECT_FALSE(g.model().sections()[std::size_t(g.section(QStringLiteral("140\u2013143 BPM")))].energy);
    const QModelIndex header = g.model().sectionIndex(band);
    EXPECT_EQ(header.data(Qt::AccessibleTextRole).toString(), QStringLiteral("124\u2013127 BPM, 2 tracks, expanded"));
    // Within the band: slowest first.
    const QModelIndex first = g.model().index(0, 0, header), second = g.model().index(1, 0, header);
    EXPECT_EQ(g.model().track(first)->id, 2);
    EXPECT_EQ(g.model().track(second)->id, 1);
    EXPECT_EQ(TimeFormat::minutes(g.model().track(first)->duration), QStringLiteral("3:30"));
    EXPECT_EQ(TimeFormat::minutes(g.model().track(second)->duration), QStringLiteral("3:29"));
    EXPECT_EQ(g.tree().visualRect(header).height(), 26);
    EXPECT_EQ(g.tree().visualRect(first).height(), 32);
    // Rows cannot be selected, so the double click, drag and menu checked below must work from the
    // row under the pointer and not from a selection.
    EXPECT_FALSE(g.model().flags(first) & Qt::ItemIsSelectable);

    QTest::mouseDClick(g.tree().viewport(), Qt::LeftButton, {}, g.tree().visualRect(first).center());
    toolsSettle();
    // A double click names no deck: the callback gets a null deck index and the choice is left to
    // whoever handles the load.
    EXPECT_EQ(g.loads, (Loads{{2, std::nullopt}}));

    // The caller owns the object that mimeData returns, so it is held in a unique_ptr.
    std::unique_ptr<QMimeData> mime(g.model().mimeData({first}));
    ASSERT_TRUE(mime);
    ASSERT_EQ(mime->urls().size(), 1);
    EXPECT_EQ(mime->urls()[0].toString(), QStringLiteral("file:///music/tools/2.mp3"));

    // A header has no menu, and openMenuAt reports that with null.
    EXPECT_EQ(g.tree().openMenuAt(g.tree().visualRect(header).center()), nullptr);
    QMenu* menu = g.tree().openMenuAt(g.tree().visualRect(first).center());
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* act : menu->actions()) {
        texts << (act->isSeparator() ? QStringLiteral("---") : act->text());
        EXPECT_TRUE(act->isEnabled());
        EXPECT_TRUE(act->shortcut().isEmpty());
    }
    EXPECT_EQ(texts, (QStringList{"Load to Deck A", "Load to Deck B", "---", "Add to Current Set", "Show in File Manager"}));
    menu->close();
    toolsSettle();

    g.clickHeader(QStringLiteral("124\u2013127 BPM"));
    // The index is fetched again after the click. The band number from before still holds, because
    // collapsing a section does not take it out of the section list.
    EXPECT_EQ(g.model().sectionIndex(band).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("124\u2013127 BPM, 2 tracks, collapsed"));
}

// Tempos 124 to 126 fill one width 4 band and 128 to 130 the next. Twelve rows of 32 pixels come
// to 384, more than the 300 pixel view, so the first band's own header can scroll away while its
// rows are still on screen.
TEST(BPMGroupsTab, ThePinnedHeaderShowsTheSectionUnderTheTopEdge) {
    std::vector<LibraryTrack> tracks;
    for (int i = 0; i < 12; ++i) tracks.push_back(toolTrack(i + 1, 124 + (i % 3)));
    for (int i = 0; i < 12; ++i) tracks.push_back(toolTrack(i + 20, 128 + (i % 3)));
    Groups g(tracks);
    g.make(QSize(900, 300));
    // Unscrolled, the real header is at the top edge, so a pinned copy would only double it.
    EXPECT_FALSE(g.tree().pinnedHeader()->isVisible());
    // Scrolled by item: the band's fourth row at the top.
    g.tree().verticalScrollBar()->setValue(4);
    toolsSettle();
    auto* pinned = g.tree().pinnedHeader();
    ASSERT_TRUE(pinned->isVisible());
    EXPECT_TRUE(pinned->accessibleName().contains(QStringLiteral("124\u2013127 BPM")));
    const QImage shot = g.tree().viewport()->grab().toImage();
    // The point is near the left edge and halfway down a header 26 pixels high, and is expected to
    // show the header's plain background.
    EXPECT_TRUE(test::isColour(shot, QPoint(5, 13), Theme::panelRaised()));
    // The pinned header must act like the one it stands for: a click collapses the band it names,
    // key 124.
    QTest::mouseClick(pinned, Qt::LeftButton, {}, QPoint(5, 13));
    toolsSettle();
    EXPECT_EQ(g.model().collapsed, (std::set<double>{124}));
}

// An empty library and a search without matches both leave no sections, but must give different
// advice. The second case starts with a track on show, so the empty state also has to appear on a
// change and not just at construction.
TEST(BPMGroupsTab, EmptyStatesNameTheirCause) {
    Groups none({});
    none.make();
    ASSERT_TRUE(none.view->emptyState());
    EXPECT_EQ(none.view->emptyState()->title(), QStringLiteral("No tracks"));
    EXPECT_EQ(none.view->emptyState()->description(), QStringLiteral("Import music to see BPM groups."));
    Groups some({toolTrack(1, 124)});
    some.make();
    EXPECT_FALSE(some.view->emptyState());
    some.lib->searchText = QStringLiteral("zzzz");
    toolsSettle();
    ASSERT_TRUE(some.view->emptyState());
    EXPECT_EQ(some.view->emptyState()->description(), QStringLiteral("No tracks match the filters."));
    EXPECT_EQ(some.view->summaryLabel()->text(), QStringLiteral("0 groups \u00B7 0 tracks"));
}

// ---------------------------------------------------------------- Next Track

struct Next {
    test::ListLibrary lib;
    std::unique_ptr<UserDefaults> displayDefaults = UserDefaults::inMemory();
    DisplaySettings display{*displayDefaults};
    test::DeckHarness deckA{0}, deckB{1};
    ObservableObject activeSource;
    int active = 0;
    Loads loads;
    std::unique_ptr<NextTrackView> view;

    // The decks are built here and not in make(), so a test can put a track and a tempo on a deck
    // model before the view exists and have the first ranking use them.
    explicit Next(std::vector<LibraryTrack> tracks) : lib(std::move(tracks)) {
        deckA.build();
        deckB.build();
    }
    NextTrackView& make(QSize size = {1200, 500}) {
        NextTrackView::Decks decks{{&deckA.model(), &deckB.model()}, [this] { return active; }, &activeSource};
        view = std::make_unique<NextTrackView>(
            decks, *lib, [this](const LibraryTrack& t, std::optional<int> d) { loads.push_back({t.id, d}); }, display);
        view->resize(size);
        view->show();
        toolsSettle();
        // The library analyses these file-less tracks in the background, and
        // each (failed) result changes the rows and ranks again: on a slow
        // machine they land after this, so wait them out before counting.
        EXPECT_TRUE(test::pumpUntil([this] { return lib->pendingAnalyses().empty() && lib->analysesInFlight().empty(); }));
        // The last results may have just arrived, so the changes they cause are let through before
        // a test reads rankCount.
        toolsSettle();
        return *view;
    }
    // The pointer leads into the model's own list, so look it up again after anything that ranks.
    // Null means the track is not suggested, as for the one that is playing.
    const NextTrackSuggestion* byID(std::int64_t id) {
        for (const auto& s : view->suggestions().suggestions())
            if (s.track.id == id) return &s;
        return nullptr;
    }
};

LibraryTrack keyed(std::int64_t id, double bpm, const char* key, std::optional<std::int64_t> energy, std::string genre) {
    LibraryTrack t = toolTrack(id, bpm, energy);
    t.key = MusicalKey::parse(key);
    t.genre = std::move(genre);
    return t;
}

// The deck plays 124 BPM at +2%, which is 124 × 1.02 = 126.48, shown as 126.5. Track 2 at 124
// therefore needs +2.0% to match, and track 3, stored at 126.48, needs +0.0%. Comparing with the
// deck's unpitched 124 would swap which of them needs no change.
TEST(NextTrackTab, FollowsTheDeckAtItsPlayingTempo) {
    Next n({keyed(1, 124, "8A", 7, "House"), keyed(2, 124, "8A", 7, "House"), keyed(3, 126.48, "9A", 6, "House"),
            keyed(4, 64, "8A", 7, "House")});
    n.deckA.model().track = keyed(1, 124, "8A", 7, "House");
    n.deckA.model().tempoPercent = 2;
    auto& v = n.make();
    EXPECT_EQ(v.shownTitle(), QStringLiteral("Track 1"));
    EXPECT_EQ(v.shownDetails(), QStringLiteral("126.5 BPM \u00B7 8A \u00B7 NRG 7"));
    ASSERT_TRUE(v.list() && v.list()->isVisible());
    ASSERT_TRUE(n.byID(2) && n.byID(3));
    EXPECT_FALSE(n.byID(1));
    EXPECT_EQ(TempoChangePill::look(n.byID(2)->rating).text, QStringLiteral("+2.0%"));
    EXPECT_EQ(TempoChangePill::look(n.byID(2)->rating).fill, Theme::play());
    EXPECT_EQ(TempoChangePill::look(n.byID(3)->rating).text, QStringLiteral("+0.0%"));
    // Plain auto takes a copy, so the comparison below is with the list as it was and not with the
    // live one.
    const auto order = n.view->suggestions().suggestions();

    // The notation changes how a key is written and must leave the suggestions as they are.
    n.display.keyNotation = KeyNotation::musical;
    toolsSettle();
    EXPECT_EQ(v.shownDetails(), QStringLiteral("126.5 BPM \u00B7 A minor \u00B7 NRG 7"));
    EXPECT_EQ(n.view->suggestions().suggestions(), order);

    // The fader: ranked again by the next turn; the polls between rank nothing.
    const int ranks = v.suggestions().rankCount();
    // Two writes in one turn must lead to a single ranking. The count is read once before the
    // event loop runs, to show that the write itself ranks nothing, and once after it.
    n.deckA.model().tempoPercent = 4;
    n.deckA.model().tempoPercent = 4.0;
    EXPECT_EQ(v.suggestions().rankCount(), ranks);
    toolsSettle();
    EXPECT_EQ(v.suggestions().rankCount(), ranks + 1);
    // Proves that the one ranking used the new tempo: the deck is now at 128.96, which is 4% above
    // 124.
    EXPECT_EQ(TempoChangePill::look(n.byID(2)->rating).text, QStringLiteral("+4.0%"));
    // Each signal is followed by a settle, so merging several into one turn cannot explain the
    // steady count: a change signal with the same track and tempo must not rank.
    for (int i = 0; i < 5; ++i) {
        emit n.deckA.model().changed();
        toolsSettle();
    }
    EXPECT_EQ(v.suggestions().rankCount(), ranks + 1);
}

TEST(NextTrackTab, PinningChipsAndTheLoadPrompt) {
    LibraryTrack solo = keyed(1, 124, "8A", 7, "House");
    // A title of its own lets the search near the end leave just the playing track in the list.
    solo.title = "Solo";
    Next n({solo, keyed(2, 124, "8A", 7, "House")});
    n.deckA.model().track = keyed(1, 124, "8A", 7, "House");
    auto& v = n.make();
    EXPECT_TRUE(v.activeChip()->isOn());
    EXPECT_EQ(v.activeChip()->toolTip(), QStringLiteral("Follow whichever deck is active"));
    ASSERT_EQ(v.deckChips().size(), 2u);
    EXPECT_EQ(v.deckChips()[1]->text(), QStringLiteral("DECK B"));
    EXPECT_TRUE(v.deckChips()[1]->toolTip().isEmpty());

    QTest::mouseClick(v.deckChips()[1], Qt::LeftButton);
    toolsSettle();
    EXPECT_EQ(v.pinnedDeck(), 1);
    EXPECT_TRUE(v.deckChips()[1]->isOn());
    EXPECT_FALSE(v.activeChip()->isOn());
    ASSERT_TRUE(v.emptyState());
    // Deck B is empty while deck A has a track, so the prompt shows that the pin, and not the
    // active deck, decides what is followed.
    EXPECT_EQ(v.emptyState()->title(), QStringLiteral("Load a track on Deck B"));
    // A click on the lit chip keeps the pin; the active deck moving leaves it.
    QTest::mouseClick(v.deckChips()[1], Qt::LeftButton);
    n.active = 0;
    emit n.activeSource.changed();
    toolsSettle();
    EXPECT_EQ(v.pinnedDeck(), 1);
    QTest::mouseClick(v.activeChip(), Qt::LeftButton);
    toolsSettle();
    EXPECT_EQ(v.pinnedDeck(), std::nullopt);
    EXPECT_FALSE(v.emptyState());

    // A deck index outside the list follows deck A and lights no deck chip.
    v.setPinnedDeck(7);
    toolsSettle();
    EXPECT_EQ(v.followedDeck(), 0u);
    EXPECT_FALSE(v.deckChips()[0]->isOn());
    EXPECT_FALSE(v.deckChips()[1]->isOn());
    v.setPinnedDeck(std::nullopt);

    // A track without any tempo: its title, empty details, the load prompt.
    n.deckA.model().track = toolTrack(9, std::nullopt);
    toolsSettle();
    // Track 9 is not in the library, so the title must come from the deck. Without a tempo there
    // is nothing to rank against, and the view asks for a track as if the deck were empty.
    EXPECT_EQ(v.shownTitle(), QStringLiteral("Track 9"));
    EXPECT_EQ(v.shownDetails(), QString());
    ASSERT_TRUE(v.emptyState());
    EXPECT_EQ(v.emptyState()->title(), QStringLiteral("Load a track on Deck A"));
    // Only the playing track left: no suggestions.
    n.deckA.model().track = solo;
    // The deck has a usable tempo again, but the search leaves just the track it is playing, which
    // is never suggested to itself. That must read as "No suggestions" and not as the load prompt.
    n.lib->searchText = QStringLiteral("Solo");
    toolsSettle();
    ASSERT_TRUE(v.emptyState());
    EXPECT_EQ(v.emptyState()->title(), QStringLiteral("No suggestions"));
    EXPECT_EQ(v.emptyState()->description(), QStringLiteral("No analyzed tracks match the filters."));
}

// The 120 candidates run from 118 to 129.9 BPM, more than the list takes, so the cap of 100 rows
// shows. The view's height leaves room for about eight rows of 33 pixels, which the limit on
// structure asks depends on.
TEST(NextTrackTab, RowsTooltipsDragMenuAndStructureAsks) {
    std::vector<LibraryTrack> tracks{keyed(1, 124, "8A", 7, "House")};
    for (int i = 0; i < 120; ++i) tracks.push_back(keyed(10 + i, 118 + i * 0.1, "8A", 6, "House"));
    Next n(tracks);
    n.deckA.model().track = tracks[0];
    auto& v = n.make(QSize(1200, 30 + 33 * 8));
    ASSERT_TRUE(v.list());
    EXPECT_EQ(v.suggestions().rowCount(), 100);
    // Structure is to be asked for the rows that get painted, not for all 100. Sixteen allows
    // about eight visible rows to be painted twice.
    EXPECT_LE(v.list()->nextDelegate()->structureAsks(), 16u);
    const QModelIndex first = v.suggestions().index(0);
    const QRect r = v.list()->visualRect(first);
    EXPECT_EQ(r.height(), 33);
    ASSERT_TRUE(v.suggestions().suggestion(0));
    // Copied because the double click and the settles below could change the model's list, while s
    // is needed until the end of the test.
    const NextTrackSuggestion suggestion = *v.suggestions().suggestion(0);
    const auto* s = &suggestion;
    EXPECT_TRUE(first.data(Qt::AccessibleTextRole).toString().startsWith(LibraryToolsTexts::scoreAccessible(s->score)));

    QStyleOptionViewItem option;
    option.rect = r;
    // The delegate's own layout gives the places to point at, so the test does not repeat its
    // pixel positions. The rectangle is one pixel shorter than the row, 32 of 33.
    const auto l = v.list()->nextDelegate()->layout(r.adjusted(0, 0, 0, -1), *s);
    QString shown;
    // The help event goes straight to the delegate, which avoids the hover delay. It carries the
    // position twice, in viewport and in global coordinates. An empty string means that no tooltip
    // came up.
    const auto tipAt = [&](QPointF at) {
        QHelpEvent e(QEvent::ToolTip, at.toPoint(), v.list()->viewport()->mapToGlobal(at.toPoint()));
        v.list()->nextDelegate()->helpEvent(&e, v.list(), option, first);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(l.score.center()), LibraryToolsTexts::scoreHelp(s->score));
    EXPECT_EQ(tipAt(l.capsule.center()), TempoChangePill::look(s->rating).tooltip);
    // A tooltip is a window shared by the whole application, so it is put away before the mouse
    // and menu steps.
    QToolTip::hideText();

    QTest::mouseDClick(v.list()->viewport(), Qt::LeftButton, {}, r.center());
    toolsSettle();
    EXPECT_EQ(n.loads, (Loads{{s->track.id, std::nullopt}}));
    std::unique_ptr<QMimeData> mime(v.suggestions().mimeData({first}));
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->urls().at(0), QUrl::fromLocalFile(QString::fromStdString(s->track.path)));
    QMenu* menu = v.list()->openMenuAt(r.center());
    ASSERT_TRUE(menu);
    // A separator is an action too, so it is part of the five.
    EXPECT_EQ(menu->actions().size(), 5);
    menu->close();
    toolsSettle();
}

// ---------------------------------------------------------------- painted alone

TEST(LibraryToolsPaint, ThePillIsBlackTextOnItsFillUnderBothThemes) {
    // The same checks run with the standard palette and with a light panel and play colour,
    // because black text must hold on either. The comparison goes through string_view so that it
    // looks at the characters and not at the pointers.
    for (const char* themeName : {"light", "dark"}) {
        ThemePalette palette = ThemePalette::standard();
        if (themeName == std::string_view("light")) {
            palette.set(ThemePalette::Role::panel, u"#F2F2F2");
            palette.set(ThemePalette::Role::play, u"#7CE08A");
        }
        Theme::apply(palette);
        // A small, a middling and a large change, one of them negative, each with the level that
        // its own size gives.
        for (double change : {1.94, -6.0, 12.5}) {
            const auto look = TempoChangePill::look(
                TransitionRating(change, KeyRelation::of(KeyRelation::Kind::unknown), TransitionRating::level(change)));
            QImage image(64, 18, QImage::Format_ARGB32_Premultiplied);
            image.fill(Theme::panel());
            QPainter p(&image);
            // paint takes the left end and the vertical middle, so half the leftover width centres
            // the pill in the 64 pixels and 9 is half of 18.
            const double w = TempoChangePill::paint(p, QPointF((64 - TempoChangePill::width(look)) / 2, 9), look);
            p.end();
            // The width is the text plus 6 pixels of padding on each side. The sample at left + 2
            // below is inside that padding, where no glyph can cover the fill.
            EXPECT_NEAR(w, QFontMetricsF(TempoChangePill::font()).horizontalAdvance(look.text) + 12, 1) << themeName;
            const int left = int(std::round((64 - w) / 2));
            EXPECT_TRUE(test::isColour(image, QPoint(left + 2, 9), look.fill, 12)) << themeName << " " << change;
            // Starts at pure white, 765 as the sum of the three channels, so that any pixel lowers
            // it.
            int darkest = 255 * 3;
            // Two limits together prove black text. No pixel in the text area may be brighter than
            // the fill, with 6 to spare for rounding, which rules out light glyphs. The darkest
            // must come to 30 or less, which rules out an empty pill or grey text.
            for (int y = 4; y < 14; ++y)
                for (int x = left + 6; x < left + int(w) - 6; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    darkest = std::min(darkest, c.red() + c.green() + c.blue());
                    EXPECT_LE(c.red() + c.green() + c.blue(),
                              look.fill.red() + look.fill.green() + look.fill.blue() + 6);
                }
            EXPECT_LE(darkest, 30) << change;
        }
    }
    // The theme is shared by the whole process, so it is put back for later tests. The checks
    // above are EXPECT and not ASSERT, so a failure still reaches this line.
    Theme::apply(ThemePalette::standard());
}

TEST(LibraryToolsPaint, TheScoreBarFillsByItsScore) {
    const QColor row = QColor(40, 40, 40);
    const auto bar = [&](double score) {
        QImage image(34, 5, QImage::Format_ARGB32_Premultiplied);
        image.fill(row);
        QPainter p(&image);
        ScoreBar::paint(p, QRectF(0, 0, 34, 5), score);
        return image;
    };
    // The unfilled part is 8% white over the row: 40 × 0.92 + 255 × 0.08 is about 57 per channel.
    // It is worked out from the row colour because the bar is painted on top of it.
    const QColor track = QColor::fromRgbF(float(row.redF() * 0.92 + 0.08), float(row.greenF() * 0.92 + 0.08),
                                          float(row.blueF() * 0.92 + 0.08));
    EXPECT_TRUE(test::isColour(bar(100), QPoint(32, 2), Theme::deckA()));
    // Half of 34 is 17. The samples at 15 and 19 lie two pixels to either side, clear of any
    // blended pixel at the edge of the fill.
    EXPECT_TRUE(test::isColour(bar(50), QPoint(15, 2), Theme::deckA()));
    EXPECT_TRUE(test::isColour(bar(50), QPoint(19, 2), track));
    EXPECT_TRUE(test::isColour(bar(0), QPoint(1, 2), track));
}

} // namespace
} // namespace qf
