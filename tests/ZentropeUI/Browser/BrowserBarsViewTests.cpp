// The library panel's tab strip, search area, column chooser and filter bar
// over a list library and stand-alone decks (offscreen).
#include "../Library/PinnedLocale.h"
#include "../support/DeckTestSupport.h"
#include "../support/Screenshot.h"
#include "LibraryTableSupport.h"

#include "ZentropeUI/Browser/BrowserBars.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qf;
using test::ListLibrary;
using Sidebar = LibraryViewModel::SidebarItem;

// Drives a LibraryPanel with clicks and keys over a list library and two decks, then reads the
// outcome from widgets, the model's filter and grabbed pixels. Input changes the model or the
// bound tab, and draining MainQueue lets the panel catch up before the checks. The fixture owns
// the tab, display settings and decks that the panel reaches by reference, so they must outlive
// it. Menu items are read only after aboutToShow is emitted by hand, which gives a menu the chance
// to fill itself without being popped up.
QList<QAction*> openedItems(QToolButton* button) {
    QMenu* menu = button->menu();
    emit menu->aboutToShow();
    return menu->actions();
}

// Compares the whole text, so a chosen item needs its check mark suffix and an ampersand must be
// doubled. Returns null when nothing matches; callers that trigger the result at once rely on the
// item being there. The menu is opened afresh on each call.
QAction* item(QToolButton* button, const QString& text) {
    for (QAction* a : openedItems(button))
        if (a->text() == text) return a;
    return nullptr;
}

QImage grab(QWidget& w) { return w.grab().toImage(); }

// Some pixel of `rect` within `tolerance` of `colour`.
bool hasColour(const QImage& image, const QRect& rect, const QColor& colour, int tolerance) {
    // Clipping keeps the pixel reads inside the image. With no overlap the rectangle is empty, the
    // loops do not run and the result is false.
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test::isColour(image, QPoint(x, y), colour, tolerance)) return true;
    return false;
}

// Shared set-up for the panel tests. Panels and libraries are locals of each test, so they are
// destroyed before the decks and settings held here.
class Bars : public ::testing::Test {
protected:
    // The locale and zone are pinned before the display settings are created and the decks built.
    // The in-memory defaults already exist, since member initialisers run before this body.
    Bars() {
        test::pinLocaleAndZone();
        display = std::make_unique<DisplaySettings>(*displayDefaults);
        deckA.build();
        deckB.build();
    }
    // Runs while the decks and settings are still alive, as members are destroyed after this body.
    // The queue is shared by all tests, so it is reset after each one.
    ~Bars() override { MainQueue::resetForTesting(); }

    // Builds, sizes and shows a panel, then drains the queue so that the caller's first checks see
    // a settled layout. The model must outlive the returned panel.
    std::unique_ptr<LibraryPanel> make(LibraryViewModel& m, QSize size = {1000, 500}) {
        LibraryPanelContext context{{&deckA.model(), &deckB.model()}, display.get()};
        // The binding reads and writes the fixture's tab, so a test can check the selection there
        // without asking a widget. The other two callbacks do nothing.
        auto p = std::make_unique<LibraryPanel>(
            m, Binding<BrowserTab>{[this] { return tab; }, [this](const BrowserTab& t) { tab = t; }},
            [](const LibraryTrack&, std::optional<int>) {}, [] {}, std::move(context));
        p->resize(size);
        p->show();
        MainQueue::drain();
        return p;
    }
    void drain() { MainQueue::drain(); }

    // Every panel made in one test shares this value; a second panel opens on the tab the first
    // one left.
    BrowserTab tab = BrowserTab::library;
    // Declared before display, which is built on it: members are destroyed in reverse order, so
    // the defaults go last.
    std::unique_ptr<UserDefaults> displayDefaults = UserDefaults::inMemory();
    std::unique_ptr<DisplaySettings> display;
    test::DeckHarness deckA{0}, deckB{1};
};

// Path and title come from the id, so different ids give different tracks: 900 gives
// "/music/g900.mp3" and "Song 900". No key is set; tests that need one fill in tagKey themselves.
LibraryTrack genreTrack(std::int64_t id, const std::string& genre, double bpm = 120) {
    LibraryTrack t;
    t.id = id;
    t.path = "/music/g" + std::to_string(id) + ".mp3";
    t.title = "Song " + std::to_string(id);
    t.genre = genre;
    t.bpm = bpm;
    t.gridAnchor = 0.1;
    t.analysisVersion = 1;
    return t;
}

// ---------------------------------------------------------------- strip

TEST_F(Bars, TheStripHasEightTabsAndOneCapsuleThatFollowsTheBinding) {
    ListLibrary lib(test::generatedTracks(20));
    auto panel = make(*lib);
    LibraryToolbar* bar = panel->toolbar();
    // An assertion, not an expectation, because the loop below indexes eight buttons.
    ASSERT_EQ(bar->tabButtons().size(), 8);
    const QStringList titles = {"Library", "BPM Groups", "Next Track", "Set Planner",
                                "Automix", "Bridges",    "Announcer",  "Sampler"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bar->tabButtons()[i]->accessibleName(), titles[i]);
        EXPECT_EQ(bar->tabButtons()[i]->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(bar->button(BrowserTab::groups)->toolTip(), "Tracks clustered into BPM bands");

    // Grabs the whole panel and tests one pixel, three in from the button's left edge at half
    // height. The point is mapped into panel coordinates to match the image.
    const auto capsuleOn = [&](BrowserTab t) {
        const QImage image = grab(*panel);
        TabButton* b = bar->button(t);
        const QPoint probe = b->mapTo(panel.get(), QPoint(3, b->height() / 2));
        return test::isColour(image, probe, Theme::panelRaised(), 6);
    };
    const auto capsules = [&] {
        int n = 0;
        // Each true adds one, so a total of 1 also proves that no other tab kept its capsule.
        for (BrowserTab t : BrowserTabs::allCases()) n += capsuleOn(t);
        return n;
    };
    EXPECT_TRUE(capsuleOn(BrowserTab::library));
    EXPECT_EQ(capsules(), 1);
    // Set from elsewhere, as "--tab bpmgroups" does.
    panel->selectTabNamed(u"bpmgroups");
    drain();
    // Selecting by name must write through the binding, not just repaint the strip.
    EXPECT_EQ(tab, BrowserTab::groups);
    EXPECT_TRUE(capsuleOn(BrowserTab::groups));
    EXPECT_EQ(capsules(), 1);
}

TEST_F(Bars, ANonBrowsingTabDropsTheSearchAreaAndTheFilterBar) {
    ListLibrary lib(test::generatedTracks(20));
    auto panel = make(*lib);
    ASSERT_TRUE(panel->filterBar());
    EXPECT_TRUE(panel->toolbar()->searchArea()->isVisible());
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::automix), Qt::LeftButton);
    drain();
    EXPECT_EQ(tab, BrowserTab::automix);
    EXPECT_FALSE(panel->toolbar()->searchArea()->isVisible());
    // The bar is gone, not merely hidden as the search area is, so a pointer to it taken before
    // the switch must not be used afterwards.
    EXPECT_EQ(panel->filterBar(), nullptr);
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::library), Qt::LeftButton);
    drain();
    EXPECT_TRUE(panel->toolbar()->searchArea()->isVisible());
    ASSERT_TRUE(panel->filterBar());
    EXPECT_TRUE(panel->trackTable());
    // QRect::bottom() is the last row inside the bar, so a table starting directly below it passes
    // with one to spare.
    EXPECT_GE(panel->trackTable()->y(), panel->filterBar()->geometry().bottom());
}

TEST_F(Bars, TheCountFollowsTheTabNotTheSidebarOnGroups) {
    std::vector<Crate> crates = {Crate{7, "Three", 0, std::nullopt}};
    // The last argument puts tracks 1, 2 and 3 in crate 7, which gives the count of 3 below.
    ListLibrary lib(test::generatedTracks(500), crates, {{7, {1, 2, 3}}});
    lib->sidebar = Sidebar::crate(7);
    auto panel = make(*lib);
    EXPECT_EQ(panel->toolbar()->countLabel()->text(), "3 tracks");
    EXPECT_TRUE(panel->toolbar()->columnsButton()->isVisible());
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::groups), Qt::LeftButton);
    drain();
    // The sidebar still points at crate 7, yet the groups tab counts all 500 tracks.
    EXPECT_EQ(panel->toolbar()->countLabel()->text(), "500 tracks");
    EXPECT_FALSE(panel->toolbar()->columnsButton()->isVisible());
}

TEST_F(Bars, ANarrowColumnScrollsTheStripToTheSelectedTab) {
    ListLibrary lib(test::generatedTracks(20));
    // 865 pixels are too few for the eight tabs, so the strip has something to scroll.
    auto panel = make(*lib, {865, 400});
    TabStrip* strip = panel->toolbar()->strip();
    EXPECT_GT(strip->horizontalScrollBar()->maximum(), 0);
    panel->selectTabNamed(u"nexttrack");
    drain();
    const auto inView = [&](BrowserTab t) {
        TabButton* b = panel->toolbar()->button(t);
        // The button's rectangle in viewport coordinates; it must lie wholly inside, so a tab cut
        // off at the edge fails.
        const QRect r(b->mapTo(strip->viewport(), QPoint(0, 0)), b->size());
        return strip->viewport()->rect().contains(r);
    };
    EXPECT_TRUE(inView(BrowserTab::nextTrack));
    panel->selectTabNamed(u"library");
    drain();
    EXPECT_TRUE(inView(BrowserTab::library));

    auto wide = make(*lib, {1277, 400});
    EXPECT_EQ(wide->toolbar()->strip()->horizontalScrollBar()->maximum(), 0);
    for (BrowserTab t : BrowserTabs::allCases()) {
        TabButton* b = wide->toolbar()->button(t);
        // Without this check, squeezing the buttons below their size hints could also bring the
        // scroll range to zero.
        EXPECT_GE(b->width(), b->sizeHint().width());
    }
}

// ---------------------------------------------------------------- search

TEST_F(Bars, EveryKeystrokeIsASearchAndTheClearButtonFollowsTheText) {
    ListLibrary lib(test::generatedTracks(50));
    auto panel = make(*lib);
    QLineEdit* field = panel->toolbar()->searchField();
    // Attached before the first key, so the count covers the whole word.
    QSignalSpy rebuilt(lib.model.get(), &LibraryViewModel::visibleListRebuilt);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_D);
    EXPECT_TRUE(panel->toolbar()->clearButton()->isVisibleTo(panel.get()));
    QTest::keyClicks(field, "eep");
    // One rebuild for each of the four keys, checked before any drain: the search runs within the
    // keystroke and is not delayed or merged.
    EXPECT_EQ(rebuilt.count(), 4);
    EXPECT_EQ(lib->searchText(), "deep");
    // Emptying the field by hand must hide the clear button just as clicking it does further down.
    for (int i = 0; i < 4; ++i) QTest::keyClick(field, Qt::Key_Backspace);
    drain();
    EXPECT_FALSE(panel->toolbar()->clearButton()->isVisibleTo(panel.get()));
    QTest::keyClicks(field, "tr");
    drain();
    panel->toolbar()->clearButton()->click();
    drain();
    EXPECT_EQ(lib->searchText(), "");
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(panel->toolbar()->clearButton()->isVisibleTo(panel.get()));
}

TEST_F(Bars, TheSearchSurvivesOtherTabsAndTheScopeNamesThePlaceholder) {
    ListLibrary lib(test::generatedTracks(50));
    auto panel = make(*lib);
    QLineEdit* field = panel->toolbar()->searchField();
    // Text that none of the generated tracks match, so the list gives way to the empty state
    // checked below.
    QTest::keyClicks(field, "zzz");
    drain();
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::automix), Qt::LeftButton);
    drain();
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::library), Qt::LeftButton);
    drain();
    EXPECT_EQ(panel->toolbar()->searchField()->text(), "zzz");
    // The cast gives null if the content is anything but the empty state, such as the table.
    auto* empty = qobject_cast<EmptyStateView*>(panel->content());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), "No matches");
    EXPECT_EQ(field->placeholderText(), QString::fromUtf8("Search title, artist, BPM, key\u2026"));
    // The scope is picked in the filter bar, but the placeholder that changes belongs to the
    // toolbar's search field.
    item(panel->filterBar()->scopeMenu(), "Artist")->trigger();
    drain();
    EXPECT_EQ(field->placeholderText(), QString::fromUtf8("Search artist\u2026"));
}

// ---------------------------------------------------------------- columns

TEST_F(Bars, TheColumnChooserHidesShowsAndSaves) {
    ListLibrary lib(test::generatedTracks(20));
    auto panel = make(*lib);
    QToolButton* columns = panel->toolbar()->columnsButton();
    EXPECT_EQ(columns->toolTip(), "Show or hide track browser columns (or right-click any column header)");
    const QList<QAction*> items = openedItems(columns);
    // Eight columns, a separator and the closing "Show All Columns".
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items[0]->text(), "Artist");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_TRUE(items[8]->isSeparator());
    EXPECT_EQ(items[9]->text(), "Show All Columns");
    items[0]->trigger();
    drain();
    EXPECT_FALSE(lib->isColumnVisible("artist"));
    ASSERT_TRUE(panel->trackTable());
    // The header's section index is the TrackColumn value, so the enum's order and the table's
    // columns must stay in step.
    EXPECT_TRUE(panel->trackTable()->horizontalHeader()->isSectionHidden(int(TrackColumn::artist)));
    // Either storage form will do; what matters is that the choice was written under this key.
    EXPECT_TRUE(lib.defaults->data("library.tableColumns") || lib.defaults->string("library.tableColumns"));
    // A new model on the same defaults still hides it.
    LibraryViewModel again(std::move(*LibraryRepository::open(std::nullopt)), *lib.defaults,
                           std::make_unique<test::ListReads>(), nullptr, nullptr);
    EXPECT_FALSE(again.isColumnVisible("artist"));
    // The same item switches the column back on. It is looked up again so that the menu is read in
    // its present state.
    item(columns, "Artist")->trigger();
    drain();
    EXPECT_TRUE(lib->isColumnVisible("artist"));

    lib->setColumn("artist", false);
    lib->setColumn("genre", false);
    // Hidden along with two optional columns to show where "Show All Columns" stops: it restores
    // the optional ones and leaves this one hidden.
    lib->setColumn("lastPlayed", false);
    item(columns, "Show All Columns")->trigger();
    drain();
    for (const auto& [id, title] : LibraryViewModel::optionalColumns()) EXPECT_TRUE(lib->isColumnVisible(id)) << id;
    EXPECT_FALSE(lib->isColumnVisible("lastPlayed"));
}

// ---------------------------------------------------------------- filter bar

TEST_F(Bars, AFreshFilterShowsDefaultsAndNoCount) {
    ListLibrary lib(test::generatedTracks(20));
    auto panel = make(*lib);
    FilterBar* bar = panel->filterBar();
    EXPECT_EQ(bar->scopeMenu()->value(), "All Fields");
    EXPECT_EQ(bar->minField()->text(), "");
    EXPECT_EQ(bar->maxField()->text(), "");
    // Half and double matching is on in a default filter, so a lit chip alone brings up neither
    // the count nor the clear button.
    EXPECT_TRUE(bar->halfDoubleChip()->isOn());
    // The lit chip's fill, probed inside it.
    const QImage chip = renderControl(*bar->halfDoubleChip());
    // Rules out a transparent pixel first, so the next check is made against a fill that was
    // really painted.
    EXPECT_FALSE(test::isColour(chip, QPoint(3, chip.height() / 2), QColor(0, 0, 0, 0), 4));
    EXPECT_TRUE(test::isColour(chip, QPoint(3, chip.height() / 2), Theme::deckA(), 4));
    EXPECT_EQ(bar->keyMenu()->value(), "Any");
    EXPECT_EQ(bar->genreMenu()->value(), "All");
    EXPECT_EQ(bar->energyMenu()->value(), "Any");
    EXPECT_FALSE(bar->matchCount()->isVisibleTo(bar));
    EXPECT_FALSE(bar->clearButton()->isVisibleTo(bar));
    EXPECT_EQ(bar->minField()->accessibleName(), "BPM min");
    EXPECT_EQ(bar->maxField()->placeholderText(), "max");

    bar->halfDoubleChip()->click();
    item(bar->scopeMenu(), "Title")->trigger();
    drain();
    EXPECT_FALSE(lib->filter().includeHalfDouble);
    EXPECT_EQ(bar->scopeMenu()->value(), "Title");
    EXPECT_TRUE(bar->scopeMenu()->isActive());
    // Turning the chip off and narrowing the scope change the filter, but with no search text and
    // no bounds there is still no count to show.
    EXPECT_FALSE(bar->matchCount()->isVisibleTo(bar));
    // The chosen item is marked in its text, two spaces and a check mark, and not by a checkable
    // state. Finding a chosen item therefore needs that suffix.
    EXPECT_EQ(item(bar->scopeMenu(), QString::fromUtf8("Title  \u2713"))->isCheckable(), false);
}

TEST_F(Bars, BPMTextsApplyOnReturnAndOtherChangesPutTheBoundsBack) {
    ListLibrary lib(test::generatedTracks(200));
    auto panel = make(*lib);
    FilterBar* bar = panel->filterBar();
    QTest::keyClicks(bar->minField(), "100");
    QTest::keyClicks(bar->maxField(), "110");
    drain();
    // Typing alone leaves the filter untouched; the texts wait for Return.
    EXPECT_EQ(lib->filter().bpmMin, std::nullopt);
    // Return in either field applies both, so the minimum typed earlier is taken too.
    QTest::keyClick(bar->maxField(), Qt::Key_Return);
    drain();
    EXPECT_EQ(lib->filter().bpmMin, 100.0);
    EXPECT_EQ(lib->filter().bpmMax, 110.0);
    EXPECT_TRUE(bar->matchCount()->isVisibleTo(bar));
    bar->minField()->clear();
    QTest::keyClicks(bar->minField(), "90");
    // The 90 was never confirmed. Changing the energy writes the filter's own bounds back to the
    // fields, so 100 replaces it.
    item(bar->energyMenu(), QString::fromUtf8("Low (1\u20133)"))->trigger();
    drain();
    EXPECT_EQ(bar->minField()->text(), "100");
    EXPECT_EQ(bar->energyMenu()->value(), QString::fromUtf8("1\u20133"));

    // Stored as typed, however it reads.
    bar->clearFilters();
    drain();
    bar->minField()->setText("130");
    bar->maxField()->setText("120");
    QTest::keyClick(bar->minField(), Qt::Key_Return);
    drain();
    // The bounds are not swapped: a minimum of 130 with a maximum of 120 is kept and matches
    // nothing.
    EXPECT_EQ(lib->filter().bpmMin, 130.0);
    EXPECT_EQ(bar->matchCount()->text(), "0 matches");

    // Unreadable over an unset bound: nothing changes and the text stays.
    bar->clearFilters();
    drain();
    // The leading space makes the text unreadable, as in the parser's own cases.
    bar->minField()->setText(" 120");
    QTest::keyClick(bar->minField(), Qt::Key_Return);
    drain();
    EXPECT_EQ(lib->filter(), TrackFilter());
    // Since the filter did not change, no bounds are put back and the typed text remains, unlike
    // the 90 above.
    EXPECT_EQ(bar->minField()->text(), " 120");
}

TEST_F(Bars, DeckChipsTakeTheTempoHeardAndEnableWithATempo) {
    ListLibrary lib(test::generatedTracks(50));
    auto panel = make(*lib);
    FilterBar* bar = panel->filterBar();
    ASSERT_EQ(bar->deckChips().size(), 2u);
    EXPECT_EQ(bar->deckChips()[0]->text(), QString::fromUtf8("\u2248A"));
    EXPECT_EQ(bar->deckChips()[1]->toolTip(),
              QString::fromUtf8("BPM within \u00B14 % of Deck B (mixable without a bridge)"));
    // No track is loaded yet, so there is no tempo to build a range from.
    EXPECT_FALSE(bar->deckChips()[0]->isEnabled());
    LibraryTrack a = genreTrack(900, "House", 128);
    deckA.model().track = a;
    // The tempo heard is 128 × 1.02 = 130.56, and four percent either side gives 125.3 to 135.8.
    // Using the track's own 128 would give 122.9 to 133.1.
    deckA.model().tempoPercent = 2;
    drain();
    ASSERT_TRUE(bar->deckChips()[0]->isEnabled());
    EXPECT_FALSE(bar->deckChips()[1]->isEnabled());
    // The chip sets the filter and both fields directly, with no Return needed.
    bar->deckChips()[0]->click();
    drain();
    EXPECT_EQ(lib->filter().bpmMin, 125.3);
    EXPECT_EQ(lib->filter().bpmMax, 135.8);
    EXPECT_EQ(bar->minField()->text(), "125.3");
    EXPECT_EQ(bar->maxField()->text(), "135.8");
    deckB.model().track = genreTrack(901, "House", 124);
    drain();
    EXPECT_TRUE(bar->deckChips()[1]->isEnabled());
}

TEST_F(Bars, TheKeyMenuUsesADecksTagKeyAndTheNotation) {
    ListLibrary lib(test::generatedTracks(50));
    auto panel = make(*lib);
    FilterBar* bar = panel->filterBar();
    LibraryTrack t = genreTrack(900, "House");
    t.tagKey = "Am";
    deckA.model().track = t;
    drain();
    QList<QAction*> items = openedItems(bar->keyMenu());
    // "Any key", one item for deck A and the submenu. Deck B has no track and so adds no item.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Any key");
    EXPECT_EQ(items[1]->text(), "Compatible with Deck A (8A)");
    QMenu* all = items[2]->menu();
    ASSERT_TRUE(all);
    EXPECT_EQ(items[2]->text(), QString::fromUtf8("Compatible with\u2026"));
    // Twelve numbers with two letters each, running from 1A to 12B.
    ASSERT_EQ(all->actions().size(), 24);
    EXPECT_EQ(all->actions().front()->text(), QString::fromUtf8("1A  \u00B7  G\u266F minor"));
    EXPECT_EQ(all->actions().back()->text(), QString::fromUtf8("12B  \u00B7  E major"));
    items[1]->trigger();
    drain();
    EXPECT_EQ(lib->filter().compatibleWith, MusicalKey::parse("Am"));
    EXPECT_EQ(bar->keyMenu()->value(), QString::fromUtf8("\u2248 8A"));
    EXPECT_TRUE(bar->keyMenu()->isActive());
    // Ink in deck A's colour at the active value, the secondary ink at an inactive one.
    const auto valueInk = [&](FilterMenuButton* b, const QColor& c) {
        const QImage image = grab(*b);
        return hasColour(image, b->valueRect().toRect(), c, 40);
    };
    EXPECT_TRUE(valueInk(bar->keyMenu(), Theme::deckA()));
    EXPECT_TRUE(valueInk(bar->genreMenu(), Theme::labelText()));
    EXPECT_FALSE(valueInk(bar->genreMenu(), Theme::deckA()));

    // Kept to show that the notation changes only how keys are written, never the filter itself.
    const TrackFilter before = lib->filter();
    display->keyNotation = KeyNotation::musical;
    drain();
    EXPECT_EQ(bar->keyMenu()->value(), QString::fromUtf8("\u2248 A minor"));
    EXPECT_EQ(openedItems(bar->keyMenu())[1]->text(), "Compatible with Deck A (A minor)");
    EXPECT_EQ(lib->filter(), before);

    // A tag key that does not parse gives the deck no item.
    t.tagKey = "H#";
    deckA.model().track = t;
    drain();
    // "Any key" and the submenu remain.
    EXPECT_EQ(openedItems(bar->keyMenu()).size(), 2);
}

TEST_F(Bars, OnALightPaletteAnInactiveValueIsBlackAt70Percent) {
    ThemePalette light;
    light.set(ThemePalette::Role::panel, u"#E6E6E6");
    Theme::apply(light);
    // Restores the standard palette on every way out, including the early return of a failed
    // assertion, because the theme is shared with later tests. Declared before the panel, it runs
    // after the panel is gone.
    struct Standard {
        ~Standard() { Theme::apply(ThemePalette::standard()); }
    } standard;
    ASSERT_TRUE(Theme::panelIsLight());
    ListLibrary lib(test::generatedTracks(20));
    auto panel = make(*lib);
    FilterMenuButton* genre = panel->filterBar()->genreMenu();
    ASSERT_FALSE(genre->isActive());
    // The face drawn over the panel: the darkest pixel of the value, where a
    // glyph covers it whole, is black at 70 % over the panel's grey (230 ×
    // 0.3 = 69); the primary ink (88 %) would give 28, the tertiary (55 %) 104.
    QImage face(genre->size(), QImage::Format_ARGB32_Premultiplied);
    // DrawChildren leaves out the widget's own background, so the panel colour must be laid down
    // first for the translucent ink to blend with.
    face.fill(Theme::panel());
    genre->render(&face, QPoint(), QRegion(), QWidget::DrawChildren);
    // Rounds the fractional rectangle outwards so that no edge of a glyph is missed, then clips it
    // to the image.
    const QRect value = genre->valueRect().toAlignedRect() & face.rect();
    int darkest = 255;
    for (int y = value.top(); y <= value.bottom(); ++y)
        for (int x = value.left(); x <= value.right(); ++x) {
            const QColor c = face.pixelColor(x, y);
            // Nearly equal channels mean pure grey, which rules out a coloured ink and lets the
            // red channel stand for brightness.
            EXPECT_LE(std::max({std::abs(c.red() - c.green()), std::abs(c.green() - c.blue())}), 2) << x << "," << y;
            darkest = std::min(darkest, c.red());
        }
    // The margin of 4 accepts 65 to 73, far from both 28 and 104.
    EXPECT_NEAR(darkest, 69, 4);
}

TEST_F(Bars, GenresToggleAndKeepTheirCaseAndAmpersands) {
    ListLibrary lib({genreTrack(1, "House"), genreTrack(2, "Techno"), genreTrack(3, "Rock"), genreTrack(4, "rock"),
                     genreTrack(5, "Drum & Bass")});
    auto panel = make(*lib);
    FilterBar* bar = panel->filterBar();
    // The second choice adds to the first instead of replacing it, hence "2 genres" below.
    item(bar->genreMenu(), "House")->trigger();
    item(bar->genreMenu(), "Techno")->trigger();
    drain();
    EXPECT_EQ(bar->genreMenu()->value(), "2 genres");
    // A chosen genre is found by its marked text, and triggering it again takes it out.
    item(bar->genreMenu(), QString::fromUtf8("House  \u2713"))->trigger();
    drain();
    EXPECT_EQ(bar->genreMenu()->value(), "Techno");
    item(bar->genreMenu(), QString::fromUtf8("Techno  \u2713"))->trigger();
    drain();
    EXPECT_EQ(bar->genreMenu()->value(), "All");
    ASSERT_TRUE(item(bar->genreMenu(), "Rock"));
    // "Rock" and "rock" are separate menu items, but choosing one finds both spellings: tracks 3
    // and 4.
    item(bar->genreMenu(), "rock")->trigger();
    drain();
    std::set<std::int64_t> ids;
    for (const auto& t : lib->filteredTracks()) ids.insert(t.id);
    EXPECT_EQ(ids, (std::set<std::int64_t>{3, 4}));
    // The menu text carries the doubled ampersand that menuTitle produces.
    QAction* dnb = item(bar->genreMenu(), "Drum && Bass");
    ASSERT_TRUE(dnb);
    dnb->trigger();
    item(bar->genreMenu(), "All genres")->trigger();
    drain();
    EXPECT_TRUE(lib->filter().genres.empty());
}

TEST_F(Bars, EnergyItemsAndClearFilters) {
    std::vector<Crate> crates = {Crate{7, "Three", 0, std::nullopt}};
    ListLibrary lib(test::generatedTracks(100), crates, {{7, {1, 2, 3}}});
    // Limits the table to three tracks, so the visible list and the filtered library can differ.
    lib->sidebar = Sidebar::crate(7);
    auto panel = make(*lib);
    FilterBar* bar = panel->filterBar();
    item(bar->energyMenu(), "7 or more")->trigger();
    drain();
    EXPECT_EQ(bar->energyMenu()->value(), "7+");
    // The count is the whole library's, whatever the sidebar shows.
    EXPECT_EQ(bar->matchCount()->text(), BrowserBars::matchCount(std::int64_t(lib->filteredTracks().size())));
    // Makes the check above meaningful: if both lists had the same size, it could not tell which
    // one was counted.
    EXPECT_GT(lib->filteredTracks().size(), lib->visibleTracks().size());
    // "7 or more" leaves the top open and reads "7+", while this item sets both ends and reads as
    // a range.
    item(bar->energyMenu(), QString::fromUtf8("High (7\u201310)"))->trigger();
    drain();
    EXPECT_EQ(bar->energyMenu()->value(), QString::fromUtf8("7\u201310"));

    QTest::keyClicks(panel->toolbar()->searchField(), "track");
    item(bar->scopeMenu(), "Album")->trigger();
    bar->halfDoubleChip()->click();
    // Typed but not applied, so the filter never holds 99. Clearing must empty the field all the
    // same.
    bar->minField()->setText("99");
    drain();
    ASSERT_TRUE(bar->clearButton()->isVisibleTo(bar));
    // One click has to reset the search, scope, chip, energy and both texts, and then hide the
    // button itself.
    bar->clearButton()->click();
    drain();
    EXPECT_EQ(lib->searchText(), "");
    EXPECT_EQ(panel->toolbar()->searchField()->text(), "");
    EXPECT_EQ(bar->scopeMenu()->value(), "All Fields");
    EXPECT_TRUE(bar->halfDoubleChip()->isOn());
    EXPECT_EQ(bar->minField()->text(), "");
    EXPECT_EQ(bar->maxField()->text(), "");
    EXPECT_FALSE(bar->clearButton()->isVisibleTo(bar));
}

TEST_F(Bars, TypedBPMTextsLiveAsLongAsTheBar) {
    ListLibrary lib(test::generatedTracks(20));
    auto panel = make(*lib);
    panel->filterBar()->minField()->setText("abc");
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::groups), Qt::LeftButton);
    drain();
    // The groups tab has a filter bar as well, and the unreadable text survives the move to it.
    EXPECT_EQ(panel->filterBar()->minField()->text(), "abc");
    // Nothing is drained between the two clicks, yet passing through a tab without a filter bar is
    // enough to lose the text.
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::automix), Qt::LeftButton);
    QTest::mouseClick(panel->toolbar()->button(BrowserTab::library), Qt::LeftButton);
    drain();
    EXPECT_EQ(panel->filterBar()->minField()->text(), "");
}

// ---------------------------------------------------------------- screenshots

TEST(BrowserScreens, TheStripSearchAndFilterBar) {
    test::pinLocaleAndZone();
    // Created before the display settings that are built on it, as in the fixture.
    auto defaults = UserDefaults::inMemory();
    DisplaySettings display(*defaults);
    test::DeckHarness a(0), b(1);
    a.build();
    b.build();
    LibraryTrack heard = genreTrack(5000, "House", 128);
    a.model().track = heard;
    a.model().tempoPercent = 2;
    ListLibrary lib(test::generatedTracks(1000));
    lib->sortOrder = {{TrackColumn::title, true}};
    BrowserTab tab = BrowserTab::library;
    // Only sizes the panel, without showing it or draining the queue, so the callers below do
    // their own draining.
    auto make = [&](QSize size) {
        auto p = std::make_unique<LibraryPanel>(
            *lib, Binding<BrowserTab>{[&] { return tab; }, [&](const BrowserTab& t) { tab = t; }},
            [](const LibraryTrack&, std::optional<int>) {}, [] {},
            LibraryPanelContext{{&a.model(), &b.model()}, &display});
        p->resize(size);
        return p;
    };
    {
        // The block ends this panel's life before the narrow one is made over the same model and
        // tab.
        auto panel = make({1512, 600});
        test::takeScreenshot(*panel, QSize(1512, 600), "browser/library-fresh");
        QTest::keyClicks(panel->toolbar()->searchField(), "track 0");
        // The filter is copied, edited and assigned back whole, which keeps the search text typed
        // just before.
        TrackFilter f = lib->filter();
        f.genres = {"House", "Techno"};
        lib->filter = f;
        MainQueue::drain();
        // Adds deck A's range of 125.3 to 135.8 to the search and the two genres.
        panel->filterBar()->deckChips()[0]->click();
        MainQueue::drain();
        const auto shot = test::takeScreenshot(*panel, QSize(1512, 600), "browser/library-filtered");
        EXPECT_TRUE(panel->filterBar()->clearButton()->isVisibleTo(panel.get()));
        // Looks for ink in the count's own rectangle, mapped into the panel: the label must be
        // drawn, not just present.
        EXPECT_TRUE(test::hasInk(shot.grab,
                                 QRect(panel->filterBar()->matchCount()->mapTo(panel.get(), QPoint(0, 0)),
                                       panel->filterBar()->matchCount()->size()),
                                 Theme::panel(), 40));
        QTest::mouseClick(panel->toolbar()->button(BrowserTab::automix), Qt::LeftButton);
        MainQueue::drain();
        test::takeScreenshot(*panel, QSize(1512, 600), "browser/automix");
        QTest::mouseClick(panel->toolbar()->button(BrowserTab::library), Qt::LeftButton);
        // The library is shared with the next block, so the filters are dropped to give the narrow
        // picture an unfiltered start.
        lib->clearFilters();
        MainQueue::drain();
    }
    {
        // Set before the panel exists, so it opens on this tab in a strip too narrow to show all
        // eight.
        tab = BrowserTab::nextTrack;
        auto panel = make({865, 420});
        test::takeScreenshot(*panel, QSize(865, 420), "browser/narrow-column");
    }
    // This test does not use the fixture, so it resets the shared queue itself, after both panels
    // are gone and while the decks still exist.
    MainQueue::resetForTesting();
}

} // namespace
