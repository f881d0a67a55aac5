// The Bridges tab in the real window on the app harness with the engine's
// own decks and preview player on the scripted output, a real library and
// clip store in the test's folder: layout, the clip list, loop import and
// its errors, drops, listening, choosing and deleting, the capture column,
// the BPM fields and pickers, the tempo-ramp chart's pixels, real renders
// for preview and save, and the screenshots in build/screens/bridges/.
#include "AppTestSupport.h"
#include "WidgetTestSupport.h"
#include "../DeckViews/DeckViewTestSupport.h"
#include "../support/Screenshot.h"
#include "../../Platform/MediaFixtures.h"

#include "Core/HostClock.h"
#include "Desktop/RecordingServices.h"
#include "Library/LibraryDate.h"
#include "ZentropeUI/Bridges/BridgesView.h"
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/SegmentedPicker.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/PanelScroll.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <numbers>

namespace {

using namespace qf;

// A kick on every beat and a hat on the off-beats: a loop whose tempo the
// analyser finds.
test::PcmData beatPcm(double seconds, double bpm) {
    const int rate = 44100;
    const auto frames = std::int64_t(seconds * rate);
    test::PcmData d{2, rate, 16, {}};
    // The samples are interleaved stereo, two a frame, so 8 s is 352,800 frames and 705,600
    // samples.
    d.samples.resize(std::size_t(frames * 2));
    const double beat = 60 / bpm;
    std::uint32_t noise = 777;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // Seconds since the last beat. The next line shifts time by half a beat, so its count
        // restarts midway: at 120 BPM a beat is 0.5 s and the hat strikes at 0.25, 0.75 and so on.
        const double sinceBeat = std::fmod(t, beat);
        const double sinceOff = std::fmod(t + beat / 2, beat);
        // A generator with a fixed seed, so equal arguments give equal samples on each run. The
        // unsigned product wraps by definition, and the top 24 bits are scaled to −1 up to just
        // under 1.
        noise = noise * 1664525u + 1013904223u;
        const double white = double(noise >> 8) / double(1u << 24) * 2 - 1;
        const double kick = std::sin(2 * std::numbers::pi * 55 * sinceBeat) * std::exp(-sinceBeat * 14);
        const double hat = white * std::exp(-sinceOff * 70) * 0.3;
        // Clamped before scaling, so a kick and a hat that add up stay within ±30000 and fit 16
        // bits.
        const double v = std::clamp(0.7 * kick + hat, -1.0, 1.0) * 30000;
        d.samples[std::size_t(2 * i)] = d.samples[std::size_t(2 * i + 1)] = std::int32_t(std::lround(v));
    }
    return d;
}

using test::over;

// Published changes, posted continuations and the layouts and paints they post.
void pump() { test::pumpWindow(); }
// Waits for a condition while the main thread keeps working. Queued continuations go first; Qt
// events get up to 5 ms when the queue was empty. The condition is tested before the clock, so one
// that already holds returns at once. Success ends with one more pump, so widgets have caught up
// with the model; a timeout returns false without it, and the caller has to check.
bool pumpUntil(const std::function<bool()>& done, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (MainQueue::drain() == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    pump();
    return true;
}

// The main window on a built harness, with its library and loops in a temporary folder. Members
// are destroyed in reverse order, so the views go before the layout settings and the harness they
// were built on.
struct BridgesWindow {
    BridgesWindow() : h(test::AppHarness::Options{2, false, std::nullopt}) {
        // The real renders and waveforms, held when a test asks: render n
        // (in start order) passes the key "render n", every waveform "sketch".
        h.extraServices = [gate = gate, renders = renders](AppModel::Services& s) {
            // The counter is raised before the gate is passed, so it counts renders started,
            // including one still held. fetch_add returns the old value, which makes the first key
            // "render 0".
            s.bridgeWork.render = [gate, renders](const BridgeViewModel::RenderJob& job) {
                gate->pass("render " + std::to_string(renders->fetch_add(1)));
                return BridgeViewModel::renderBridge(job);
            };
            s.deckWork.sketch = [gate](const DecodedTrack& t) {
                gate->pass("sketch");
                return test::deckSketch(t);
            };
        };
        // The hook above is set ahead of build, and the view comes last because it takes its host
        // and the app model from the built harness.
        h.build();
        view = std::make_unique<MainView>(app().mainViewHost(), layout);
        views = installAppViews(*view, app(), layout);
    }
    ~BridgesWindow() {
        // The gates open first, so a render or waveform still held by a test can finish instead of
        // blocking the teardown. Alerts are top-level windows of their own and are closed
        // separately; the last pump runs what was still posted while the harness is alive.
        gate->openAll();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
        view.reset();
        pump();
    }
    AppModel& app() { return h.app(); }
    BridgeViewModel& bridges() { return app().bridges(); }
    void show() {
        // The size is fixed because the tests compare pixels at set places, such as the dividers
        // at x 330 and 691.
        view->resize(1472, 924);
        view->show();
        view->activateWindow();
        (void)QTest::qWaitForWindowExposed(view.get(), 5000);
        pump();
    }
    // Bridges chosen in the tab strip, as a DJ clicks it.
    BridgesView* choose() {
        // The button is found by its accessible name, so its place in the strip may change. The
        // result is null if the click did not bring up the Bridges view, which is why the tests
        // assert on it first.
        for (auto* b : views.library->toolbar()->findChildren<QAbstractButton*>())
            if (b->accessibleName() == u"Bridges") QTest::mouseClick(b, Qt::LeftButton);
        pump();
        return tab();
    }
    // Null while another tab's view is the panel's content; the test that leaves the tab during a
    // render relies on this.
    BridgesView* tab() { return qobject_cast<BridgesView*>(views.library->content()); }
    QImage grabTab() {
        pump();
        // The window's own pixels under the tab (the tab paints over the panel).
        const QRect place(tab()->mapTo(view.get(), QPoint(0, 0)), tab()->size());
        // Callers index this image with widget coordinates, which match its pixels at a device
        // pixel ratio of 1.
        return view->grab(place).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Whole bars depend on the length: 8 s at 120 BPM is 16 beats or 4 bars of four, and 2 s is
    // one bar.
    std::filesystem::path loop(const std::string& name, double seconds, double bpm = 120) {
        const auto path = folder / name;
        test::writeWav(path, beatPcm(seconds, bpm));
        return path;
    }
    // One pass of the scripted device: the engine takes its commands.
    void render() {
        // About 33 ms at 48 kHz. Seeks and play commands take effect in such a pass, so tests call
        // this between giving one and checking its result.
        h.output->pump(std::uint32_t(0.033 * 48000), HostClock::now());
        pump();
    }
    QString path(const std::string& name) { return QString::fromStdString((folder / name).string()); }
    // The count is the total wanted in the list, not the number of new clips. An error ends the
    // wait as well, so a refused file does not use up the whole timeout; callers then see from the
    // returned size whether the import worked.
    std::vector<BridgeClip> importAndWait(const QStringList& files, std::size_t count) {
        bridges().importLoops([&] {
            QList<QUrl> urls;
            for (const auto& f : files) urls << QUrl::fromLocalFile(f);
            return urls;
        }());
        EXPECT_TRUE(pumpUntil([&] { return bridges().clips().size() >= count || bridges().errorMessage(); }));
        return bridges().clips();
    }
    // Hidden boxes are skipped, so a dismissed alert that has not been deleted yet does not count
    // as open. Null means no alert is showing.
    QMessageBox* alert() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }

    // Shared, because the service functions hold their own copies and may run in work that was
    // started before the teardown.
    std::shared_ptr<test::Gate> gate = std::make_shared<test::Gate>();
    std::shared_ptr<std::atomic<int>> renders = std::make_shared<std::atomic<int>>(0);
    desktop::RecordingServices services;
    test::AppHarness h;
    TempDir folder{"qf-bridges-tab"};
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    // Built from the store above, which therefore has to be declared first.
    LayoutSettings layout{*store};
    std::unique_ptr<MainView> view;
    AppViews views;
};

// The user's locale for the scope of a test.
struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved); }
    // Default-constructed before the constructor's body runs, so it holds the earlier default
    // locale, which the destructor puts back.
    QLocale saved;
};

// The top-left corner of w in the coordinates of in, which has to be one of its ancestors.
QPoint origin(QWidget* w, QWidget* in) { return w->mapTo(in, QPoint(0, 0)); }

TEST(BridgesTab, ColumnsAndDividersStandWhereTheLayoutPutsThem) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(w.app().browserTab(), BrowserTab::bridges);
    const QImage image = w.grabTab();
    const QColor line = over(Theme::stroke, Theme::panel());
    // The dividers are one pixel wide: the clip list takes x 0–329, the capture column 331–690,
    // which is the 360 px checked below, and the controls begin at 692.
    for (int x : {330, 691}) EXPECT_TRUE(test::isColour(image, QPoint(x, image.height() / 2), line, 3)) << x;
    EXPECT_FALSE(test::isColour(image, QPoint(329, image.height() / 2), line, 1));
    EXPECT_EQ(origin(tab->makeBridge()->controls(), tab).x(), 692);
    EXPECT_EQ(origin(tab->makeBridge()->chart()->titleLabel(), tab).x(), 1034);
    const QRect capture(origin(tab->capture(), tab), tab->capture()->size());
    // One pixel of slack, since the centres are rounded to whole pixels.
    EXPECT_LE(std::abs(capture.center().y() - tab->height() / 2), 1);
    EXPECT_EQ(capture.width(), 360);
}

TEST(BridgesTab, ImportListenChooseAndDeleteClips) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    ClipListColumn* list = tab->clipList();
    EXPECT_TRUE(list->isEmptyShown());
    EXPECT_TRUE(list->rows().isEmpty());
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("bridges/no-clips"));

    w.loop("Conga.wav", 8.0);
    w.loop("Bongo.wav", 8.0);
    // The panel is recorded rather than opened, so the test reads the request first and then
    // answers it with file paths.
    QTest::mouseClick(list->importButton(), Qt::LeftButton);
    ASSERT_EQ(w.services.panels.calls.size(), 1u);
    const auto& request = w.services.panels.calls.front().request;
    EXPECT_EQ(request.title, u"Import Loops for Bridges");
    EXPECT_EQ(request.message, u"Import Loops for Bridges");
    EXPECT_EQ(request.prompt, u"Import");
    EXPECT_TRUE(request.multiple);
    ASSERT_EQ(request.types.size(), 1u);
    EXPECT_TRUE(request.types[0].matches(QStringLiteral("x.wav")));
    w.services.panels.respond(QStringList{w.path("Conga.wav"), w.path("Bongo.wav")});
    ASSERT_TRUE(pumpUntil([&] { return w.bridges().clips().size() == 2; }));
    pump();
    ASSERT_EQ(list->rows().size(), 2);
    // The newest clip is on top and is the one selected: Bongo was the second file of the import.
    EXPECT_EQ(list->rows()[0]->nameText(), u"Bongo");
    EXPECT_EQ(w.bridges().selectedClip()->name, "Bongo");
    // 8 s at 120 BPM is 16 beats, so 4 bars.
    EXPECT_EQ(w.bridges().status(), QString::fromUtf8("Saved clip \u201CBongo\u201D \u2014 4 bars at 120.0 BPM"));
    EXPECT_EQ(list->rows()[0]->lineText(), QString::fromUtf8("4 bars \u00B7 120.0 BPM \u00B7 Bongo.wav"))
        << list->rows()[0]->lineText().toStdString();
    EXPECT_TRUE(list->rows()[0]->isInUseShown());
    EXPECT_FALSE(list->rows()[1]->isInUseShown());
    // The selected row's tint over the panel, beside its texts.
    {
        const QImage image = w.grabTab();
        ClipRow* row = list->rows()[0];
        // Near the right edge and above the texts, so the pixel shows the row's background. The
        // tint is translucent, so the expected colour is mixed over the panel.
        const QPoint at = origin(row, tab) + QPoint(row->width() - 4, 3);
        EXPECT_TRUE(test::isColour(image, at, over(withAlpha(Theme::bridge, 0.12), Theme::panel()), 3))
            << image.pixelColor(at).name().toStdString() << " vs " << over(withAlpha(Theme::bridge, 0.12), Theme::panel()).name().toStdString()
            << " at " << at.x() << "," << at.y();
        ClipRow* other = list->rows()[1];
        EXPECT_TRUE(test::isColour(image, origin(other, tab) + QPoint(other->width() - 4, 3), Theme::panel(), 3));
    }

    // Listening: row 1, row 2 (no stop between), row 2 again.
    ClipRow* first = list->rows()[0];
    ClipRow* second = list->rows()[1];
    // There is one preview player with one playing file, so listening to the second row replaces
    // the first, and the first row's button has to go back to play without a click of its own. A
    // click on the row that is playing stops it.
    QTest::mouseClick(first->listenButton(), Qt::LeftButton);
    pump();
    const auto clipFile = [&](const BridgeClip& c) { return w.bridges().clipStore().url(c); };
    EXPECT_EQ(w.app().engine().preview().playingURL(), clipFile(first->clip()));
    EXPECT_EQ(first->listenButton()->glyph(), u"stop.circle.fill");
    EXPECT_EQ(first->listenButton()->glyphColor(), Theme::play());
    QTest::mouseClick(list->rows()[1]->listenButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.app().engine().preview().playingURL(), clipFile(second->clip()));
    EXPECT_EQ(list->rows()[0]->listenButton()->glyph(), u"play.circle.fill");
    EXPECT_EQ(list->rows()[1]->listenButton()->glyph(), u"stop.circle.fill");
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("bridges/clips-auditioning"));
    QTest::mouseClick(list->rows()[1]->listenButton(), Qt::LeftButton);
    pump();
    EXPECT_FALSE(w.app().engine().preview().playingURL().has_value());
    for (ClipRow* row : list->rows()) EXPECT_EQ(row->listenButton()->glyph(), u"play.circle.fill");

    // A click on the row chooses it, and a new model on the same defaults keeps it.
    QTest::mouseClick(list->rows()[1], Qt::LeftButton, {}, QPoint(150, 17));
    pump();
    EXPECT_EQ(w.bridges().selectedClipID(), list->rows()[1]->clip().id);
    EXPECT_TRUE(list->rows()[1]->isInUseShown());
    EXPECT_FALSE(list->rows()[0]->isInUseShown());

    // The context menu, then deleting the selected row without a dialog.
    std::unique_ptr<QMenu> menu(list->rows()[1]->makeMenu());
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), u"Use for Bridges");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), u"Delete Clip");
    EXPECT_TRUE(actions[2]->property("destructive").toBool());
    // This row is the selected one, so the selection has to move to a remaining clip: Bongo then
    // shows as in use. Deleting that one too brings the empty state back.
    actions[2]->trigger();
    pump();
    EXPECT_EQ(w.alert(), nullptr);
    ASSERT_EQ(list->rows().size(), 1);
    EXPECT_EQ(list->rows()[0]->nameText(), u"Bongo");
    EXPECT_TRUE(list->rows()[0]->isInUseShown());
    std::unique_ptr<QMenu> last(list->rows()[0]->makeMenu());
    last->actions()[2]->trigger();
    pump();
    EXPECT_TRUE(list->isEmptyShown());
}

TEST(BridgesTab, BadLoopsShowTheBridgesAlertUntilOK) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    // One file is audio but only 0.4 s long, the other is no audio at all; both end up in the same
    // message, in the order they were given.
    w.loop("tiny.wav", 0.4);
    {
        std::ofstream junk(w.folder / "junk.wav");
        junk << "not audio";
    }
    // Two rounds, because the second sets the same text again. The alert can come back only if
    // dismissing it cleared the model's error.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(tab->clipList()->importButton(), Qt::LeftButton);
        w.services.panels.respond(QStringList{w.path("tiny.wav"), w.path("junk.wav")});
        ASSERT_TRUE(pumpUntil([&] { return w.alert() != nullptr; }));
        QMessageBox* box = w.alert();
        EXPECT_EQ(box->windowTitle(), u"Bridges");
        EXPECT_EQ(box->text(), QString::fromUtf8("Couldn\u2019t use tiny.wav, junk.wav as a loop. Use a WAV, AIFF, MP3, M4A or "
                                                 "FLAC cut to whole bars (2\u201316 seconds works well)."));
        // Falls back to the first button when the box has no standard OK button.
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->buttons().front()->click();
        pump();
        EXPECT_FALSE(w.bridges().errorMessage().has_value());
    }
    // A cancelled panel changes nothing.
    QTest::mouseClick(tab->clipList()->importButton(), Qt::LeftButton);
    // No value stands for a cancelled panel, unlike a list of files.
    w.services.panels.respond(std::nullopt);
    pump();
    EXPECT_TRUE(w.bridges().clips().empty());
    EXPECT_EQ(w.alert(), nullptr);
}

TEST(BridgesTab, DropsOfLocalFilesImportInOneCallAndWebLinksAreRefused) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    w.loop("Conga.wav", 8.0);
    w.loop("Bongo.wav", 8.0);
    // Sends the enter event and then the drop straight to the column, without the window system.
    // Both are handled inside sendEvent, so the mime data on the stack lives long enough. The
    // result is true only when the column accepted both.
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QWidget* column = tab->clipList();
        const QPoint at(100, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(column, &enter);
        QDropEvent dropEvent(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(column, &dropEvent);
        return dropEvent.isAccepted() && enter.isAccepted();
    };
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.com/loop.wav"))}));
    pump();
    EXPECT_TRUE(w.bridges().clips().empty());
    // Both files travel in a single drop, so the wait is for two clips.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(w.path("Conga.wav")), QUrl::fromLocalFile(w.path("Bongo.wav"))}));
    ASSERT_TRUE(pumpUntil([&] { return w.bridges().clips().size() == 2; }));
}

TEST(BridgesTab, BpmFieldsSteppersPickersAndTheChart) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    MakeBridgeColumn* make = tab->makeBridge();
    // No clip: the placeholder in the secondary colour, the actions off, the rest on.
    EXPECT_EQ(make->clipNameText()->text(), u"no clip yet");
    EXPECT_EQ(make->clipNameText()->color(), Theme::dimText());
    EXPECT_FALSE(make->previewButton()->isEnabled());
    EXPECT_FALSE(make->saveButton()->isEnabled());
    EXPECT_FALSE(make->loadButton()->isEnabled());
    EXPECT_TRUE(make->fromField()->field()->isEnabled());
    EXPECT_TRUE(make->picker(1)->isEnabled());

    // The field follows the user's locale: these cases are typed in English.
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    QLineEdit* from = make->fromField()->field();
    struct Case {
        const char* typed;
        bool submit;
        double value;
        const char* reads;
    };
    // The cases run in order on one field and build on each other: "abc" and the empty text read
    // 127.5 because that was the last valid value. The last case leaves the field without Return,
    // so 300 is kept unclamped.
    const Case cases[] = {{"300", true, 220, "220"}, {"12", true, 40, "40"},   {"127.5", true, 127.5, "127.5"},
                          {"abc", true, 127.5, "127.5"}, {"", true, 127.5, "127.5"}, {"1e9", true, 220, "220"},
                          {"-5", true, 40, "40"},      {"300", false, 300, "300"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        from->setFocus();
        // Select all and Backspace empty the field first; for the empty case this is the whole
        // input, as keyClicks then types nothing.
        from->selectAll();
        QTest::keyClick(from, Qt::Key_Backspace);
        QTest::keyClicks(from, QString::fromLatin1(c.typed));
        if (c.submit)
            QTest::keyClick(from, Qt::Key_Return);
        else
            make->toField()->field()->setFocus(); // Tab out
        pump();
        EXPECT_EQ(w.bridges().startBPM(), c.value);
        EXPECT_EQ(from->text(), QString::fromLatin1(c.reads));
    }
    // The steppers stay in 40…220.
    w.bridges().startBPM = 219.5;
    pump();
    // 219.5 + 1 is cut to 220, and the second click has nowhere left to go.
    QTest::mouseClick(make->fromField()->upButton(), Qt::LeftButton);
    EXPECT_EQ(w.bridges().startBPM(), 220);
    QTest::mouseClick(make->fromField()->upButton(), Qt::LeftButton);
    EXPECT_EQ(w.bridges().startBPM(), 220);
    w.bridges().startBPM = 40;
    // There is no pump after the model was set to 40, so the step must start from the model's
    // value; from the 220 shown earlier it would land on 219.
    QTest::mouseClick(make->fromField()->downButton(), Qt::LeftButton);
    EXPECT_EQ(w.bridges().startBPM(), 40);

    // RAMP 16 on 2 + 2 + 2: the x domain follows at once.
    w.bridges().startBPM = 95;
    w.bridges().introBars = 2;
    w.bridges().outroBars = 2;
    pump();
    QComboBox* ramp = make->picker(1);
    ASSERT_EQ(ramp->count(), 4);
    EXPECT_EQ(ramp->itemText(3), u"16");
    ramp->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, which stands for a user's choice, so the test emits
    // it.
    emit ramp->activated(3);
    pump();
    EXPECT_EQ(w.bridges().rampBars(), 16);
    auto* xAxis = qobject_cast<QValueAxis*>(make->chart()->chart()->axes(Qt::Horizontal).front());
    EXPECT_EQ(xAxis->min(), 1);
    // 1 + 2 + 16 + 2.
    EXPECT_EQ(xAxis->max(), 21);

    // The chart's pixels for 4 + 8 + 4 and 2 + 4 + 8, off the grid lines
    // (the default ticks fall on bars 1, 5, 9, … and on 111.5 BPM).
    w.bridges().introBars = 4;
    w.bridges().rampBars = 8;
    w.bridges().outroBars = 4;
    pump();
    EXPECT_EQ(make->chart()->chartView()->accessibleName(), u"Tempo ramps from 95.0 to 128.0 BPM over 8 bars");
    // Takes a fresh grab for each point, so it sees the chart as drawn after the last change. The
    // chart gives the place in its own coordinates, which are then moved into the tab's.
    const auto probe = [&](double bar, double bpm) {
        const QImage image = w.grabTab();
        const QPoint at = (make->chart()->position(bar, bpm) + QPointF(origin(make->chart(), tab))).toPoint();
        return image.pixelColor(at);
    };
    const auto near = [](QColor a, QColor b, int tol) {
        return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol && std::abs(a.blue() - b.blue()) <= tol;
    };
    for (auto [bar, bpm] : std::vector<std::pair<double, double>>{{4.75, 95}, {9, 111.5}, {13, 128}})
        EXPECT_TRUE(near(probe(bar, bpm), Theme::bridge, 16)) << bar;
    // Bars 1–5 are the intro, tinted for deck A, and bars 13–17 the outro, tinted for deck B. The
    // third point lies in the ramp below the curve, which is at about 109.4 BPM there, and has to
    // show the bare panel.
    EXPECT_TRUE(near(probe(2.5, 108), over(withAlpha(Theme::deckA(), 0.10), Theme::panel()), 3));
    EXPECT_TRUE(near(probe(16, 108), over(withAlpha(Theme::deckB(), 0.10), Theme::panel()), 3));
    EXPECT_TRUE(near(probe(8.5, 92), Theme::panel(), 3));
    // A TO stepper redraws the line at once.
    QTest::mouseClick(make->toField()->upButton(), Qt::LeftButton);
    EXPECT_EQ(w.bridges().endBPM(), 129);
    // The end of the ramp has moved from 128 to 129 BPM at the same bar.
    EXPECT_TRUE(near(probe(13, 129), Theme::bridge, 16));
    w.bridges().introBars = 2;
    w.bridges().rampBars = 4;
    w.bridges().outroBars = 8;
    w.bridges().endBPM = 128;
    pump();
    // With 2 + 4 + 8 the ramp starts at bar 3, so bar 4 is a quarter through: 95 + 33 / 4 =
    // 103.25. A point about 1.2 BPM lower must miss the line even with the wide tolerance, which
    // pins the curve down to a straight one.
    EXPECT_TRUE(near(probe(4, 103.25), Theme::bridge, 16));
    EXPECT_FALSE(near(probe(4, 102.07), Theme::bridge, 40));
}

TEST(BridgesTab, UseDecksWithAnEmptyDeckAsksForTwoTracks) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(tab->makeBridge()->useDecksButton(), Qt::LeftButton);
    // The message reaches the window through the posted changes, so the alert is awaited instead
    // of expected right after the click.
    ASSERT_TRUE(pumpUntil([&] { return w.alert() != nullptr; }, 5));
    EXPECT_EQ(w.alert()->text(), u"Load analyzed tracks on both decks first.");
}

TEST(BridgesTab, CaptureColumnOnEmptyDecks) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    CaptureColumn* capture = tab->capture();
    EXPECT_EQ(capture->trackLineText(), u"Load a song with a good percussion break on this deck.");
    EXPECT_FALSE(capture->nameField()->isEnabled());
    EXPECT_FALSE(capture->atPlayheadButton()->isEnabled());
    EXPECT_FALSE(capture->activeLoopButton()->isEnabled());
    EXPECT_EQ(capture->suggestionsPlaceholder(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(capture->barsBox()->count(), 4);
    EXPECT_EQ(capture->barsBox()->currentText(), u"8 bars");
    EXPECT_EQ(capture->barsBox()->accessibleName(), u"Bars");
    EXPECT_EQ(capture->deckPicker()->accessibleName(), u"Deck");
    // Deck B chosen; an index past the list still shows a deck.
    capture->deckPicker()->onChosen(1);
    pump();
    EXPECT_EQ(w.bridges().captureDeck(), 1);
    EXPECT_EQ(&capture->shownDeck(), &w.app().deck(1));
    // The model takes an index outside the two decks, and the column clamps it for display: 7
    // shows deck B and −3 shows deck A.
    w.bridges().captureDeck = 7;
    pump();
    EXPECT_EQ(&capture->shownDeck(), &w.app().deck(1));
    w.bridges().captureDeck = -3;
    pump();
    EXPECT_EQ(&capture->shownDeck(), &w.app().deck(0));
}

TEST(BridgesTab, SaveRendersOnceAndPreviewPlaysTheRender) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    w.loop("Conga.wav", 2.0); // one bar at 120
    ASSERT_EQ(w.importAndWait({w.path("Conga.wav")}, 1).size(), 1u);
    // One bar of loop and 2 + 2 + 2 bars keep the real render short. The tempos stay at their
    // defaults, the 95 and 128 in the title below.
    w.bridges().introBars = 2;
    w.bridges().rampBars = 2;
    w.bridges().outroBars = 2;
    pump();
    MakeBridgeColumn* make = tab->makeBridge();
    EXPECT_EQ(make->clipNameText()->text(), u"Conga");
    EXPECT_TRUE(make->saveButton()->isEnabled());

    // Preview: the spinner while it renders, then the player and "Stop".
    QTest::mouseClick(make->previewButton(), Qt::LeftButton);
    pump();
    // The render may already be over when the pump returns, so the spinner is checked only if it
    // is still running; the test below that holds its renders checks the spinner without this
    // condition.
    if (w.bridges().isRendering()) {
        EXPECT_TRUE(make->spinner()->isVisible());
        EXPECT_EQ(make->previewButton()->text(), u"Preview");
        test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("bridges/preview-rendering"));
    }
    ASSERT_TRUE(pumpUntil([&] { return !w.bridges().isRendering(); }));
    EXPECT_FALSE(make->spinner()->isVisible());
    EXPECT_EQ(w.app().engine().preview().playingURL(), w.bridges().directory() / "Preview.wav");
    EXPECT_EQ(make->previewButton()->text(), u"Stop");
    EXPECT_EQ(make->previewButton()->glyph(), u"stop.fill");
    // While the preview plays, the same button stops it.
    QTest::mouseClick(make->previewButton(), Qt::LeftButton);
    pump();
    EXPECT_FALSE(w.app().engine().preview().playingURL().has_value());
    EXPECT_EQ(make->previewButton()->text(), u"Preview");

    // Save: one track, the status in the play colour; again: the same row, no render.
    const auto before = w.app().library().tracks().size();
    QTest::mouseClick(make->saveButton(), Qt::LeftButton);
    // Waits for the text "Added", since the import has already left a status of its own about the
    // saved clip.
    ASSERT_TRUE(pumpUntil([&] { return w.bridges().status() && w.bridges().status()->startsWith(u"Added"); }));
    EXPECT_EQ(w.app().library().tracks().size(), before + 1);
    const LibraryTrack added = w.app().library().tracks().back();
    EXPECT_EQ(added.title, "Bridge \u00B7 Conga 95 \u2192 128");
    EXPECT_EQ(added.artist, "Quillfen Pro");
    EXPECT_EQ(make->statusText()->text(), QString::fromUtf8("Added \u201CBridge \u00B7 Conga 95 \u2192 128\u201D to the library"));
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("bridges/saved"));
    // Nothing changed since the first save, so the track already in the library is reused: no
    // render begins and the track count stays where it was.
    QTest::mouseClick(make->saveButton(), Qt::LeftButton);
    pump();
    EXPECT_FALSE(w.bridges().isRendering());
    pumpUntil([&] { return w.bridges().rendersInFlight() == 0; }, 5);
    EXPECT_EQ(w.app().library().tracks().size(), before + 1);
}

TEST(BridgesTab, LegacyBridgesButtonCountsAndRemoves) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    MakeBridgeColumn* make = tab->makeBridge();
    EXPECT_FALSE(make->legacyButton()->isVisible());
    auto& repo = w.app().library().repository();
    // Writes the row through the repository, behind the library model's back, so the tests have to
    // reload before the button can count it.
    const auto legacy = [&](const std::string& title, const std::string& comment) {
        const auto path = w.folder / (title + ".wav");
        test::writeWav(path, beatPcm(1, 120));
        ImportedMetadata meta(title);
        meta.comment = comment;
        meta.duration = 1;
        return repo.insertGenerated(path.string(), meta, TempoMap{95, 128, 16, 32, 16, 4, 0}, 7, libraryNow());
    };
    // This one is recognised by its comment, under a title that says nothing. The two added later
    // have an empty comment and are recognised by their titles, which makes three.
    ASSERT_TRUE(legacy("Old One", "made with a clave"));
    w.app().library().reload();
    pump();
    EXPECT_TRUE(make->legacyButton()->isVisible());
    EXPECT_EQ(make->legacyButton()->text(), u"Remove 1 old synthesized bridge from the library");
    ASSERT_TRUE(legacy("Salsa Bridge 1", ""));
    ASSERT_TRUE(legacy("Salsa Bridge 2", ""));
    w.app().library().reload();
    pump();
    EXPECT_EQ(make->legacyButton()->text(), u"Remove 3 old synthesized bridges from the library");
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("bridges/legacy-button"));
    QTest::mouseClick(make->legacyButton(), Qt::LeftButton);
    // The removal finishes later than the click, so the list is awaited; no alert may ask or
    // complain on the way.
    ASSERT_TRUE(pumpUntil([&] { return w.bridges().legacyBridges().empty(); }, 10));
    EXPECT_EQ(w.alert(), nullptr);
    EXPECT_FALSE(make->legacyButton()->isVisible());
}

} // namespace

namespace {

// Deck A loaded through the app model with a generated 60 s, 120 BPM track
// whose grid is set to anchor 0.5 through the library model.
// Any other title, tempo or deck; a grid of 0 BPM leaves only the tag tempo.
struct LoadedDeck {
    explicit LoadedDeck(BridgesWindow& w, const std::string& title = "Montuno", double gridBPM = 120, int index = 0,
                        std::optional<double> tagBPM = std::nullopt)
        : w(w), index(index) {
        // The title is also the file name, so two decks loaded in one test need different titles.
        const auto path = w.folder / (title + ".wav");
        // Without a grid the audio still runs at 120 BPM, so a different tag tempo cannot be
        // mistaken for the tempo of the sound.
        test::writeWav(path, beatPcm(60, gridBPM > 0 ? gridBPM : 120));
        ImportedMetadata meta(title);
        meta.duration = 60;
        meta.tagBPM = tagBPM;
        auto row = w.app().library().repository().insert(path.string(), meta, libraryNow());
        EXPECT_TRUE(row);
        // The row was inserted through the repository, so the model is reloaded before it is asked
        // to set the row's grid.
        w.app().library().reload();
        if (gridBPM > 0) w.app().library().setGrid(BeatGrid(gridBPM, 0.5, 4), row->id, QStringLiteral("Edit Beat Grid"));
        pump();
        // Copied after the grid was set, so tests can compute expected suggestions from this copy.
        track = *w.app().library().track(row->id);
        w.app().load(track, index);
        // Waits for the track but not for its waveform, which may come later; tests that need the
        // waveform wait for it themselves.
        EXPECT_TRUE(pumpUntil([&] { return !deck().isLoading() && deck().hasTrack(); }));
    }
    DeckViewModel& deck() { return w.app().deck(index); }
    // A reference, so the window has to be declared before the deck and outlive it.
    BridgesWindow& w;
    int index;
    LibraryTrack track;
};

TEST(BridgesTab, CaptureFromALoadedDeck) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    CaptureColumn* capture = tab->capture();
    LoadedDeck loaded(w);
    DeckViewModel& deck = loaded.deck();
    // The waveform may have arrived during loading. The placeholder is checked only while it is
    // still missing.
    if (!deck.waveform()) {
        pump();
        if (!deck.waveform() && w.bridges().suggestions().empty()) {
            EXPECT_EQ(capture->suggestionsPlaceholder(), QString::fromUtf8("Waiting for the waveform and beat grid\u2026"));
        }
    }
    const int before = capture->refreshCount();
    ASSERT_TRUE(pumpUntil([&] { return deck.waveform().has_value(); }));
    EXPECT_GT(capture->refreshCount(), before - (deck.waveform() ? 1 : 0));
    EXPECT_EQ(capture->trackLineText(), QString::fromUtf8("Montuno \u00B7 120.0 BPM"));
    EXPECT_TRUE(capture->atPlayheadButton()->isEnabled());
    EXPECT_FALSE(capture->activeLoopButton()->isEnabled());

    // At the playhead: the bar that holds it (20 ms early counts).
    deck.deck->seek(10.49);
    // Bars are 2 s long from the anchor at 0.5, so bar 6 starts at 10.5. 10.49 is 10 ms early and
    // counts as bar 6; 10.47 is 30 ms early and stays in bar 5. The engine has to take the seek
    // before the click reads the playhead.
    w.render();
    QTest::mouseClick(capture->atPlayheadButton(), Qt::LeftButton);
    pump();
    ASSERT_FALSE(w.bridges().clips().empty());
    EXPECT_EQ(w.bridges().clips().front().name, "Montuno \u00B7 bar 6");
    EXPECT_EQ(w.bridges().clips().front().bars, 8);
    deck.deck->seek(10.47);
    w.render();
    QTest::mouseClick(capture->atPlayheadButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.bridges().clips().front().name, "Montuno \u00B7 bar 5");
    capture->barsBox()->setCurrentIndex(1);
    emit capture->barsBox()->activated(1);
    pump();
    // The second entry is 4 bars. Both the suggestions and the next capture have to follow it.
    EXPECT_EQ(w.bridges().captureBars(), 4);
    // "4 bars" refreshed the suggestions from the deck's own waveform and grid.
    EXPECT_EQ(w.bridges().suggestions(),
              BreakFinder::suggest(*deck.waveform(), *loaded.track.beatGrid(), deck.duration(), 4, 3));
    QTest::mouseClick(capture->atPlayheadButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.bridges().clips().front().bars, 4);

    // A typed name with a Space in it: the clip's name, and the deck never starts.
    capture->nameField()->setFocus();
    QTest::keyClicks(capture->nameField(), QStringLiteral("Conga Break"));
    pump();
    EXPECT_EQ(w.bridges().clipName(), u"Conga Break");
    QTest::mouseClick(capture->atPlayheadButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.bridges().clips().front().name, "Conga Break");
    // The typed name is used for one capture and then cleared, so the last capture of this test
    // gets a name made from the track and bar again.
    EXPECT_TRUE(capture->nameField()->text().isEmpty());
    EXPECT_FALSE(deck.isPlaying());

    // An 8-beat auto loop, exited: still counts.
    deck.toggleAutoLoop(8);
    pump();
    deck.exitLoop();
    pump();
    EXPECT_TRUE(capture->activeLoopButton()->isEnabled());
    QTest::mouseClick(capture->activeLoopButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.bridges().clips().front().bars, 2);

    // Planted suggestions: their rows, Jump and Capture.
    w.bridges().suggestions = BridgeViewModel::Suggestions{{8, 8, 16.5, 0}, {0, 8, 0.5, 0}};
    pump();
    // The planted times fit the deck's grid: bar index 8 starts at 0.5 + 8 × 2 = 16.5 s and index
    // 0 at 0.5 s.
    const auto& rows = capture->suggestionRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title->text(), QString::fromUtf8("Bars 9\u201316"));
    EXPECT_EQ(rows[0].time->text(), u"0:16.5");
    EXPECT_EQ(rows[1].title->text(), QString::fromUtf8("Bars 1\u20138"));
    EXPECT_EQ(rows[1].time->text(), u"0:00.5");
    EXPECT_EQ(rows[0].jump->toolTip(), QString::fromUtf8("Move Deck A\u2019s playhead here to listen"));
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("bridges/deck-loaded-suggestions"));
    QTest::mouseClick(rows[0].jump, Qt::LeftButton);
    // The jump is a seek as well, so a device pass has to run before the playhead is read.
    w.render();
    EXPECT_NEAR(deck.deck->currentTime(), 16.5, 0.01);
    QTest::mouseClick(capture->suggestionRows()[1].capture, Qt::LeftButton);
    pump();
    // The suggestion's 8 bars win over the 4 chosen in the box, and the name counts its zero-based
    // bar from 1.
    EXPECT_EQ(w.bridges().clips().front().bars, 8);
    EXPECT_EQ(w.bridges().clips().front().name, "Montuno \u00B7 bar 1");
}

} // namespace

namespace {

TEST(BridgesTab, LoadStillLoadsAfterTheTabIsLeftDuringTheRender) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    w.loop("Conga.wav", 2.0);
    ASSERT_EQ(w.importAndWait({w.path("Conga.wav")}, 1).size(), 1u);
    w.bridges().introBars = 2;
    w.bridges().rampBars = 2;
    w.bridges().outroBars = 2;
    pump();
    QTest::mouseClick(tab->makeBridge()->loadButton(), Qt::LeftButton);
    // The Library tab, chosen in the strip while the render runs: the Bridges view goes.
    for (auto* b : w.views.library->toolbar()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == u"Library") QTest::mouseClick(b, Qt::LeftButton);
    pump();
    // The view is gone from here on, so the load has to be finished by the model; the pointer
    // taken at the start must not be used again.
    EXPECT_EQ(w.tab(), nullptr);
    // The active deck is noted before the load arrives, so the test looks at the deck that was
    // active when the tab was left.
    const int active = w.app().activeDeckIndex();
    ASSERT_TRUE(pumpUntil([&] {
        const auto& t = w.app().deck(active).track();
        return t && t->title == "Bridge \u00B7 Conga 95 \u2192 128";
    }));
}

} // namespace

namespace {

// One bar at 120 BPM imported and selected, bars 2 + 2 + 2: the short real render.
void oneBarClip(BridgesWindow& w) {
    w.loop("Conga.wav", 2.0);
    // An ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(w.importAndWait({w.path("Conga.wav")}, 1).size(), 1u);
    w.bridges().introBars = 2;
    w.bridges().rampBars = 2;
    w.bridges().outroBars = 2;
    pump();
}

// Counts the open alerts, where alert() stops at the first one, so a second box stacked on it is
// noticed.
int visibleAlerts() {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(top) && top->isVisible()) ++n;
    return n;
}

TEST(BridgesTab, ThreeClipsAStaleSelectionAnAuditionPlayedOutAndTheWholeTab) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    for (const char* name : {"Conga.wav", "Bongo.wav", "Timbal.wav"}) w.loop(name, 8.0);
    ASSERT_EQ(w.importAndWait({w.path("Conga.wav"), w.path("Bongo.wav"), w.path("Timbal.wav")}, 3).size(), 3u);
    pump();
    ClipListColumn* list = tab->clipList();
    ASSERT_EQ(list->rows().size(), 3);
    const auto tinted = [&](ClipRow* row, const QImage& image) {
        // The same text-free spot near the right edge that the two-clip test samples.
        return test::isColour(image, origin(row, tab) + QPoint(row->width() - 4, 3),
                              over(withAlpha(Theme::bridge, 0.12), Theme::panel()), 3);
    };

    // A stored selection naming no clip: no row tinted, none "IN USE".
    const auto chosen = w.bridges().selectedClipID();
    // A well-formed id that names none of the three clips. The valid one is kept aside and put
    // back below, which has to bring the tint back to the first row.
    w.bridges().selectedClipID = Uuid::parse("00000000-0000-4000-8000-0000000000AB");
    pump();
    {
        const QImage image = w.grabTab();
        for (ClipRow* row : list->rows()) {
            SCOPED_TRACE(row->nameText().toStdString());
            EXPECT_FALSE(row->isInUseShown());
            EXPECT_FALSE(tinted(row, image));
        }
        EXPECT_EQ(tab->makeBridge()->clipNameText()->text(), u"no clip yet");
        EXPECT_FALSE(tab->makeBridge()->saveButton()->isEnabled());
    }
    w.bridges().selectedClipID = chosen;
    pump();
    EXPECT_TRUE(tinted(list->rows()[0], w.grabTab()));

    // The whole tab as a DJ works in it: three clips, one auditioning, deck A
    // loaded with two suggestion rows, the chart 95 → 128 over 4 + 8 + 4 and
    // the import's status line.
    LoadedDeck loaded(w);
    // The waveform has to be in before the suggestions are planted, because its arrival refreshes
    // them and would replace the two rows.
    ASSERT_TRUE(pumpUntil([&] { return loaded.deck().waveform().has_value(); }));
    w.bridges().suggestions = BridgeViewModel::Suggestions{{8, 8, 16.5, 0}, {0, 8, 0.5, 0}};
    ClipRow* playing = list->rows()[1];
    QTest::mouseClick(playing->listenButton(), Qt::LeftButton);
    pump();
    ASSERT_EQ(w.bridges().auditioningClipID(), playing->clip().id);
    EXPECT_EQ(tab->capture()->suggestionRows().size(), 2u);
    EXPECT_TRUE(tab->makeBridge()->statusText()->isVisible());
    EXPECT_EQ(tab->makeBridge()->chart()->chartView()->accessibleName(),
              u"Tempo ramps from 95.0 to 128.0 BPM over 8 bars");
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("bridges/working"));

    // Pumped past its 8 s end, the audition ends and its row shows play again.
    const std::uint32_t block = 1024;
    // At most 421 blocks of 1024 frames, about 8.98 s at 48 kHz and so past the 8 s clip. The loop
    // stops once the audition has ended, and pumping after every 16th block lets that news reach
    // the model.
    for (int i = 0; i < int(9.0 * 48000 / block) && w.bridges().auditioningClipID(); ++i) {
        w.h.output->pump(block, HostClock::now());
        if (i % 16 == 0) pump();
    }
    ASSERT_TRUE(pumpUntil([&] { return !w.bridges().auditioningClipID(); }, 10));
    EXPECT_FALSE(w.app().engine().preview().playingURL().has_value());
    EXPECT_EQ(list->rows()[1]->listenButton()->glyph(), u"play.circle.fill");
    EXPECT_EQ(list->rows()[1]->listenButton()->glyphColor(), Theme::bridge);

    // "Delete Clip" is drawn in the system red in a grab of the open menu.
    QMenu* menu = list->rows()[0]->makeMenu();
    // popup returns at once, where exec would wait inside the menu and keep the test from grabbing
    // it.
    menu->popup(w.view->mapToGlobal(QPoint(100, 100)));
    pump();
    const QImage shot = menu->grab().toImage();
    // Scans the action's whole rectangle for one pixel near the system red. The tolerance is wide
    // because the edges of letters blend with the background; the first action must have no such
    // pixel.
    const auto redIn = [&](QAction* action) {
        const QRect item = menu->actionGeometry(action);
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.left(); x <= item.right(); ++x)
                if (test::isColour(shot, QPoint(x, y), Theme::systemRed, 40)) return true;
        return false;
    };
    EXPECT_TRUE(redIn(menu->actions()[2]));
    EXPECT_FALSE(redIn(menu->actions()[0]));
    menu->hide();
    delete menu;
}

TEST(BridgesTab, AlertsShowTheModelsErrorOneAtATime) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    // A new text while the alert is open replaces its text.
    w.bridges().errorMessage = QStringLiteral("First");
    ASSERT_TRUE(pumpUntil([&] { return w.alert() != nullptr; }, 5));
    QMessageBox* box = w.alert();
    w.bridges().errorMessage = QStringLiteral("Second");
    pump();
    // The same box, not a second one on top: the open alert takes over the new text.
    EXPECT_EQ(w.alert(), box);
    EXPECT_EQ(box->text(), u"Second");
    EXPECT_EQ(visibleAlerts(), 1);
    box->buttons().front()->click();
    pump();
    EXPECT_FALSE(w.bridges().errorMessage().has_value());
    EXPECT_EQ(w.alert(), nullptr);

    // A clip whose file went away after start-up: listening says why in the alert.
    w.loop("Conga.wav", 2.0);
    ASSERT_EQ(w.importAndWait({w.path("Conga.wav")}, 1).size(), 1u);
    pump();
    ClipRow* row = tab->clipList()->rows()[0];
    // The clip is still in the list while its file is gone, so the failure shows up when the
    // player tries to open it.
    std::filesystem::remove(w.bridges().clipStore().url(row->clip()));
    QTest::mouseClick(row->listenButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return w.alert() != nullptr; }, 5));
    ASSERT_TRUE(w.bridges().errorMessage().has_value());
    // The wording is not fixed here; it has to say something, and the alert has to show exactly
    // that.
    EXPECT_FALSE(w.bridges().errorMessage()->isEmpty());
    EXPECT_EQ(w.alert()->windowTitle(), u"Bridges");
    EXPECT_EQ(w.alert()->text(), *w.bridges().errorMessage());
    EXPECT_FALSE(w.bridges().auditioningClipID().has_value());
    EXPECT_FALSE(w.app().engine().preview().playingURL().has_value());
    EXPECT_EQ(tab->clipList()->rows()[0]->listenButton()->glyph(), u"play.circle.fill");
}

TEST(BridgesTab, UseDecksReadsWhatTheDecksPlay) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    LoadedDeck a(w, "Guajira", 125, 0);
    LoadedDeck b(w, "Descarga", 128, 1);
    // Two percent up, so deck A plays 125 × 1.02 = 127.5 BPM. FROM takes this current tempo rather
    // than the track's own, and TO reads deck B's unchanged 128.
    a.deck().setTempo(2);
    pump();
    QTest::mouseClick(tab->makeBridge()->useDecksButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.alert(), nullptr);
    EXPECT_EQ(tab->makeBridge()->fromField()->field()->text(), u"127.5");
    EXPECT_EQ(tab->makeBridge()->toField()->field()->text(), u"128");
}

TEST(BridgesTab, BpmFieldFollowsAGermanLocale) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    QLineEdit* from = tab->makeBridge()->fromField()->field();
    // The locale was changed after the tab was built, so the field has to pick it up on its next
    // update.
    w.bridges().startBPM = 127.5;
    pump();
    EXPECT_EQ(from->text(), u"127,5");
    from->setFocus();
    from->selectAll();
    QTest::keyClick(from, Qt::Key_Backspace);
    QTest::keyClicks(from, QStringLiteral("96,5"));
    QTest::keyClick(from, Qt::Key_Return);
    pump();
    EXPECT_EQ(w.bridges().startBPM(), 96.5);
    EXPECT_EQ(from->text(), u"96,5");
}

TEST(BridgesTab, TrackLineFallsBackToTheTagTempo) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    LoadedDeck tagged(w, "Tumbao", 0, 0, 124.0);
    // No grid was set, so the track has no tempo of its own and the line can get 124.0 only from
    // the tag; the audio itself runs at 120.
    EXPECT_FALSE(tagged.deck().track()->bpm.has_value());
    EXPECT_EQ(tab->capture()->trackLineText(), QString::fromUtf8("Tumbao \u00B7 124.0 BPM"));
}

TEST(BridgesTab, SuggestionsAreRefreshedWhenTheWaveformArrives) {
    BridgesWindow w;
    // Held before the deck is loaded, since the waveform work starts with the load.
    w.gate->hold("sketch"); // the waveform waits for the test
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    CaptureColumn* capture = tab->capture();
    LoadedDeck loaded(w);
    // The work is now known to be standing at the gate, so the missing waveform below is certain
    // and not a matter of timing.
    ASSERT_TRUE(pumpUntil([&] { return w.gate->waiting("sketch") == 1; }, 10));
    pump();
    ASSERT_FALSE(loaded.deck().waveform().has_value());
    EXPECT_TRUE(w.bridges().suggestions().empty());
    EXPECT_EQ(capture->suggestionsPlaceholder(), QString::fromUtf8("Waiting for the waveform and beat grid\u2026"));
    const int before = capture->refreshCount();
    w.gate->open("sketch");
    ASSERT_TRUE(pumpUntil([&] { return loaded.deck().waveform().has_value(); }));
    // One refresh exactly: none would leave the placeholder standing, and more would be repeated
    // work.
    EXPECT_EQ(capture->refreshCount(), before + 1);
    const auto expected =
        BreakFinder::suggest(*loaded.deck().waveform(), *loaded.track.beatGrid(), loaded.deck().duration(), 8, 3);
    // Keeps the comparison below from passing on two empty lists.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(w.bridges().suggestions(), expected);
    EXPECT_EQ(capture->suggestionRows().size(), expected.size());
}

TEST(BridgesTab, SaveAndLoadClicksDuringARenderJoinIt) {
    struct Case {
        const char* name;
        bool load;
    };
    for (const Case c : {Case{"Save", false}, Case{"Load", true}}) {
        SCOPED_TRACE(c.name);
        BridgesWindow w;
        w.show();
        BridgesView* tab = w.choose();
        ASSERT_NE(tab, nullptr);
        oneBarClip(w);
        MakeBridgeColumn* make = tab->makeBridge();
        PillButton* button = c.load ? make->loadButton() : make->saveButton();
        const auto before = w.app().library().tracks().size();
        // Two clicks without a pump between them, so the second comes before the first render's
        // result can be taken in. It has to join that render: one in flight, one started in total
        // and one track added.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(w.bridges().rendersInFlight(), 1u);
        ASSERT_TRUE(pumpUntil([&] { return !w.bridges().isRendering(); }));
        EXPECT_EQ(w.renders->load(), 1);
        EXPECT_EQ(w.app().library().tracks().size(), before + 1);
        const auto& loadedTrack = w.app().deck(w.app().activeDeckIndex()).track();
        if (c.load) {
            // Loading onto the deck may finish after the render does, so the track is awaited.
            // Save must leave the deck empty.
            ASSERT_TRUE(pumpUntil([&] { return w.app().deck(w.app().activeDeckIndex()).track().has_value(); }, 10));
            EXPECT_EQ(w.app().deck(w.app().activeDeckIndex()).track()->title, "Bridge \u00B7 Conga 95 \u2192 128");
        } else {
            EXPECT_FALSE(loadedTrack.has_value());
        }
    }
}

TEST(BridgesTab, LoadWithBothDecksPlayingSavesAndAsksInTheLibraryAlert) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    oneBarClip(w);
    LoadedDeck a(w, "Guajira", 125, 0);
    LoadedDeck b(w, "Descarga", 128, 1);
    a.deck().play();
    b.deck().play();
    // The engine takes both play commands in this pass, so the decks are really playing when Load
    // is clicked.
    w.render();
    ASSERT_TRUE(pumpUntil([&] { return a.deck().isPlaying() && b.deck().isPlaying(); }, 5));
    const auto before = w.app().library().tracks().size();
    QTest::mouseClick(tab->makeBridge()->loadButton(), Qt::LeftButton);
    // The alert comes after the render, hence the long default timeout. The bridge is in the
    // library even though no deck could take it, and both decks keep their tracks.
    ASSERT_TRUE(pumpUntil([&] { return w.alert() != nullptr; }));
    EXPECT_EQ(w.alert()->windowTitle(), u"Library");
    EXPECT_EQ(w.alert()->text(), u"Both decks are playing. Pause one, or drag the track onto a deck.");
    EXPECT_EQ(w.app().library().tracks().size(), before + 1);
    const auto& tracks = w.app().library().tracks();
    EXPECT_TRUE(std::any_of(tracks.begin(), tracks.end(),
                            [](const LibraryTrack& t) { return t.title == "Bridge \u00B7 Conga 95 \u2192 128"; }));
    EXPECT_EQ(a.deck().track()->title, "Guajira");
    EXPECT_EQ(b.deck().track()->title, "Descarga");
}

TEST(BridgesTab, TwoPreviewClicksDuringARenderMakeTwoRenders) {
    BridgesWindow w;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    oneBarClip(w);
    MakeBridgeColumn* make = tab->makeBridge();
    w.gate->hold("render 0");
    w.gate->hold("render 1");
    QTest::mouseClick(make->previewButton(), Qt::LeftButton);
    QTest::mouseClick(make->previewButton(), Qt::LeftButton);
    // Both renders stand at their gates at once, so previews are neither joined nor queued one
    // behind the other, unlike Save and Load.
    ASSERT_TRUE(pumpUntil([&] { return w.gate->waiting("render 0") + w.gate->waiting("render 1") == 2; }, 10));
    // The first ends and plays; the spinner stays for the second.
    w.gate->open("render 0");
    ASSERT_TRUE(pumpUntil([&] { return w.bridges().isPreviewing(); }));
    // The first preview already plays, yet one render is left, so the spinner has to follow the
    // number of renders rather than the last one to end.
    EXPECT_TRUE(w.bridges().isRendering());
    EXPECT_TRUE(make->spinner()->isVisible());
    w.gate->open("render 1");
    ASSERT_TRUE(pumpUntil([&] { return !w.bridges().isRendering(); }));
    EXPECT_EQ(w.renders->load(), 2);
    EXPECT_FALSE(make->spinner()->isVisible());
    // Both renders end up at the same preview file, and the player is on it again after the
    // second.
    EXPECT_EQ(w.app().engine().preview().playingURL(), w.bridges().directory() / "Preview.wav");
    EXPECT_EQ(make->previewButton()->text(), u"Stop");
}

TEST(BridgesTab, UndoBringsTheRemovedLegacyBridgesBack) {
    BridgesWindow w;
    UndoManager undo;
    // Set before the removal, so the removal is recorded in it.
    w.app().library().undoManager = &undo;
    w.show();
    BridgesView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    MakeBridgeColumn* make = tab->makeBridge();
    auto& repo = w.app().library().repository();
    for (const std::string title : {"Old One", "Salsa Bridge 1", "Salsa Bridge 2"}) {
        const auto path = w.folder / (title + ".wav");
        test::writeWav(path, beatPcm(1, 120));
        ImportedMetadata meta(title);
        // One title is matched through its comment and two by name, the same mix as in the
        // button's own test.
        meta.comment = title == "Old One" ? "made with a clave" : "";
        meta.duration = 1;
        ASSERT_TRUE(repo.insertGenerated(path.string(), meta, TempoMap{95, 128, 16, 32, 16, 4, 0}, 7, libraryNow()));
    }
    w.app().library().reload();
    pump();
    ASSERT_EQ(make->legacyButton()->text(), u"Remove 3 old synthesized bridges from the library");
    QTest::mouseClick(make->legacyButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return w.bridges().legacyBridges().empty(); }, 10));
    EXPECT_FALSE(make->legacyButton()->isVisible());
    // The undo step may be registered after the list has emptied, so it is awaited before it is
    // used.
    ASSERT_TRUE(pumpUntil([&] { return undo.canUndo(); }, 5));
    EXPECT_EQ(undo.undoActionName(), u"Remove 3 Tracks");
    undo.undo();
    ASSERT_TRUE(pumpUntil([&] { return w.bridges().legacyBridges().size() == 3; }, 10));
    EXPECT_TRUE(make->legacyButton()->isVisible());
    EXPECT_EQ(make->legacyButton()->text(), u"Remove 3 old synthesized bridges from the library");
    // The undo manager was declared after the window and is destroyed before it, so the library
    // must let go of it here.
    w.app().library().undoManager = nullptr;
}

} // namespace
