// The Set Planner tab in the real window on the app harness, over the app's
// real library model with an undo manager: the sets column (new, rename,
// select, delete), the running order's header, transition lines, moves,
// removals, menus and drops, the Automix hand-over, the charts' structure
// and pixels, and the screenshots in build/screens/setplanner/.
#include "../support/AppTestSupport.h"
#include "../support/Screenshot.h"
#include "../../Platform/MediaFixtures.h"

#include "Core/MainQueue.h"
#include "Library/LibraryDate.h"
#include "Model/UndoManager.h"
#include "ZentropeUI/Bridges/BridgesView.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/LibraryTools/TempoChangePill.h"
#include "ZentropeUI/SetPlanner/SetChartModel.h"
#include "ZentropeUI/SetPlanner/SetChartView.h"
#include "ZentropeUI/SetPlanner/SetPlannerText.h"
#include "ZentropeUI/SetPlanner/SetPlannerView.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMimeData>
#include <QScatterSeries>
#include <QSplineSeries>
#include <QStackedBarSeries>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <chrono>

namespace set_planner_app_tests {

using namespace qf;
using IDs = std::vector<std::int64_t>;

// Runs four rounds, as work drained from the main queue can post Qt events and those events can
// queue more work; one pass could leave the views half updated. The count is fixed, so anything
// that waits on a timer or a worker thread needs pumpUntil instead.
void pump() {
    for (int i = 0; i < 4; ++i) {
        MainQueue::drain();
        QCoreApplication::processEvents();
    }
}

// Polls the condition while serving both the main queue and Qt's events. The condition is tested
// before the deadline, so one that already holds returns true at once even with a tiny limit;
// false means the time ran out. The steady clock keeps the limit right if the system time changes.
bool pumpUntil(const std::function<bool()>& done, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MainQueue::drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Blends each channel linearly: alpha 0 gives the base, 1 gives the top colour. The alpha stored
// in the top colour itself is ignored, so callers with a translucent theme colour pass its
// alphaF() separately.
QColor over(const QColor& base, const QColor& top, double alpha) {
    return QColor::fromRgbF(float(base.redF() * (1 - alpha) + top.redF() * alpha),
                            float(base.greenF() * (1 - alpha) + top.greenF() * alpha),
                            float(base.blueF() * (1 - alpha) + top.blueF() * alpha));
}

// One complete window per test: harness, undo manager, in-memory settings, main view and the
// installed app views. Tests add tracks and sets through the helpers, call choose() to bring up
// the tab, and then drive the widgets with real or synthetic events.
struct PlannerWindow {
    PlannerWindow() : h(test::AppHarness::Options{2, false, std::nullopt}) {
        h.build();
        // The undo manager is attached before a test makes its first edit, so the tests can read
        // the action names and undo the edits.
        app().setUndoManager(&undo);
        view = std::make_unique<MainView>(app().mainViewHost(), layout);
        views = installAppViews(*view, app(), layout);
        // The interval is application-wide. At 60 ms, the tests that tell a single click from a
        // double click on a set row need only a short wait.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(60);
    }
    ~PlannerWindow() {
        // The view goes first and the events are pumped afterwards, so work left over from its
        // teardown runs while the app model and the settings still exist.
        view.reset();
        pump();
        // Puts back a longer interval, since the style hints outlive this window and are shared
        // with later tests in the process.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
    }
    AppModel& app() { return h.app(); }
    LibraryViewModel& library() { return app().library(); }
    void show() {
        view->resize(1472, 924);
        view->show();
        // Active, so the rename field gets the keyboard as it would in use.
        view->activateWindow();
        (void)QTest::qWaitForWindowExposed(view.get(), 5000);
        (void)QTest::qWaitForWindowActive(view.get(), 5000);
        pump();
    }
    // Switches tabs by a click on the toolbar button, the way a user would. The result is null if
    // the panel then shows something other than the planner, hence the ASSERT_TRUE after each
    // call.
    SetPlannerView* choose() {
        QTest::mouseClick(views.library->toolbar()->button(BrowserTab::setPlanner), Qt::LeftButton);
        pump();
        return tab();
    }
    SetPlannerView* tab() { return qobject_cast<SetPlannerView*>(views.library->content()); }
    // Grabs the tab's rectangle out of the whole window, so whatever the window paints behind the
    // tab is in the picture. Pixel positions in the result are relative to the tab's top left
    // corner, which is why the probes map widget positions with at().
    QImage grabTab() {
        pump();
        const QRect place(tab()->mapTo(view.get(), QPoint(0, 0)), tab()->size());
        return view->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Inserts a library row directly; no audio file is written at the path. Without a tempo no
    // analysis is saved, so the key and energy arguments count only when bpm is given. Duration is
    // in seconds.
    std::int64_t addTrack(const std::string& title, std::optional<double> bpm, std::optional<MusicalKey> key = {},
                          std::int64_t energy = 5, double duration = 200) {
        ImportedMetadata meta(title);
        meta.artist = "Generated";
        meta.duration = duration;
        auto t = library().repository().insert("/tmp/qf-setplanner/" + title + ".wav", meta, libraryNow());
        EXPECT_TRUE(t);
        if (bpm) {
            EXPECT_TRUE(library().repository().saveAnalysis(
                TrackAnalysis(duration, BeatGrid(*bpm, 0, 4), 5, key, 0.8, energy, std::nullopt), t->id));
        }
        return t->id;
    }
    // Inserts a generated track whose tempo map is given values 6 below and 6 above the tagged
    // tempo: for 125 these are 119 and 131.
    std::int64_t addBridge(const std::string& title, double bpm) {
        ImportedMetadata meta(title);
        meta.duration = 16;
        meta.tagBPM = bpm;
        auto t = library().repository().insertGenerated("/tmp/qf-setplanner/" + title + ".wav", meta,
                                                        TempoMap(bpm - 6, bpm + 6, 8, 16, 8, 4, 0), 5, libraryNow());
        EXPECT_TRUE(t);
        return t->id;
    }
    // Writes the set through the repository, then leaves it selected. A test that makes a second
    // set and wants the first one selected has to select it again afterwards.
    std::int64_t makeSet(const std::string& name, const IDs& order) {
        auto set = library().repository().createSet(name);
        EXPECT_TRUE(set);
        EXPECT_TRUE(library().repository().setTracks(order, set->id));
        // The repository was changed behind the view model's back, so the model must reload before
        // the new id can be selected.
        library().reload();
        library().selectedSetID = set->id;
        pump();
        return set->id;
    }
    IDs order() {
        IDs out;
        for (const auto& t : library().setTracks()) out.push_back(t.id);
        return out;
    }
    // The rectangle is in the list viewport's coordinates: right for events sent to the viewport,
    // but it needs the viewport's offset added before it is used on a grab of the tab.
    QRect rowRect(int row) { return tab()->list()->visualRect(tab()->orderModel()->index(row)); }

    test::AppHarness h;
    UndoManager undo;
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    // Built from the store above it, so the two must stay declared in this order.
    LayoutSettings layout{*store};
    std::unique_ptr<MainView> view;
    AppViews views;
};

QPoint at(QWidget* w, QWidget* in) { return w->mapTo(in, QPoint(0, 0)); }

// A thin antialiased line: some pixel of the 3 × 3 around the point has the colour.
bool nearColour(const QImage& image, QPoint p, const QColor& colour, int tolerance) {
    // Tries the point and its eight neighbours, because rounding can put the probe one pixel
    // beside a line whose edges are blended with the background.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (test::isColour(image, p + QPoint(dx, dy), colour, tolerance)) return true;
    return false;
}

TEST(SetPlannerTab, NoSetsTheRulesAndNewSet) {
    PlannerWindow w;
    w.show();
    SetPlannerView* tab = w.choose();
    ASSERT_TRUE(tab);
    EXPECT_EQ(w.app().browserTab(), BrowserTab::setPlanner);
    EXPECT_TRUE(tab->setRows().empty());
    ASSERT_TRUE(tab->emptyState());
    EXPECT_EQ(tab->emptyState()->title(), QStringLiteral("Plan your first set"));
    ASSERT_EQ(tab->emptyState()->actions().size(), 1);
    EXPECT_FALSE(tab->summaryLabel()->isVisible());
    EXPECT_FALSE(tab->bridgeChip()->isVisible());
    EXPECT_FALSE(tab->automixChip()->isVisible());
    EXPECT_TRUE(tab->chart()->emptyText()->isVisible());
    EXPECT_EQ(tab->newSetButton()->accessibleName(), QStringLiteral("New set"));

    const auto shot = test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("setplanner/no-sets"));
    (void)shot;
    const QImage image = w.grabTab();
    // The stroke colour is translucent, so the expected pixel is the stroke blended over the
    // panel, not the stroke itself.
    const QColor rule = over(Theme::panel(), Theme::stroke, Theme::stroke.alphaF());
    EXPECT_TRUE(test::isColour(image, {170, image.height() / 2}, rule, 3));
    // Measured from the right edge, so this rule is expected to keep its distance from that edge
    // whatever the tab's width, while the one at 170 is fixed from the left.
    EXPECT_TRUE(test::isColour(image, {image.width() - 347, image.height() / 2}, rule, 3));
    // The empty text at the chart's centre, the labels drawn beneath it.
    SetChartView* chart = tab->chart();
    const QRect chartBox(at(chart, tab), chart->size());
    // A box of 120 × 12 pixels centred on the chart. It only asks for some pixel that differs from
    // the panel colour, so the check does not depend on the font's exact shapes.
    EXPECT_TRUE(test::hasInk(image, QRect(chartBox.center() - QPoint(60, 6), QSize(120, 12)), Theme::panel(), 20));
    const QRect label(at(chart->bpmLabel(), tab), chart->bpmLabel()->size());
    EXPECT_TRUE(test::hasInk(image, label, Theme::panel(), 20));

    tab->emptyState()->actions().front()->click();
    pump();
    ASSERT_EQ(w.library().sets().size(), 1u);
    EXPECT_EQ(w.library().selectedSetID(), w.library().sets().front().id);
    // The button in the empty state creates and selects a set but opens no rename field, unlike
    // the plus button in the next test.
    EXPECT_FALSE(tab->renaming());
    ASSERT_TRUE(tab->emptyState());
    EXPECT_EQ(tab->emptyState()->title(), QStringLiteral("This set is empty"));
    EXPECT_TRUE(tab->emptyState()->actions().isEmpty());
}

TEST(SetPlannerTab, PlusRenamesAndClicksSelectOrRename) {
    PlannerWindow w;
    w.show();
    SetPlannerView* tab = w.choose();
    ASSERT_TRUE(tab);
    QTest::mouseClick(tab->newSetButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.undo.undoActionName(), QStringLiteral("New Set"));
    ASSERT_EQ(w.library().sets().size(), 1u);
    const std::int64_t first = w.library().sets().front().id;
    SetRow* row = tab->setRow(first);
    ASSERT_TRUE(row && row->field());
    EXPECT_EQ(row->field()->text(), QStringLiteral("New Set"));
    // The whole default name is selected, so the first key typed below replaces it instead of
    // adding to it.
    EXPECT_EQ(row->field()->selectedText(), QStringLiteral("New Set"));
    EXPECT_TRUE(row->field()->hasFocus());

    QTest::keyClicks(row->field(), QStringLiteral("Warm-up Set"));
    QTest::keyClick(row->field(), Qt::Key_Return);
    pump();
    EXPECT_EQ(w.library().sets().front().name, "Warm-up Set");
    EXPECT_FALSE(tab->renaming());
    // The rename leaves "New Set" as the name of the next undo step.
    EXPECT_EQ(w.undo.undoActionName(), QStringLiteral("New Set"));
    // Return must end in the rename field: it commits the name and loads no track to a deck.
    for (const auto& deck : w.app().decks()) EXPECT_FALSE(deck->track());

    tab->startRename(first);
    pump();
    row = tab->setRow(first);
    ASSERT_TRUE(row && row->field());
    row->field()->clear();
    // A name of blanks only is not stored. The field closes and the set keeps the name it had.
    QTest::keyClicks(row->field(), QStringLiteral("  "));
    QTest::keyClick(row->field(), Qt::Key_Return);
    pump();
    EXPECT_EQ(w.library().sets().front().name, "Warm-up Set");
    EXPECT_FALSE(tab->setRow(first)->field());

    // A second set; set 1's field open, then a double click on set 2.
    const std::int64_t second = w.makeSet("Peak <b> & Co", {});
    // makeSet selected the second set, so the first is selected again; otherwise a double click
    // that wrongly selected the second set would go unnoticed.
    w.library().selectedSetID = first;
    pump();
    tab->startRename(first);
    pump();
    QTest::keyClicks(tab->setRow(first)->field(), QStringLiteral("typed"));
    QTest::mouseDClick(tab->setRow(second), Qt::LeftButton);
    pump();
    // Opening the field on one row closes the field on the other, and the uncommitted "typed" is
    // dropped: the first set keeps its old name.
    ASSERT_EQ(tab->renaming(), second);
    ASSERT_TRUE(tab->setRow(second)->field());
    EXPECT_EQ(tab->setRow(second)->field()->text(), QStringLiteral("Peak <b> & Co"));
    EXPECT_FALSE(tab->setRow(first)->field());
    EXPECT_EQ(w.library().sets().front().name, "Warm-up Set");
    // The double click did not select.
    QTest::qWait(120);
    pump();
    // The wait was 120 ms, twice the double click interval, so a delayed single-click selection
    // would have arrived by now.
    EXPECT_EQ(w.library().selectedSetID(), first);
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("setplanner/renaming"));

    // A single click selects once the (shortened) interval has passed.
    QTest::mouseClick(tab->setRow(second), Qt::LeftButton);
    // The selection comes from a timer and not from the click itself, so a plain pump() could
    // return too early.
    EXPECT_TRUE(pumpUntil([&] { return w.library().selectedSetID() == second; }, 5));
    const QImage image = w.grabTab();
    SetRow* selected = tab->setRow(second);
    SetRow* other = tab->setRow(first);
    ASSERT_TRUE(selected && other);
    // Probes 4 pixels inside the row's left inset at half its height, to read the fill: raised for
    // the selected row, the bare panel colour for the other.
    EXPECT_TRUE(test::isColour(image, at(selected, tab) + QPoint(SetRow::outside + 4, SetRow::height / 2),
                               Theme::panelRaised(), 3));
    EXPECT_TRUE(test::isColour(image, at(other, tab) + QPoint(SetRow::outside + 4, SetRow::height / 2), Theme::panel(),
                               3));
}

TEST(SetPlannerTab, DeleteFromTheMenuAndUndo) {
    PlannerWindow w;
    const auto a = w.addTrack("A", 120), b = w.addTrack("B", 122);
    w.show();
    const auto id = w.makeSet("Only", {a, b});
    SetPlannerView* tab = w.choose();
    ASSERT_TRUE(tab && tab->list());
    // The menu is built but not opened, so its actions can be triggered without a popup's event
    // loop. The caller owns it and deletes it after use.
    QMenu* menu = tab->setRow(id)->makeMenu();
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Rename"), QStringLiteral("Delete Set")}));
    EXPECT_TRUE(menu->actions().at(1)->property("destructive").toBool());
    menu->actions().at(1)->trigger();
    delete menu;
    pump();
    EXPECT_TRUE(w.library().sets().empty());
    ASSERT_TRUE(tab->emptyState());
    EXPECT_EQ(tab->emptyState()->title(), QStringLiteral("Plan your first set"));
    EXPECT_EQ(w.undo.undoActionName(), QStringLiteral("Delete Set"));
    MainQueue::drain();
    w.undo.undo();
    pump();
    ASSERT_EQ(w.library().sets().size(), 1u);
    // Compared with the id the library holds now and not with the id from before the delete, so
    // the check does not require undo to bring back the same id.
    EXPECT_EQ(w.library().selectedSetID(), w.library().sets().front().id);
    EXPECT_EQ(w.order(), (IDs{a, b}));
    EXPECT_TRUE(tab->list());
}

TEST(SetPlannerTab, HeaderLinesChartsAndTheBridgeMessage) {
    PlannerWindow w;
    // The second argument picks the side of the Camelot wheel: true gives 8A here, false gives 9B
    // below.
    const auto k8A = MusicalKey::fromCamelot(8, true);
    const auto k9B = MusicalKey::fromCamelot(9, false);
    const auto t120 = w.addTrack("Opener", 120, k8A, 1, 225);
    const auto t132 = w.addTrack("Lift", 132, k8A, 5, 240);
    const auto t128 = w.addTrack("Settle", 128, k9B, 10, 200);
    w.show();
    w.makeSet("Night", {t120});
    SetPlannerView* tab = w.choose();
    ASSERT_TRUE(tab && tab->list());
    // 225 seconds is 3:45. The text has no singular form, so one track reads "1 tracks".
    EXPECT_EQ(tab->summaryLabel()->text(), QStringLiteral("1 tracks \u00b7 3:45"));
    // A single track leaves nothing to sort, so the chips are disabled until the append below.
    for (ChipButton* chip : tab->sortChips()) EXPECT_FALSE(chip->isEnabled());
    EXPECT_FALSE(tab->bridgeChip()->isVisible());
    EXPECT_EQ(tab->list()->model()->rowCount(), 1);

    w.library().appendToSet({t132, t128});
    pump();
    // 225 + 240 + 200 = 665 seconds, which is 11:05.
    EXPECT_EQ(tab->summaryLabel()->text(), QStringLiteral("3 tracks \u00b7 11:05"));
    for (ChipButton* chip : tab->sortChips()) EXPECT_TRUE(chip->isEnabled());
    EXPECT_EQ(tab->sortChips()[2]->toolTip(),
              QStringLiteral("Build up in tempo for about two thirds of the set, then ease down"));
    ASSERT_TRUE(tab->bridgeChip()->isVisible());
    // Of the two steps only 120 → 132 counts. The step 132 → 128 changes the tempo by about 3 %,
    // under the 6 % limit the chip's tool tip names.
    EXPECT_EQ(tab->bridgeChip()->text(), QStringLiteral("Add 1 Bridge"));
    EXPECT_TRUE(tab->bridgeChip()->isOn());
    EXPECT_TRUE(tab->automixChip()->isVisible());

    // The step 120 → 132 needs a bridge: "NEEDS BRIDGE" in red on the grab.
    const QImage image = w.grabTab();
    SetOrderDelegate* delegate = tab->list()->orderDelegate();
    const QRect row1 = w.rowRect(1);
    // The index is that of the row the transition leads to, counted from 0, so row 0 has none and
    // the step 120 → 132 belongs to row 1. Its line is laid out inside that same row's rectangle.
    const auto* step = tab->orderModel()->transitionInto(1);
    ASSERT_TRUE(step && step->needsBridge());
    // Calls the same layout functions with the row's rectangle to learn where each part of the
    // line lies, instead of repeating pixel positions in the test.
    const auto l = SetPlannerText::RowLayout::of(QRectF(row1), true, false);
    const auto line = SetPlannerText::LineLayout::of(
        l.line, *step, TempoChangePill::width(TempoChangePill::look(*step->rating)));
    // The line's parts in order, from the arrow at the line's leading edge.
    EXPECT_EQ(line.arrow.left(), l.line.left());
    EXPECT_GT(line.key.left(), line.pill.right());
    EXPECT_GT(line.needsBridge.left(), line.key.right());
    EXPECT_GT(line.addBridge.left(), line.needsBridge.right());
    EXPECT_TRUE(line.unknown.isEmpty());
    const QPoint list = at(tab->list()->viewport(), tab);
    bool red = false;
    const QRect box = line.needsBridge.toAlignedRect().translated(list);
    // Searches the text's box and stops at the first pixel close to red. Antialiasing blends the
    // letters with the background, so no fixed pixel can be relied on, and the tolerance is wide.
    for (int y = box.top(); y <= box.bottom() && !red; ++y)
        for (int x = box.left(); x <= box.right() && !red; ++x)
            red = test::isColour(image, {x, y}, Theme::systemRed, 40);
    EXPECT_TRUE(red);
    // The change is relative to the incoming track: 120 / 132 − 1 = −0.0909, shown as -9.1%.
    EXPECT_EQ(TempoChangePill::look(*step->rating).text, QStringLiteral("-9.1%"));
    EXPECT_EQ(QString::fromStdString(step->rating->keyRelation().label()), QStringLiteral("Same key"));
    const auto* clash = tab->orderModel()->transitionInto(2);
    ASSERT_TRUE(clash && clash->rating);
    // The key changes from 8A to 9B here, yet no bridge is asked for, as the tempo step is small.
    EXPECT_FALSE(clash->needsBridge());

    // "Add Bridge" without a clip: the message, and the order unchanged.
    const QRectF hit = delegate->addBridgeRect(row1, 1);
    // "Add Bridge" is painted by the delegate and is no widget, so the click goes to the viewport
    // at the rectangle the delegate reports.
    ASSERT_FALSE(hit.isEmpty());
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, hit.center().toPoint());
    pump();
    ASSERT_TRUE(w.library().message());
    EXPECT_EQ(*w.library().message(), QStringLiteral("Make a Bridge Clip first: in the Bridges tab, capture a "
                                                     "percussion break from a track or import a loop."));
    EXPECT_EQ(w.order(), (IDs{t120, t132, t128}));
    // The click on the painted button is consumed and does not select the row beneath it.
    EXPECT_TRUE(tab->list()->selectionModel()->selectedIndexes().isEmpty());

    // The charts.
    SetChartView* chart = tab->chart();
    EXPECT_FALSE(chart->emptyText()->isVisible());
    ASSERT_TRUE(chart->line() && chart->markers() && chart->bars());
    // x is the position in the set counted from 1, y is the tempo.
    EXPECT_EQ(chart->line()->points(), (QList<QPointF>{{1, 120}, {2, 132}, {3, 128}}));
    EXPECT_NEAR(chart->markers()->markerSize(), 5.53, 0.01);
    // The point reached by a jump that needs a bridge is taken out of the normal markers and put
    // in the jumps series, so each track is marked once.
    EXPECT_EQ(chart->markers()->points(), (QList<QPointF>{{1, 120}, {3, 128}}));
    ASSERT_TRUE(chart->jumps());
    EXPECT_EQ(chart->jumps()->points(), (QList<QPointF>{{2, 132}}));
    EXPECT_NEAR(chart->jumps()->markerSize(), 9.44, 0.01);
    EXPECT_EQ(chart->jumps()->color(), Theme::systemRed);
    // The segments must be straight. The probe at (1.5, 126) further down relies on this, since
    // 126 is the midpoint of 120 and 132.
    for (QAbstractSeries* s : chart->bpmChart()->series()) EXPECT_FALSE(qobject_cast<QSplineSeries*>(s));
    auto* x = qobject_cast<QValueAxis*>(chart->bpmChart()->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(x);
    // Interval 1 anchored at 1 puts the ticks on whole positions, one for each track.
    EXPECT_EQ(x->tickInterval(), 1);
    EXPECT_EQ(x->tickAnchor(), 1);
    // There are more bar sets than tracks: three tracks, ten sets. A bar's colour follows its
    // energy, as the pixel checks below show.
    EXPECT_EQ(chart->bars()->count(), 10);
    EXPECT_FALSE(chart->energyChart()->axes(Qt::Horizontal).value(0)->isVisible());
    EXPECT_EQ(tab->chartColumn()->accessibleName(), QStringLiteral("Set graph: BPM 120, 132, 128"));

    const QImage charts = w.grabTab();
    const QPoint c0 = at(chart, tab);
    // The position functions answer in the chart widget's own coordinates; the chart's offset is
    // added to get a pixel of the grabbed tab.
    const auto probe = [&](QPointF p) { return (p + QPointF(c0)).toPoint(); };
    EXPECT_TRUE(test::isColour(charts, probe(chart->bpmPosition(1, 120)), Theme::deckA(), 30));
    EXPECT_TRUE(test::isColour(charts, probe(chart->bpmPosition(2, 132)), Theme::systemRed, 30));
    // The jump marker is about 9.4 pixels wide, a radius of 4.7. Three pixels below the centre is
    // therefore still red, and seven pixels below is outside.
    EXPECT_TRUE(test::isColour(charts, probe(chart->bpmPosition(2, 132)) + QPoint(0, 3), Theme::systemRed, 40));
    EXPECT_FALSE(test::isColour(charts, probe(chart->bpmPosition(2, 132)) + QPoint(0, 7), Theme::systemRed, 40));
    EXPECT_TRUE(nearColour(charts, probe(chart->bpmPosition(1.5, 126)), Theme::deckA(), 30));
    // Pairs of position and energy. Half the energy is the middle of each bar, so energy 5 is
    // probed at 2.5, away from the bar's ends.
    const std::array<std::pair<double, double>, 3> bars{{{1, 1}, {2, 5}, {3, 10}}};
    for (auto [pos, e] : bars)
        EXPECT_TRUE(test::isColour(charts, probe(chart->energyPosition(pos, e / 2)), SetChartModel::barColor(int(e)), 2))
            << pos;
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("setplanner/three-tracks"));
}

TEST(SetPlannerTab, MovesRemovalsMenusAndDrops) {
    PlannerWindow w;
    const auto a = w.addTrack("A", 120), b = w.addTrack("B", 121), c = w.addTrack("C", 122), d = w.addTrack("D", 123);
    w.show();
    w.makeSet("Moves", {a, b, c, d});
    SetPlannerView* tab = w.choose();
    ASSERT_TRUE(tab && tab->list());

    // Row 3 dragged before row 1: the model's own mime data dropped on row 1's top edge.
    {
        std::unique_ptr<QMimeData> mime(tab->orderModel()->mimeData({tab->orderModel()->index(2)}));
        // The rows also carry file URLs, so the planner has to tell its own rows from outside
        // files. The order below still has four entries: the drop moved the track and did not add
        // it again.
        EXPECT_TRUE(mime->hasUrls());
        QWidget* port = tab->list()->viewport();
        // Two pixels below the top edge of the first row lies in its upper part, which means
        // "insert before this row".
        const QPoint where = w.rowRect(0).topLeft() + QPoint(60, 2);
        QDragEnterEvent enter(where, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(port, &enter);
        QDragMoveEvent move(where, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(port, &move);
        QDropEvent drop(where, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(port, &drop);
        pump();
    }
    EXPECT_EQ(w.order(), (IDs{c, a, b, d}));
    EXPECT_EQ(w.undo.undoActionName(), QStringLiteral("Reorder Set"));

    // Delete with rows 2 and 4 selected.
    auto* list = tab->list();
    list->setFocus();
    // In the order c, a, b, d these two rows are a and d. Both must go in one step: if a were
    // removed first and the old index 3 used next, d would already have moved to index 2.
    list->selectionModel()->select(tab->orderModel()->index(1), QItemSelectionModel::Select);
    list->selectionModel()->select(tab->orderModel()->index(3), QItemSelectionModel::Select);
    QTest::keyClick(list, Qt::Key_Delete);
    pump();
    EXPECT_EQ(w.order(), (IDs{c, b}));
    EXPECT_EQ(w.undo.undoActionName(), QStringLiteral("Remove from Set"));

    // The row menu; on the second of two equal tracks it removes that position only.
    w.library().appendToSet({b});
    pump();
    // A set may hold the same track twice, so a row is identified by its position. Removal by
    // track id would leave only c.
    ASSERT_EQ(w.order(), (IDs{c, b, b}));
    QMenu* menu = tab->list()->makeRowMenu(2);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Load to Deck A"), QStringLiteral("Load to Deck B"), QStringLiteral("-"),
                                  QStringLiteral("Remove from Set")}));
    // The separator counts as an action, so "Remove from Set" is at index 3.
    menu->actions().at(3)->trigger();
    delete menu;
    pump();
    EXPECT_EQ(w.order(), (IDs{c, b}));

    // A web link is refused.
    {
        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.com/a.mp3"))});
        QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &web, Qt::LeftButton, {});
        QApplication::sendEvent(tab->list()->viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        EXPECT_FALSE(tab->isTargeted());
    }

    // Two generated WAV files appended at the end, in drop order.
    QTemporaryDir folder;
    // The names run against the alphabet, so an import that sorted the files would fail the order
    // check. The folder lives to the end of the test, as the files must exist while the import
    // reads them.
    const QString one = folder.filePath(QStringLiteral("zeta.wav")), two = folder.filePath(QStringLiteral("alpha.wav"));
    test::writeWav(one.toStdString(), test::sinePcm(44100));
    test::writeWav(two.toStdString(), test::sinePcm(44100));
    {
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
        QWidget* port = tab->list()->viewport();
        QDragEnterEvent enter(QPoint(40, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(port, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPoint(40, 10), Qt::CopyAction, &files, Qt::LeftButton, {});
        QApplication::sendEvent(port, &drop);
        // The highlight goes out with the drop itself, before the import has finished.
        EXPECT_FALSE(tab->isTargeted());
    }
    // The import finishes later than the drop event, so the test polls until the two new tracks
    // have joined c and b.
    ASSERT_TRUE(pumpUntil([&] { return w.order().size() == 4; }));
    const auto& order = w.library().setTracks();
    EXPECT_EQ(order[0].id, c);
    EXPECT_EQ(order[1].id, b);
    EXPECT_EQ(order[2].path, one.toStdString());
    EXPECT_EQ(order[3].path, two.toStdString());
    EXPECT_EQ(w.undo.undoActionName(), QStringLiteral("Add to Set"));
}

TEST(SetPlannerTab, HoverOnAnEmptySetSortsAndAutomix) {
    PlannerWindow w;
    IDs rising;
    // The tempos are 120, 122, 124, 126, 128, 130 and 132.
    for (int i = 1; i <= 7; ++i) rising.push_back(w.addTrack("t" + std::to_string(i), 118 + 2 * i));
    const auto bridge = w.addBridge("bridge", 125);
    w.show();
    w.makeSet("Empty", {});
    SetPlannerView* tab = w.choose();
    ASSERT_TRUE(tab && tab->emptyState());

    // A drag over the empty state tints it; the drop clears it.
    QMimeData files;
    // The file need not exist, because this drag only enters and leaves.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/qf-setplanner/t1.wav"))});
    QWidget* target = tab->orderColumn();
    const QPoint inside = tab->emptyState()->mapTo(target, tab->emptyState()->rect().center());
    QDragEnterEvent enter(inside, Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(tab->emptyState()->parentWidget(), &enter);
    ASSERT_TRUE(tab->isTargeted());
    const QImage hover = w.grabTab();
    const QPoint corner = at(tab->emptyState(), tab) + QPoint(6, 6);
    // Sampled 6 pixels in from the corner, away from the title, where the tint of 8 % over the
    // panel shows.
    EXPECT_TRUE(test::isColour(hover, corner, over(Theme::panel(), Theme::deckA(), 0.08), 3));
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("setplanner/drag-over-empty-set"));
    // The drag leaves without a drop, so the tint is cleared and the set is still empty.
    QDragLeaveEvent leave;
    QApplication::sendEvent(tab->emptyState()->parentWidget(), &leave);
    EXPECT_FALSE(tab->isTargeted());

    // Gentle Wave on seven rising tracks and a bridge.
    IDs withBridge = rising;
    // Index 3 puts the bridge at 125 between the tracks at 124 and 126.
    withBridge.insert(withBridge.begin() + 3, bridge);
    w.library().setRunningOrder(withBridge, QStringLiteral("Arrange"));
    MainQueue::drain();
    pump();
    ASSERT_TRUE(tab->list());
    tab->sortChips()[2]->click();
    pump();
    // As tempos: 120, 122, 126, 128, 132, then 130, 124. The tracks at 124 and 130 are kept back
    // for the way down, which leaves five of seven rising. The bridge was made for its old
    // neighbours' places and is not in the sorted order.
    EXPECT_EQ(w.order(), (IDs{rising[0], rising[1], rising[3], rising[4], rising[6], rising[5], rising[2]}));
    EXPECT_EQ(w.undo.undoActionName(), QStringLiteral("Sort Set Gentle Wave"));
    MainQueue::drain();
    w.undo.undo();
    pump();
    // One undo brings back both the old order and the bridge that the sort took out.
    EXPECT_EQ(w.order(), withBridge);
    tab->sortChips()[1]->click();
    pump();
    EXPECT_EQ(w.undo.undoActionName(), QStringLiteral("Sort Set BPM \u2193"));

    // "Automix Set": the queue holds the set, and the strip lights Automix.
    const IDs set = w.order();
    tab->automixChip()->click();
    pump();
    IDs queued;
    for (const auto& item : w.app().automix().queue()) queued.push_back(item.track.id);
    EXPECT_EQ(queued, set);
    EXPECT_EQ(w.app().browserTab(), BrowserTab::automix);
    EXPECT_TRUE(w.views.library->toolbar()->button(BrowserTab::automix)->isSelected());
}

TEST(SetPlannerTab, TwelveTracksWithBridgesScreenshot) {
    PlannerWindow w;
    // Two steps exceed 6 %: 122 → 131 (122 / 131 − 1 = −6.9 %) and 126 → 137 (−8.0 %). The largest
    // of the others is 132 → 128, about 3 %.
    const double tempos[] = {118, 120, 121, 122, 131, 132, 128, 127, 126, 137, 136, 134};
    IDs ids;
    // The keys go round all twelve Camelot numbers with alternating sides: 1A, 2B, 3A and so on.
    // The energies are 1, 8, 5, 2 and onwards; since 7 and 10 share no factor, the first ten
    // tracks cover each value from 1 to 10 once. The titles contain markup characters that have to
    // appear as plain text.
    for (int i = 0; i < 12; ++i)
        ids.push_back(w.addTrack("Track " + std::to_string(i + 1) + " & <b>Friends</b>", tempos[i],
                                 MusicalKey::fromCamelot(1 + i % 12, i % 2 == 0), 1 + (i * 7) % 10, 355));
    // Inserted after the eighth track, between 127 and 126. It adds nothing to the chip's count,
    // which stays at two.
    ids.insert(ids.begin() + 8, w.addBridge("Bridge 127-126", 126.5));
    w.show();
    const auto id = w.makeSet("Saturday \u2014 Warm-up & Peak", ids);
    w.makeSet("Sunday", {});
    // "Sunday" was made last and is selected now, so the full set has to be selected again.
    w.library().selectedSetID = id;
    pump();
    SetPlannerView* tab = w.choose();
    ASSERT_TRUE(tab && tab->list());
    EXPECT_EQ(tab->bridgeChip()->text(), QStringLiteral("Add 2 Bridges"));
    EXPECT_EQ(tab->bridgeChip()->toolTip(),
              QStringLiteral("2 transitions change tempo by more than 6 % \u2014 insert a Bridge made from your "
                             "selected clip that ramps the tempo"));
    // Renames a set that is not the selected one, so the picture shows the open field and the full
    // running order together.
    tab->startRename(w.library().sets().back().id);
    pump();
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("setplanner/twelve-tracks"));
}

TEST(SetPlannerTab, TheCallbacksGetWhatTheRowsAndChipsAskFor) {
    PlannerWindow w;
    const auto a = w.addTrack("A", 120), b = w.addTrack("B", 132);
    w.makeSet("Calls", {a, b});
    std::vector<std::pair<std::int64_t, std::optional<int>>> loads;
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> bridges;
    int all = 0, automix = 0;
    // A planner of its own with recording callbacks in place of the app's handlers, so the test
    // sees exactly what the view passes on. It is declared after the containers the callbacks
    // capture by reference, and so is destroyed before them.
    SetPlannerView tab(
        w.library(), [&](const LibraryTrack& t, std::optional<int> deck) { loads.push_back({t.id, deck}); },
        [&](const SetTransition& t, std::int64_t i) { bridges.push_back({t.from.id, t.to.id, i}); }, [&] { ++all; },
        [&] { ++automix; });
    tab.resize(1200, 300);
    tab.show();
    (void)QTest::qWaitForWindowExposed(&tab, 5000);
    pump();
    ASSERT_TRUE(tab.list());
    QWidget* port = tab.list()->viewport();
    const QRect row1 = tab.list()->visualRect(tab.orderModel()->index(1));
    const QRectF hit = tab.list()->orderDelegate()->addBridgeRect(row1, 1);
    QTest::mouseClick(port, Qt::LeftButton, {}, hit.center().toPoint());
    pump();
    ASSERT_EQ(bridges.size(), 1u);
    // The last value is the index of the row the transition leads into, so a bridge inserted there
    // lands between a and b.
    EXPECT_EQ(bridges[0], std::make_tuple(a, b, std::int64_t(1)));
    EXPECT_TRUE(tab.list()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_TRUE(loads.empty());

    QTest::mouseDClick(port, Qt::LeftButton, {}, tab.list()->visualRect(tab.orderModel()->index(0)).center());
    pump();
    ASSERT_EQ(loads.size(), 1u);
    // A double click names no deck and leaves the choice to the receiver; the menu entries pass an
    // explicit deck index.
    EXPECT_EQ(loads[0], std::make_pair(a, std::optional<int>()));
    QMenu* menu = tab.list()->makeRowMenu(1);
    menu->actions().at(1)->trigger();
    delete menu;
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1], std::make_pair(b, std::optional<int>(1)));

    tab.bridgeChip()->click();
    tab.automixChip()->click();
    EXPECT_EQ(all, 1);
    EXPECT_EQ(automix, 1);
    // The view only reports the requests. With callbacks that merely record, the running order
    // stays as it was.
    EXPECT_EQ(w.order(), (IDs{a, b}));
}

} // namespace set_planner_app_tests
