// The BPM Groups and Next Track tabs and the track actions menu in the real
// window on the app model (the hub on fakes, generated WAV tracks in the
// app's own library): the strip, "--tab", the window's load callback, the
// decks' refusals, and the screenshots of build/screens/librarytools/.
#include "../../Platform/MediaFixtures.h"
#include "../Browser/TrackMenuSupport.h"
#include "../support/AppTestSupport.h"
#include "../support/Screenshot.h"

#include "Library/LibraryDate.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryTools/BPMGroupsView.h"
#include "ZentropeUI/LibraryTools/LibraryToolsTexts.h"
#include "ZentropeUI/LibraryTools/NextTrackView.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qf;

// The change announcements, then the queued updates they post.
void toolsWindowSettle() {
    // Draining the queue can post Qt events, and handling those can queue more work, so the two
    // take turns. Four rounds is a fixed bound and not a wait for idle, so slow work such as a
    // track load needs loaded() instead.
    for (int i = 0; i < 4; ++i) {
        MainQueue::drain();
        QCoreApplication::processEvents();
    }
}

struct ToolsWindow {
    ToolsWindow() {
        // Room for the library: the waveforms hidden, the deck row small.
        layout.waveformsVisible = false;
        // The constructor body runs after the members are built, so these layout changes reach a
        // view that already exists.
        layout.deckScale = 0.7;
        view.resize(1472, 924);
    }

    // The order of these members matters. The app comes out of the harness, the library is a
    // reference into the app, the layout sits on its store, and the window and its views are built
    // from all of these. Destruction runs in reverse, so the views go first and the harness last.
    test::AppHarness h;
    AppModel& app = h.build();
    LibraryViewModel& library = app.library();
    TempDir music{"qf-library-tools-music"};
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);

    // A spec without a tempo gets no analysis at all and ends up under "No BPM yet". One with a
    // tempo but a null key is analysed without a key.
    struct Spec {
        std::string title;
        std::optional<double> bpm;
        const char* key = nullptr;
        std::int64_t energy = 0;
        std::string genre = "House";
    };
    // Generated files, stored with analysed values where a tempo is given.
    std::vector<LibraryTrack> addTracks(const std::vector<Spec>& specs) {
        std::vector<LibraryTrack> out;
        int n = 0;
        for (const Spec& s : specs) {
            // The counter goes up here, so the first file is t1.wav, and the artist, duration and
            // structure choices below use the same number.
            const auto path = music / ("t" + std::to_string(++n) + ".wav");
            test::writeWav(path, test::sinePcm(22050));
            ImportedMetadata meta(s.title);
            meta.artist = "Artist " + std::to_string(n % 7);
            meta.genre = s.genre;
            // The duration is made up from the counter, 187 seconds for the first track, and isn't
            // measured from the generated file. The analysis below uses the same figure, so the
            // two agree.
            meta.duration = 180 + n * 7;
            auto t = library.repository().insert(path.string(), meta, libraryNow());
            EXPECT_TRUE(t);
            if (!t) continue;
            if (s.bpm) {
                StructureFeatures f;
                const int frames = int((180 + n * 7) * StructureFeatures::frameRate);
                // One value per frame over the whole stored duration. With 600 frames, indexes 101
                // to 499 would be loud and the sixth at either end quiet.
                for (int i = 0; i < frames; ++i) {
                    // Quiet ends around a loud middle: an intro and an outro to find.
                    const bool loud = i > frames / 6 && i < frames * 5 / 6;
                    const std::uint8_t v = loud ? 200 : 40;
                    f.loud.push_back(v);
                    f.bass.push_back(loud ? 220 : 20);
                    f.mid.push_back(v);
                    f.high.push_back(v);
                    f.onset.push_back(loud ? 180 : 30);
                }
                // Each third track (n = 3, 6 and so on) is saved without structure features, so
                // the library holds rows with and without a structure to show.
                TrackAnalysis a(meta.duration, BeatGrid(*s.bpm, 0.05, 4), 0.9,
                                s.key ? MusicalKey::parse(s.key) : std::nullopt, s.key ? 0.8 : 0, s.energy,
                                n % 3 ? std::optional<StructureFeatures>(f) : std::nullopt);
                EXPECT_TRUE(library.repository().saveAnalysis(a, t->id));
            }
            // This copy dates from the insert, before the analysis was saved, so it carries no
            // analysed tempo or key. Tests that need those look the row up by id in the library
            // after the reload.
            out.push_back(*t);
        }
        library.reload();
        library.sortOrder = {{TrackColumn::title, true}};
        // The window is shown only once the rows are in, so a test has to call addTracks before it
        // can click on anything.
        view.show();
        toolsWindowSettle();
        return out;
    }
    LibraryPanel& panel() { return *views.library; }
    // Switches tabs by a real click on the strip and returns null if the panel then shows another
    // kind of view, so callers assert the result. Pointers from before a switch shouldn't be used
    // afterwards; fetch the view again.
    template <class View>
    View* tab(BrowserTab which) {
        QTest::mouseClick(panel().toolbar()->button(which), Qt::LeftButton);
        toolsWindowSettle();
        return qobject_cast<View*>(panel().content());
    }
    // True means that loading has ended, in success or with an error, so callers still check the
    // track. The second condition is needed because a deck also counts as not loading before its
    // load has begun. On a deck that already holds a track this can return at once.
    bool loaded(int deck) {
        return test::pumpUntil([&] {
            QCoreApplication::processEvents();
            return !app.deck(deck).isLoading() && (app.deck(deck).hasTrack() || app.deck(deck).errorMessage());
        });
    }
    // The window with any open menu painted over it where it stands.
    void saveWithMenu(QMenu* menu, const QString& name) {
        // A menu is a window of its own, so grabbing the main view leaves it out. The menu is
        // grabbed separately and drawn at its screen position mapped into the view, and then an
        // open submenu on top of it.
        QImage image = view.grab().toImage();
        if (menu) {
            // The painter lives only inside this block, so it has finished with the image before
            // the image is saved.
            QPainter p(&image);
            p.drawImage(view.mapFromGlobal(menu->pos()), menu->grab().toImage());
            if (QMenu* sub = menu->activeAction() ? menu->activeAction()->menu() : nullptr; sub && sub->isVisible())
                p.drawImage(view.mapFromGlobal(sub->pos()), sub->grab().toImage());
        }
        // Saving an image doesn't create missing folders, so the path has to exist first.
        QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/librarytools"));
        image.save(QStringLiteral(QF_SCREENS_DIR "/librarytools/") + name + QStringLiteral(".png"));
    }
};

std::vector<ToolsWindow::Spec> bandSpecs() {
    std::vector<ToolsWindow::Spec> specs;
    // In bands of 4 these make 3 tracks in 120–123, 7 in 124–127 and 4 in 128–131. With the two
    // tracks that have no tempo, that gives the 3 groups and 16 tracks the tests expect.
    const double tempos[] = {121, 122.5, 123, 124, 124.5, 125, 125.5, 126, 126.5, 127, 128, 129, 130.5, 131};
    int i = 0;
    // Braced initialisers are evaluated from left to right, so the counter has already gone up
    // when the key and energy are chosen: Groove 1 gets 8A and energy 5.
    for (double bpm : tempos)
        specs.push_back({"Groove " + std::to_string(++i), bpm, i % 2 ? "8A" : "9B", 4 + i % 5, "House"});
    specs.push_back({"Untagged Demo", std::nullopt});
    specs.push_back({"Voice Memo & Sketch", std::nullopt});
    return specs;
}

TEST(LibraryToolsWindow, BPMGroupsThroughTheStripWithTheWindowsCallback) {
    ToolsWindow w;
    w.addTracks(bandSpecs());
    auto* groups = w.tab<BPMGroupsView>(BrowserTab::groups);
    ASSERT_TRUE(groups);
    EXPECT_TRUE(w.panel().filterBar());
    // The two tracks without a tempo count among the 16, but their section doesn't count as a
    // group.
    EXPECT_EQ(groups->summaryLabel()->text(), QStringLiteral("3 groups \u00B7 16 tracks"));

    // The width lives in the library model: a trip to Library keeps it.
    QTest::mouseClick(groups->chips()[1], Qt::LeftButton);
    toolsWindowSettle();
    EXPECT_EQ(w.library.groupWidth(), 8);
    ASSERT_TRUE(w.tab<TrackTable>(BrowserTab::library));
    groups = w.tab<BPMGroupsView>(BrowserTab::groups);
    ASSERT_TRUE(groups);
    EXPECT_TRUE(groups->chips()[1]->isOn());
    EXPECT_TRUE(groups->groups().collapsed.empty());
    // Back to bands of 4, because the sections and the collapsed key checked below belong to that
    // width.
    QTest::mouseClick(groups->chips()[0], Qt::LeftButton);
    toolsWindowSettle();

    // One band collapsed, "No BPM yet" last.
    BPMGroupsTree& tree = *groups->tree();
    const auto& sections = groups->groups().sections();
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections.back().title, QStringLiteral("No BPM yet"));
    // Section 2 is the 128–131 band, and the collapsed set records it by its lower edge, 128.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(groups->groups().sectionIndex(2)).center());
    toolsWindowSettle();
    EXPECT_EQ(groups->groups().collapsed, (std::set<double>{128}));
    test::takeScreenshot(w.view, QSize(1472, 924), "librarytools/bpm-groups");

    // Scrolled mid-band: the pinned header names it.
    tree.verticalScrollBar()->setValue(2);
    toolsWindowSettle();
    ASSERT_TRUE(tree.pinnedHeader()->isVisible());
    EXPECT_TRUE(tree.pinnedHeader()->accessibleName().startsWith(QStringLiteral("120\u2013123 BPM")));
    test::takeScreenshot(w.view, QSize(1472, 924), "librarytools/bpm-groups-pinned");
    // Back at the top, so that the first row lies inside the viewport when its rectangle is used
    // for the double click.
    tree.verticalScrollBar()->setValue(0);
    toolsWindowSettle();

    // A double click loads on a free deck through the window's callback.
    const QModelIndex row = groups->groups().index(0, 0, groups->groups().sectionIndex(0));
    const std::int64_t id = groups->groups().track(row)->id;
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(row).center());
    // The load finishes later, so the test waits for it. Both decks are empty, and the free one
    // chosen is the first.
    ASSERT_TRUE(w.loaded(0));
    EXPECT_EQ(w.app.deck(0).track()->id, id);

    // "--tab bpmgroups" and "--tab nexttrack" reach the tabs.
    w.panel().selectTabNamed(u"nexttrack");
    toolsWindowSettle();
    EXPECT_TRUE(qobject_cast<NextTrackView*>(w.panel().content()));
    w.panel().selectTabNamed(u"bpmgroups");
    toolsWindowSettle();
    EXPECT_TRUE(qobject_cast<BPMGroupsView*>(w.panel().content()));
}

TEST(LibraryToolsWindow, NextTrackFollowsDeckAAtItsFaderAndPins) {
    ToolsWindow w;
    std::vector<ToolsWindow::Spec> specs{{"Now Playing", 124, "8A", 7, "House"}};
    const char* keys[] = {"8A", "9A", "7A", "8B", "9B", "10A", "3A", nullptr};
    // Candidates run from 112 to 138.6 BPM against a playing tempo of about 126.5, wide enough for
    // all three pill colours. The keys repeat every eight tracks, and the last of the eight has
    // none.
    for (int i = 0; i < 20; ++i)
        specs.push_back({"Candidate " + std::to_string(i + 1), 112 + i * 1.4, keys[i % 8], 3 + i % 7,
                         i % 3 ? "House" : "Techno"});
    const auto tracks = w.addTracks(specs);
    // The stored row, with its analysed values.
    const LibraryTrack* playing = nullptr;
    // The copies returned by addTracks lack the analysis, so the row is found by id in the
    // reloaded list. The pointer is used straight away, before anything can replace that list.
    for (const auto& t : w.library.tracks())
        if (t.id == tracks.at(0).id) playing = &t;
    ASSERT_TRUE(playing && playing->bpm);
    w.app.load(*playing, 0);
    ASSERT_TRUE(w.loaded(0));
    ASSERT_TRUE(w.app.deck(0).hasTrack());
    auto* next = w.tab<NextTrackView>(BrowserTab::nextTrack);
    ASSERT_TRUE(next);
    EXPECT_TRUE(w.panel().filterBar());
    // Two percent up turns 124 into 126.48, shown as 126.5 in the details.
    w.app.deck(0).tempoPercent = 2;
    toolsWindowSettle();
    EXPECT_EQ(next->shownTitle(), QStringLiteral("Now Playing"));
    EXPECT_EQ(next->shownDetails(), QStringLiteral("126.5 BPM \u00B7 8A \u00B7 NRG 7"));
    ASSERT_TRUE(next->list());
    const auto& suggestions = next->suggestions().suggestions();
    // There are 21 tracks in the library; the playing one isn't suggested after itself.
    EXPECT_EQ(suggestions.size(), 20u);
    std::set<QRgb> fills;
    for (const auto& s : suggestions) fills.insert(TempoChangePill::look(s.rating).fill.rgb());
    EXPECT_EQ(fills.size(), 3u);
    // The phrase label is the row's own structure.
    for (const auto& s : suggestions)
        if (const auto st = w.library.structure(s.track)) {
            // Tracks saved without structure features have no structure and are skipped by the
            // condition above.
            EXPECT_EQ(LibraryToolsTexts::phraseLabel(*st),
                      QStringLiteral("IN ") + QString::number(st->introBars()) + QStringLiteral(" \u00B7 OUT ") +
                          QString::number(st->outroBars()));
        }
    test::takeScreenshot(w.view, QSize(1472, 924), "librarytools/next-track");

    // The fader re-ranks by the next turn.
    const int ranks = next->suggestions().rankCount();
    w.app.deck(0).tempoPercent = 4;
    toolsWindowSettle();
    // One fader move costs exactly one new ranking, so a rise of more than one means the list is
    // ranked again needlessly.
    EXPECT_EQ(next->suggestions().rankCount(), ranks + 1);

    // Pinned to the empty deck B: the load prompt.
    QTest::mouseClick(next->deckChips()[1], Qt::LeftButton);
    toolsWindowSettle();
    // The pin wins over deck A, even though A is the one with a track, so the list gives way to
    // the prompt.
    ASSERT_TRUE(next->emptyState());
    EXPECT_EQ(next->emptyState()->title(), QStringLiteral("Load a track on Deck B"));
    test::takeScreenshot(w.view, QSize(1472, 924), "librarytools/next-track-prompt");
}

TEST(LibraryToolsWindow, LoadToDeckBFromTheMenuAndItsRefusalWhileBPlays) {
    ToolsWindow w;
    w.addTracks(bandSpecs());
    ASSERT_TRUE(w.library.createCrate(QStringLiteral("Rock & Roll")));
    ASSERT_TRUE(w.library.createCrate(QStringLiteral("Warm-up")));
    toolsWindowSettle();
    auto* groups = w.tab<BPMGroupsView>(BrowserTab::groups);
    ASSERT_TRUE(groups);
    BPMGroupsTree& tree = *groups->tree();
    const QModelIndex row = groups->groups().index(1, 0, groups->groups().sectionIndex(1));
    // A copy and not a reference, so the id can still be compared after loads and menu actions
    // have touched the model.
    const LibraryTrack track = *groups->groups().track(row);
    EXPECT_EQ(w.app.activeDeckIndex(), 0);

    QMenu* menu = tree.openMenuAt(tree.visualRect(row).center());
    ASSERT_TRUE(menu);
    toolsWindowSettle();
    // openMenuAt returns while the menu is still open, and this checks that the popup on screen is
    // the same menu.
    ASSERT_EQ(test::openPopup(), menu);
    QAction* crates = test::actionIn(menu, QStringLiteral("Add to Crate"));
    ASSERT_TRUE(crates && crates->menu());
    QStringList crateTexts;
    for (QAction* a : crates->menu()->actions()) crateTexts << a->text();
    // The starter smart crates first, then ours, in the library's order.
    ASSERT_EQ(crateTexts.size(), qsizetype(w.library.crates().size()));
    // Qt takes a single "&" in a menu text as the mark of a shortcut letter, so the crate's name
    // must arrive doubled to be shown as it is.
    EXPECT_EQ(crateTexts.mid(crateTexts.size() - 2), (QStringList{"Rock && Roll", "Warm-up"}));
    menu->setActiveAction(crates);
    // The Right key opens the submenu of the active action, and saveWithMenu finds the submenu
    // through that same active action.
    QTest::keyClick(menu, Qt::Key_Right);
    toolsWindowSettle();
    w.saveWithMenu(menu, QStringLiteral("track-actions-menu"));
    menu->close();
    toolsWindowSettle();

    tree.openMenuAt(tree.visualRect(row).center());
    ASSERT_TRUE(test::choose({QStringLiteral("Load to Deck B")}));
    ASSERT_TRUE(w.loaded(1));
    EXPECT_EQ(w.app.deck(1).track()->id, track.id);
    // A load that succeeds also makes its deck the active one.
    EXPECT_EQ(w.app.activeDeckIndex(), 1);

    // Set back to A, so that the last check can tell whether a refused load still moves the active
    // deck.
    w.app.activeDeckIndex = 0;
    // Both the fake behind deck B and the deck model are set to playing, so the two agree while
    // the window settles.
    w.h.fakes[1]->playing = true;
    w.app.deck(1).isPlaying = true;
    toolsWindowSettle();
    const QModelIndex other = groups->groups().index(0, 0, groups->groups().sectionIndex(0));
    tree.openMenuAt(tree.visualRect(other).center());
    ASSERT_TRUE(test::choose({QStringLiteral("Load to Deck B")}));
    // Settling is used here instead of loaded(), which would be true at once because deck B
    // already holds a track.
    toolsWindowSettle();
    EXPECT_EQ(w.app.deck(1).track()->id, track.id);
    EXPECT_EQ(w.app.deck(1).errorMessage(), QStringLiteral("Deck B is playing. Pause it before loading another track."));
    EXPECT_EQ(w.app.activeDeckIndex(), 0);
}

} // namespace
