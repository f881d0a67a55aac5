// The track table's context menu: the pure item list in each case, the
// QMenu built from it, and a real right-click on the table (offscreen).
#include "../Library/PinnedLocale.h"
#include "../support/Screenshot.h"
#include "LibraryTableSupport.h"
#include "TrackMenuSupport.h"

#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace qf;
using test::describe;
using test::ListLibrary;
using Sidebar = LibraryViewModel::SidebarItem;

// Checks the track menu at three levels: the pure list from TrackMenu::items, the QMenu that
// TrackTable::fillMenu makes of it, and the popup that a right-click opens on a LibraryPanel. The
// list tests turn items into lines of text with describe and compare them with the UTF-8 literals
// that words() converts. The table tests click a cell, take the active popup, drive it with keys,
// and then look at the view model, at the pairs the load callback recorded or at grabbed pixels.
// After changing view-model state they drain the main queue, so that the widgets follow before the
// next click.
QStringList words(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts) out << QString::fromUtf8(t);
    return out;
}

class TrackMenuItems : public ::testing::Test {
protected:
    // The fixture is built before the test body runs, so the pinning comes before the first
    // library or panel.
    TrackMenuItems() { test::pinLocaleAndZone(); }
    // Runs after the test body's locals are gone, so whatever a library or panel posts while it is
    // torn down is in the queue by then, and the next test starts from a reset one.
    ~TrackMenuItems() override { MainQueue::resetForTesting(); }
};

TEST_F(TrackMenuItems, OneRowOnAllTracksWithoutCrates) {
    ListLibrary lib(test::generatedTracks(3));
    const auto items = TrackMenu::items({2}, *lib, nullptr);
    // The whole list is compared, so an item that is added, moved or renamed fails here, and so
    // does a shifted divider. The next test looks for single lines only.
    EXPECT_EQ(describe(items),
              words({"Load to Deck A [Shift+Left]", "Load to Deck B [Shift+Right]", "\u2014", "Rating \u25b8",
                     "Colour \u25b8", "\u2014", "Add to New Crate", "\u2014", "Add to Automix", "Play Next in Automix",
                     "Add to Current Set", "BPM \u25b8", "\u2014", "Edit Tags\u2026 [Ctrl+I]", "Re-analyze",
                     "Show in File Manager", "\u2014", "Remove from Library\u2026 (destructive)"}));
}

// Each case: the ids, the crates, the sidebar; what must and must not be there.
TEST_F(TrackMenuItems, ItemsFollowTheSetTheCratesAndTheSidebar) {
    // The last field makes the difference: with rules a crate is smart, even when the rule list is
    // empty as in `smart`; with nullopt it is a plain crate that tracks can be added to.
    const Crate warmUp{5, "Warm-up", 0, std::nullopt}, dnb{6, "Drum & Bass", 1, std::nullopt};
    const Crate smart{7, "Fresh", 2, SmartRules{SmartRules::Match::all, {}}};
    struct Case {
        const char* name;
        std::set<std::int64_t> ids;
        std::vector<Crate> crates;
        Sidebar sidebar;
        // Full lines as describe() writes them, hint and arrow included. A plain "Load to Deck A"
        // never equals "Load to Deck A [Shift+Left]", so in `absent` it would pass without
        // checking anything.
        std::vector<const char*> present, absent;
    };
    // "Remove from Crate" needs a sidebar that stands on an existing plain crate: 5 has it, the
    // smart crate 7 and the unknown 42 do not, and neither does All Tracks.
    const std::vector<Case> cases = {
        {"two rows", {1, 2}, {}, Sidebar::allTracks(), {"Edit Tags of 2 Tracks\u2026 [Ctrl+I]"},
         {"Load to Deck A [Shift+Left]", "Load to Deck B [Shift+Right]"}},
        {"unknown id", {99}, {}, Sidebar::allTracks(), {"Rating \u25b8"}, {"Load to Deck A [Shift+Left]"}},
        {"only smart crates", {1}, {smart}, Sidebar::allTracks(), {"Add to New Crate"}, {"Add to Crate \u25b8"}},
        {"plain crates", {1}, {warmUp, dnb}, Sidebar::allTracks(), {"Add to Crate \u25b8"}, {"Remove from Crate"}},
        {"on a plain crate", {1}, {warmUp, smart}, Sidebar::crate(5), {"Remove from Crate"}, {}},
        {"on a smart crate", {1}, {warmUp, smart}, Sidebar::crate(7), {}, {"Remove from Crate"}},
        {"on a crate that is gone", {1}, {warmUp}, Sidebar::crate(42), {}, {"Remove from Crate"}},
    };
    for (const Case& c : cases) {
        // A fresh library for each case, because the sidebar is set on it. Crate 5 holds all three
        // tracks and crate 6 none.
        ListLibrary lib(test::generatedTracks(3), c.crates, {{5, {1, 2, 3}}, {6, {}}});
        lib->sidebar = c.sidebar;
        const QStringList shown = describe(TrackMenu::items(c.ids, *lib, nullptr));
        for (const char* p : c.present) EXPECT_TRUE(shown.contains(QString::fromUtf8(p))) << c.name << ": " << p;
        for (const char* a : c.absent) EXPECT_FALSE(shown.contains(QString::fromUtf8(a))) << c.name << ": " << a;
    }
    // No ids give an empty list, not a menu whose items would act on nothing.
    ListLibrary none(test::generatedTracks(3));
    EXPECT_TRUE(TrackMenu::items({}, *none, nullptr).empty());
}

// Chosen after the track left the library: the Load item loads nothing and
// the tag editor does not open.
TEST_F(TrackMenuItems, ATrackGoneBeforeTheChoiceIsSkipped) {
    ListLibrary lib(test::generatedTracks(3));
    std::vector<std::int64_t> loaded;
    // The items are built while track 2 is still there, so the Load item exists. The callback
    // records ids, so an empty `loaded` shows that the action looks the track up when it is
    // called.
    const auto items = TrackMenu::items({2}, *lib, nullptr, [&](const LibraryTrack& t, std::optional<int>) {
        loaded.push_back(t.id);
    });
    // Index 1 is the track with id 2. After reload() the view model no longer has it, while
    // `items` still holds the actions made before.
    lib.reads->tracks.erase(lib.reads->tracks.begin() + 1);
    lib->reload();
    // findItem compares the bare text, so the hint that describe() puts in brackets is left out of
    // the name.
    test::findItem(items, "Load to Deck A")->call();
    EXPECT_TRUE(loaded.empty());
    lib->tagEditorIDs = std::nullopt;
    test::findItem(items, QString::fromUtf8("Edit Tags\u2026"))->call();
    EXPECT_EQ(lib->tagEditorIDs(), std::nullopt);
}

TEST_F(TrackMenuItems, TheSubmenus) {
    const Crate warmUp{5, "Warm-up", 0, std::nullopt}, dnb{6, "Drum & Bass", 1, std::nullopt};
    ListLibrary lib(test::generatedTracks(3), {warmUp, dnb});
    const auto items = TrackMenu::items({1}, *lib, nullptr);
    // A name that is not found records a failure and gives an empty list, so the comparison fails
    // as well and no null pointer is followed.
    const auto sub = [&](const char* name) {
        const TrackMenuItem* i = test::findItem(items, QString::fromUtf8(name));
        EXPECT_TRUE(i) << name;
        return i ? describe(i->children) : QStringList();
    };
    // The digit in each hint is the number of stars, so the list runs from Alt+5 down to Alt+0 for
    // no rating.
    EXPECT_EQ(sub("Rating"), words({"\u2605\u2605\u2605\u2605\u2605 [Alt+5]", "\u2605\u2605\u2605\u2605 [Alt+4]",
                                    "\u2605\u2605\u2605 [Alt+3]", "\u2605\u2605 [Alt+2]", "\u2605 [Alt+1]",
                                    "No Rating [Alt+0]"}));
    EXPECT_EQ(sub("Colour"),
              words({"Red", "Orange", "Yellow", "Green", "Teal", "Blue", "Purple", "Pink", "\u2014", "None"}));
    // The examples undo each other: 135 times two thirds is 90, and 90 times one and a half is
    // 135.
    EXPECT_EQ(sub("BPM"), words({"Double (\u00d72)", "Halve (\u00f72)", "\u2014", "\u00d7\u2154 (e.g. 135 \u2192 90)",
                                 "\u00d71\u00bd (e.g. 90 \u2192 135)"}));
    EXPECT_EQ(sub("Add to Crate"), words({"Warm-up", "Drum & Bass"}));
}

// The QMenu: "&" doubled, hints in the shortcut column binding no key, the
// destructive item marked.
TEST_F(TrackMenuItems, TheQMenuBuiltFromTheItems) {
    // One name has an ampersand, which Qt reads as a mnemonic mark in action texts; the other has
    // tags, which must stay as typed.
    const Crate dnb{6, "Drum & Bass", 0, std::nullopt}, markup{7, "<b>x</b>", 1, std::nullopt};
    ListLibrary lib(test::generatedTracks(3), {dnb, markup});
    QMenu menu;
    TrackTable::fillMenu(menu, TrackMenu::items({1, 2}, *lib, nullptr));
    QAction* crates = test::actionIn(&menu, "Add to Crate");
    ASSERT_TRUE(crates && crates->menu());
    ASSERT_EQ(crates->menu()->actions().size(), 2);
    EXPECT_EQ(crates->menu()->actions()[0]->text(), "Drum && Bass");
    EXPECT_EQ(crates->menu()->actions()[1]->text(), "<b>x</b>");
    QAction* tags = test::actionIn(&menu, QString::fromUtf8("Edit Tags of 2 Tracks\u2026"));
    ASSERT_TRUE(tags);
    // Qt puts what follows the tab into the shortcut column. actionIn cuts it off before
    // comparing, which is why the lookup above works without it.
    EXPECT_EQ(tags->text(), QString::fromUtf8("Edit Tags of 2 Tracks\u2026\tCtrl+I"));
    QAction* rating = test::actionIn(&menu, "Rating");
    ASSERT_TRUE(rating && rating->menu());
    // The key names are text only; no action may carry a real QAction shortcut, in the top menu or
    // in Rating.
    for (QMenu* m : {&menu, rating->menu()})
        for (QAction* a : m->actions()) EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    EXPECT_EQ(rating->menu()->actions()[0]->text(), QString::fromUtf8("\u2605\u2605\u2605\u2605\u2605\tAlt+5"));
    QAction* remove = test::actionIn(&menu, QString::fromUtf8("Remove from Library\u2026"));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->property("destructive").toBool());
    EXPECT_FALSE(tags->property("destructive").toBool());
    // Separators are actions too and count here, as they do among the 18 lines of the one-row list
    // in the first test.
    EXPECT_EQ(menu.actions().size(), 16); // no Load items for two rows
}

// Holds what the panel's callbacks write: the current tab and the pairs of track id and deck. As
// fixture members they outlive a panel that the test body keeps as a local.
class TrackMenuOnTable : public TrackMenuItems {
protected:
    std::unique_ptr<LibraryPanel> make(LibraryViewModel& m) {
        auto p = std::make_unique<LibraryPanel>(
            m, Binding<BrowserTab>{[this] { return tab; }, [this](const BrowserTab& t) { tab = t; }},
            [this](const LibraryTrack& t, std::optional<int> deck) { loaded.emplace_back(t.id, deck); }, [] {});
        // Shown and laid out before it is returned, so that cell rectangles and global positions
        // are real when a test clicks.
        p->resize(1000, 500);
        p->show();
        QApplication::processEvents();
        return p;
    }
    // The id has to be one the table shows, since the optional row is dereferenced directly. The
    // point is used in the viewport's coordinates, so clicks go to table.viewport().
    QPoint rowPoint(TrackTable& t, std::int64_t id) {
        return t.cellRect(*t.tableModel().rowOf(id), TrackColumn::artist).center();
    }
    BrowserTab tab = BrowserTab::library;
    std::vector<std::pair<std::int64_t, std::optional<int>>> loaded;
};

TEST_F(TrackMenuOnTable, ARightClickActsOnTheRowAndLeavesTheSelection) {
    ListLibrary lib(test::generatedTracks(6));
    auto panel = make(*lib);
    TrackTable& table = *panel->trackTable();
    lib->selection = {1, 2, 3};
    MainQueue::drain();
    // Row 5 lies outside the selection, so the menu is for that track alone.
    QTest::mouseClick(table.viewport(), Qt::RightButton, {}, rowPoint(table, 5));
    QMenu* menu = test::openPopup();
    ASSERT_TRUE(menu);
    EXPECT_EQ(lib->selection(), (LibraryViewModel::Selection{1, 2, 3}));
    // One row: the Load items are there and load that row.
    ASSERT_TRUE(test::choose({"Load to Deck B"}));
    EXPECT_EQ(test::openPopup(), nullptr);
    ASSERT_EQ(loaded.size(), 1u);
    // Decks count from 0, so Deck B arrives as 1.
    EXPECT_EQ(loaded[0], (std::pair<std::int64_t, std::optional<int>>(5, 1)));

    // On a selected row: the whole selection.
    QTest::mouseClick(table.viewport(), Qt::RightButton, {}, rowPoint(table, 2));
    ASSERT_TRUE(test::openPopup());
    EXPECT_TRUE(test::actionIn(test::openPopup(), QString::fromUtf8("Edit Tags of 3 Tracks\u2026")));
    ASSERT_TRUE(test::choose({QString::fromUtf8("Edit Tags of 3 Tracks\u2026")}));
    // The choice sets the ids at once; the editor itself is there only after the drain.
    EXPECT_EQ(lib->tagEditorIDs(), (std::vector<std::int64_t>{1, 2, 3}));
    MainQueue::drain();
    ASSERT_TRUE(panel->tagEditor());
    lib->tagEditorIDs = std::nullopt;
    MainQueue::drain();
    QApplication::processEvents();

    // Below the last row: nothing opens.
    QTest::mouseClick(table.viewport(), Qt::RightButton, {}, QPoint(40, table.viewport()->height() - 4));
    EXPECT_EQ(test::openPopup(), nullptr);
}

// The open menu as a DJ sees it: two rows, "Rating" open; the removal's ink.
TEST_F(TrackMenuOnTable, TheOpenMenuWithRatingOpenAndTheRedRemoval) {
    ListLibrary lib(test::generatedTracks(12), {{5, "Warm-up", 0, std::nullopt}, {6, "Drum & Bass", 1, std::nullopt}});
    auto panel = make(*lib);
    TrackTable& table = *panel->trackTable();
    lib->selection = {3, 4};
    MainQueue::drain();
    QTest::mouseClick(table.viewport(), Qt::RightButton, {}, rowPoint(table, 3));
    QMenu* menu = test::openPopup();
    ASSERT_TRUE(menu);
    QAction* remove = test::actionIn(menu, QString::fromUtf8("Remove from Library\u2026"));
    ASSERT_TRUE(remove);
    // The removal's text ink: red pixels inside its row, none in its neighbour's.
    const QImage shot = menu->grab().toImage();
    // Shrunk by 8 pixels at the sides and 2 above and below, so that pixels on the row's border do
    // not count.
    const QRect removeRow = menu->actionGeometry(remove).adjusted(8, 2, -8, -2);
    const QRect other = menu->actionGeometry(test::actionIn(menu, "Re-analyze")).adjusted(8, 2, -8, -2);
    // QRect's right() and bottom() are the last pixels inside, hence the <= in both loops.
    const auto reds = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (test::isColour(shot, QPoint(x, y), Theme::systemRed, 40)) ++n;
        return n;
    };
    EXPECT_GT(reds(removeRow), 10);
    EXPECT_EQ(reds(other), 0);

    QAction* rating = test::actionIn(menu, "Rating");
    // Opened with the keys but not chosen from, so that both menus stay up for the picture.
    menu->setActiveAction(rating);
    QTest::keyClick(menu, Qt::Key_Right);
    ASSERT_TRUE(rating->menu()->isVisible());
    // The panel, the menu and its submenu as one picture.
    QImage picture = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    {
        // The painter has its own block, so it is done with the image before save().
        QPainter p(&picture);
        // A popup's pos() is global, so it is mapped into the panel's picture; what lies outside
        // the panel is cut off.
        const QPoint at = panel->mapFromGlobal(menu->pos());
        p.drawImage(at, menu->grab().toImage());
        p.drawImage(panel->mapFromGlobal(rating->menu()->pos()), rating->menu()->grab().toImage());
    }
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/browser"));
    picture.save(QStringLiteral(QF_SCREENS_DIR "/browser/track-menu-rating-") + QGuiApplication::platformName() +
                 QStringLiteral(".png"));
    if (test::onX()) {
        // The X server shows the menus once it has mapped and drawn them.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(rating->menu()));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        screen.save(QStringLiteral(QF_SCREENS_DIR "/browser/track-menu-rating-screen.png"));
    }
    rating->menu()->close();
    menu->close();
}

} // namespace
