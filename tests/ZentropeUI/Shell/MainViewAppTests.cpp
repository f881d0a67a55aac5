// The real main view on the app model (the hub on fakes: AppHarness, fake
// engine decks behind real deck models, generated WAV files that decode for
// real), with every view installed: the slots hold the views, and the
// controls reach the models.
#include "AppTestSupport.h"
#include "../DeckViews/DeckViewTestSupport.h"
#include "../support/Screenshot.h"
#include "../../Platform/MediaFixtures.h"

#include "Library/LibraryDate.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/MixerView.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Shell/TourStep.h"
#include "ZentropeUI/Shell/WelcomeTourOverlay.h"
#include "ZentropeUI/Foundation/TutorialTargets.h"
#include "ZentropeUI/Harness/DevFlags.h"
#include "ZentropeUI/Harness/TapRipple.h"
#include "ZentropeUI/Harness/TutorialOverlay.h"
#include "ZentropeUI/Harness/TutorialOverlayGeometry.h"
#include "ZentropeUI/Browser/TrackTable.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace qf;
using test::settle;

// Sounds like a dance track: a decaying 55 Hz kick on every beat, a noise hat
// on the off-beats and a pad that swells over eight seconds.
test::PcmData musicPcm(double seconds, double bpm) {
    const int rate = 44100;
    const auto frames = std::int64_t(seconds * rate);
    test::PcmData d{2, rate, 16, {}};
    d.samples.resize(std::size_t(frames * 2));
    const double beat = 60 / bpm;
    std::uint32_t noise = 12345;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double sinceBeat = std::fmod(t, beat);
        const double sinceOff = std::fmod(t + beat / 2, beat);
        noise = noise * 1664525u + 1013904223u;
        const double white = double(noise >> 8) / double(1u << 24) * 2 - 1;
        const double kick = std::sin(2 * std::numbers::pi * 55 * sinceBeat) * std::exp(-sinceBeat * 14);
        const double hat = white * std::exp(-sinceOff * 70) * 0.3;
        const double pad = 0.12 * std::sin(2 * std::numbers::pi * 220 * t) * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / 8));
        const double v = std::clamp(0.6 * kick + hat + pad, -1.0, 1.0) * 32000;
        d.samples[std::size_t(2 * i)] = d.samples[std::size_t(2 * i + 1)] = std::int32_t(std::lround(v));
    }
    return d;
}

// The window as the application builds it, on the app model's fakes.
struct Window {
    Window() { view.resize(1512, 944); }

    test::AppHarness h;
    AppModel& app = h.build();
    TempDir music{"qf-main-view-music"};
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);

    DeckViewModel& deck(int i) { return app.deck(i); }
    test::FakeDeck& fake(int i) { return *h.fakes[std::size_t(i)]; }
    void show() {
        view.show();
        settle();
    }
    // A track on deck i straight through the fake (no decoding).
    void holdTrack(int i, double bpm = 120) {
        fake(i).loadTrack(60);
        deck(i).track = test::trackRecord(i + 1, bpm, std::nullopt, 0.0);
        deck(i).duration = 60;
        settle();
    }
    // Generated files in the library, in title order.
    std::vector<LibraryTrack> addTracks(int count, double seconds = 4) {
        static const char* titles[] = {"Amber Line", "Blue Hour", "Copper Sky", "Driftwood"};
        static const char* artists[] = {"Nadia Vell", "Orrin Kaye", "The Lowlands", "Mira Sol"};
        static const char* keys[] = {"8A", "9A", "5B", "11B"};
        std::vector<LibraryTrack> added;
        for (int i = 0; i < count; ++i) {
            const double bpm = 120 + 2 * i;
            const auto path = music / (std::string(titles[i % 4]) + ".wav");
            test::writeWav(path, musicPcm(seconds, bpm));
            ImportedMetadata meta(titles[i % 4]);
            meta.artist = artists[i % 4];
            meta.genre = "House";
            meta.duration = seconds;
            meta.tagBPM = bpm;
            meta.tagKey = keys[i % 4];
            auto t = app.library().repository().insert(path.string(), meta, libraryNow());
            EXPECT_TRUE(t);
            if (t) added.push_back(*t);
        }
        app.library().reload();
        settle();
        return added;
    }
    bool settledOn(int i) {
        return test::pumpUntil([&] { return !deck(i).isLoading() && (deck(i).hasTrack() || deck(i).errorMessage()); });
    }
    // Four 20 s tracks in the library, the first two loaded on A and B.
    bool loadTwoDecks() {
        const std::vector<LibraryTrack> tracks = addTracks(4, 20);
        if (tracks.size() != 4u) return false;
        app.load(tracks[0], 0);
        app.load(tracks[1], 1);
        return settledOn(0) && settledOn(1);
    }
};

QRect placeOf(QWidget* w, QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); }

TEST(MainViewOnAppModel, EveryViewStandsInItsOwnSlotAndNothingOverlaps) {
    Window w;
    w.show();
    ASSERT_TRUE(w.views.panels[0] && w.views.panels[1] && w.views.mixer && w.views.library);
    EXPECT_EQ(w.view.deckSlot(0)->content(), w.views.panels[0]);
    EXPECT_EQ(w.view.mixerSlot()->content(), w.views.mixer);
    EXPECT_EQ(w.view.deckSlot(1)->content(), w.views.panels[1]);
    EXPECT_EQ(w.view.waveformStrip(0), w.views.waveforms[0]);
    EXPECT_EQ(w.view.waveformStrip(1), w.views.waveforms[1]);
    EXPECT_EQ(w.view.librarySlot(), w.views.library);
    EXPECT_EQ(&w.views.panels[0]->deck(), &w.deck(0));
    EXPECT_EQ(&w.views.panels[1]->deck(), &w.deck(1));
    EXPECT_FALSE(w.views.panels[0]->isMirrored());
    EXPECT_TRUE(w.views.panels[1]->isMirrored());
    // An empty library shows its import placeholder.
    EXPECT_EQ(w.views.library->libraryContentShown(), LibraryContent::emptyLibrary);

    const QRect window = w.view.rect();
    std::vector<std::pair<const char*, QRect>> places = {
        {"wave A", placeOf(w.views.waveforms[0], &w.view)}, {"wave B", placeOf(w.views.waveforms[1], &w.view)},
        {"deck A", placeOf(w.views.panels[0], &w.view)},    {"mixer", placeOf(w.views.mixer, &w.view)},
        {"deck B", placeOf(w.views.panels[1], &w.view)},    {"library", placeOf(w.views.library, &w.view)}};
    for (std::size_t i = 0; i < places.size(); ++i) {
        const auto& [name, r] = places[i];
        EXPECT_TRUE(r.width() > 100 && r.height() >= 60) << name;
        EXPECT_TRUE(window.contains(r)) << name;
        for (std::size_t j = i + 1; j < places.size(); ++j)
            EXPECT_FALSE(r.intersects(places[j].second)) << name << " / " << places[j].first;
    }
    // Top to bottom: waveforms, decks, library; the decks are not cut off.
    EXPECT_LT(places[1].second.bottom(), places[2].second.top());
    EXPECT_LT(places[4].second.bottom(), places[5].second.top());
    for (DeckPanelView* panel : w.views.panels)
        EXPECT_LE(std::lround(panel->fullHeight() * w.view.deckScale()), panel->height() + 1);
    EXPECT_LE(std::lround(w.views.mixer->fullHeight() * w.view.deckScale()), w.views.mixer->height() + 1);
}

TEST(MainViewOnAppModel, PlayOnDeckAsPanelPlaysDeckA) {
    Window w;
    w.holdTrack(0);
    w.holdTrack(1);
    w.show();
    ASSERT_TRUE(w.views.panels[0]->playButton()->isEnabled());
    test::click(w.views.panels[0]->playButton());
    EXPECT_TRUE(w.deck(0).isPlaying());
    EXPECT_EQ(w.fake(0).plays, 1);
    EXPECT_FALSE(w.deck(1).isPlaying());
    EXPECT_EQ(w.fake(1).plays, 0);
    test::click(w.views.panels[0]->playButton());
    EXPECT_FALSE(w.deck(0).isPlaying());
    EXPECT_EQ(w.fake(0).pauses, 1);
}

TEST(MainViewOnAppModel, ThePanelsAndWaveformsFollowAndSetTheActiveDeck) {
    Window w;
    w.holdTrack(0);
    w.holdTrack(1);
    w.show();
    EXPECT_TRUE(w.views.panels[0]->isActive());
    EXPECT_FALSE(w.views.panels[1]->isActive());
    // A press on deck B's card (its clock, say) makes B the active deck.
    test::click(w.views.panels[1]->timeReadout());
    EXPECT_EQ(w.app.activeDeckIndex(), 1);
    settle();
    EXPECT_FALSE(w.views.panels[0]->isActive());
    EXPECT_TRUE(w.views.panels[1]->isActive());
    EXPECT_FALSE(w.views.waveforms[0]->isActive());
    EXPECT_TRUE(w.views.waveforms[1]->isActive());

    // A click on waveform A activates A and moves its stopped playhead,
    // snapped to the beat: 2.1 s right of the centre at 120 BPM is 2.0 s.
    ScrollingWaveformView* wave = w.views.waveforms[0];
    const double pps = wave->width() / w.view.waveformZoom().secondsVisible();
    test::click(wave, QPointF(wave->width() / 2.0 + 2.1 * pps, wave->height() / 2.0));
    EXPECT_EQ(w.app.activeDeckIndex(), 0);
    ASSERT_EQ(w.fake(0).seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(w.fake(0).seeks[0], 2.0);
    settle();
    EXPECT_TRUE(w.views.panels[0]->isActive());
    EXPECT_TRUE(w.views.waveforms[0]->isActive());
    EXPECT_FALSE(w.views.waveforms[1]->isActive());
}

TEST(MainViewOnAppModel, SyncOnDeckBEnablesSync) {
    Window w;
    w.holdTrack(0, 120);
    w.holdTrack(1, 126);
    w.show();
    SyncButton* sync = w.views.panels[1]->tempoSection()->syncButton();
    test::click(sync);
    EXPECT_TRUE(w.deck(1).syncEnabled());
    EXPECT_EQ(w.app.masterDeckIndex(), std::optional<int>(0)); // the other deck with a grid leads
    settle();
    EXPECT_TRUE(sync->isOn());
    test::click(sync);
    EXPECT_FALSE(w.deck(1).syncEnabled());
}

TEST(MainViewOnAppModel, TheTempoColumnReachesTheDeckModel) {
    Window w;
    w.holdTrack(0);
    w.show();
    TempoSectionView* tempo = w.views.panels[0]->tempoSection();
    test::click(tempo->plusButton());
    test::click(tempo->plusButton());
    test::click(tempo->minusButton());
    EXPECT_NEAR(w.deck(0).tempoPercent(), 0.1, 1e-12);
    test::click(tempo->keyLockButton());
    EXPECT_TRUE(w.deck(0).keyLock());
    EXPECT_EQ(w.fake(0).keyLocks, std::vector<bool>({true}));
    // The fader is the deck's tempo over its ±8 % range, both ways.
    VerticalFader* fader = tempo->fader();
    EXPECT_NEAR(fader->value(), 0.1 / 8, 1e-12);
    fader->stepUp();
    EXPECT_NE(w.deck(0).tempoPercent(), 0.1);
    EXPECT_NEAR(fader->value() * 8, w.deck(0).tempoPercent(), 1e-9);
    EXPECT_EQ(w.deck(1).tempoPercent(), 0);
}

TEST(MainViewOnAppModel, ADoubleClickedRowLoadsOntoAFreeDeck) {
    Window w;
    const std::vector<LibraryTrack> tracks = w.addTracks(3);
    w.show();
    TrackTable* table = w.views.library->trackTable();
    ASSERT_TRUE(table);
    ASSERT_EQ(w.app.library().visibleTracks().size(), 3u);
    const auto doubleClickRow = [&](int row) {
        const QRect cell = table->cellRect(row, TrackColumn::title);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    };
    doubleClickRow(1);
    ASSERT_TRUE(w.settledOn(0));
    ASSERT_TRUE(w.deck(0).track());
    EXPECT_EQ(w.deck(0).track()->id, w.app.library().visibleTracks()[1].id);
    EXPECT_FALSE(w.deck(1).hasTrack());

    // Deck A plays, so the next row goes to B, which becomes active.
    w.fake(0).playing = true;
    w.deck(0).isPlaying = true;
    doubleClickRow(2);
    ASSERT_TRUE(w.settledOn(1));
    EXPECT_EQ(w.deck(1).track()->id, w.app.library().visibleTracks()[2].id);
    EXPECT_EQ(w.deck(0).track()->id, w.app.library().visibleTracks()[1].id);
    EXPECT_EQ(w.app.activeDeckIndex(), 1);
}

TEST(MainViewOnAppModel, ImportFolderOpensTheLibraryImporterAndTheTabRebuildsThePanel) {
    Window w;
    w.show();
    auto* empty = qobject_cast<EmptyLibraryView*>(w.views.library->content());
    ASSERT_TRUE(empty);
    ASSERT_FALSE(empty->actions().isEmpty());
    test::click(empty->actions().first()); // "Import Folder…"
    EXPECT_TRUE(w.app.isImporterPresented());
    EXPECT_EQ(w.app.importerMode().kind, ImporterMode::Kind::importToLibrary);
    settle();
    ASSERT_TRUE(w.view.chooser());
    w.view.chooser()->reject();
    settle();
    EXPECT_FALSE(w.app.isImporterPresented());

    // Another tab replaces the content; back on Library the placeholder returns.
    QWidget* before = w.views.library->content();
    w.app.browserTab = BrowserTab::groups;
    settle();
    EXPECT_NE(w.views.library->content(), before);
    EXPECT_NE(w.views.library->libraryContentShown(), LibraryContent::emptyLibrary);
    w.app.browserTab = BrowserTab::library;
    settle();
    EXPECT_EQ(w.views.library->libraryContentShown(), LibraryContent::emptyLibrary);
}

// The smallest window: the empty library's buttons keep their height and
// stay inside the panel; the explanation gives way, and comes back.
TEST(MainViewOnAppModel, TheEmptyLibraryFitsTheSmallestWindow) {
    Window w;
    w.view.resize(1100, 640);
    w.show();
    auto* empty = qobject_cast<EmptyLibraryView*>(w.views.library->content());
    ASSERT_TRUE(empty);
    const QRect panel = w.views.library->rect();
    for (PillButton* b : empty->actions()) {
        EXPECT_EQ(b->height(), b->sizeHint().height());
        EXPECT_TRUE(panel.contains(placeOf(b, w.views.library))) << b->text().toStdString();
    }
    EXPECT_FALSE(empty->isDescriptionShown());
    w.view.resize(1512, 944);
    settle();
    EXPECT_TRUE(empty->isDescriptionShown());
}

// The window sized before the views arrive, as the application does: the
// first height stored under the window's key must be the real row's, not
// the empty places' stand-in.
struct SizedFirst {
    explicit SizedFirst(QSize size) {
        view.resize(size);
        view.relayout();
        views = installAppViews(view, app, layout);
        view.show();
        settle();
    }
    test::AppHarness h;
    AppModel& app = h.build();
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    MainView view{app.mainViewHost(), layout};
    AppViews views;
};

// The tab strip writes the app's tab; the search field keeps its keys, Space included.
TEST(MainViewOnAppModel, TheStripAndTheSearchFieldOnTheRealWindow) {
    Window w;
    w.addTracks(4);
    w.holdTrack(0);
    w.show();
    LibraryPanel* panel = w.views.library;
    test::click(panel->toolbar()->button(BrowserTab::automix));
    settle();
    EXPECT_EQ(w.app.browserTab(), BrowserTab::automix);
    EXPECT_EQ(panel->filterBar(), nullptr);
    test::click(panel->toolbar()->button(BrowserTab::library));
    settle();
    EXPECT_EQ(w.app.browserTab(), BrowserTab::library);
    ASSERT_TRUE(panel->trackTable());

    QLineEdit* field = panel->toolbar()->searchField();
    w.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.view));
    field->setFocus();
    settle();
    QTest::keyClicks(field, "amber");
    settle();
    ASSERT_EQ(w.app.library().visibleTracks().size(), 1u);
    EXPECT_EQ(w.app.library().visibleTracks()[0].title, "Amber Line");
    QTest::keyClick(field, Qt::Key_Space);
    settle();
    EXPECT_EQ(w.app.library().searchText(), "amber ");
    EXPECT_EQ(w.fake(0).plays, 0);

    w.view.resize(1100, 640);
    settle();
    test::takeScreenshot(w.view, QSize(1100, 640), "browser/window-1100");
    // Every tab title stays whole at the smallest window.
    for (TabButton* b : panel->toolbar()->tabButtons()) EXPECT_GE(b->width(), b->sizeHint().width());
}

TEST(MainViewOnAppModel, TheDeckRowTakesItsViewsHeight) {
    for (const QSize size : {QSize(1472, 924), QSize(1100, 640)}) {
        SizedFirst w(size);
        const int full = w.view.deckRow()->fullHeight();
        ASSERT_LT(full, MainView::deckSlotHeight) << size.height(); // the panels are lower than the empty places
        EXPECT_DOUBLE_EQ(w.layout.naturalDeckHeight(), full) << size.height();
        // The scale: the fit of header, two 80-point waveforms with their
        // point and handle, the paddings and the library's 150 points.
        const double fit = (size.height() - 38.0 - (2 * 80 + 1 + 9) - 9 - 150 - 34) / full;
        const double s = std::clamp(fit, 0.5, 1.0);
        EXPECT_NEAR(w.view.deckScale(), s, 1e-9) << size.height();
        const QRect row = w.view.deckRow()->geometry();
        EXPECT_EQ(w.view.libraryHandle()->geometry().top(), row.top() + std::lround(s * full) + 4) << size.height();
    }
}

// Colours are read when the controls paint: a theme change reaches the
// controls built before it.
TEST(MainViewOnAppModel, ThemeColoursReachTheControlsBuiltBeforeTheChange) {
    Window w;
    w.holdTrack(0);
    w.holdTrack(1);
    w.deck(0).syncEnabled = true;
    w.deck(0).volume = 1;
    w.show();
    TempDir dir("qf-theme-change");
    ThemeStore themes(QString::fromStdString(dir.path().string()));
    struct Restore {
        ~Restore() { Theme::apply(ThemePalette::standard()); }
    } restore;
    themes.setColor(ThemePalette::Role::deckA, u"#FF0000");
    themes.setColor(ThemePalette::Role::play, u"#00FF00");
    settle();
    const QImage shot = w.view.grab().toImage();
    const QColor red(255, 0, 0), green(0, 255, 0);
    DeckPanelView* a = w.views.panels[0];
    // SYNC (on) and the VINYL chip (on): filled with the accent near their left edge.
    const auto leftMiddle = [&](QWidget* control) {
        const QRect r = placeOf(control, &w.view);
        return QPoint(r.left() + 4, r.center().y());
    };
    EXPECT_TRUE(test::isColour(shot, leftMiddle(a->tempoSection()->syncButton()), red, 3));
    EXPECT_TRUE(test::isColour(shot, leftMiddle(a->jogChip()), red, 3));
    // The channel fader's centre line: at volume 1 the cap is at the top.
    ChannelFader* fader = w.views.mixer->strip(0)->fader();
    ASSERT_DOUBLE_EQ(w.deck(0).volume(), 1);
    const QRect f = placeOf(fader, &w.view);
    const double k = w.view.deckScale();
    const QPoint line(f.center().x() - int(10 * k), f.top() + int(std::lround(11 * k)));
    EXPECT_TRUE(test::isColour(shot, line, red, 3));
    // Deck B keeps its own accent.
    EXPECT_FALSE(test::isColour(shot, leftMiddle(w.views.panels[1]->jogChip()), red, 40));

    // PLAY while playing: the ring and the fill in the play colour.
    test::click(a->playButton());
    ASSERT_TRUE(w.deck(0).isPlaying());
    settle();
    const QImage playing = w.view.grab().toImage();
    TransportButton* play = a->playButton();
    const QRect pr = placeOf(play, &w.view);
    const double pk = std::min(pr.width(), pr.height()) / (DeckPanelView::transportSize + 20);
    const QPoint ring(pr.center().x() + int(std::lround(DeckPanelView::transportSize * pk / 2 - pk)) - 1, pr.center().y());
    EXPECT_TRUE(test::isColour(playing, ring, green, 3));
}

// A theme file that names a colour the palette does not have is refused
// whole; the controls show the standard look, not what was shown before.
TEST(MainViewOnAppModel, AThemeFileWithUnknownColoursGivesTheStandardLook) {
    Window w;
    w.holdTrack(0);
    w.deck(0).syncEnabled = true;
    w.show();
    struct Restore {
        ~Restore() { Theme::apply(ThemePalette::standard()); }
    } restore;
    TempDir first("qf-theme-red");
    ThemeStore red(QString::fromStdString(first.path().string()));
    red.setColor(ThemePalette::Role::deckA, u"#FF0000");
    settle();
    const QRect chip = placeOf(w.views.panels[0]->jogChip(), &w.view);
    ASSERT_TRUE(test::isColour(w.view.grab().toImage(), QPoint(chip.left() + 4, chip.center().y()), Qt::red, 3));
    TempDir dir("qf-theme-unknown");
    {
        QFile file(QString::fromStdString((dir.path() / "themes.json").string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"current":{"id":"00000000-0000-0000-0000-00000000DEF0","name":"Odd","palette":{"background":"#0C0D10",)"
                   R"("panel":"#16181D","panelRaised":"#21242A","deckAccent":"#FF0000","deckB":"#FF5C9E","cue":"#FF9E1A",)"
                   R"("play":"#38DB73","waveLow":"#EB1F29","waveMid":"#1FC73D","waveHigh":"#2E6BFF"},"skins":[]},"saved":[]})");
    }
    ThemeStore odd(QString::fromStdString(dir.path().string()));
    EXPECT_EQ(odd.current(), ThemeTemplate::quillfenDefault());
    settle();
    const QImage shot = w.view.grab().toImage();
    const QRect sync = placeOf(w.views.panels[0]->tempoSection()->syncButton(), &w.view);
    const QColor standard = ThemePalette::standard().color(ThemePalette::Role::deckA);
    EXPECT_TRUE(test::isColour(shot, QPoint(sync.left() + 4, sync.center().y()), standard, 3));
    EXPECT_TRUE(test::isColour(shot, QPoint(chip.left() + 4, chip.center().y()), standard, 3));
}

// A paused deck's channel meter: dark well within 3 s (90 polls of 33 ms).
TEST(MainViewOnAppModel, APausedDecksMeterGoesDark) {
    Window w;
    w.holdTrack(0);
    w.holdTrack(1);
    w.show();
    for (int i : {0, 1}) {
        w.fake(i).peak = 1;
        w.deck(i).pollOnce();
        if (w.deck(i).meter.level() < 0.5f) w.deck(i).meter.ingest(1, false); // the frame clock feeds the meter
        ASSERT_GT(w.deck(i).meter.level(), 0.5f) << i;
    }
    settle();
    const auto meterTop = [&](int i) {
        const QRect r = placeOf(w.views.mixer->strip(i)->meter(), &w.view);
        return QPoint(r.center().x(), r.top() + r.height() / 4);
    };
    QImage shot = w.view.grab().toImage();
    for (int i : {0, 1}) EXPECT_TRUE(test::hasInk(shot, QRect(meterTop(i), QSize(1, 1)), QColor(0, 0, 0), 40)) << i;
    for (int poll = 0; poll < 90; ++poll)
        for (int i : {0, 1}) {
            w.fake(i).peak = 0;
            w.deck(i).meter.ingest(w.fake(i).takePeakLevel(), false);
        }
    settle();
    shot = w.view.grab().toImage();
    for (int i : {0, 1}) {
        EXPECT_EQ(w.deck(i).meter.level(), 0) << i;
        const QRect r = placeOf(w.views.mixer->strip(i)->meter(), &w.view);
        // No bar anywhere: only the meter's dark background.
        EXPECT_FALSE(test::hasInk(shot, r.adjusted(1, 3, -1, -3), shot.pixelColor(r.center()), 6)) << i;
    }
}

// The library's rows stay inside its rounded corners, and the waveforms
// below the decks are a rounded card.
TEST(MainViewOnAppModel, RoundedCornersShowTheBackground) {
    Window w;
    w.layout.waveformPosition = WaveformPosition::belowDecks;
    w.addTracks(4);
    w.show();
    w.view.resize(1100, 640); // a short library: rows fill it to its bottom
    settle();
    ASSERT_TRUE(w.views.library->trackTable());
    const QImage shot = w.view.grab().toImage();
    const QColor background = Theme::background();
    const QRect lib = placeOf(w.views.library, &w.view);
    const QRect stack = placeOf(w.view.waveformSlot(), &w.view);
    // Just inside each corner's square, outside its arc (radius 12 and 6).
    const auto corners = [](const QRect& r, int d) {
        return std::array{r.topLeft() + QPoint(d, d), r.topRight() + QPoint(-d, d), r.bottomLeft() + QPoint(d, -d),
                          r.bottomRight() + QPoint(-d, -d)};
    };
    for (const QPoint& p : corners(lib, 2)) EXPECT_TRUE(test::isColour(shot, p, background, 3)) << p.x() << "," << p.y();
    for (const QPoint& p : corners(stack, 1))
        EXPECT_TRUE(test::isColour(shot, p, background, 3)) << p.x() << "," << p.y();
    // The table itself still reaches the panel's edges between the corners.
    EXPECT_FALSE(test::isColour(shot, QPoint(lib.center().x(), lib.bottom() - 2), background, 3));
}

// ---- screenshots ---------------------------------------------------------------

TEST(MainViewOnAppModelScreens, EmptyLibrary) {
    Window w;
    const auto shot = test::takeScreenshot(w.view, QSize(1512, 944), "main-view-app-empty");
    const QColor background = Theme::background();
    const QRect a = placeOf(w.views.panels[0], &w.view), b = placeOf(w.views.panels[1], &w.view);
    const QRect lib = placeOf(w.views.library, &w.view);
    // The cards and the library are drawn, the gaps between them are not.
    EXPECT_TRUE(test::hasInk(shot.grab, a.adjusted(10, 10, -10, -10), Theme::panel()));
    EXPECT_TRUE(test::hasInk(shot.grab, b.adjusted(10, 10, -10, -10), Theme::panel()));
    EXPECT_TRUE(test::hasInk(shot.grab, lib.adjusted(10, 10, -10, -10), Theme::panel()));
    EXPECT_TRUE(test::isColour(shot.grab, QPoint(6, a.center().y()), background));
    EXPECT_TRUE(test::isColour(shot.grab, QPoint(lib.center().x(), a.bottom() + 4), background));
    // The placeholder's wrapped description gets the height its lines need,
    // and its lines are drawn there.
    auto* empty = qobject_cast<EmptyLibraryView*>(w.views.library->content());
    ASSERT_TRUE(empty);
    ASSERT_TRUE(empty->isDescriptionShown());
    const QRectF d = empty->descriptionRect();
    EXPECT_GE(d.height(), empty->descriptionHeight(d.width()));
    EXPECT_GT(empty->descriptionHeight(d.width()), 20); // two lines at least
    EXPECT_LE(d.width(), 440);
    const QRect shown = QRect(empty->mapTo(&w.view, d.topLeft().toPoint()), d.size().toSize());
    EXPECT_TRUE(test::hasInk(shot.grab, shown, Theme::panel(), 24));
    EXPECT_TRUE(lib.contains(shown));
}

TEST(MainViewOnAppModelScreens, TwoLoadedDecksAndAFewTracks) {
    Window w;
    ASSERT_TRUE(w.loadTwoDecks());
    ASSERT_TRUE(test::pumpUntil([&] { return w.deck(0).waveform().has_value() && w.deck(1).waveform().has_value(); }));
    w.fake(0).playhead = 6.5;
    w.fake(1).playhead = 3.25;
    w.app.activeDeckIndex = 0;
    settle();
    const auto shot = test::takeScreenshot(w.view, QSize(1512, 944), "main-view-app-loaded");
    for (int i : {0, 1}) {
        EXPECT_TRUE(w.views.panels[std::size_t(i)]->playButton()->isEnabled()) << i;
        const QRect wave = placeOf(w.views.waveforms[std::size_t(i)], &w.view);
        // Something of the track drawn each side of the playhead.
        EXPECT_TRUE(test::hasInk(shot.grab, QRect(wave.left() + 40, wave.top() + 4, wave.width() / 3, wave.height() - 8),
                                 Theme::panel(), 24))
            << i;
    }
    ASSERT_TRUE(w.views.library->trackTable());
    EXPECT_EQ(w.app.library().visibleTracks().size(), 4u);
}

// Tags in every script, one title 500 characters long: the table draws them
// without boxes, cut to their cells, at the full size and the minimum.
TEST(MainViewOnAppModelScreens, TracksTaggedInEveryScript) {
    Window w;
    const std::vector<std::pair<std::string, std::string>> tags = {
        {"東京の夜 (Tokyo Night)", "ナイト・クルー"},
        {"北京之声 서울의 밤 Νύχτα Ночь ليلة לילה रात", "Ensemble Мир"},
        {std::string(500, 'x'), "The Long One"}};
    int n = 0;
    for (const auto& [title, artist] : tags) {
        const auto path = w.music / ("tagged" + std::to_string(++n) + ".wav");
        test::writeWav(path, musicPcm(2, 120));
        ImportedMetadata meta(title);
        meta.artist = artist;
        meta.duration = 2;
        meta.tagBPM = 120;
        ASSERT_TRUE(w.app.library().repository().insert(path.string(), meta, libraryNow()));
    }
    w.app.library().reload();
    settle();
    for (const QSize size : {QSize(1512, 944), QSize(1100, 640)}) {
        const auto shot = test::takeScreenshot(w.view, size,
                                               QStringLiteral("main-view-app-scripts-%1").arg(size.width()));
        TrackTable* table = w.views.library->trackTable();
        ASSERT_TRUE(table);
        ASSERT_EQ(table->model()->rowCount(), 3);
        // Every title ends inside its cell (the long one cut with an ellipsis):
        // no text ink in the last pixels of the cell and the first of the next.
        for (int row = 0; row < 3; ++row) {
            const QRect cell = table->cellRect(row, TrackColumn::title);
            ASSERT_FALSE(cell.isEmpty()) << row;
            const QPoint at = table->viewport()->mapTo(&w.view, QPoint(cell.right() - 1, cell.top() + 4));
            int bright = 0;
            for (int x = at.x(); x <= at.x() + 4; ++x)
                for (int y = at.y(); y < at.y() + cell.height() - 8; ++y)
                    if (qGray(shot.grab.pixel(x, y)) > 120) ++bright;
            EXPECT_EQ(bright, 0) << "row " << row << " at " << size.width();
        }
    }
}

} // namespace

namespace {

// The question on the real window: shown for the model's offer, and its
// "Restore Decks" loads the saved deck back through the model.
TEST(MainViewOnAppModel, TheRestoreQuestionAnswersThroughTheModel) {
    Window w;
    const auto added = w.addTracks(1);
    ASSERT_EQ(added.size(), 1u);
    w.show();
    SessionSnapshot offer;
    SessionDeckState d;
    d.deck = 1;
    d.trackID = added[0].id;
    d.path = added[0].path;
    d.title = added[0].title;
    d.position = 2.5;
    offer.decks.push_back(d);
    offer.crossfader = 0.25;
    offer.masterVolume = 0.6;
    w.app.restoreOffer = std::optional(offer);
    settle();
    QMessageBox* box = w.view.restoreQuestion();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->informativeText().endsWith("\n\nDeck B: Amber Line at 0:02"));
    const auto shot = test::takeScreenshot(*box, box->sizeHint(), "main-view-restore-question");
    EXPECT_FALSE(shot.grab.isNull());

    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(w.app.restoreOffer());
    EXPECT_FALSE(w.view.restoreQuestion());
    ASSERT_TRUE(w.settledOn(1));
    EXPECT_EQ(w.deck(1).track()->id, added[0].id);
    EXPECT_DOUBLE_EQ(w.app.crossfader(), 0.25);
    EXPECT_DOUBLE_EQ(w.app.masterVolume(), 0.6);
}

} // namespace

// ---- the welcome tour on the real window -----------------------------------------

namespace {

struct TourWindow : Window {
    TourWindow() {
        WelcomeTourOverlay::motionMs = 0;
        view.resize(1440, 900);
    }
    ~TourWindow() { WelcomeTourOverlay::motionMs = 200; }
    void step(std::optional<int> s) {
        app.tourStep = s;
        settle();
        view.relayout();
    }
    QImage grab() { return view.grab().toImage(); }
    WelcomeTourOverlay& overlay() { return *view.tourOverlay(); }
};

bool near(const QColor& c, int r, int g, int b, int tolerance = 2) {
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance && std::abs(c.blue() - b) <= tolerance;
}

TEST(WelcomeTourOnTheWindow, TheHoleShowsDeckAAsItIsAndTheRestDimmed) {
    TourWindow w;
    w.holdTrack(0);
    w.show();
    const QImage before = w.grab();
    w.step(2);
    ASSERT_TRUE(w.overlay().isVisible());
    const QRect deckA = placeOf(w.view.deckSlot(0), &w.view);
    ASSERT_TRUE(w.overlay().hole());
    const QRectF hole = *w.overlay().hole();
    EXPECT_EQ(hole, QRectF(deckA).adjusted(-6, -6, 6, 6));
    const QImage after = w.grab();
    const qreal dpr = after.devicePixelRatio();
    const auto px = [&](const QImage& image, QPointF at) { return image.pixelColor((at * dpr).toPoint()); };
    // Inside the hole, deck A's card as it was.
    const QPointF inside(deckA.left() + 30, deckA.center().y());
    EXPECT_EQ(px(after, inside), px(before, inside));
    // The library panel outside: (22, 24, 29) under black at 0.66.
    const QRect library = placeOf(w.views.library, &w.view);
    const QPointF panelPoint(library.right() - 4, library.bottom() - 4);
    EXPECT_TRUE(near(px(before, panelPoint), 22, 24, 29)) << px(before, panelPoint).name().toStdString();
    EXPECT_TRUE(near(px(after, panelPoint), 7, 8, 10)) << px(after, panelPoint).name().toStdString();
    // The ring one point inside the hole's top edge, at its middle.
    const QColor ring = px(after, QPointF(hole.center().x(), hole.top() + 1));
    EXPECT_TRUE(near(ring, 46, 158, 255, 12)) << ring.name().toStdString();
    // The card: its raised panel in the padding, its centre where the placement says.
    TourCard& card = *w.overlay().card();
    const QPointF centre = tour::cardPosition(hole, QSizeF(w.view.size()));
    EXPECT_NEAR(card.geometry().center().x(), centre.x(), 1);
    EXPECT_NEAR(card.geometry().center().y(), centre.y(), 1);
    const QColor padding = px(after, QPointF(card.geometry().left() + 8, card.geometry().center().y()));
    EXPECT_TRUE(near(padding, 33, 36, 42)) << padding.name().toStdString();
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Welcome tour, step 3 of 8: Decks"));
    EXPECT_EQ(card.counterText(), QStringLiteral("3 / 8"));
}

TEST(WelcomeTourOnTheWindow, ClicksInTheHoleReachNothingKeysStillPlay) {
    TourWindow w;
    w.holdTrack(0);
    w.show();
    w.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.view));
    w.step(2);
    QAbstractButton* play = w.views.panels[0]->playButton();
    const QPoint at = play->mapTo(&w.view, play->rect().center());
    QTest::mouseClick(&w.view, Qt::LeftButton, {}, at); // the window's own delivery picks the overlay
    QTest::mouseClick(w.view.childAt(at), Qt::LeftButton, {}, w.view.childAt(at)->mapFrom(&w.view, at));
    settle();
    EXPECT_FALSE(w.deck(0).isPlaying());
    EXPECT_EQ(w.fake(0).plays, 0);
    // Space is the program's own shortcut: it plays the active deck.
    QTest::keyClick(w.view.windowHandle(), Qt::Key_Space);
    settle();
    EXPECT_EQ(w.fake(0).plays, 1);
    // No tour at step 8: PLAY plays.
    w.step(8);
    EXPECT_FALSE(w.overlay().isVisible());
    test::click(play);
    EXPECT_EQ(w.fake(0).plays + w.fake(0).pauses, 2);
}

TEST(WelcomeTourOnTheWindow, ReturnAdvancesTheTourNotTheTable) {
    TourWindow w;
    const std::vector<LibraryTrack> tracks = w.addTracks(2);
    w.show();
    w.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.view));
    TrackTable* table = w.views.library->trackTable();
    ASSERT_TRUE(table);
    table->setFocus();
    table->selectRow(0);
    settle();
    w.step(1);
    QTest::keyClick(w.view.windowHandle(), Qt::Key_Return);
    settle();
    EXPECT_EQ(w.app.tourStep(), 2);
    EXPECT_FALSE(w.deck(0).hasTrack() || w.deck(0).isLoading());
    EXPECT_FALSE(w.deck(1).hasTrack() || w.deck(1).isLoading());
    // Return through step 7 ends and records the tour.
    for (int s = 2; s < 8; ++s) QTest::keyClick(w.view.windowHandle(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(w.app.tourStep());
    EXPECT_EQ(w.h.defaults->boolValue("tour.completed"), std::optional<bool>(true));
}

TEST(WelcomeTourOnTheWindow, TheHoleFollowsTheLayout) {
    TourWindow w;
    w.show();
    w.step(4);
    w.view.resize(1200, 700);
    settle();
    w.view.relayout();
    EXPECT_EQ(*w.overlay().hole(), QRectF(placeOf(w.view.mixerSlot(), &w.view)).adjusted(-6, -6, 6, 6));
    // Waveforms below the decks: the stack below the row.
    w.step(3);
    w.layout.waveformPosition = WaveformPosition::belowDecks;
    settle();
    const QRect stack = placeOf(w.view.waveformSlot(), &w.view);
    EXPECT_GT(stack.top(), placeOf(w.view.deckRow(), &w.view).bottom());
    EXPECT_EQ(*w.overlay().hole(), QRectF(stack).adjusted(-6, -6, 6, 6));
    // Hidden waveforms register nothing: no hole, the card centred.
    w.layout.waveformsVisible = false;
    settle();
    w.view.resize(1440, 900);
    settle();
    EXPECT_FALSE(w.overlay().hole());
    EXPECT_NEAR(w.overlay().card()->geometry().center().x(), 720, 1);
    EXPECT_NEAR(w.overlay().card()->geometry().center().y(), 450, 1);
}

TEST(WelcomeTourOnTheWindowScreens, EveryStep) {
    TourWindow w;
    ASSERT_TRUE(w.loadTwoDecks());
    for (int s = 0; s < 8; ++s) {
        w.step(s);
        const auto shot = test::takeScreenshot(w.view, QSize(1440, 900), QStringLiteral("tour/step-%1").arg(s));
        // The card shows on its raised panel.
        const QRect card = w.overlay().card()->geometry();
        EXPECT_TRUE(test::isColour(shot.grab, QPoint(card.left() + 6, card.center().y()), Theme::panelRaised(), 4)) << s;
    }
}


// ---- the tutorial overlay on the window ------------------------------------------

// What the tutorial director publishes, for the overlay to read.
class TutorialSource : public ObservableObject {
public:
    Published<tutorial::Presentation> state{this};
};

struct TutorialFlag {
    DevFlags::ScopedOverride flags{DevFlags::Values{.tutorial = true}};
    TutorialFlag() { TutorialTargets::clearForTesting(); }
    ~TutorialFlag() { TutorialTargets::clearForTesting(); }
};

struct TutorialWindow : TutorialFlag, Window {
    TutorialSource source;
    TutorialWindow() {
        view.resize(1280, 720);
        overlay().setSource(source, [this] { return source.state(); });
    }
    tutorial::TutorialOverlay& overlay() { return *view.tutorialOverlay(); }
    void set(const tutorial::Presentation& p) {
        source.state = p;
        overlay().refresh();
    }
    QImage image() {
        settle();
        view.relayout();
        overlay().finishAnimations();
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QRect playA() {
        QWidget* play = views.panels[0]->playButton();
        return placeOf(play, &view);
    }
    void save(const QImage& image, const QString& name) {
        QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/tutorial"));
        image.save(QStringLiteral(QF_SCREENS_DIR "/tutorial/") + name + QStringLiteral(".png"));
    }
};

bool ringOn(const QImage& image, const QRect& target) {
    const QRectF r = tutorial::overlay::ringRect(QRectF(target));
    const QPoint probes[] = {{int(r.center().x()), int(r.top())},
                             {int(r.center().x()), int(r.bottom()) - 1},
                             {int(r.left()), int(r.center().y())},
                             {int(r.right()) - 1, int(r.center().y())}};
    for (QPoint p : probes)
        if (!near(image.pixelColor(p), 255, 209, 51, 3)) return false;
    return true;
}

TEST(TutorialOverlayOnTheWindow, TheRingSitsOnThePlayButtonAndFollowsTheLayout) {
    TutorialWindow w;
    w.holdTrack(0);
    w.holdTrack(1);
    w.show();
    const auto targets = TutorialTargets::collect(&w.view);
    for (const char* id : {"play.A", "cue.B", "time.A", "overview.B", "wave.A", "deck.B", "pads.A", "pad.B.8",
                           "mode.A.hotCue", "mode.B.slicer", "mode.A.fx"})
        EXPECT_TRUE(targets.contains(QString::fromLatin1(id))) << id;
    EXPECT_EQ(targets.value(QStringLiteral("play.A")), w.playA());
    EXPECT_EQ(targets.value(QStringLiteral("wave.A")), placeOf(w.views.waveforms[0], &w.view));

    w.set({.highlight = QStringLiteral("play.A")});
    EXPECT_TRUE(ringOn(w.image(), w.playA()));
    const QRect before = w.playA();
    w.view.resize(1600, 1000);
    const QImage bigger = w.image();
    ASSERT_NE(w.playA(), before);
    EXPECT_TRUE(ringOn(bigger, w.playA()));
    EXPECT_EQ(w.overlay().geometry(), w.view.rect());
}

TEST(TutorialOverlayOnTheWindow, AClickThroughTheCardAndPanelStillPlaysDeckA) {
    TutorialWindow w;
    w.holdTrack(0);
    w.show();
    w.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.view));
    w.set({.highlight = QStringLiteral("play.A"),
           .card = tutorial::Card{QStringLiteral("Beatmatching"), QStringLiteral("Part 2")},
           .showSB2 = true,
           .sb2Over = QStringLiteral("play.A")});
    (void)w.image();
    const QPoint at = w.playA().center();
    EXPECT_EQ(w.view.childAt(at), w.views.panels[0]->playButton());
    QTest::mouseClick(w.view.windowHandle(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_TRUE(w.deck(0).isPlaying());
    EXPECT_EQ(w.fake(0).plays, 1);
}

TEST(TutorialOverlayOnTheWindow, Screens) {
    TutorialWindow w;
    ASSERT_TRUE(w.loadTwoDecks());
    w.show();
    // The pictures show the window as a recording would, with its waveforms.
    EXPECT_TRUE(test::pumpUntil([&] { return w.deck(0).waveform().has_value() && w.deck(1).waveform().has_value(); }));
    w.set({.card = tutorial::Card{QStringLiteral("Beatmatching"), QStringLiteral("Part 2 \u2014 matching the tempo by ear")},
           .lessonTitle = QStringLiteral("Quillfen Pro basics")});
    w.save(w.image(), "window-card");

    w.set({.caption = QStringLiteral("Press PLAY on deck A to start the first track."),
           .highlight = QStringLiteral("play.A"),
           .tap = tutorial::Tap{QStringLiteral("play.A"), 1},
           .lessonTitle = QStringLiteral("Quillfen Pro basics")});
    QImage image = w.image();
    // The ripple a fifth of the way through, held still for the picture.
    w.set({.caption = QStringLiteral("Press PLAY on deck A to start the first track."),
           .highlight = QStringLiteral("play.A"),
           .tap = tutorial::Tap{QStringLiteral("play.A"), 2},
           .lessonTitle = QStringLiteral("Quillfen Pro basics")});
    w.overlay().ripple().animation().pause();
    w.overlay().ripple().animation().setCurrentTime(120);
    settle();
    image = w.view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    w.save(image, "window-caption-ring-ripple");
    EXPECT_TRUE(ringOn(image, w.playA()));
    w.overlay().ripple().animation().stop();

    w.set({.caption = QStringLiteral("On the controller, PLAY and CUE sit under the jog wheel."),
           .lessonTitle = QStringLiteral("Quillfen Pro basics"),
           .showSB2 = true,
           .sb2Lit = {QStringLiteral("play.A"), QStringLiteral("cue.A"), QStringLiteral("jog.A")},
           .sb2Hint = QStringLiteral("Press PLAY")});
    w.save(w.image(), "window-panel-corner");

    w.set({.lessonTitle = QStringLiteral("Quillfen Pro basics"),
           .showSB2 = true,
           .sb2Lit = {QStringLiteral("fader.A"), QStringLiteral("crossfader")},
           .sb2Flash = tutorial::Tap{QStringLiteral("pad.A.1"), 3},
           .sb2Hint = QStringLiteral("Move the crossfader to the left"),
           .sb2Over = QStringLiteral("wave.A")});
    image = w.image();
    w.save(image, "window-panel-over-wave");
    // The backdrop covers the waveform: white 0.06 at 0.97 near its corner.
    const QRect wave = placeOf(w.views.waveforms[0], &w.view);
    EXPECT_TRUE(near(image.pixelColor(wave.left() + 14, wave.center().y()), 16, 16, 16, 4));
}

} // namespace
