// The Automix tab on a list library and a real controller whose published
// state the tests assign: the compact track row, the header strip, the
// queue list with its lines, menus, drags and drops, the transport and
// options, and the screenshots (offscreen).
#include "../Browser/LibraryTableSupport.h"
#include "../LibraryModel/FakeFileWork.h"
#include "../../Platform/MediaFixtures.h"
#include "../support/DeckTestSupport.h"
#include "../support/FakeBridgeMaker.h"
#include "../support/Screenshot.h"

#include "Core/Process.h"
#include "Library/LibraryDate.h"
#include "Settings/UserDefaults.h"
#include "Tasks/Tasks.h"
#include "ZentropeUI/Automix/AutomixControls.h"
#include "ZentropeUI/Automix/AutomixView.h"
#include "ZentropeUI/Browser/CompactTrackRow.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

namespace qf {
namespace {

using Status = AutomixController::Status;

// The coalesced changes delivered, then the events they posted.
void settle() {
    // Each side can feed the other: a delivered change may post Qt events, and handling those may
    // queue further changes. Three rounds let a short chain run out, and the fixed count keeps the
    // loop from going on as long as something keeps posting.
    for (int i = 0; i < 3; ++i) {
        MainQueue::drain();
        QCoreApplication::processEvents();
    }
}

QColor over(const QColor& base, const QColor& top, double alpha) {
    return QColor::fromRgbF(float(base.redF() * (1 - alpha) + top.redF() * alpha),
                            float(base.greenF() * (1 - alpha) + top.greenF() * alpha),
                            float(base.blueF() * (1 - alpha) + top.blueF() * alpha));
}

// Makes a track that counts as analysed, with the same artist, genre, key and energy each time, so
// two tracks differ only in id, title, path, tempo and length. The path is made from the title and
// no file is written for it.
LibraryTrack track(std::int64_t id, const std::string& title, double bpm, double duration = 200) {
    LibraryTrack t;
    t.id = id;
    t.path = "/music/" + title + ".wav";
    t.title = title;
    t.artist = "Artist";
    t.genre = "House";
    t.bpm = bpm;
    t.gridAnchor = 0;
    t.duration = duration;
    t.key = MusicalKey::fromCamelot(8, true);
    t.energy = 6;
    t.analysisVersion = 1;
    return t;
}

// ---------------------------------------------------------------- compact row

QImage rowImage(const LibraryTrack& t, LibraryViewModel& library, int width) {
    // The row is painted straight into an image filled with the panel colour, with no widget in
    // between, so whatever differs from the panel is the row's own drawing.
    QImage image(width, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme::panel());
    QPainter p(&image);
    CompactTrackRow::paint(p, QRectF(0, 0, width, 32), t, library, 0, {}, 0);
    p.end();
    return image;
}

// The artist and the genre are taken away in turn, so the dot may stand only between two parts
// that are both there. The last artist holds a line break, which must become a space, and angle
// brackets, which must stay as plain characters.
TEST(CompactTrackRow, SubtitleLeavesOutWhatIsMissing) {
    LibraryTrack t;
    t.artist = "Kiri";
    t.genre = "House";
    EXPECT_EQ(CompactTrackRow::subtitle(t), QStringLiteral("Kiri \u00b7 House"));
    t.artist.clear();
    EXPECT_EQ(CompactTrackRow::subtitle(t), QStringLiteral("House"));
    t.genre.clear();
    EXPECT_EQ(CompactTrackRow::subtitle(t), QString());
    t.artist = "A\nB <b>";
    EXPECT_EQ(CompactTrackRow::subtitle(t), QStringLiteral("A B <b>"));
}

TEST(CompactTrackRow, TheCellsStandWhereTheLayoutPutsThem) {
    test::ListLibrary lib({});
    // The cells hang from the right edge in a chain. At width 600 energy ends at 592, and key, BPM
    // and title each end 8 before the cell to their right, so a change to one cell's width moves
    // those to its left.
    for (int width : {600, 320}) {
        // 300 wide letters cannot fit the title block at either width. The two tracks share the
        // tempo, key and energy, so a pixel that differs in the cells on the right can come only
        // from the title.
        LibraryTrack longOne = track(1, std::string(300, 'W'), 128);
        LibraryTrack shortOne = track(2, "Hi", 128);
        const auto l = CompactTrackRow::layout(QRectF(0, 0, width, 32), 0);
        EXPECT_DOUBLE_EQ(l.energy.right(), width - 8.0);
        EXPECT_DOUBLE_EQ(l.key.right(), l.energy.left() - 8);
        EXPECT_DOUBLE_EQ(l.bpm.right(), l.key.left() - 8);
        EXPECT_DOUBLE_EQ(l.title.right(), l.bpm.left() - 8);
        EXPECT_DOUBLE_EQ(l.cover.left(), 8);
        const QImage a = rowImage(longOne, *lib, width), b = rowImage(shortOne, *lib, width);
        // The same cells, pixel for pixel, right of the title block.
        const int from = int(l.bpm.left());
        for (int y = 0; y < 32; ++y)
            for (int x = from; x < width; ++x) ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << width << " " << x << "," << y;
        // The long title stops before the BPM cell.
        EXPECT_FALSE(test::hasInk(a, QRect(int(l.title.right()) + 1, 0, from - int(l.title.right()) - 1, 32),
                                  Theme::panel(), 30));
        // No artwork: the placeholder's fill at the cover's corner.
        EXPECT_TRUE(test::isColour(a, l.cover.topLeft().toPoint() + QPoint(4, 4), Theme::panelRaised(), 6));
    }
}

TEST(CompactTrackRow, ATitleAloneIsCentred) {
    test::ListLibrary lib({});
    LibraryTrack t = track(1, "Title", 128);
    t.artist.clear();
    t.genre.clear();
    const QImage image = rowImage(t, *lib, 600);
    const auto l = CompactTrackRow::layout(QRectF(0, 0, 600, 32), 0);
    // The limits start outside the range a scan can find. If no ink turns up they stay at 32 and
    // -1, and both checks below fail instead of passing by chance.
    int top = 32, bottom = -1;
    for (int y = 0; y < 32; ++y)
        if (test::hasInk(image, QRect(int(l.title.left()), y, 60, 1), Theme::panel(), 60)) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    // The row is 32 high, so its middle is at 16. A title standing wholly in the upper half, as if
    // a subtitle followed, would fail the second check.
    EXPECT_LT(top, 16);
    EXPECT_GT(bottom, 16);
}

TEST(CompactTrackRow, KeysAndTheirTooltips) {
    test::ListLibrary lib({});
    const QRectF rect(0, 0, 600, 32);
    const auto l = CompactTrackRow::layout(rect, 0);
    LibraryTrack t = track(1, "Keys", 128);
    // The track now has both a key of its own, 8B, and a file tag that says A minor. A tooltip
    // that starts with 8B shows that the track's own key comes before the tag.
    t.key = MusicalKey::fromCamelot(8, false); // C major
    t.tagKey = "Am";
    EXPECT_TRUE(CompactTrackRow::tooltipAt(l.key.center(), rect, t, *lib, 0).startsWith(QStringLiteral("8B")));
    t.key.reset();
    EXPECT_EQ(CompactTrackRow::tooltipAt(l.key.center(), rect, t, *lib, 0),
              QStringLiteral("8A  \u00b7  A minor (from file tag)"));
    // H# is not a key name, so the tag gives no key and the tooltip is empty instead of repeating
    // the raw text.
    t.tagKey = "H#";
    EXPECT_EQ(CompactTrackRow::tooltipAt(l.key.center(), rect, t, *lib, 0), QString());
    EXPECT_FALSE(CompactTrackRow::tooltipAt(l.bpm.center(), rect, t, *lib, 0).isEmpty());
}

// ---------------------------------------------------------------- the tab

struct Tab {
    // Members are destroyed in reverse order, so the view, declared last, goes before the library,
    // the controller and the decks it was given. The defaults stand before the controller for the
    // same reason.
    test::ListLibrary lib;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    AutomixController automix{*defaults};
    test::FakeBridgeMaker maker;
    test::DeckHarness deckA{0}, deckB{1};
    std::unique_ptr<AutomixView> view;

    // The decks are built here because make() hands their models to the view.
    explicit Tab(std::vector<LibraryTrack> tracks = {}) : lib(std::move(tracks)) {
        deckA.build();
        deckB.build();
        // The title sort gives the table a known order, which Add Selected is checked against.
        lib->sortOrder = {{TrackColumn::title, true}};
    }
    // Builds the view on the controller's state as it stands. State assigned before the call tests
    // the first layout, and state assigned after it, followed by settle(), tests the update. The
    // fixture keeps the view, and a second call destroys the earlier one.
    AutomixView& make(QSize size = {1512, 500}) {
        view = std::make_unique<AutomixView>(automix, *lib, std::vector<DeckViewModel*>{&deckA.model(), &deckB.model()});
        view->resize(size);
        view->show();
        settle();
        return *view;
    }
    // Settles first, so that state assigned just before the call is in the picture. The image has
    // the view's own coordinates, the same that rowRect() returns.
    QImage grab() {
        settle();
        // The panel colour behind the transparent tab, as the library panel paints it.
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Theme::panel());
        QPainter p(&image);
        // DrawChildren is passed without DrawWindowBackground, so the view's window background is
        // not painted over the panel colour filled in above.
        view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        return image;
    }
    // visualRect() answers in the viewport's coordinates, and mapping them to the view lets the
    // rectangle index straight into the image from grab(). It needs a list, which the view has
    // only while there is something to show, and it should be read after settling because rows
    // change height and place.
    QRect rowRect(int row) {
        AutomixQueueList* list = view->list();
        const QRect r = list->visualRect(list->model()->index(row, 0));
        return QRect(list->viewport()->mapTo(view.get(), r.topLeft()), r.size());
    }
};

// The caller has to keep the data alive while events are sent, since a Qt drag event only points
// to it.
std::unique_ptr<QMimeData> urlDrag(const QList<QUrl>& urls) {
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);
    return mime;
}

// Sends one event straight to the widget, at its centre, without a real drag, and tells whether it
// was accepted. DragLeave has no answer, so it returns true and takes a null mime. A type other
// than DragLeave or Drop is sent as DragEnter.
bool sendDrag(QWidget* target, QEvent::Type type, const QMimeData* mime) {
    const QPoint at = target->rect().center();
    if (type == QEvent::DragLeave) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return true;
    }
    if (type == QEvent::Drop) {
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}

TEST(AutomixTab, EmptyShowsTheStateAndTintsOnlyForLocalFiles) {
    Tab tab;
    AutomixView& view = tab.make();
    ASSERT_TRUE(view.emptyState());
    EXPECT_FALSE(view.list());
    EXPECT_EQ(view.emptyState()->title(), QStringLiteral("Build an Automix queue"));
    EXPECT_TRUE(view.emptyState()->description().startsWith(QStringLiteral("Drag tracks here, right-click tracks \u25b8")));
    EXPECT_FALSE(view.summaryLabel()->isVisible());
    EXPECT_FALSE(view.clearButton()->isVisible());
    EXPECT_EQ(view.controls()->width(), int(AutomixControls::panelWidth));

    // The probe sits 10 px below the top of the body, away from the text in the middle, so it
    // reads the background alone.
    const QPoint bodyCentre = view.body()->geometry().center();
    const QPoint probe(bodyCentre.x(), view.body()->geometry().top() + 10);
    EXPECT_TRUE(test::isColour(tab.grab(), probe, Theme::panel(), 2));
    auto local = urlDrag({QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav"))});
    // The drag is over the header while the probe is in the body, so the tint has to reach beyond
    // the widget that got the event.
    EXPECT_TRUE(sendDrag(view.header(), QEvent::DragEnter, local.get()));
    EXPECT_TRUE(view.isTargeted());
    EXPECT_TRUE(test::isColour(tab.grab(), probe, over(Theme::panel(), Theme::automix, 0.08), 2));
    sendDrag(view.header(), QEvent::DragLeave, nullptr);
    EXPECT_FALSE(view.isTargeted());
    EXPECT_TRUE(test::isColour(tab.grab(), probe, Theme::panel(), 2));

    auto remote = urlDrag({QUrl(QStringLiteral("https://example.com/a.mp3"))});
    EXPECT_FALSE(sendDrag(view.header(), QEvent::DragEnter, remote.get()));
    EXPECT_FALSE(view.isTargeted());
    // QUrl::isLocalFile() says yes to a file URL even when it names a host, so refusing this one
    // takes a check beyond that call.
    auto other = urlDrag({QUrl(QStringLiteral("file://nas/music/a.mp3"))});
    EXPECT_FALSE(sendDrag(view.body(), QEvent::DragEnter, other.get()));
}

TEST(AutomixTab, TheNowPlayingRowShowsItsDeck) {
    Tab tab;
    // The state is assigned without a run. A current track is enough to replace the empty state
    // with a list, while the summary and the clear button speak of the queue, which is empty here,
    // and stay hidden.
    tab.automix.current = AutomixController::Item::make(track(1, "Now", 124));
    tab.automix.currentDeck = std::optional<int>(1);
    AutomixView& view = tab.make();
    ASSERT_TRUE(view.list());
    EXPECT_EQ(view.list()->model()->rowCount(), 1);
    EXPECT_FALSE(view.summaryLabel()->isVisible());
    EXPECT_FALSE(view.clearButton()->isVisible());
    EXPECT_EQ(view.list()->queueDelegate()->deckTag(), QStringLiteral("DECK B"));
    const QRect row = tab.rowRect(0);
    EXPECT_EQ(row.height(), AutomixQueueDelegate::nowPlayingHeight);
    QImage image = tab.grab();
    // The layout is worked out for a rectangle at the origin, so row.left() and row.top() are
    // added to reach the pixels in the image.
    const auto l = view.list()->queueDelegate()->layout(QRect(QPoint(), row.size()), 0);
    // The tag's ink in deck B's accent.
    const QRect tag = QRect(row.left() + int(l.compact.right()) - 40, row.top() + 4, 40, row.height() - 8);
    // Smoothed text has few pixels of the pure colour, so one pixel within 40 of the accent is
    // enough, and the loops stop at the first hit.
    bool accent = false;
    for (int y = tag.top(); y <= tag.bottom() && !accent; ++y)
        for (int x = tag.left(); x <= tag.right() && !accent; ++x)
            accent = test::isColour(image, QPoint(x, y), Theme::deckAccent(tab.deckB.model().id), 40);
    EXPECT_TRUE(accent);
    // The row's tint clear of glyphs and text (in the gap before the cover).
    EXPECT_TRUE(test::isColour(image, QPoint(row.left() + int(l.compact.left()) + 3, row.top() + 5),
                               over(Theme::panel(), Theme::play(), 0.08), 3));
    // The track stays current but has no deck. The row remains and its tag goes, and searching the
    // same rectangle again shows that the accent found before belonged to the tag.
    tab.automix.currentDeck = std::nullopt;
    settle();
    EXPECT_EQ(view.list()->queueDelegate()->deckTag(), QString());
    image = tab.grab();
    accent = false;
    for (int y = tag.top(); y <= tag.bottom() && !accent; ++y)
        for (int x = tag.left(); x <= tag.right() && !accent; ++x)
            accent = test::isColour(image, QPoint(x, y), Theme::deckAccent(tab.deckB.model().id), 40);
    EXPECT_FALSE(accent);
}

TEST(AutomixTab, TheHeadIsTintedWhereverItGoes) {
    Tab tab;
    tab.automix.add({track(1, "One", 124), track(2, "Two", 124), track(3, "Three", 124)});
    AutomixView& view = tab.make();
    ASSERT_TRUE(view.list());
    EXPECT_TRUE(view.summaryLabel()->isVisible());
    // Three tracks of 200 s, the default length of track(), make 600 s, which reads as 10:00.
    EXPECT_EQ(view.summaryLabel()->text(), QStringLiteral("3 up next \u00b7 10:00"));
    // Two pixels in from the row's corner there is no text or cover, so the tint can be compared
    // closely.
    auto probeRow = [&](int row) {
        const QRect r = tab.rowRect(row);
        return QPoint(r.left() + 2, r.top() + 2);
    };
    QImage image = tab.grab();
    EXPECT_EQ(tab.rowRect(0).height(), AutomixQueueDelegate::rowHeight); // no line without a current item
    EXPECT_TRUE(test::isColour(image, probeRow(0), over(Theme::panel(), Theme::automix, 0.07), 2));
    EXPECT_TRUE(test::isColour(image, probeRow(1), Theme::panel(), 2));
    const QUuid third = tab.automix.queue()[2].id;
    // Position 3 is the end of the queue as it was before the move, so One goes last and the order
    // becomes Two, Three, One. The tint belongs to row 0 and not to a track: Two takes it on, and
    // One in row 2 has lost it.
    tab.automix.move({0}, 3);
    settle();
    image = tab.grab();
    EXPECT_EQ(tab.automix.queue()[0].track.title, "Two");
    EXPECT_TRUE(test::isColour(image, probeRow(0), over(Theme::panel(), Theme::automix, 0.07), 2));
    EXPECT_TRUE(test::isColour(image, probeRow(2), Theme::panel(), 2));
    (void)third;
}

TEST(AutomixTab, AddSelectedQueuesTheSelectionInTableOrder) {
    Tab tab({track(1, "X", 120), track(2, "Y", 121), track(3, "Z", 122)});
    AutomixView& view = tab.make();
    EXPECT_FALSE(view.addSelectedButton()->isEnabled());
    // Z's id is written before X's, yet X must be queued first because it stands higher in the
    // table.
    tab.lib->selection = {3, 1};
    settle();
    ASSERT_TRUE(view.addSelectedButton()->isEnabled());
    view.addSelectedButton()->click();
    ASSERT_EQ(tab.automix.queue().size(), 2u);
    EXPECT_EQ(tab.automix.queue()[0].track.title, "X");
    EXPECT_EQ(tab.automix.queue()[1].track.title, "Z");
    // A second click queues the same two tracks again. Duplicates are allowed, and each entry gets
    // an id of its own, so two entries with the same track can still be told apart.
    view.addSelectedButton()->click();
    ASSERT_EQ(tab.automix.queue().size(), 4u);
    std::set<QUuid> ids;
    for (const auto& item : tab.automix.queue()) ids.insert(item.id);
    EXPECT_EQ(ids.size(), 4u);
    // The search leaves only Y in the table. Neither X nor Z can be seen any more, so the click
    // adds nothing and the queue stays at four.
    tab.lib->searchText = QStringLiteral("Y");
    settle();
    view.addSelectedButton()->click();
    EXPECT_EQ(tab.automix.queue().size(), 4u);
}

TEST(AutomixTab, LoadSetListsTheSetsAndLoadsOne) {
    Tab tab({track(1, "A", 120), track(2, "B", 124)});
    AutomixView& view = tab.make();
    // The menu is filled by a direct call, without being opened. When there are no sets it holds a
    // single disabled line that says so.
    view.fillLoadSetMenu();
    ASSERT_EQ(view.loadSetMenu()->actions().size(), 1);
    EXPECT_EQ(view.loadSetMenu()->actions()[0]->text(), QStringLiteral("No sets yet \u2014 make one in Set Planner"));
    EXPECT_FALSE(view.loadSetMenu()->actions()[0]->isEnabled());

    LibraryTrack bridge = track(3, "Bridge", 120);
    bridge.tempoMap = TempoMap{120, 124, 16, 32, 16, 4, 0};
    // The data is written into the fake store and the model does not know of it until reload(),
    // which has to come before the menu is filled again.
    tab.lib.reads->tracks.push_back(bridge);
    tab.lib.reads->sets = {{10, "Warm-up"}, {11, "Drum & Bass"}};
    // The members stand in the order 1, 3, 2. Sorting by id or by title would both put Bridge
    // last, so finding it second shows that the set's own order is kept.
    tab.lib.reads->setMembers[10] = {1, 3, 2};
    tab.lib->reload();
    settle();
    view.fillLoadSetMenu();
    const auto actions = view.loadSetMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    // Qt takes a single ampersand in a menu text as the mark of a shortcut letter, so a name that
    // contains one must double it.
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Drum && Bass"));
    actions[0]->trigger();
    EXPECT_EQ(tab.lib->selectedSetID(), std::optional<std::int64_t>(10));
    ASSERT_EQ(tab.automix.queue().size(), 3u);
    EXPECT_EQ(tab.automix.queue()[1].track.title, "Bridge");
    view.fillLoadSetMenu();
    // Set 11 has no members. Loading a set replaces the queue and does not add to it, so the three
    // tracks loaded before must go and leave it empty.
    view.loadSetMenu()->actions()[1]->trigger();
    EXPECT_TRUE(tab.automix.queue().empty());
}

TEST(AutomixTab, BridgeMarkersTellWhoAddedThem) {
    Tab tab;
    LibraryTrack bridge = track(3, "Bridge", 120);
    bridge.tempoMap = TempoMap{120, 124, 16, 32, 16, 4, 0};
    // The same bridge track is queued twice and only the flag differs, so the marker must show on
    // both while the tooltip tells them apart. Nothing is current, so list rows 1 and 2 are queue
    // entries 1 and 2.
    tab.automix.queue = {AutomixController::Item::make(track(1, "A", 120)),
                         AutomixController::Item::make(bridge, true), AutomixController::Item::make(bridge, false)};
    AutomixView& view = tab.make();
    AutomixQueueList* list = view.list();
    ASSERT_TRUE(list);
    const QImage image = tab.grab();
    for (auto [row, tip] : {std::pair{1, "Bridge added by Automix"}, std::pair{2, "Bridge track"}}) {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        // Here the layout gets the row's rectangle in viewport coordinates, unlike in the
        // now-playing test. The marker's centre can then serve as the tooltip position as it is,
        // and only the search in the image needs the mapping.
        const auto l = list->queueDelegate()->layout(r, row);
        ASSERT_FALSE(l.marker.isEmpty());
        const QRect marker = QRect(list->viewport()->mapTo(&view, l.marker.toRect().topLeft()), l.marker.size().toSize());
        bool ink = false;
        for (int y = marker.top(); y <= marker.bottom() && !ink; ++y)
            for (int x = marker.left(); x <= marker.right() && !ink; ++x)
                ink = test::isColour(image, QPoint(x, y), Theme::bridge, 30);
        EXPECT_TRUE(ink) << row;
        const QPoint at = l.marker.center().toPoint();
        // An item view gets its tooltip events through its viewport, so the event is sent there
        // and not to the list. QToolTip::text() then returns the text on show.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), QString::fromLatin1(tip)) << row;
        QToolTip::hideText();
    }
}

TEST(AutomixTab, RowMenuPlaysNextOrRemoves) {
    Tab tab;
    tab.automix.add({track(1, "A", 120), track(2, "B", 120), track(3, "C", 120), track(4, "D", 120)});
    tab.automix.current = AutomixController::Item::make(track(9, "Now", 120));
    AutomixView& view = tab.make();
    AutomixQueueList* list = view.list();
    EXPECT_EQ(list->makeRowMenu(0), nullptr); // the now-playing row
    // The now-playing track takes list row 0, so queue entry n stands in row n + 1: entry 2, C, is
    // reached through row 3 below.
    const QUuid third = tab.automix.queue()[2].id;
    QMenu* menu = list->makeRowMenu(3);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Play Next"));
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Remove from Queue"));
    EXPECT_TRUE(menu->actions()[2]->property("destructive").toBool());
    // The destructive item's ink is red in a grab of the open menu.
    menu->popup(view.mapToGlobal(QPoint(100, 100)));
    // popup() returns at once, unlike exec(), so the waiting events are handled here before the
    // menu is grabbed.
    settle();
    const QImage shot = menu->grab().toImage();
    const QRect item = menu->actionGeometry(menu->actions()[2]);
    bool red = false;
    for (int y = item.top(); y <= item.bottom() && !red; ++y)
        for (int x = item.left(); x <= item.right() && !red; ++x)
            red = test::isColour(shot, QPoint(x, y), Theme::systemRed, 40);
    EXPECT_TRUE(red);
    menu->hide();
    menu->actions()[0]->trigger();
    delete menu;
    settle();
    EXPECT_EQ(tab.automix.queue()[0].id, third);
    // C is at the head by now. Play Next on row 1 asks for the place it already has, and the queue
    // must come out equal, entry for entry.
    const auto before = tab.automix.queue();
    menu = list->makeRowMenu(1);
    menu->actions()[0]->trigger();
    delete menu;
    settle();
    EXPECT_EQ(tab.automix.queue(), before);
    // The queue is now C, A, B, D, so entry 1 is A and its menu is that of list row 2.
    const QUuid gone = tab.automix.queue()[1].id;
    menu = list->makeRowMenu(2);
    menu->actions()[2]->trigger();
    delete menu;
    settle();
    ASSERT_EQ(tab.automix.queue().size(), 3u);
    for (const auto& item : tab.automix.queue()) EXPECT_NE(item.id, gone);
}

TEST(AutomixTab, ReorderDropsMoveByIdAndDeleteRemoves) {
    Tab tab;
    tab.automix.add({track(1, "A", 120), track(2, "B", 120), track(3, "C", 120), track(4, "D", 120)});
    tab.automix.current = AutomixController::Item::make(track(9, "Now", 120));
    AutomixView& view = tab.make();
    AutomixQueueModel& model = *view.queueModel();
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& i : tab.automix.queue()) out.push_back(i.track.title);
        return out;
    };
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(1), model.index(3)})); // entries 0 and 2
    // A queue drag carries no URLs, so it cannot pass for a drop of files, which the tab takes in
    // by importing them.
    EXPECT_TRUE(mime->urls().isEmpty());
    int changes = 0;
    QObject::connect(&tab.automix, &ObservableObject::changed, [&] { ++changes; });
    // Dropped just above list row 1, the first entry.
    EXPECT_TRUE(model.dropMimeData(mime.get(), Qt::CopyAction, 1, 0, {}));
    settle();
    EXPECT_EQ(ids(), (std::vector<std::string>{"A", "C", "B", "D"}));
    // Two entries moved, yet those who listen to the controller hear of one change.
    EXPECT_EQ(changes, 1);
    // The same drag once the head has gone: only C moves.
    tab.automix.queue = {tab.automix.queue()[1], tab.automix.queue()[2], tab.automix.queue()[3]};
    settle();
    // The queue is now C, B, D while the drag still names A and C by id. A is not found and is
    // passed over. Row 4 lies after the last entry, since the current track takes row 0, so C goes
    // to the end and leaves B, D, C.
    EXPECT_TRUE(model.dropMimeData(mime.get(), Qt::CopyAction, 4, 0, {}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"B", "D", "C"}));

    AutomixQueueList* list = view.list();
    // With the current track in row 0, rows 2 and 3 are D and C, and deleting both leaves B.
    list->selectionModel()->select(model.index(2), QItemSelectionModel::Select);
    list->selectionModel()->select(model.index(3), QItemSelectionModel::Select);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(ids(), (std::vector<std::string>{"B"}));
    list->clearSelection();
    // Row 0 is the now-playing track and no queue entry, so the key must remove nothing while it
    // is the current row.
    list->setCurrentIndex(model.index(0));
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(ids(), (std::vector<std::string>{"B"}));
}

// A library on an in-memory store whose tag reads wait at a gate.
struct GatedLibrary {
    // The model shares the file work, and the fixture keeps its own pointer to it so that a test
    // can close and open the gates while an import runs.
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::shared_ptr<test::FakeFileWork> work = std::make_shared<test::FakeFileWork>();
    std::unique_ptr<LibraryViewModel> model;
    GatedLibrary() {
        model = std::make_unique<LibraryViewModel>(std::move(*LibraryRepository::open(std::nullopt)), *defaults, nullptr,
                                                   nullptr, nullptr, work);
    }
    ~GatedLibrary() {
        // A test that ends early can leave work waiting at a closed gate. Both gates are opened
        // before the model is destroyed, so that nothing is left waiting for a gate that no one
        // will open.
        work->readGate.open();
        work->analysisGate.open();
        model.reset();
    }
};

TEST(AutomixTab, DroppedFilesAreImportedThenQueuedInOrder) {
    TempDir folder("qf-automix-drop");
    for (const char* name : {"a.wav", "b.wav"}) test::writeWav(folder.path() / name, test::sinePcm(4410));
    GatedLibrary lib;
    LibraryViewModel& library = *lib.model;
    std::optional<std::vector<LibraryTrack>> first;
    // a.wav is in the library before the drop. The folder dropped later then holds one known file
    // and one new one, and both must reach the queue.
    library.importFiles({(folder.path() / "a.wav").string()}, true, [&](auto t) { first = std::move(t); });
    ASSERT_TRUE(test::pumpUntil([&] { return first.has_value(); }, 20));
    ImportedMetadata meta("W");
    // W is only a row in the store, with no file made for it. It gives Add Selected something to
    // queue while the drop is held up.
    ASSERT_TRUE(library.repository().insert("/music/w.wav", meta, libraryNow()));
    library.reload();
    settle();

    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    auto automix = std::make_unique<AutomixController>(*defaults);
    auto view = std::make_unique<AutomixView>(*automix, library, std::vector<DeckViewModel*>{});
    view->resize(1512, 500);
    view->show();
    settle();
    // The gate closes only after the first import is through. The drop's import then stops at its
    // tag reads, which gives the test time to queue W and destroy the view before any result
    // arrives.
    lib.work->readGate.close();
    // A folder and a web link: only the folder is taken.
    auto drop = urlDrag({QUrl::fromLocalFile(QString::fromStdString(folder.path().string())),
                         QUrl(QStringLiteral("https://example.com/c.mp3"))});
    EXPECT_TRUE(sendDrag(view->header(), QEvent::DragEnter, drop.get()));
    EXPECT_TRUE(sendDrag(view->header(), QEvent::Drop, drop.get()));
    // The drop ends the targeted state at once, though its import is still waiting.
    EXPECT_FALSE(view->isTargeted());
    // Meanwhile Add Selected adds W; then the tab is left before the import returns.
    for (const LibraryTrack& t : library.visibleTracks())
        if (t.title == "W") library.selection = {t.id};
    settle();
    view->addSelectedButton()->click();
    settle();
    // The view goes while its import is pending. The controller and the library live on, so the
    // result has to reach the queue without the view.
    view.reset();
    lib.work->readGate.open();
    ASSERT_TRUE(test::pumpUntil([&] { settle(); return automix->queue().size() == 3; }, 20));
    std::vector<std::string> names;
    for (const auto& item : automix->queue()) names.push_back(std::filesystem::path(item.track.path).filename().string());
    // W was queued while the import waited, so it comes first, and the dropped files are added
    // after it once their tags have been read.
    EXPECT_EQ(names, (std::vector<std::string>{"w.wav", "a.wav", "b.wav"}));

    // With the controller gone, a drop's import ends without a trace.
    view = std::make_unique<AutomixView>(*automix, library, std::vector<DeckViewModel*>{});
    view->resize(1512, 500);
    view->show();
    settle();
    EXPECT_TRUE(sendDrag(view->header(), QEvent::DragEnter, drop.get()));
    EXPECT_TRUE(sendDrag(view->header(), QEvent::Drop, drop.get()));
    // The view goes before the controller it was built on, while the library stays and may still
    // finish the import. Settling then delivers what has come back, and none of it may touch the
    // destroyed controller.
    view.reset();
    automix.reset();
    settle();
}

TEST(AutomixTab, TheLinesFollowThePlanAndTheBridges) {
    Tab tab;
    tab.automix.bridges = &tab.maker;
    tab.automix.current = AutomixController::Item::make(track(9, "Now", 124));
    // The tempos give each line another case: no step from 124 to 124, then factors of 1.04 and
    // 1.07, then a drop from about 138 to 100 BPM that is left to a bridge.
    tab.automix.add({track(1, "A", 124), track(2, "B", 124 * 1.04), track(3, "C", 124 * 1.04 * 1.07),
                     track(4, "D", 100)});
    AutomixPlan plan;
    plan.style = AutomixStyle::fade;
    plan.bars = 8;
    tab.automix.plan = plan;
    AutomixView& view = tab.make();
    AutomixQueueModel& model = *view.queueModel();
    // A row's line describes the way into that row's track. The controller's plan covers the next
    // transition alone, so it labels row 1, while the label of row 4 comes from the gap in tempo
    // before D.
    ASSERT_TRUE(model.line(1));
    EXPECT_EQ(model.line(1)->label, TransitionLine::Label::plan);
    EXPECT_EQ(model.line(4)->label, TransitionLine::Label::bridge);
    const QImage image = tab.grab();
    auto inkOf = [&](int row, const QColor& colour, int tolerance) {
        // Only the strip with the line is searched: the top lineHeight pixels of the row, from 38
        // px in to its right edge. Colours in the track row beneath it do not count.
        const QRect r = tab.rowRect(row);
        const QRect line(r.left() + 4 + 34, r.top(), r.width() - 38, AutomixQueueDelegate::lineHeight);
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x)
                if (test::isColour(image, QPoint(x, y), colour, tolerance)) return true;
        return false;
    };
    EXPECT_TRUE(inkOf(1, Theme::play(), 6));
    EXPECT_TRUE(inkOf(1, Theme::automix, 20));
    EXPECT_TRUE(inkOf(2, Theme::warning, 6));
    EXPECT_TRUE(inkOf(3, Theme::systemRed, 6));
    EXPECT_TRUE(inkOf(4, Theme::bridge, 20));
    EXPECT_TRUE(inkOf(2, QColor(Qt::black), 10));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The settings are copied, changed and assigned as a whole, because it is the assignment that
    // announces the change.
    AutomixSettings s = tab.automix.settings();
    s.useBridges = false;
    tab.automix.settings = s;
    settle();
    // The lines change but the rows do not, so the list must update in place. A model reset would
    // make the view drop its selection.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.line(4)->label, TransitionLine::Label::powerCut);
    const QImage after = tab.grab();
    // The search starts 98 px into the row and keeps to the height of the line, so the red has to
    // come from what the line shows there.
    const QRect r = tab.rowRect(4);
    bool red = false;
    for (int y = r.top(); y < r.top() + AutomixQueueDelegate::lineHeight && !red; ++y)
        for (int x = r.left() + 38 + 60; x < r.right() && !red; ++x)
            red = test::isColour(after, QPoint(x, y), Theme::systemRed, 30);
    EXPECT_TRUE(red);
}

TEST(AutomixTab, ProgressTicksNeverResetTheList) {
    Tab tab;
    tab.automix.current = AutomixController::Item::make(track(9, "Now", 124));
    tab.automix.add({track(1, "A", 124)});
    tab.automix.status = Status::mixing;
    AutomixView& view = tab.make();
    QSignalSpy resets(view.queueModel(), &QAbstractItemModel::modelReset);
    // The progress goes from 0 to 100 / 200 = 0.5 in steps of 0.005. Each step is settled on its
    // own, since steps taken together could merge into one change and hide a reset.
    for (int i = 0; i <= 100; ++i) {
        tab.automix.progress = i / 200.0;
        settle();
    }
    EXPECT_EQ(resets.count(), 0);
    AutomixProgressBar* bar = view.controls()->progressBar();
    // At half full, the pixel at 40% of the width must show the fill and the one at 60% the bare
    // track behind it.
    EXPECT_DOUBLE_EQ(bar->fraction(), 0.5);
    const QImage image = tab.grab();
    const QRect r(bar->mapTo(&view, QPoint()), bar->size());
    const int y = r.center().y();
    EXPECT_TRUE(test::isColour(image, QPoint(r.left() + int(r.width() * 0.4), y), Theme::automix, 6));
    EXPECT_TRUE(test::isColour(image, QPoint(r.left() + int(r.width() * 0.6), y),
                               over(Theme::panel(), Qt::white, 0.1), 3))
        << image.pixelColor(QPoint(r.left() + int(r.width() * 0.6), y)).name().toStdString() << " vs "
        << over(Theme::panel(), Qt::white, 0.1).name().toStdString();
}

// ---------------------------------------------------------------- controls

TEST(AutomixControls, OffLooksAndPlayingEnablesMixNow) {
    Tab tab;
    AutomixView& view = tab.make();
    AutomixControls& c = *view.controls();
    EXPECT_EQ(c.playButton()->text(), QStringLiteral("Play Automix"));
    EXPECT_FALSE(c.mixNowButton()->isEnabled());
    EXPECT_EQ(c.statusLine()->text(), QStringLiteral("Automix is off"));
    EXPECT_EQ(c.statusLine()->color(), Theme::dimText());
    EXPECT_DOUBLE_EQ(c.progressBar()->barOpacity(), 0.25);
    QImage image = tab.grab();
    const QRect play(c.playButton()->mapTo(&view, QPoint()), c.playButton()->size());
    EXPECT_TRUE(test::isColour(image, play.topLeft() + QPoint(12, 4), Theme::automix, 3));
    const QRect bar(c.progressBar()->mapTo(&view, QPoint()), c.progressBar()->size());
    // The bar's track is white at 0.1, and the idle bar is drawn at an opacity of 0.25, so 0.1 *
    // 0.25 = 0.025 of white is left over the panel.
    EXPECT_TRUE(test::isColour(image, bar.center(), over(Theme::panel(), Qt::white, 0.025), 3));

    tab.automix.status = Status::starting;
    settle();
    EXPECT_EQ(c.playButton()->text(), QStringLiteral("Stop Automix"));
    EXPECT_FALSE(c.mixNowButton()->isEnabled());
    image = tab.grab();
    QColor red = Theme::systemRed;
    // Only the top left corner of the rectangle measured earlier is used, so a new width that
    // comes with the new text would not matter.
    EXPECT_TRUE(test::isColour(image, play.topLeft() + QPoint(12, 4), over(Theme::panel(), red, 0.75), 3));

    // Playing alone does not enable Mix Now, because the queue is empty and there is nothing to
    // mix into. The track added next is what enables it.
    tab.automix.status = Status::playing;
    settle();
    EXPECT_FALSE(c.mixNowButton()->isEnabled());
    tab.automix.add({track(1, "A", 124)});
    settle();
    EXPECT_TRUE(c.mixNowButton()->isEnabled());
}

TEST(AutomixControls, AMessageShowsAtMostThreeLines) {
    Tab tab;
    AutomixView& view = tab.make();
    // The text has six lines of its own, so it is too long at any width and the cut to three does
    // not depend on how words wrap.
    tab.automix.message = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix");
    settle();
    WrappedText* notice = view.controls()->notice();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->color(), Theme::warning);
    EXPECT_EQ(notice->lines(notice->width()).size(), 3);
    // The height follows the three lines shown, so the cut lines leave no gap above what comes
    // next.
    EXPECT_EQ(notice->height(), 3 * QFontMetrics(Theme::font(10, Theme::Weight::regular)).height());
}

TEST(AutomixControls, EachEditWritesTheSettingsOnce) {
    Tab tab;
    AutomixView& view = tab.make();
    AutomixControls& c = *view.controls();
    // Every assignment is stored: one announcement per use, the lit chip's included.
    int writes = 0;
    QObject::connect(&tab.automix, &ObservableObject::changed, [&] { ++writes; });
    auto use = [&](const std::function<void()>& action) {
        // The count is compared before and after each action, so one use may not lean on another.
        // A control that dropped an unchanged value would add nothing and fail here.
        const int before = writes;
        action();
        settle();
        EXPECT_EQ(writes, before + 1);
    };
    use([&] { QTest::mouseClick(c.lengthPicker(), Qt::LeftButton, {}, c.lengthPicker()->segmentRect(2).center().toPoint()); });
    EXPECT_EQ(tab.automix.settings().bars, 16);
    use([&] { c.styleChip(5)->click(); });
    EXPECT_EQ(tab.automix.settings().style, AutomixStyle(AutomixStyle::echoOut));
    EXPECT_TRUE(c.styleChip(5)->isOn());
    // The chip is already lit. A second click must not turn it off, and it still assigns the style
    // once more; the style read back at the end is still Echo Out.
    use([&] { c.styleChip(5)->click(); });
    // A combo box sends activated when the user picks an entry and not when code sets the index,
    // so the test emits it by hand. Entry 0 is the 4-bar ramp.
    use([&] { c.rampBox()->activated(0); });
    // The four options are on by default, so one click turns each off. Bridges come last, and
    // turning them off is what disables the ramp box checked next.
    for (QCheckBox* box : {c.syncBox(), c.glideBox(), c.loudnessBox(), c.bridgesBox()}) use([&] { box->click(); });
    EXPECT_FALSE(c.rampBox()->isEnabled());
    EXPECT_EQ(c.rampBox()->currentText(), QStringLiteral("4-bar ramp"));

    // A second controller on the same defaults reads what the first has stored, so these checks
    // prove that the edits went to the store and not just into memory.
    AutomixController again(*tab.defaults);
    const AutomixSettings s = again.settings();
    EXPECT_EQ(s.bars, 16);
    EXPECT_EQ(s.style, AutomixStyle(AutomixStyle::echoOut));
    EXPECT_EQ(s.bridgeRampBars, 4);
    EXPECT_FALSE(s.matchTempo || s.glideBack || s.matchLoudness || s.useBridges);
}

TEST(AutomixControls, TheRampKeepsItsValueWhileBridgesAreOff) {
    Tab tab;
    AutomixView& view = tab.make();
    AutomixControls& c = *view.controls();
    // Entry 2 is the 16-bar ramp. It differs from the 4-bar entry, so a box that fell back to its
    // first choice would be noticed.
    c.rampBox()->activated(2);
    EXPECT_EQ(tab.automix.settings().bridgeRampBars, 16);
    c.bridgesBox()->click();
    settle();
    EXPECT_FALSE(c.rampBox()->isEnabled());
    // Turning bridges off disables the box and leaves the setting alone. The 16 is neither cleared
    // nor replaced, so turning bridges on again needs nothing restored.
    EXPECT_EQ(c.rampBox()->currentText(), QStringLiteral("16-bar ramp"));
    EXPECT_EQ(tab.automix.settings().bridgeRampBars, 16);
    c.bridgesBox()->click();
    settle();
    EXPECT_TRUE(c.rampBox()->isEnabled());
    EXPECT_EQ(c.rampBox()->currentText(), QStringLiteral("16-bar ramp"));
}

TEST(AutomixControls, StoredValuesOutsideTheChoicesLightNothing) {
    Tab tab;
    AutomixSettings s;
    s.bars = 12;
    s.bridgeRampBars = 5;
    tab.automix.settings = s;
    AutomixView& view = tab.make();
    // Neither 12 bars nor a ramp of 5 is among the choices. The index -1 means that nothing is
    // lit, where lighting the nearest choice would show a value that is not the stored one.
    EXPECT_EQ(view.controls()->lengthPicker()->lit(), -1);
    EXPECT_EQ(view.controls()->rampBox()->currentIndex(), -1);
}

// ---------------------------------------------------------------- screenshots

TEST(AutomixScreens, EmptyAndFullTab) {
    Tab tab;
    tab.automix.bridges = &tab.maker;
    // The getter always answers automix and the setter does nothing, so the panel stays on this
    // tab without an app model to hold the choice.
    LibraryPanel panel(*tab.lib, {[] { return BrowserTab::automix; }, [](const BrowserTab&) {}},
                       [](const LibraryTrack&, std::optional<int>) {}, [] {});
    // The function keeps references to the fixture, so the fixture must outlive the panel. It is
    // declared first and is therefore destroyed last.
    panel.setTabView(BrowserTab::automix, [&]() -> QWidget* {
        return new AutomixView(tab.automix, *tab.lib, {&tab.deckA.model(), &tab.deckB.model()});
    });
    auto empty = test::takeScreenshot(panel, QSize(1512, 500), "automix/tab-empty");
    ASSERT_TRUE(qobject_cast<AutomixView*>(panel.content()));
    EXPECT_TRUE(qobject_cast<AutomixView*>(panel.content())->emptyState());

    LibraryTrack bridge = track(5, "Bridge 124 \u2192 100", 124);
    bridge.tempoMap = TempoMap{124, 100, 16, 32, 16, 4, 0};
    bridge.artist.clear();
    tab.automix.current = AutomixController::Item::make(track(9, "Opening Night (Extended Mix)", 124));
    tab.automix.currentDeck = std::optional<int>(0);
    // The queue puts several kinds of line in one picture: an equal tempo, steps to 128, 135 and
    // back to 124, and a bridge flagged as added by Automix that joins Low Tide at 124 to Quiet
    // Harbour at 100.
    tab.automix.queue = {AutomixController::Item::make(track(1, "Sunrise Avenue", 124)),
                         AutomixController::Item::make(track(2, "Midnight Drive", 128)),
                         AutomixController::Item::make(track(3, "Copper Sky", 135)),
                         AutomixController::Item::make(track(4, "Low Tide", 124)),
                         AutomixController::Item::make(bridge, true),
                         AutomixController::Item::make(track(6, "Quiet Harbour", 100))};
    AutomixPlan plan;
    plan.style = AutomixStyle::bassSwap;
    plan.bars = 16;
    tab.automix.plan = plan;
    tab.automix.status = Status::playing;
    tab.automix.secondsToMix = 42.0;
    settle();
    auto full = test::takeScreenshot(panel, QSize(1512, 500), "automix/tab-queue");
    auto* view = qobject_cast<AutomixView*>(panel.content());
    ASSERT_TRUE(view && view->list());
    // The current track and the six queued ones make seven rows.
    EXPECT_EQ(view->list()->model()->rowCount(), 7);
    tab.automix.status = Status::mixing;
    tab.automix.progress = 0.5;
    tab.automix.message = QStringLiteral("Couldn\u2019t load \u201cLow Tide\u201d: the file is missing. Skipped it.");
    settle();
    test::takeScreenshot(panel, QSize(1512, 500), "automix/tab-mixing");
    // At 240 px high the controls no longer fit, so their panel has to scroll. A scroll bar
    // maximum above 0 means that there is somewhere to scroll to.
    test::takeScreenshot(panel, QSize(1100, 240), "automix/tab-short");
    EXPECT_GT(view->controls()->verticalScrollBar()->maximum(), 0);
}

} // namespace
} // namespace qf
