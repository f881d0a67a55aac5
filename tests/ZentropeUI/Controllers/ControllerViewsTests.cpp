// The controller views in the real main view on the app model (AppHarness,
// whose hub runs on an in-process MIDI port): the header's controller pill,
// its panel (connection state, other devices, errors, cheat sheet, monitor,
// Resync Knobs, MIDI Learn…), and the MIDI Learn window (banner, hint,
// rows, filter, forget, Clear All, keys), with the screenshots in
// build/screens/controller/.
#include "AppTestSupport.h"
#include "../support/Screenshot.h"
#include "../support/WidgetTestSupport.h"

#include "Controller/ControllerManager.h"
#include "Controller/LearnCatalog.h"
#include "Core/MainQueue.h"
#include "ZentropeUI/Automix/AutomixControls.h"
#include "ZentropeUI/Controllers/ControllerPanel.h"
#include "ZentropeUI/Controllers/ControllerStatusButton.h"
#include "ZentropeUI/Controllers/ControllerViewParts.h"
#include "ZentropeUI/Controllers/MIDILearnHost.h"
#include "ZentropeUI/Controllers/MIDILearnView.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/PanelScroll.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/HeaderBar.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Shell/OutputDeviceMenu.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QWindow>
#include <gtest/gtest.h>

#include <map>

namespace controller_view_tests {
namespace {

using namespace qf;
using Words = std::vector<std::uint32_t>;

// Drives the controller views inside a real MainView and checks what they show, store and send.
// Each test makes an AppHarness and over it a Window or LearnWindow, which builds the app model,
// installs the views and offers helpers to plug devices, inject MIDI words and open the panel or
// the learn window. Input comes from the in-process MIDI port, simulated mouse and keys, or direct
// changes on the hub; results are read from widgets, hub, stored defaults and grabbed pixels. Much
// of the work is posted, so steps are followed by settle(), waitFor() or gone() before the checks.
const std::string kDDJ = "DDJ-SB2 MIDI 1";
// Not a supported controller to the hub: it is listed among the other MIDI devices, while kDDJ
// becomes the connected one.
const std::string kKeys = "Studio Keys";

// In the status byte the high half is the kind of message and the low half the channel from 0, so
// 0x90 is a Note On and 0xB0 a control change, both on channel 1.
std::uint32_t word(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return midi::channelVoiceWord(status, data1, data2);
}

// Posted changes, layouts and paints, and what they post in turn.
void settle() {
    // A drained change can cause a layout, and a layout can post again, so both queues run in
    // turn. The number of rounds is fixed, which suits changes that take a few steps; for
    // something that arrives at an unknown time use waitFor().
    for (int i = 0; i < 4; ++i) {
        MainQueue::drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
}

template <class Pred>
bool waitFor(Pred done) {
    // Drains at each poll, so that the condition can depend on posted work. After 5000 ms it gives
    // up and returns false, so the result belongs in an assertion.
    return QTest::qWaitFor([&] {
        MainQueue::drain();
        return done();
    }, 5000);
}

// A window closed inside an event handler is deleted once deferred deletes run.
template <class T>
bool gone(const QPointer<T>& p) {
    // deleteLater() only posts an event, so a closed window can still exist for a while. The
    // deferred deletes are sent here by hand, and the QPointer turning null proves that the object
    // is destroyed and not just hidden.
    return QTest::qWaitFor([&] {
        MainQueue::drain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return p.isNull();
    }, 5000);
}

// For labels that hold rich text: the tags go and entities are decoded, so "FX &amp; Stems" reads
// "FX & Stems".
QString plain(const QLabel* label) { return QTextDocumentFragment::fromHtml(label->text()).toPlainText(); }

// The main window as the application builds it.
struct Window {
    explicit Window(test::AppHarness& harness) : h(harness) { view.resize(1440, 900); }
    test::AppHarness& h;
    // Members are initialised in the order they are declared, and each needs the ones above it:
    // the app needs `h`, the layout needs the store, the view needs app and layout, and the
    // installed views need all three. Reordering them would use references before they are bound.
    AppModel& app = h.build();
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    // Held by pointer so that a test can destroy the main view while the app model lives on. After
    // owned.reset() the reference `view` must not be used.
    std::unique_ptr<MainView> owned = std::make_unique<MainView>(app.mainViewHost(), layout);
    MainView& view = *owned;
    AppViews views = installAppViews(view, app, layout);
    HeaderBar& header = *views.header;
    ControllerStatusButton& pill = *views.controllerButton;
    ControllerManager& hub() { return app.controllers(); }

    void show() {
        view.show();
        view.activateWindow();
        settle();
    }
    void addSource(const std::string& name) {
        // A connected device is counted apart from the others, so both are added up: a DDJ raises
        // the second part and a keyboard the first, and either way the sum grows by one.
        const std::size_t before = hub().otherDevices().size() + (hub().connectedDevice() ? 1 : 0);
        h.midi->addSource(name, nextID++);
        // ASSERT returns from this helper only, so the calling test goes on after a failed wait.
        ASSERT_TRUE(waitFor([&] {
            return hub().otherDevices().size() + (hub().connectedDevice() ? 1 : 0) == before + 1;
        }));
        settle();
    }
    // Counts up, so that each source in a window gets an ID of its own.
    std::int32_t nextID = 0x3001;
    void plugDDJ() {
        // The way back to the device is added first, so both directions exist once addSource() has
        // seen the hub take the device.
        h.midi->addDestination(kDDJ);
        addSource(kDDJ);
    }
    void send(const std::string& source, Words words) {
        h.midi->inject(source, words, 1'000'000'000);
        // Flushed first and drained second, so that what the delivery posts is run as well. The
        // monitor's lines need app.tickOnce() on top of this.
        h.midi->flush();
        MainQueue::drain();
    }
    ControllerPanel& openPanel() {
        // A click toggles the panel, so it is clicked only while closed; otherwise a second
        // openPanel() would shut it.
        if (!pill.popover() || !pill.popover()->isOpen()) QTest::mouseClick(&pill, Qt::LeftButton);
        settle();
        EXPECT_TRUE(pill.popover() && pill.popover()->isOpen());
        return *pill.panel();
    }
    MIDILearnDialog* openLearn() {
        // Opens the window through the hub's flag, without the panel and its button. The result is
        // null when no dialog came up, so callers check it before use.
        hub().isLearnWindowShown = true;
        settle();
        MIDILearnDialog* d = views.learnHost->dialog();
        EXPECT_TRUE(d);
        if (d) {
            // Grabs and keys sent to the window handle need a window that the platform has really
            // shown.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
        }
        return d;
    }
    // The window with its popover or learn window drawn where it stands.
    void saveOver(std::initializer_list<QWidget*> tops, const QString& name) {
        // Writes two pictures: the main view alone, with "-window" in its name, and the combined
        // one below. Popovers and dialogs are windows of their own, so a grab of the view does not
        // contain them.
        test::takeScreenshot(view, QSize(1440, 900), QStringLiteral("controller/") + name + QStringLiteral("-window"));
        QImage combined = view.grab().toImage();
        QPainter p(&combined);
        // The difference of the two global positions is the place inside the view's picture. Null
        // entries are skipped and later ones are drawn over earlier ones.
        for (QWidget* top : tops)
            if (top) p.drawImage(top->mapToGlobal(QPoint(0, 0)) - view.mapToGlobal(QPoint(0, 0)), top->grab().toImage());
        // Ended before save(), while the painter would otherwise still be active on the image.
        p.end();
        QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/controller"));
        combined.save(QStringLiteral(QF_SCREENS_DIR "/controller/") + name + QStringLiteral(".png"));
    }
};

// mapTo() needs `in` to be an ancestor of `w`.
QRect placeOf(QWidget* w, QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); }

// Counts paint events of widgets.
struct PaintCounter : QObject {
    std::map<QObject*, int> counts;
    // Watches the root and the children it has now; a widget created later is not counted.
    explicit PaintCounter(QWidget* root) { watch(root); }
    void watch(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++counts[o];
        // False lets the event go on to the widget, so counting does not change what is painted.
        return false;
    }
    int outside(QWidget* root) const {
        int n = 0;
        for (const auto& [o, c] : counts)
            if (o != root && !root->isAncestorOf(static_cast<QWidget*>(o))) n += c;
        return n;
    }
    int total() const {
        int n = 0;
        for (const auto& [o, c] : counts) n += c;
        return n;
    }
};

// ---------------------------------------------------------------- the pill and panel

TEST(ControllerPill, SitsBetweenAutomixAndTheOutputMenuInEachDeviceState) {
    struct Case {
        std::vector<std::string> devices;
        QString pill;
        QColor dot;
        bool strong;
        QString title;
        bool hint;
        QString others;
    };
    const QColor dim(144, 146, 148), green(56, 219, 115);
    const std::vector<Case> cases = {
        {{}, "No controller", dim, false, "No supported controller found", true, {}},
        {{kKeys}, "No controller", dim, false, "No supported controller found", true, "Other MIDI devices: Studio Keys"},
        {{kDDJ, kKeys}, "DDJ-SB2 MIDI 1", green, true, "DDJ-SB2 MIDI 1 connected", false,
         "Other MIDI devices: Studio Keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pill.toStdString() + " with " + std::to_string(c.devices.size()) + " devices");
        // A new harness for each case, so that the devices of one do not carry over to the next.
        test::AppHarness h;
        Window w(h);
        w.show();
        // plugDDJ() also adds a destination, which addSource() alone does not.
        for (const std::string& d : c.devices) d == kDDJ ? w.plugDDJ() : w.addSource(d);
        settle();
        EXPECT_EQ(w.pill.fullText(), c.pill);
        EXPECT_EQ(w.pill.accessibleName(), c.pill);
        EXPECT_EQ(w.pill.toolTip(), QStringLiteral("MIDI controller status"));
        EXPECT_EQ(w.pill.height(), 22);
        // QRect::center() rounds down: a pill 22 high with its top at 8 ends at pixel 29 and
        // reports 18, though its middle is 19. With the half pixel added it is 18.5, just within
        // the tolerance.
        EXPECT_NEAR(placeOf(&w.pill, &w.view).center().y() + 0.5, 19, 0.5);
        // right() is the last pixel inside, so 1 leads to the edge and 10 is the gap. The same sum
        // places the output menu after the pill.
        EXPECT_EQ(w.pill.x(), w.header.automixGroup()->geometry().right() + 1 + 10);
        EXPECT_EQ(w.header.outputMenu()->x(), w.pill.geometry().right() + 1 + 10);
        EXPECT_EQ(w.pill.width(), w.pill.sizeHint().width());
        const QImage img = w.header.grab().toImage();
        const QPoint dot = w.pill.mapTo(&w.header, w.pill.dotCentre(w.pill.size()).toPoint());
        EXPECT_TRUE(test::near(img.pixelColor(dot), c.dot)) << img.pixelColor(dot).name().toStdString();
        // Close to the right end and halfway down the height of 22, where the capsule's own ground
        // shows.
        const QPoint capsule = w.pill.mapTo(&w.header, QPoint(w.pill.width() - 4, 11));
        EXPECT_TRUE(test::near(img.pixelColor(capsule), QColor(33, 36, 42))) << img.pixelColor(capsule).name().toStdString();
        EXPECT_EQ(w.pill.isConnected(), c.strong);

        ControllerPanel& panel = w.openPanel();
        EXPECT_EQ(panel.title()->text(), c.title);
        EXPECT_EQ(panel.hint()->isVisible(), c.hint);
        EXPECT_EQ(panel.otherDevices()->isVisible(), !c.others.isEmpty());
        if (!c.others.isEmpty()) {
            EXPECT_EQ(panel.otherDevices()->text(), c.others);
        }
        EXPECT_FALSE(panel.error()->isVisible());
        EXPECT_EQ(panel.resyncButton()->isEnabled(), c.strong);
        EXPECT_TRUE(panel.learnButton()->isEnabled());
    }
}

TEST(ControllerPill, AFailingPortShowsItsReasonUnderTheHint) {
    test::AppHarness h;
    // Set before the Window exists, because building the app is what creates the MIDI client.
    h.midi->failStep(midi::InProcessPort::Step::client, -2);
    Window w(h);
    w.show();
    EXPECT_EQ(w.pill.fullText(), QStringLiteral("No controller"));
    ControllerPanel& panel = w.openPanel();
    ASSERT_TRUE(panel.error()->isVisible());
    EXPECT_EQ(panel.error()->text(), QStringLiteral("Couldn\u2019t create the MIDI client (error -2)."));
    EXPECT_EQ(panel.error()->color(), Theme::warning);
    EXPECT_GT(panel.error()->y(), panel.hint()->y());
    EXPECT_EQ(panel.hint()->text(), QStringLiteral("Plug in the Pioneer DDJ-SB2 with its USB cable \u2014 it\u2019s picked "
                                                   "up automatically, no driver needed."));
    EXPECT_EQ(panel.learnButton()->toolTip(),
              QStringLiteral("Assign any controller\u2019s knobs, faders and buttons to app actions"));
    EXPECT_EQ(panel.resyncButton()->toolTip(), QStringLiteral("Ask the controller to report every knob and fader position"));
    EXPECT_EQ(panel.monitorLines(), QStringList());
    EXPECT_TRUE(panel.monitorEmpty()->isVisible());
    EXPECT_EQ(panel.monitorEmpty()->text(), QStringLiteral("Move a control to see its messages here."));
    w.saveOver({w.pill.popover()}, QStringLiteral("no-controller-error"));
}

TEST(ControllerPill, AConnectedDDJAndAnErrorShowBoth) {
    test::AppHarness h;
    Window w(h);
    w.show();
    w.plugDDJ();
    // Set from outside while a device is connected: the error has to appear beside the connected
    // title and must not replace it.
    w.hub().errorMessage = std::string("Something went wrong.");
    ControllerPanel& panel = w.openPanel();
    EXPECT_EQ(w.pill.fullText(), QString::fromStdString(kDDJ));
    EXPECT_EQ(panel.title()->text(), QStringLiteral("DDJ-SB2 MIDI 1 connected"));
    EXPECT_TRUE(panel.error()->isVisible());
    EXPECT_EQ(panel.error()->text(), QStringLiteral("Something went wrong."));
}

TEST(ControllerPill, APressOpensThePanelBelowASecondPressOrEscapeClosesIt) {
    test::AppHarness h;
    Window w(h);
    w.show();
    QTest::mouseClick(&w.pill, Qt::LeftButton);
    settle();
    Popover* popover = w.pill.popover();
    ASSERT_TRUE(popover && popover->isOpen());
    EXPECT_EQ(w.pill.panel()->size(), QSize(440, 540));
    // The popover is a window of its own, so its y is compared with the pill's lower edge in
    // global coordinates.
    EXPECT_TRUE(popover->opensBelow());
    EXPECT_GE(popover->y(), w.pill.mapToGlobal(QPoint(0, w.pill.height())).y());
    QTest::mouseClick(&w.pill, Qt::LeftButton);
    settle();
    EXPECT_FALSE(popover->isOpen());
    // Settled once more, because a reopening posted by the same press would show only now.
    settle();
    EXPECT_FALSE(popover->isOpen()) << "it stays closed";
    w.pill.togglePanel();
    settle();
    ASSERT_TRUE(popover->isOpen());
    QTest::keyClick(popover, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(popover->isOpen());
}

TEST(ControllerPanel, ResyncKnobsAsksTheDDJForItsPositions) {
    test::AppHarness h;
    Window w(h);
    w.show();
    w.plugDDJ();
    ControllerPanel& panel = w.openPanel();
    // Plugging the device in may already have sent something, so only the growth by one list
    // counts.
    const std::size_t before = h.midi->sent(kDDJ).size();
    QTest::mouseClick(panel.resyncButton(), Qt::LeftButton);
    const auto lists = h.midi->sent(kDDJ);
    ASSERT_EQ(lists.size(), before + 1);
    ASSERT_EQ(lists.back().size(), 1u);
    EXPECT_EQ(lists.back()[0].wordCount, 1u);
    EXPECT_EQ(lists.back()[0].words[0], 0x209B097Fu);
}

TEST(ControllerPanel, TheMonitorShowsTheHubsFortyLinesAfterTheTickAndScrolls) {
    test::AppHarness h;
    Window w(h);
    w.show();
    w.addSource(kKeys);
    ControllerPanel& panel = w.openPanel();
    // 45 messages are more than the 40 lines the monitor keeps, so the size below shows the limit.
    Words notes(45, word(0x90, 44, 127));
    w.send(kKeys, notes);
    settle();
    EXPECT_EQ(panel.monitorLines(), QStringList()) << "nothing before the tick";
    EXPECT_TRUE(panel.monitorEmpty()->isVisible());
    // Up to here the 45 messages have changed nothing in the panel; one tick brings them in
    // together.
    w.app.tickOnce();
    settle();
    const QStringList lines = panel.monitorLines();
    ASSERT_EQ(lines.size(), 40);
    EXPECT_EQ(lines, w.hub().monitor());
    // Status 0x90 has channel 0 in its low half and is shown as ch 1; the numbers 44 and 127 are
    // the two data bytes.
    EXPECT_EQ(lines.front(), QStringLiteral("Studio Keys  ch 1  Note On    44  \u2192  127"));
    EXPECT_FALSE(panel.monitorEmpty()->isVisible());
    EXPECT_GT(panel.monitorArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(panel.monitorArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(ControllerPanel, TheCheatSheetIsTheSixteenRowsInOrder) {
    // Written out here from what the DDJ-SB2's controls do in this program.
    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"PLAY / CUE / SYNC", u"Transport; SHIFT+SYNC toggles quantize"},
        {u"SHIFT + PLAY / CUE", u"Stutter from cue / back to start"},
        {u"KEY LOCK", u"Key lock; SHIFT changes the tempo range"},
        {u"VINYL", u"Jog top scratches (on) or bends (off)"},
        {u"Headphone CUE", u"Cue a deck in the headphones; HEADPHONES MIX blends cue \u2194 master"},
        {u"Jog ring", u"Pitch bend; SHIFT + jog = fast search"},
        {u"HOT CUE pads", u"Cues 1\u20134 (5\u20138 in the 5\u20138 page); SHIFT deletes"},
        {u"AUTO LOOP pads", u"1, 2, 4, 8 beats; SHIFT: \u00bc, \u00bd, 16, exit"},
        {u"MANUAL LOOP pads", u"In, Out, Reloop/Exit, Halve; SHIFT moves/doubles"},
        {u"ROLL pads", u"\u215b \u2026 1 beat; SHIFT 1 \u2026 8 (hold)"},
        {u"SAMPLER pads", u"Deck A: sampler pads 1\u20134, Deck B: 5\u20138; SHIFT stops"},
        {u"SHIFT + SAMPLER pads",
         u"Stems: 1 vocals, 2 drums, 3 instrumental on/off, 4 all back; SHIFT + pad hears only that part"},
        {u"SHIFT + MANUAL LOOP pads", u"Kill low, mid, high"},
        {u"FX1 / FX2", u"Deck A / B effects: buttons 1\u20133 on/off, SHIFT+button changes effect; knob = amount, "
                       u"SHIFT+knob = beats"},
        {u"BROWSE / LOAD", u"Move through the library, LOAD A / B; press loads a free deck"},
        {u"Faders & knobs", u"Pick up where the app is (no jumps after Automix)"},
    };
    test::AppHarness h;
    Window w(h);
    w.show();
    ControllerPanel& panel = w.openPanel();
    // findChildren() gives the children in the order they were added, so index i pairs a control
    // with its description as long as the rows are created from top to bottom.
    const auto controls = panel.cheatSheetView()->findChildren<WrappedText*>(QStringLiteral("control"));
    const auto descriptions = panel.cheatSheetView()->findChildren<WrappedText*>(QStringLiteral("description"));
    ASSERT_EQ(controls.size(), 16);
    ASSERT_EQ(descriptions.size(), 16);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(controls[qsizetype(i)]->text(), QString::fromStdU16String(expected[i].first)) << i;
        EXPECT_EQ(descriptions[qsizetype(i)]->text(), QString::fromStdU16String(expected[i].second)) << i;
        EXPECT_EQ(controls[qsizetype(i)]->width(), 130) << i;
        EXPECT_EQ(controls[qsizetype(i)]->y(), descriptions[qsizetype(i)]->y()) << "first baselines meet " << i;
        EXPECT_GE(descriptions[qsizetype(i)]->x(), controls[qsizetype(i)]->x() + 130) << i;
    }
    // A row starts below the taller of the two texts above it: 1 for bottom() being the last pixel
    // inside and 3 for the gap. If the taller one ends at pixel 40, the next row is at 44.
    for (std::size_t i = 1; i < expected.size(); ++i)
        EXPECT_EQ(controls[qsizetype(i)]->y(),
                  std::max(controls[qsizetype(i - 1)]->geometry().bottom(), descriptions[qsizetype(i - 1)]->geometry().bottom()) + 1 + 3)
            << i;
}

// Paints inside the monitor, and paints elsewhere: an ancestor repainting
// only the monitor's place behind it counts as the monitor's.
struct MonitorPaints : QObject {
    QWidget* monitor;
    int inside = 0, stray = 0;
    MonitorPaints(QWidget* root, QWidget* monitorArea) : monitor(monitorArea) {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        auto* w = static_cast<QWidget*>(o);
        // An update of a see-through widget also sends paint events to the ancestors behind it.
        // Such an event counts as the monitor's only if its rectangle lies wholly within the
        // monitor's place in that ancestor; one pixel beyond makes it stray, as does a paint in a
        // sibling.
        const QRect painted = static_cast<QPaintEvent*>(e)->rect();
        if (w == monitor || monitor->isAncestorOf(w)) {
            ++inside;
        } else if (w->isAncestorOf(monitor) &&
                   QRect(monitor->mapTo(w, QPoint(0, 0)), monitor->size()).contains(painted)) {
            ++inside;
        } else {
            ++stray;
        }
        return false;
    }
};

TEST(ControllerPanel, MonitorPublishesRepaintOnlyTheMonitorColumn) {
    test::AppHarness h;
    Window w(h);
    w.show();
    w.addSource(kKeys);
    ControllerPanel& panel = w.openPanel();
    // Scrolled into view first, since a widget outside the visible part gets no paint events and
    // `inside` would stay 0.
    panel.findChild<PanelScroll*>()->scrollArea()->ensureWidgetVisible(panel.monitorArea());
    settle();
    // Installed after settling, so that opening and scrolling the panel do not count.
    MonitorPaints paints(w.pill.popover(), panel.monitorArea());
    PaintCounter header(&w.header);
    // The notes run from 40 to 59, so each tick brings a different line, and 20 lines stay below
    // the limit of 40.
    for (int i = 0; i < 20; ++i) {
        w.send(kKeys, Words{word(0x90, std::uint8_t(40 + i), 100)});
        w.app.tickOnce();
        settle();
    }
    EXPECT_EQ(panel.monitorLines().size(), 20);
    EXPECT_GT(paints.inside, 0) << "the monitor did repaint";
    EXPECT_EQ(paints.stray, 0);
    EXPECT_EQ(header.total(), 0) << "the pill shows the same";
}

// ---------------------------------------------------------------- outside text

TEST(ControllerPanel, DeviceNamesShowAsTypedAndLongOnesWrapOrElide) {
    test::AppHarness h;
    Window w(h);
    w.show();
    // The tags would vanish in a rich-text label, and the ampersand could be taken for a mnemonic
    // mark.
    const std::string rig = "<b>Rig</b> & Co";
    w.addSource(rig);
    w.send(rig, Words{word(0xB0, 7, 40)});
    w.app.tickOnce();
    ControllerPanel& panel = w.openPanel();
    EXPECT_EQ(panel.otherDevices()->text(), QStringLiteral("Other MIDI devices: <b>Rig</b> & Co"));
    ASSERT_EQ(panel.monitorLines().size(), 1);
    // Compares up to the 14th of the name's 15 characters, so the check does not depend on the
    // last one being shown.
    EXPECT_TRUE(panel.monitorLines().front().startsWith(QStringLiteral("<b>Rig</b> & C")));
    EXPECT_EQ(panel.monitorLabels().front()->textFormat(), Qt::PlainText);
    w.pill.popover()->close();
    settle();

    // A DDJ whose name is 200 characters long, and its unspaced error.
    const std::string longName = "DDJ-SB2 " + std::string(192, 'x');
    h.midi->addDestination(longName);
    w.addSource(longName);
    const QString full = QString::fromStdString(longName);
    EXPECT_EQ(w.pill.fullText(), full);
    EXPECT_EQ(w.pill.accessibleName(), full);
    EXPECT_TRUE(w.pill.shownText().contains(QChar(0x2026)));
    // Only the shown text is shortened; fullText() and the accessible name above keep all 200
    // characters.
    EXPECT_LE(QFontMetricsF(Theme::font(10, Theme::Weight::bold)).horizontalAdvance(w.pill.shownText()), 180);
    EXPECT_EQ(w.pill.width(), w.pill.sizeHint().width()) << "the header placed the elided width";
    // The sum is 226: 180 at most for the text and 46 for all that stands around it.
    EXPECT_LE(w.pill.width(), 9 + 12 + 5 + 180 + 5 + 6 + 9);
    EXPECT_EQ(w.header.outputMenu()->x() > w.pill.geometry().right(), true);

    ControllerPanel& again = w.openPanel();
    // Taken with the long title already in place, so the later growth comes from the error and the
    // device list.
    const int monitorTop = again.monitorArea()->y();
    EXPECT_GT(again.title()->lines(again.title()->width()).size(), 1);
    // 500 letters without a space: the text has to break inside the word to stay within the panel.
    w.hub().errorMessage = std::string(500, 'e');
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) many.push_back("Device " + std::to_string(i));
    // Written straight into the hub, which saves plugging in 30 sources; the panel shows the value
    // whatever its origin.
    w.hub().otherDevices = many;
    settle();
    for (WrappedText* t : {again.error(), again.otherDevices(), again.title()}) {
        // The panel is 440 wide and keeps 14 free at the right, so the last pixel of a text may be
        // at 425.
        EXPECT_LE(placeOf(t, &again).right() + 1, 440 - 14);
        EXPECT_GT(t->lines(t->width()).size(), 1);
        EXPECT_GE(t->height(), t->heightForWidth(t->width())) << "nothing is cut";
    }
    EXPECT_GT(again.monitorArea()->y(), monitorTop) << "the texts push the monitor down";
}

// ---------------------------------------------------------------- MIDI Learn…

struct ShowWatch : QObject {
    Popover* popover = nullptr;
    // Set at the first show of the dialog and left alone afterwards. While empty, no dialog has
    // been shown, which the test tells apart from a popover that was closed in time.
    std::optional<bool> popoverOpenAtShow;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<MIDILearnDialog*>(o) && !popoverOpenAtShow)
            popoverOpenAtShow = popover && popover->isVisible();
        return false;
    }
};

TEST(ControllerPanel, MIDILearnClosesThePopoverThenOpensTheWindowModalWindow) {
    test::AppHarness h;
    Window w(h);
    w.show();
    ControllerPanel& panel = w.openPanel();
    ShowWatch watch;
    watch.popover = w.pill.popover();
    // Installed on the application, because the dialog does not exist yet when the watching
    // starts.
    qApp->installEventFilter(&watch);
    QTest::mouseClick(panel.learnButton(), Qt::LeftButton);
    settle();
    qApp->removeEventFilter(&watch);
    MIDILearnDialog* dialog = w.views.learnHost->dialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(watch.popoverOpenAtShow.has_value());
    // The popover must be gone before the modal window shows, not merely by the end of the click.
    EXPECT_FALSE(*watch.popoverOpenAtShow);
    EXPECT_TRUE(w.hub().isLearnWindowShown());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), w.view.window());
    EXPECT_EQ(dialog->size(), QSize(560, 600));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("MIDI Learn"));
    // Again while it is up: nothing more.
    w.pill.openLearnWindow();
    w.hub().isLearnWindowShown = true;
    settle();
    EXPECT_EQ(w.views.learnHost->presentations(), 1);
    EXPECT_EQ(w.views.learnHost->dialog(), dialog);
}

// ---------------------------------------------------------------- the learn window

struct LearnWindow : Window {
    // The Window part is complete before this runs. The keyboard is plugged in first, so the tests
    // learn from a device that is not the supported controller. `learn` stays null if no dialog
    // came up, and the tests assert it before use.
    explicit LearnWindow(test::AppHarness& harness) : Window(harness) {
        show();
        addSource(kKeys);
        dialog = openLearn();
        learn = dialog ? dialog->view() : nullptr;
    }
    MIDILearnDialog* dialog = nullptr;
    MIDILearnView* learn = nullptr;
    // The id must be that of a row in the list, since the pointer is dereferenced here.
    LearnRow& row(std::string_view id) { return *learn->row(id); }
    void press(LearnRow& r) { QTest::mouseClick(r.learnButton(), Qt::LeftButton); }
    QImage image() { return dialog->grab().toImage(); }
    // Gives an empty string when nothing was ever saved, which differs from the saved but empty
    // {"bindings":[]}.
    std::string stored() { return h.defaults->data(QString::fromLatin1(ControllerManager::learnKey)).value_or(QByteArray()).toStdString(); }
};

TEST(MIDILearnWindow, OpensWithNothingLearned) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    EXPECT_EQ(w.learn->countLabel()->text(), QStringLiteral("0 learned"));
    EXPECT_FALSE(w.learn->clearAllButton()->isEnabled());
    EXPECT_FALSE(w.learn->banner()->isVisible());
    EXPECT_EQ(w.learn->searchField()->placeholderText(), QStringLiteral("Search actions"));
    EXPECT_EQ(w.learn->searchField()->width(), 220);
    // One row for each action of the catalogue, whether learned or not.
    EXPECT_EQ(w.learn->rows().size(), LearnCatalog::actions().size());
    for (LearnRow* r : w.learn->rows()) {
        EXPECT_EQ(r->bindingLabel()->text(), QStringLiteral("\u2014"));
        EXPECT_EQ(r->bindingLabel()->palette().color(QPalette::WindowText), Theme::dimText());
        EXPECT_FALSE(r->forgetButton()->isVisible());
        EXPECT_FALSE(r->forgetButton()->isEnabled());
        EXPECT_EQ(r->learnButton()->text(), QStringLiteral("Learn"));
    }
    EXPECT_EQ(w.row("crossfader").forgetButton()->toolTip(), QStringLiteral("Forget this control"));
    EXPECT_EQ(plain(w.learn->explanation()).left(11), QStringLiteral("Click Learn"));
    EXPECT_TRUE(w.learn->explanation()->text().contains(QStringLiteral("<b>Learn</b>")));
}

TEST(MIDILearnWindow, LearnsAControlFromAnyDevice) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    LearnRow& fader = w.row("crossfader");
    w.press(fader);
    settle();
    EXPECT_EQ(fader.learnButton()->text(), QStringLiteral("Listening\u2026"));
    ASSERT_TRUE(w.learn->banner()->isVisible());
    EXPECT_EQ(plain(w.learn->bannerText()), QStringLiteral("Move a control for Master \u00b7 Crossfader\u2026"));
    // A row scrolled out of sight would be missing from the grabbed picture.
    w.learn->list()->ensureWidgetVisible(&fader);
    settle();
    QImage img = w.image();
    // 12 pixels to the right of the title and halfway down, so the probe hits the row's ground and
    // shows the tint of the waiting state, not a letter.
    const QPoint rowProbe = fader.mapTo(w.dialog, QPoint(fader.titleLabel()->geometry().right() + 12, fader.height() / 2));
    EXPECT_TRUE(test::near(img.pixelColor(rowProbe), QColor(35, 51, 68))) << img.pixelColor(rowProbe).name().toStdString();
    const QPoint bannerProbe = w.learn->banner()->mapTo(w.dialog, QPoint(w.learn->banner()->width() / 2, 2));
    EXPECT_TRUE(test::near(img.pixelColor(bannerProbe), QColor(26, 44, 63)))
        << img.pixelColor(bannerProbe).name().toStdString();

    w.send(kKeys, Words{word(0xB0, 0x07, 0x28)});
    settle();
    EXPECT_FALSE(w.learn->banner()->isVisible());
    EXPECT_EQ(fader.bindingLabel()->text(), QStringLiteral("ch 1 \u00b7 CC 7"));
    EXPECT_EQ(fader.bindingLabel()->palette().color(QPalette::WindowText), Theme::play());
    EXPECT_EQ(fader.learnButton()->text(), QStringLiteral("Learn"));
    EXPECT_TRUE(fader.forgetButton()->isVisible());
    EXPECT_EQ(w.learn->countLabel()->text(), QStringLiteral("1 learned"));
    EXPECT_TRUE(w.learn->clearAllButton()->isEnabled());
    // 176 is 0xB0, so the status byte keeps kind and channel together; the value 40 is not stored.
    EXPECT_EQ(w.stored(), R"({"bindings":[{"status":176,"data1":7,"actionID":"crossfader"}]})");
    EXPECT_EQ(w.learn->row("crossfader"), &fader) << "the same row, updated in place";

    // The forget button.
    QTest::mouseClick(fader.forgetButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(fader.bindingLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(w.learn->countLabel()->text(), QStringLiteral("0 learned"));
    // Forgetting the last control saves an empty list and does not remove the entry.
    EXPECT_EQ(w.stored(), R"({"bindings":[]})");
}

TEST(MIDILearnWindow, ASecondLearnMovesTheWaitAndAButtonForAFaderWarns) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    LearnRow& tempo = w.row("deckA.tempo");
    w.press(tempo);
    settle();
    // A Note On comes from a button, while the tempo fader needs a continuous control. Nothing is
    // learned, the hint appears, and the wait goes on, which is why the banner must still be
    // visible.
    w.send(kKeys, Words{word(0x90, 0x0B, 0x7F)});
    settle();
    ASSERT_TRUE(w.learn->hint()->isVisible());
    EXPECT_EQ(w.learn->hint()->text(), QStringLiteral("\u201cTempo Fader\u201d needs a knob or fader, not a button."));
    EXPECT_EQ(w.learn->hint()->palette().color(QPalette::WindowText), Theme::warning);
    EXPECT_TRUE(w.learn->banner()->isVisible());
    // The hint stands 10 pixels under the banner; the 1 is there because bottom() is the last
    // pixel inside.
    EXPECT_EQ(w.learn->hint()->y(), w.learn->banner()->geometry().bottom() + 1 + 10);

    LearnRow& filter = w.row("deckB.filter");
    // Only one action can wait. Pressing another moves the wait, so the first row goes back to
    // "Learn" and its hint disappears with it.
    w.press(filter);
    settle();
    EXPECT_EQ(filter.learnButton()->text(), QStringLiteral("Listening\u2026"));
    EXPECT_TRUE(filter.isWaiting());
    EXPECT_EQ(tempo.learnButton()->text(), QStringLiteral("Learn"));
    EXPECT_FALSE(tempo.isWaiting());
    EXPECT_FALSE(w.learn->hint()->isVisible());
    EXPECT_EQ(plain(w.learn->bannerText()), QStringLiteral("Move a control for Mixer B \u00b7 Filter\u2026"));

    // "Listening…" pressed again ends the wait.
    w.press(filter);
    settle();
    EXPECT_FALSE(w.learn->banner()->isVisible());
    EXPECT_FALSE(w.hub().learning());
}

TEST(MIDILearnWindow, TheBannerShowsGroupAndTitleInBoldAsText) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    w.press(w.row("deckA.fx1"));
    settle();
    EXPECT_EQ(plain(w.learn->bannerText()), QStringLiteral("Move a control for FX & Stems A \u00b7 FX 1 On/Off\u2026"));
    // The label is rich text, so the ampersand of the group name has to be escaped, while the bold
    // tags come from the banner itself.
    EXPECT_TRUE(w.learn->bannerText()->text().contains(QStringLiteral("<b>FX &amp; Stems A \u00b7 FX 1 On/Off</b>")));
    // An id the catalogue lacks shows no banner.
    w.hub().learning = std::string("deckZ.play");
    settle();
    EXPECT_FALSE(w.learn->banner()->isVisible());
}

TEST(MIDILearnWindow, EscapeCancelsThenClosesAndReturnCloses) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    w.press(w.row("crossfader"));
    settle();
    // The dialog is deleted further down, so it is followed with a QPointer; w.dialog would keep
    // the old address.
    QPointer<MIDILearnDialog> dialog(w.dialog);
    // Sent to the window handle, so that the key takes the way of a real one through the window.
    // With an action waiting, the first Escape only ends the wait; the second closes the window.
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(w.hub().learning());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(gone(dialog)) << "closed and deleted";
    EXPECT_FALSE(w.hub().isLearnWindowShown());

    dialog = w.openLearn();
    ASSERT_TRUE(dialog);
    // Nothing is waiting here, and a single Return closes the window.
    QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(gone(dialog));
    EXPECT_FALSE(w.hub().isLearnWindowShown());

    // The window manager's close, and a false set elsewhere.
    dialog = w.openLearn();
    ASSERT_TRUE(dialog);
    // A wait is started so that close() has something to end; the check after it would otherwise
    // hold anyway.
    w.hub().startLearning("crossfader");
    dialog->close();
    EXPECT_TRUE(gone(dialog));
    EXPECT_FALSE(w.hub().isLearnWindowShown());
    EXPECT_FALSE(w.hub().learning()) << "closing ends the wait";
    dialog = w.openLearn();
    // The flag works in both directions: true opens the window, and false closes and deletes it.
    w.hub().isLearnWindowShown = false;
    EXPECT_TRUE(gone(dialog));
}

TEST(MIDILearnWindow, SpaceDrivesTheDeckUntilTheSearchFieldHasFocus) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    // Space needs something to play: a track in the fake player, a record and a duration on deck
    // 0, and deck 0 as the active one.
    h.fakes[0]->loadTrack(300);
    w.app.deck(0).track = test::trackRecord(1);
    w.app.deck(0).duration = 300;
    w.app.activeDeckIndex = 0;
    w.dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.dialog));
    QTest::keyClick(w.dialog->windowHandle(), Qt::Key_Space);
    settle();
    EXPECT_EQ(h.fakes[0]->plays, 1);
    EXPECT_EQ(w.learn->searchField()->text(), QString());
    QTest::mouseClick(w.learn->searchField(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(w.learn->searchField()->hasFocus());
    // The same key with the focus in the field is text: one blank is typed and the number of plays
    // stays at 1.
    QTest::keyClick(w.dialog->windowHandle(), Qt::Key_Space);
    settle();
    EXPECT_EQ(w.learn->searchField()->text(), QStringLiteral(" "));
    EXPECT_EQ(h.fakes[0]->plays, 1);
}

TEST(MIDILearnWindow, ClearAllAsksFirstAndCancelIsTheDefault) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    // Three different controller numbers, so that three bindings stand side by side.
    for (const auto& [id, cc] : {std::pair{"crossfader", 7}, {"deckA.filter", 8}, {"master", 9}}) {
        w.hub().startLearning(id);
        w.send(kKeys, Words{word(0xB0, std::uint8_t(cc), 10)});
    }
    settle();
    ASSERT_EQ(w.learn->countLabel()->text(), QStringLiteral("3 learned"));
    QTest::mouseClick(w.learn->clearAllButton(), Qt::LeftButton);
    settle();
    QMessageBox* box = w.learn->confirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Remove every learned control?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("The built-in DDJ-SB2 mapping stays."));
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
    w.saveOver({w.dialog, box}, QStringLiteral("learn-clear-all"));
    // Return presses the default button, so a hasty confirmation has to leave all three bindings
    // in place.
    QTest::keyClick(box->windowHandle(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(w.learn->confirmation());
    EXPECT_EQ(w.learn->countLabel()->text(), QStringLiteral("3 learned")) << "Return is Cancel";

    QTest::mouseClick(w.learn->clearAllButton(), Qt::LeftButton);
    settle();
    box = w.learn->confirmation();
    ASSERT_TRUE(box);
    QAbstractButton* clear = nullptr;
    // Found by its role and not by its text, so that the check of the text below has a meaning.
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QMessageBox::DestructiveRole) clear = b;
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->text(), QStringLiteral("Clear All"));
    // The bindings vanish while the question is still up, so confirming it has to work on an empty
    // list too.
    w.hub().clearAllLearned(); // from elsewhere, while it is up
    settle();
    QTest::mouseClick(clear, Qt::LeftButton);
    settle();
    EXPECT_EQ(w.learn->countLabel()->text(), QStringLiteral("0 learned"));
    EXPECT_FALSE(w.learn->clearAllButton()->isEnabled());
    EXPECT_EQ(w.stored(), R"({"bindings":[]})");
}

TEST(MIDILearnWindow, OnlyLearnedAndSearchFilterTogetherAndStartAfreshEachTime) {
    test::AppHarness h;
    // Set before the LearnWindow is made, since that builds the app; the bindings are then in the
    // defaults when the hub starts.
    h.extraServices = [&h](AppModel::Services&) {
        h.defaults->setData(QString::fromLatin1(ControllerManager::learnKey),
                            QByteArray(R"({"bindings":[{"status":176,"data1":7,"actionID":"crossfader"},)"
                                       R"({"status":144,"data1":11,"actionID":"deckB.play"},)"
                                       R"({"status":144,"data1":12,"actionID":"deckZ.play"}]})"));
    };
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    // The third binding names an action that the catalogue lacks. It counts among the learned but
    // has no row, so the filter below shows two.
    EXPECT_EQ(w.learn->countLabel()->text(), QStringLiteral("3 learned"));
    w.learn->onlyLearnedBox()->click();
    settle();
    using Sections = std::vector<std::pair<QString, QStringList>>;
    // The sections come in the order of the list, Deck B before Master, although the crossfader is
    // stored first.
    EXPECT_EQ(w.learn->shownSections(),
              (Sections{{"Deck B", {"Play / Pause"}}, {"Master", {"Crossfader"}}}));
    QTest::mouseClick(w.learn->searchField(), Qt::LeftButton);
    QTest::keyClicks(w.learn->searchField(), QStringLiteral("cross"));
    EXPECT_EQ(w.learn->searchField()->text(), QStringLiteral("cross")) << "the deck keys type once it has focus";
    settle();
    EXPECT_EQ(w.learn->shownSections(), (Sections{{"Master", {"Crossfader"}}}));
    QTest::keyClick(w.dialog->windowHandle(), Qt::Key_Return);
    settle();
    // This is a new dialog. The earlier one was closed with Return, so w.dialog and w.learn are
    // not used from here on.
    MIDILearnDialog* again = w.openLearn();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->view()->searchField()->text(), QString());
    EXPECT_FALSE(again->view()->onlyLearnedBox()->isChecked());
    EXPECT_EQ(again->view()->shownSections().size(), 9u) << "every section";
}

TEST(MIDILearnWindow, SearchKeepsTheActionsWhoseTitleOrGroupHoldsTheQuery) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    using Counts = std::vector<std::pair<QString, int>>;
    // Case and outer blanks do not matter, tabs included. A hit in the group name keeps the whole
    // group, as with the 32 actions for "deck a"; a hit in titles keeps just those, as with 11 per
    // deck for "loop".
    const std::vector<std::pair<QString, Counts>> cases = {
        {"deck a", {{"Deck A", 32}}},
        {"  Loop  ", {{"Deck A", 11}, {"Deck B", 11}}},
        {"\tsync\t", {{"Deck A", 1}, {"Deck B", 1}}},
        {"fx", {{"FX & Stems A", 12}, {"FX & Stems B", 12}}},
        {"stop", {{"Sampler", 8}}},
        {"  MASTER  ", {{"Master", 3}}},
        {QStringLiteral("\u00bd"), {{"Deck A", 1}, {"Deck B", 1}}},
        {"zzz", {}},
        {" \t ", {}}, // only blanks: everything
        {"<b>&", {}},
    };
    for (const auto& [query, expected] : cases) {
        w.learn->searchField()->setText(query);
        settle();
        Counts got;
        for (const auto& [name, titles] : w.learn->shownSections()) got.push_back({name, int(titles.size())});
        // A query of blanks is trimmed to nothing and filters nothing. Its table entry lists no
        // counts, so the number of sections is checked here instead.
        if (query.trimmed().isEmpty() && !query.isEmpty()) {
            EXPECT_EQ(got.size(), 9u) << query.toStdString();
            continue;
        }
        EXPECT_EQ(got, expected) << query.toStdString();
    }
}

TEST(MIDILearnWindow, MonitorPublishesPaintNoRowAndALearnKeepsTheRows) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    settle();
    const std::vector<LearnRow*> rows = w.learn->rows();
    // The rows count their own paints. The sum is taken after settling, so what it took to open
    // the window is left out.
    int paintsBefore = 0;
    for (LearnRow* r : rows) paintsBefore += r->paints();
    // A second count over the list and all the widgets in it, which also catches paints between
    // the rows.
    PaintCounter counter(w.learn->list());
    for (int i = 0; i < 200; ++i) {
        w.hub().monitor = QStringList{QString::number(i)};
        // Events run after each change, so a repaint has its chance 200 times and not just once at
        // the end.
        QCoreApplication::processEvents();
    }
    settle();
    int rowPaints = 0;
    for (LearnRow* r : rows) rowPaints += r->paints();
    EXPECT_EQ(rowPaints, paintsBefore) << "no paint in any row";
    EXPECT_EQ(counter.total(), 0) << "no paint in the list";
    w.hub().startLearning("crossfader");
    w.send(kKeys, Words{word(0xB0, 0x07, 0x28)});
    settle();
    // Compares addresses: learning updates the rows in place, so pointers and references to them
    // stay valid.
    EXPECT_EQ(w.learn->rows(), rows) << "the same widgets";
}

TEST(MIDILearnWindow, TheMainWindowGoingTakesTheLearnWindowWithIt) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    QPointer<MIDILearnDialog> dialog(w.dialog);
    w.view.close();
    EXPECT_TRUE(gone(dialog));
    // The flag must fall together with the window; if it stayed true, the hub would claim a window
    // that no longer exists.
    EXPECT_FALSE(w.hub().isLearnWindowShown());

    // The view was closed but not destroyed, since `owned` still holds it, so it can be shown
    // again.
    w.show();
    dialog = w.openLearn();
    ASSERT_TRUE(dialog);
    w.owned.reset(); // the main view goes while the window is up
    // Destroying the parent deletes the dialog within the same call, so the pointer is null at
    // once and gone() is not needed.
    EXPECT_FALSE(dialog) << "deleted with it";
}

// ---------------------------------------------------------------- screenshots

TEST(ControllerScreens, ConnectedWithAnotherDeviceAndAFullMonitor) {
    test::AppHarness h;
    Window w(h);
    w.show();
    w.plugDDJ();
    w.addSource(kKeys);
    Words words;
    // Every third message is a control change and the others are Note Ons, so the picture has both
    // kinds of line; 45 again exceed the 40 that are kept.
    for (int i = 0; i < 45; ++i) words.push_back(word(std::uint8_t(i % 3 == 0 ? 0xB0 : 0x90), std::uint8_t(20 + i), std::uint8_t(3 * i)));
    w.send(kKeys, words);
    // The tick comes before the panel opens, so this also covers a panel that finds its lines
    // already there.
    w.app.tickOnce();
    ControllerPanel& panel = w.openPanel();
    settle();
    EXPECT_EQ(panel.monitorLines().size(), 40);
    EXPECT_TRUE(panel.resyncButton()->isEnabled());
    w.saveOver({w.pill.popover()}, QStringLiteral("connected-full-monitor"));
}

TEST(ControllerScreens, TheLearnWindowWaitingWithAHintAndFilteredByLoop) {
    test::AppHarness h;
    LearnWindow w(h);
    ASSERT_TRUE(w.learn);
    // Two buttons are learned first, so that the picture shows bound rows next to the waiting one.
    for (const auto& [id, note] : {std::pair{"deckA.play", 20}, {"deckA.cue", 21}}) {
        w.hub().startLearning(id);
        w.send(kKeys, Words{word(0x90, std::uint8_t(note), 127)});
    }
    w.press(w.row("deckA.tempo"));
    // A note for a fader action: the hint appears, and the count below stays at 2.
    w.send(kKeys, Words{word(0x90, 0x0B, 0x7F)});
    settle();
    EXPECT_TRUE(w.learn->hint()->isVisible());
    EXPECT_EQ(w.learn->countLabel()->text(), QStringLiteral("2 learned"));
    w.saveOver({w.dialog}, QStringLiteral("learn-waiting-hint"));
    // Ends the wait, so that the second picture shows the filtered list without the banner.
    w.hub().cancelLearning();
    // The click gives the field the focus, without which the letters could act as deck keys.
    QTest::mouseClick(w.learn->searchField(), Qt::LeftButton);
    QTest::keyClicks(w.learn->searchField(), QStringLiteral("loop"));
    settle();
    w.saveOver({w.dialog}, QStringLiteral("learn-filtered-loop"));
}

} // namespace
} // namespace controller_view_tests
