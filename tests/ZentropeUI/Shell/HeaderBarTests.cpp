// The header bar in the real main view on the app model (AppHarness): its
// layout, colours, the master slider and its percent, REC and AUTOMIX, the
// error label, the output menu on the real engine, the waveform look panel
// and its popover, and that the tick's changes repaint nothing here.
#include "AppTestSupport.h"
#include "OutputRig.h"
#include "../support/Screenshot.h"
#include "../support/WidgetTestSupport.h"
#include "../DeckViews/DeckViewTestSupport.h"

#include "../../Platform/ToneAnalysis.h"
#include "Core/MainQueue.h"
#include "ZentropeUI/Foundation/LevelMeterView.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/SegmentedPicker.h"
#include "ZentropeUI/Foundation/SmallSwitch.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/HeaderBar.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Shell/OutputBannerView.h"
#include "ZentropeUI/Shell/OutputDeviceMenu.h"
#include "ZentropeUI/Shell/WaveformLookPanel.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>

namespace header_tests {
namespace {

using namespace qf;
using test::settle;

// The rectangle of w in the coordinates of in, which must be an ancestor of w because mapTo walks
// up the parent chain.
QRect placeOf(QWidget* w, QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); }

// The main window as the application builds it, on a harness of our choice.
struct Window {
    explicit Window(test::AppHarness& harness, int width = 1440) : h(harness) { view.resize(width, 900); }
    test::AppHarness& h;
    // Members are initialised in the order they are declared, and each needs the ones above it:
    // the model comes from the harness, the layout reads the store, the view needs the model's
    // host and the layout, and the views are installed into that view. Moving a line would use
    // something not yet built. Destruction runs the other way round.
    AppModel& app = h.build();
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);
    HeaderBar& header = *views.header;
    void show() {
        view.show();
        settle();
    }
    // A picture of this moment only: after a change of state a test has to grab again, and look up
    // widget positions again if the layout may have moved.
    QImage headerImage() { return header.grab().toImage(); }
};

// Counts paint events of a widget and everything inside it.
struct PaintCounter : QObject {
    std::map<QObject*, int> counts;
    // Only widgets that exist now are watched, so build the counter once the header is complete; a
    // child created later would paint uncounted.
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++counts[o];
        // Returning false passes the event on, so the widgets still paint as usual while being
        // counted.
        return false;
    }
    int total() const {
        int n = 0;
        for (const auto& [o, c] : counts) n += c;
        return n;
    }
    // isAncestorOf is false for the widget itself, hence the separate comparison with root. The
    // cast holds because the filter is installed on widgets only, and those widgets must still be
    // alive here.
    int inside(QWidget* root) const {
        int n = 0;
        for (const auto& [o, c] : counts)
            if (o == root || root->isAncestorOf(static_cast<QWidget*>(o))) n += c;
        return n;
    }
};

// Null either when the widget has no accessible interface or when that interface offers no value,
// so callers check the result before use.
QAccessibleValueInterface* valueOf(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->valueInterface() : nullptr;
}

TEST(HeaderBar, ItemsStandInOrderTenApartCentredInThirtyEightPoints) {
    test::AppHarness h;
    Window w(h);
    w.show();
    EXPECT_EQ(w.header.height(), 38);
    EXPECT_EQ(placeOf(&w.header, &w.view), QRect(0, 0, 1440, 38));
    const auto items = w.header.items();
    ASSERT_EQ(items.size(), 9u) << "the controller pill stands between AUTOMIX and the output menu";
    EXPECT_EQ(items.front()->x(), 14);
    // QRect::right() is x + width − 1, so 1 is added wherever a test here needs the true edge. The
    // outer margins are 14 on both sides.
    EXPECT_EQ(items.back()->geometry().right() + 1, 1440 - 14);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // center() works in whole numbers: an item 22 high at y 8 spans rows 8 to 29 and gives 18,
        // so 18.5 is compared with the true middle 19. The half point of tolerance covers that
        // loss.
        EXPECT_NEAR(items[i]->geometry().center().y() + 0.5, 19, 0.5) << i;
        if (i == 0 || i == 2) continue; // the flexible space stands between the name and the themes button
        EXPECT_EQ(items[i]->x(), items[i - 1]->geometry().right() + 1 + 10) << i;
    }
    EXPECT_GT(items[2]->x(), items[1]->geometry().right() + 10);
    EXPECT_TRUE(w.header.outputMenu()->details()) << "there is room for the status";
    // The label is as wide as its text needs, rounded up because the natural size can be
    // fractional; a narrower label would have to shorten the name.
    EXPECT_EQ(w.header.nameLabel()->width(), int(std::ceil(w.header.nameLabel()->naturalSize().width())));

    // Anchors are in the view's coordinates, so they are compared with placeOf against the view,
    // not with geometry(), which is relative to the parent.
    const auto anchors = w.view.anchors();
    EXPECT_EQ(anchors.value(TourAnchor::toolbar), placeOf(w.header.themesButton(), &w.view));
    EXPECT_EQ(anchors.value(TourAnchor::automix), placeOf(w.header.automixButton(), &w.view));
    test::takeScreenshot(w.view, QSize(1440, 900), "header/idle");
}

TEST(HeaderBar, ANarrowBarDropsTheOutputStatusButKeepsTheName) {
    test::AppHarness h;
    Window w(h, 1100);
    w.app.engineStatus = QStringLiteral("48 kHz \u00b7 256 frames (5.3 ms)");
    w.app.currentOutputDevice = AudioOutputDevice{7, "x", "Studio Interface", 2};
    w.show();
    EXPECT_TRUE(w.header.outputMenu()->details()) << "at 1100 it still fits while Automix is off";
    w.h.app().automix().status = AutomixController::Status::playing;
    settle();
    // The status text is long enough to need more than 200 points, and statusLimit caps it, so a
    // longer text cannot push the output menu off the bar.
    const int statusW = w.header.automixStatus()->width();
    EXPECT_GT(statusW, 200);
    EXPECT_LE(statusW, HeaderBar::statusLimit);
    const auto anchors = w.view.anchors();
    // While the status is shown the tour anchor covers button and text together: the button's
    // width, a gap of 6 and the status width.
    EXPECT_EQ(anchors.value(TourAnchor::automix).width(), w.header.automixButton()->width() + 6 + statusW);
    // The status is switched off for the resize and on again at 1000, so this part checks that the
    // text appearing in an already narrow bar makes the output menu give up its details.
    w.h.app().automix().status = AutomixController::Status::off;
    w.view.resize(1000, 900);
    w.h.app().automix().status = AutomixController::Status::playing;
    settle();
    EXPECT_FALSE(w.header.outputMenu()->details());
    EXPECT_EQ(w.header.outputMenu()->labelText(false), QStringLiteral("Studio Interface"));
    const auto items = w.header.items();
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_FALSE(items[i]->geometry().intersects(items[i - 1]->geometry())) << i;
    // The menu keeps at least the width its label needs without the status, so dropping the
    // details is enough and the device name is not squeezed as well.
    EXPECT_GE(w.header.outputMenu()->width(), int(w.header.outputMenu()->idealWidth(false)));
    w.h.app().automix().status = AutomixController::Status::off;
}

TEST(HeaderBar, ColoursOfThePanelRecAutomixAndTheSlider) {
    test::AppHarness h;
    Window w(h);
    w.show();
    QImage img = w.headerImage();
    const int mid = 19;
    // Halfway between the name and the themes button lies the flexible space, where nothing but
    // the panel colour is drawn.
    const QPoint space((w.header.nameLabel()->geometry().right() + w.header.themesButton()->x()) / 2, mid);
    EXPECT_TRUE(test::near(img.pixelColor(space), QColor(22, 24, 29))) << img.pixelColor(space).name().toStdString();
    // Four points in from the left edge is inside the button but before its glyph. The idle
    // colours fit the full ones further down laid at 12 % over the panel: for REC the red part is
    // 22 + 0.12 × (255 − 22) = 50, for AUTOMIX 22 + 0.12 × (158 − 22) = 38.
    const QPoint rec(w.header.recordButton()->x() + 4, mid);
    EXPECT_TRUE(test::near(img.pixelColor(rec), QColor(50, 29, 34))) << img.pixelColor(rec).name().toStdString();
    const QPoint am(w.header.automixGroup()->x() + 4, mid);
    EXPECT_TRUE(test::near(img.pixelColor(am), QColor(38, 35, 56))) << img.pixelColor(am).name().toStdString();

    // The slider at 0.85: knob centre at 5 + 82 × 0.85, fill at 40, groove at 85.
    const auto onSlider = [&](int x) {
        return img.pixelColor(w.header.volumeSlider()->mapTo(&w.header, QPoint(x, 6)));
    };
    EXPECT_TRUE(test::near(onSlider(74), QColor(217, 217, 217))) << onSlider(74).name().toStdString();
    EXPECT_TRUE(test::near(onSlider(40), QColor(145, 145, 146))) << onSlider(40).name().toStdString();
    EXPECT_TRUE(test::near(onSlider(85), QColor(10, 11, 13))) << onSlider(85).name().toStdString();

    w.app.isRecording = true;
    w.app.automix().status = AutomixController::Status::playing;
    settle();
    img = w.headerImage();
    // The sample points are worked out again because the clock and the Automix status change the
    // widths of the items, which moves their left edges.
    const QPoint rec2(w.header.recordButton()->x() + 4, mid);
    const QPoint am2(w.header.automixGroup()->x() + 4, mid);
    EXPECT_TRUE(test::near(img.pixelColor(rec2), QColor(255, 69, 69))) << img.pixelColor(rec2).name().toStdString();
    EXPECT_TRUE(test::near(img.pixelColor(am2), QColor(158, 115, 255))) << img.pixelColor(am2).name().toStdString();
    w.app.automix().status = AutomixController::Status::off;
    w.app.isRecording = false;
}

TEST(HeaderBar, TheMeterShowsTheClipLightAtItsEnd) {
    QImage img(92, 5, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(22, 24, 29));
    QPainter p(&img);
    LevelMeterView::draw(p, QSizeF(92, 5), 1.0f, true);
    // The painter must be ended before the image is read, so that the drawing is finished. The
    // drawing function is static, so no widget is needed, and x = 89 lies in the last few of the
    // 92 points.
    p.end();
    EXPECT_TRUE(test::near(img.pixelColor(89, 2), QColor(255, 69, 58))) << img.pixelColor(89, 2).name().toStdString();
}

TEST(HeaderBar, TheWaveformGlyphDimsWhileTheWaveformsAreHidden) {
    test::AppHarness h;
    Window w(h);
    w.show();
    const auto brightest = [&] {
        const QImage img = renderControl(*w.header.waveformButton(), QSize(52, 44));
        QImage big(QSize(52, 44), QImage::Format_ARGB32_Premultiplied);
        // The control is painted over the panel colour because its dimming is a matter of opacity:
        // on an empty image the blended brightness would not be the one seen in the header.
        big.fill(Theme::panel());
        QPainter p(&big);
        // Twice the size, 26 × 22 points on 52 × 44 pixels, gives thin strokes some fully covered
        // pixels, so the brightest one shows the glyph's colour and not a softened edge.
        p.scale(2, 2);
        w.header.waveformButton()->paintControl(p, QSizeF(26, 22));
        p.end();
        int best = 0;
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x) best = std::max(best, big.pixelColor(x, y).red());
        return best;
    };
    const int shown = brightest();
    w.layout.waveformsVisible = false;
    settle();
    const int hidden = brightest();
    // With a tolerance of 8 the two ranges are 180 to 196 and 136 to 152. They do not overlap, so
    // a glyph that fails to dim cannot pass both checks.
    EXPECT_NEAR(shown, 188, 8);
    EXPECT_NEAR(hidden, 144, 8);
}

// ---- the slider ----------------------------------------------------------------------

struct SliderCase {
    double start;
    std::vector<QPointF> moves;
    double volume;
    // What the engine should hold, the square of the slider's volume: 0.75 gives 0.5625 and 0.9
    // gives 0.81.
    double engine;
};

TEST(HeaderVolumeSlider, DragsMoveByTravelAndTheEngineGetsTheSquare) {
    const std::vector<SliderCase> cases = {
        {0.5, {{41, 0}}, 1.0, 1.0},
        {0.5, {{20.5, 0}}, 0.75, 0.5625},
        {1.0, {{20, 0}, {-8.2, 0}}, 0.9, 0.81},
        {0.5, {}, 0.5, 0.25},
    };
    test::AppHarness h{test::engineDecks()};
    Window w(h);
    w.show();
    HeaderVolumeSlider* s = w.header.volumeSlider();
    // The distances in the table rest on this width: 92 less 5 at each end leaves a track of 82,
    // so 41 is half the range and 8.2 a tenth.
    ASSERT_EQ(s->width(), 92);
    for (const SliderCase& c : cases) {
        // The press lands at x = 10, near the low end, yet the row without moves keeps 0.5: a
        // press alone does not jump the knob there. In the row that starts at 1.0, dragging right
        // has no room to add, and the −8.2 ends a tenth lower at 0.9.
        w.app.masterVolume = c.start;
        std::initializer_list<QPointF> none{};
        // drag takes an initializer list, which cannot be made from a vector, so the moves are
        // spelled out by count. Only none, one or two are handled: a row with three would reach
        // the last branch and be dragged with no moves at all.
        if (c.moves.size() == 1) test::drag(s, {10, 6}, {c.moves[0]});
        else if (c.moves.size() == 2) test::drag(s, {10, 6}, {c.moves[0], c.moves[1]});
        else test::drag(s, {10, 6}, none);
        EXPECT_NEAR(w.app.masterVolume(), c.volume, 1e-9) << c.start;
        EXPECT_NEAR(w.app.engine().masterVolume(), c.engine, 1e-6) << c.start;
    }
    w.app.masterVolume = 0.2;
    // A double click returns to 0.85 wherever it lands; x = 80 would stand for about 0.91. The
    // engine then holds 0.85² = 0.7225.
    test::doubleClick(s, {80, 3});
    EXPECT_DOUBLE_EQ(w.app.masterVolume(), 0.85);
    EXPECT_NEAR(w.app.engine().masterVolume(), 0.7225, 1e-6);
}

TEST(HeaderVolumeSlider, PercentAndAccessibleStepsReadAsStepped) {
    test::AppHarness h;
    Window w(h);
    w.show();
    HeaderVolumeSlider* s = w.header.volumeSlider();
    EXPECT_EQ(w.header.percentLabel()->text(), QStringLiteral("85"));
    EXPECT_EQ(s->accessibleValue(), QStringLiteral("85 percent"));
    QAccessibleValueInterface* value = valueOf(s);
    ASSERT_NE(value, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(s);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Master volume"));
    // The percent is cut, not rounded, as 0.749 reading 74 shows below. A step that landed a hair
    // under 0.8 would therefore read 79, so these texts also check that steps land cleanly on
    // multiples of 5.
    for (const char* expected : {"80", "75", "70"}) {
        s->stepDown();
        settle();
        EXPECT_EQ(w.header.percentLabel()->text(), QString::fromLatin1(expected));
        EXPECT_EQ(s->accessibleValue(), QString::fromLatin1(expected) + QStringLiteral(" percent"));
    }
    w.app.masterVolume = 0.0;
    settle();
    // Nine additions of 0.05 in binary can end just under 0.45, which a cut would show as 44; the
    // steps must not gather that error.
    for (int i = 0; i < 9; ++i) s->stepUp();
    settle();
    EXPECT_EQ(w.header.percentLabel()->text(), QStringLiteral("45"));
    w.app.masterVolume = 1.0;
    settle();
    // At either end a further step leaves the volume exactly there, so these checks compare for
    // equality without a tolerance.
    s->stepUp();
    EXPECT_EQ(w.app.masterVolume(), 1.0);
    w.app.masterVolume = 0.0;
    settle();
    s->stepDown();
    EXPECT_EQ(w.app.masterVolume(), 0.0);
    // Not-a-number has to be caught before the percent becomes an integer, since that conversion
    // is undefined in C++; the label falls back to 0. Likewise a volume of 3.0 is shown as 100.
    w.app.masterVolume = std::nan("");
    settle();
    EXPECT_EQ(w.header.percentLabel()->text(), QStringLiteral("0"));
    w.app.masterVolume = 0.749;
    settle();
    EXPECT_EQ(w.header.percentLabel()->text(), QStringLiteral("74"));
    w.app.masterVolume = 3.0;
    settle();
    EXPECT_EQ(w.header.percentLabel()->text(), QStringLiteral("100"));
}

TEST(HeaderVolumeSlider, ANarrowSliderStillHasATrackOfOne) {
    HeaderVolumeSlider s;
    s.resize(8, 12);
    double v = 0;
    s.setBinding({[&] { return v; }, [&](double x) { v = x; }});
    // Eight points less the 10 for both ends would give −2, so the track is held at 1 or more.
    // That avoids a zero or negative divisor, and one point of travel then covers the whole range
    // from 0 to 1.
    test::drag(&s, {2, 6}, {{1, 0}});
    EXPECT_DOUBLE_EQ(v, 1.0);
    EXPECT_DOUBLE_EQ(HeaderVolumeSlider::track(8), 1.0);
    EXPECT_DOUBLE_EQ(HeaderVolumeSlider::track(92), 82.0);
}

// ---- REC and AUTOMIX -------------------------------------------------------------------

TEST(HeaderBar, RecStartsShowsTheClockAndFailsToTheErrorLabel) {
    // Home and configuration folders point into a temporary directory, so recordings and settings
    // of the real user are not touched. The directory is declared outside the inner block and so
    // outlives the harness and window that write to it.
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    {
        test::AppHarness h{test::engineDecks()};
        Window w(h);
        w.show();
        HeaderButton* rec = w.header.recordButton();
        EXPECT_EQ(rec->look().text, QStringLiteral("REC"));
        EXPECT_EQ(rec->accessibleName(), QStringLiteral("Record mix"));
        QTest::mouseClick(rec, Qt::LeftButton);
        settle();
        ASSERT_TRUE(w.app.isRecording());
        EXPECT_EQ(rec->look().symbol, Symbol::stop);
        EXPECT_EQ(rec->look().text, QStringLiteral("0:00"));
        EXPECT_EQ(rec->toolTip(), QStringLiteral("Stop recording and save the mix"));
        EXPECT_EQ(rec->accessibleName(), QStringLiteral("Stop recording"));
        // The clock is set by hand instead of waiting: 75 seconds must read 1:15.
        w.app.recordingSeconds = 75;
        settle();
        EXPECT_EQ(rec->look().text, QStringLiteral("1:15"));
        QTest::mouseClick(rec, Qt::LeftButton);
        settle();
        EXPECT_FALSE(w.app.isRecording());
        EXPECT_EQ(rec->look().text, QStringLiteral("REC"));
        EXPECT_EQ(rec->look().symbol, Symbol::recordCircle);
        // Stopping has to leave exactly one finished mix in the folder. The search goes through
        // recordingsFolder(), which must follow the changed environment for this to find it.
        const QStringList files = QDir(AppModel::recordingsFolder()).entryList({QStringLiteral("Mix *.m4a")});
        EXPECT_EQ(files.size(), 1) << files.join(u',').toStdString();

        // The folder replaced by a file: the start fails.
        QDir(AppModel::recordingsFolder()).removeRecursively();
        // A plain file now has the folder's name, so the folder cannot be created and the
        // recording cannot start, whatever rights the test runs with.
        QFile blocker(AppModel::recordingsFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QTest::mouseClick(rec, Qt::LeftButton);
        settle();
        EXPECT_FALSE(w.app.isRecording());
        EXPECT_EQ(rec->look().text, QStringLiteral("REC"));
        EXPECT_TRUE(w.header.errorLabel()->isVisible());
        EXPECT_FALSE(w.header.outputMenu()->isVisible());
        EXPECT_TRUE(w.header.errorLabel()->text().startsWith(QStringLiteral("Couldn\u2019t start recording: ")))
            << w.header.errorLabel()->text().toStdString();
        EXPECT_EQ(w.header.errorLabel()->color(), Theme::warning);
        test::takeScreenshot(w.view, QSize(1440, 900), "header/error-label");

        const auto actions = w.header.recordMenu()->actions();
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions[0]->text(), QStringLiteral("Show Recordings in File Manager"));
    }
    qputenv("HOME", savedHome);
    // qgetenv gives a null array for a variable that was not set, which differs from one set to
    // nothing. Removing it in that case restores the former state for later tests in the same
    // process.
    if (savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedConfig);
}

TEST(HeaderBar, TheErrorLabelTakesTheMenusPlaceAndGivesItBack) {
    test::AppHarness h;
    Window w(h);
    w.show();
    // The right edge is noted before the error appears; the label and later the returning menu
    // must both end there, so the bar does not shift.
    const int right = w.header.outputMenu()->geometry().right();
    // The message has both troubles at once: a line break, which the label must flatten, and 500
    // more letters, which it must shorten with an ellipsis. The full text stays readable in the
    // tooltip.
    w.app.engineError = QStringLiteral("Audio output unavailable: the device\nis gone ") + QString(500, u'x');
    settle();
    EXPECT_FALSE(w.header.outputMenu()->isVisible());
    HeaderLabel* error = w.header.errorLabel();
    ASSERT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().contains(u'\n'));
    EXPECT_TRUE(error->shownText().endsWith(QChar(0x2026)));
    EXPECT_TRUE(error->toolTip().contains(QStringLiteral("is gone")));
    EXPECT_EQ(error->geometry().right(), right);
    EXPECT_GE(error->x(), w.header.automixGroup()->geometry().right() + 10);
    w.app.engineError = std::nullopt;
    settle();
    EXPECT_TRUE(w.header.outputMenu()->isVisible());
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(w.header.outputMenu()->geometry().right(), right);
}

TEST(HeaderBar, AutomixStartsAndStopsAndAlwaysShowsItsTab) {
    test::AppHarness h;
    Window w(h);
    w.show();
    HeaderButton* button = w.header.automixButton();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Start Automix with the queue"));
    // With an empty queue and silent decks the press cannot start anything, yet it still switches
    // to the Automix tab, where tracks can be added.
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_EQ(w.app.automix().status(), AutomixController::Status::off) << "nothing to play";
    EXPECT_FALSE(w.header.automixStatus()->isVisible());
    EXPECT_EQ(w.app.browserTab(), BrowserTab::automix);

    // Moving to another tab first makes the next check meaningful, as the tab would otherwise
    // still be the Automix one from the first press.
    w.app.browserTab = BrowserTab::library;
    // Automix needs something to run with: the fake deck gets 60 seconds of audio, and the deck
    // model gets a matching track and duration before it plays. The queue stays empty, hence the
    // status about the last track.
    h.fakes[0]->loadTrack(60);
    w.app.deck(0).track = test::trackRecord(1, 120, std::nullopt, 0.0);
    w.app.deck(0).duration = 60;
    w.app.deck(0).play();
    settle();
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    ASSERT_NE(w.app.automix().status(), AutomixController::Status::off);
    EXPECT_EQ(button->look().symbol, Symbol::stop);
    EXPECT_EQ(button->look().ink, QColor(0, 0, 0));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Stop Automix (the music keeps playing)"));
    EXPECT_TRUE(w.header.automixStatus()->isVisible());
    EXPECT_EQ(w.header.automixStatus()->text(), QStringLiteral("Playing the last track \u2014 add more to keep going"));
    EXPECT_EQ(w.app.browserTab(), BrowserTab::automix);
    w.app.isRecording = true;
    w.app.recordingSeconds = 75;
    settle();
    test::takeScreenshot(w.view, QSize(1440, 900), "header/playing-recording-automix");
    w.app.isRecording = false;

    w.app.browserTab = BrowserTab::library;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_EQ(w.app.automix().status(), AutomixController::Status::off);
    EXPECT_FALSE(w.header.automixStatus()->isVisible());
    EXPECT_EQ(w.app.browserTab(), BrowserTab::automix);
}

TEST(HeaderBar, ThemesButtonIsUnavailableUntilItsWindowExists) {
    test::AppHarness h;
    Window w(h);
    w.show();
    EXPECT_EQ(w.header.themesButton()->drawOpacity(), disabledOpacity);
    // Without a callback the click must do nothing. The count starts after it, so the one recorded
    // call comes from the click made once the callback is set.
    QTest::mouseClick(w.header.themesButton(), Qt::LeftButton);
    int shown = 0;
    w.header.setShowThemes([&] { ++shown; });
    EXPECT_EQ(w.header.themesButton()->drawOpacity(), 1.0);
    QTest::mouseClick(w.header.themesButton(), Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(w.header.themesButton()->toolTip().isEmpty());
}

// ---- no needless repaint ---------------------------------------------------------------

TEST(HeaderBar, CrossfaderMovesRepaintNothingAndVolumeOnlyTheMasterSection) {
    test::AppHarness h;
    Window w(h);
    w.show();
    // Activation repaints the whole window once; let it happen first.
    w.view.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w.view));
    w.app.crossfader = 0.5;
    settle();
    // Created after the window has settled, so paints from showing and activating it are not
    // counted.
    PaintCounter counter(&w.header);
    for (int i = 0; i < 100; ++i) {
        // Runs from −1 to 0.9 in steps of 0.1 and starts over five times, so the value really
        // changes each round, including the jump back.
        w.app.crossfader = (i % 20) / 10.0 - 1;
        // Both queues are emptied in each round. Done once after the loop, a hundred changes could
        // merge into a single update and hide how often the header reacts.
        MainQueue::drain();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.total(), 0);
    w.app.masterVolume = 0.5;
    settle();
    QCoreApplication::processEvents();
    // A count above zero proves that the counter works, without which the zero after the
    // crossfader moves would mean little. The equal totals then show that no paint fell outside
    // the master section.
    EXPECT_GT(counter.inside(w.header.masterSection()), 0);
    EXPECT_EQ(counter.total(), counter.inside(w.header.masterSection()));
}

// ---- the output menu ---------------------------------------------------------------------

QStringList titles(const std::vector<OutputDeviceMenu::Item>& items) {
    QStringList out;
    for (const auto& i : items) out << (i.kind == OutputDeviceMenu::Item::Kind::divider ? QStringLiteral("—") : i.title);
    return out;
}

TEST(OutputDeviceMenu, ItemsFollowThePreferenceTheDefaultAndTheCueDevice) {
    // The output counts matter: from 4 outputs a device can carry a headphone cue, so B and C get
    // the suffix and A does not.
    const AudioOutputDevice A{1, "a", "A", 2}, B{2, "b", "B", 4}, C{3, "c", "C", 6};
    const AppModel::Devices all{A, B, C};
    struct Case {
        AppModel::Devices devices;
        AppModel::OptionalDevice current;
        AppModel::OptionalText preferred;
        std::optional<std::uint32_t> defaultID;
        QStringList expected;
    };
    const QString sep = QStringLiteral("—");
    // The check mark follows the stored preference, not the device in use: with b preferred while
    // A plays, B is marked, and with a uid that is not connected nothing is. A default id that is
    // not in the list, 9 here, reads System Output. The closing note describes the current device
    // if it can cue, else suggests the first that can, B before C, and is left out when there is
    // none: Rock & Roll with 3 outputs gets neither suffix nor note.
    const std::vector<Case> cases = {
        {all, B, std::nullopt, 2,
         {"✓ Same as System (B)", sep, "A", "B  — speakers + headphone cue", "C  — speakers + headphone cue", sep,
          "B: speakers on its MASTER OUT, headphones in its PHONES jack"}},
        {all, A, QStringLiteral("b"), 2,
         {"Same as System (B)", sep, "A", "✓ B  — speakers + headphone cue", "C  — speakers + headphone cue", sep,
          "For headphone cue, choose B and plug headphones into it"}},
        {all, A, QStringLiteral("gone"), 2,
         {"Same as System (B)", sep, "A", "B  — speakers + headphone cue", "C  — speakers + headphone cue", sep,
          "For headphone cue, choose B and plug headphones into it"}},
        {all, B, std::nullopt, 9,
         {"✓ Same as System (System Output)", sep, "A", "B  — speakers + headphone cue",
          "C  — speakers + headphone cue", sep, "B: speakers on its MASTER OUT, headphones in its PHONES jack"}},
        {{}, std::nullopt, std::nullopt, std::nullopt, {"✓ Same as System (System Output)", sep}},
        {{AudioOutputDevice{4, "r", "Rock & Roll", 3}}, std::nullopt, QStringLiteral("r"), 4,
         {"Same as System (Rock & Roll)", sep, "✓ Rock & Roll"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(titles(OutputDeviceMenu::items(c.devices, c.current, c.preferred, c.defaultID)), c.expected) << i;
    }
    const auto items = OutputDeviceMenu::items(all, B, std::nullopt, 2);
    // An empty uid on the first item stands for following the system. Index 3 is B, after the
    // system item, the divider and A.
    EXPECT_EQ(items[0].uid, std::nullopt);
    EXPECT_EQ(items[3].uid, QStringLiteral("b"));
    EXPECT_EQ(items.back().kind, OutputDeviceMenu::Item::Kind::note);
}

TEST(OutputDeviceMenu, TheLabelAndTheMenuOnTheRealEngine) {
    test::OutputRig r;
    Window w(r.h);
    w.show();
    OutputDeviceMenu* menu = w.header.outputMenu();
    EXPECT_TRUE(menu->showsHeadphones());
    EXPECT_TRUE(menu->labelText(true).startsWith(QStringLiteral("Interface A \u00b7 ")));
    EXPECT_EQ(menu->toolTip(),
              QStringLiteral("Master on outputs 1\u20132, headphone cue on 3\u20134. Click to choose the audio output."));
    menu->openMenu();
    settle();
    ASSERT_TRUE(menu->menu() && menu->menu()->isVisible());
    QStringList shown;
    for (QAction* a : menu->menu()->actions()) shown << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(shown, (QStringList{"Same as System (System default)", "—", "✓ Interface A  — speakers + headphone cue",
                                  "System default", "—",
                                  "Interface A: speakers on its MASTER OUT, headphones in its PHONES jack"}));
    {
        // The grab of the window with the open menu laid over it.
        const auto shot = test::takeScreenshot(w.view, QSize(1440, 900), "header/output-menu-window");
        // An open menu is a window of its own and does not appear in a grab of the main view. Its
        // picture is drawn in at the difference of the two global positions.
        QImage combined = shot.grab;
        QPainter p(&combined);
        p.drawImage(menu->menu()->mapToGlobal(QPoint(0, 0)) - w.view.mapToGlobal(QPoint(0, 0)),
                    menu->menu()->grab().toImage());
        p.end();
        QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/header"));
        combined.save(QStringLiteral(QF_SCREENS_DIR "/header/output-menu-open.png"));
    }

    // Choosing the system default device stores its uid and plays there.
    auto& deck = *r.engine().decks()[0];
    // A steady 440 Hz tone is playing before the switch, so the captured output can show that the
    // music goes on through the new device.
    deck.load(test::toneTrack(440, 10));
    deck.play();
    // Index 3 is the System default device, after the system item, the divider and Interface A. It
    // differs from index 0, which follows the system and stores nothing. Triggering an action from
    // code does not close the menu, so that is done by hand.
    menu->menu()->actions()[3]->trigger();
    menu->menu()->close();
    settle();
    EXPECT_EQ(r.storedChoice(), QStringLiteral("default"));
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 2u);
    // The capture is emptied so that only sound made after the switch is measured. The first 4800
    // samples, a tenth of a second at 48000, are left out to keep the change itself from blurring
    // the frequency.
    r.h.output->clearCapture();
    r.h.output->pump(24000, 0);
    EXPECT_NEAR(test::toneFrequency(r.h.output->captured(0), 4800, 24000, 48000), 440, 2);
    EXPECT_FALSE(menu->showsHeadphones());
    EXPECT_TRUE(menu->labelText(false) == QStringLiteral("System default"));
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Click to choose the audio output. Headphone cue needs a device with 4 "
                                              "outputs, like the DDJ-SB2."));

    // The system item removes the key.
    menu->openMenu();
    settle();
    menu->menu()->actions()[0]->trigger();
    menu->menu()->close();
    settle();
    // No stored value is the expected result here, not a stored uid of the current default, so a
    // later change of the system's output is followed.
    EXPECT_EQ(r.storedChoice(), std::nullopt);
}

TEST(OutputDeviceMenu, LongAndOddNamesStayOnOneLineAndAmpersandsShowOnce) {
    test::AppHarness h;
    Window w(h);
    const std::string longName(200, 'N');
    // The same device has to be set in the list and as the current one, since the label is made
    // from the current device and the menu from the list.
    w.app.outputDevices = AppModel::Devices{AudioOutputDevice{5, "r", "Rock & Roll", 2},
                                            AudioOutputDevice{6, "l", longName + "\nX", 2}};
    w.app.currentOutputDevice = AudioOutputDevice{6, "l", longName + "\nX", 2};
    w.show();
    OutputDeviceMenu* menu = w.header.outputMenu();
    EXPECT_LE(menu->idealWidth(false), OutputDeviceMenu::glyphSize + OutputDeviceMenu::glyphGap + 241);
    EXPECT_FALSE(menu->labelText(false).contains(u'\n'));
    EXPECT_TRUE(menu->labelText(false).contains(QChar(0x2026)));
    menu->openMenu();
    settle();
    QMenu* m = menu->menu();
    ASSERT_TRUE(m);
    // A single & in a menu text marks the shortcut letter and is not drawn, so it is doubled to
    // appear once.
    EXPECT_EQ(m->actions()[2]->text(), QStringLiteral("Rock && Roll")) << "one & shown";
    m->close();
    w.app.currentOutputDevice = std::nullopt;
    w.app.outputDevices = AppModel::Devices{};
    settle();
    EXPECT_EQ(menu->labelText(false), QStringLiteral("Output"));
}

// ---- the banner on the real engine --------------------------------------------------------

TEST(OutputBanner, UnpluggedAndBackOnTheRealEngine) {
    // Without motion the banner is at its final place as soon as events are handled, which the
    // position checks below rely on. The value is static and shared by all main views, so the last
    // line sets it back to 200.
    MainView::bannerMotionMs = 0;
    test::OutputRig r;
    Window w(r.h);
    w.show();
    r.unplugA();
    // The device list is polled by hand, so the test does not wait for the catalog to notice the
    // change.
    r.h.catalog.pollNow();
    settle();
    OutputBannerView* banner = w.view.outputBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->plainText(),
              QStringLiteral("Interface A was disconnected. The music kept playing through System default."));
    EXPECT_TRUE(banner->textLabel()->text().contains(QStringLiteral("<b>Interface A</b>")));
    EXPECT_TRUE(banner->okButton()->isVisible());
    // shapeRect is relative to the banner, so it is moved by the banner's position before it is
    // compared with the view. Its top of 50 is 12 below the 38 high header, and 720 is half of
    // 1440.
    const QRect shape = banner->shapeRect().translated(banner->pos());
    EXPECT_EQ(shape.top(), 50);
    EXPECT_NEAR(shape.center().x(), 720, 1);
    test::takeScreenshot(w.view, QSize(1440, 900), "header/banner-moved");

    // When the chosen device returns the app only offers it: playback stays on System default
    // until the user answers.
    r.plugA();
    r.h.catalog.pollNow();
    settle();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->plainText(), QStringLiteral("Interface A is connected again."));
    EXPECT_TRUE(banner->switchBackButton()->isVisible());
    EXPECT_EQ(banner->stayButton()->text(), QStringLiteral("Stay on System default"));
    EXPECT_TRUE(w.view.switchBackShortcut()->isEnabled());
    test::takeScreenshot(w.view, QSize(1440, 900), "header/banner-back");
    // Return is a window shortcut: the window must be the active one (under X too).
    w.view.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w.view));
    QTest::keyClick(&w.view, Qt::Key_Return);
    settle();
    // Device 1 is Interface A and device 2 System default, so Return has switched back to the
    // chosen one.
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 1u);
    EXPECT_FALSE(banner->isVisible());

    // Stay on: no new banner at the next change.
    r.loseAndReturnA();
    settle();
    ASSERT_TRUE(banner->isVisible());
    QTest::mouseClick(banner->stayButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(r.engine().currentOutputDeviceID(), 2u);
    // The same two devices in another order are a change of the list without one coming or going,
    // so after the user chose to stay the banner must not return.
    r.h.catalog.setDevices({test::kOutputB, test::kOutputA});
    r.h.catalog.pollNow();
    settle();
    EXPECT_FALSE(banner->isVisible());
    MainView::bannerMotionMs = 200;
}

// ---- the look panel ------------------------------------------------------------------------

TEST(WaveformLookPanel, HeightsShowTheNearestPresetTheLowerOfTwo) {
    // Presets include 80, 120 and 160, so 100 and 140 lie exactly between two and go to the lower,
    // M and L. Heights below the smallest, such as 44, still map to S.
    const std::vector<std::pair<double, const char*>> cases = {{100, "M"}, {140, "L"}, {44, "S"}, {66, "S"},
                                                               {160, "XL"}, {52, "S"}, {120, "L"}};
    for (const auto& [height, label] : cases)
        EXPECT_STREQ(LayoutSettings::heightPresets[std::size_t(WaveformLookPanel::heightPresetIndex(height))].first, label)
            << height;
}

// The centre is in the picker's own coordinates, which is what a simulated click on the picker
// expects.
QPoint segmentCentre(SegmentedPicker* p, int i) { return p->segmentRect(i, p->fullSize()).center().toPoint(); }

TEST(WaveformLookPanel, EveryControlWritesTheLayoutAndFollowsIt) {
    test::AppHarness h;
    Window w(h);
    w.show();
    // The panel gets only the layout settings; the window follows because it shares the same
    // object. Picker 0 sets the position, 1 the colours, 2 the height and 3 the beat grid.
    WaveformLookPanel panel(w.layout);
    panel.show();
    settle();
    EXPECT_EQ(panel.width(), 360);
    QTest::mouseClick(panel.picker(2), Qt::LeftButton, {}, segmentCentre(panel.picker(2), 3));
    settle();
    EXPECT_EQ(w.layout.waveformHeight(), 160);
    settle();
    // The slot holds two waveforms of the chosen height and one point more: 2 × 160 + 1 = 321.
    EXPECT_EQ(w.view.waveformSlot()->height(), 2 * 160 + 1);

    QTest::mouseClick(panel.picker(1), Qt::LeftButton, {}, segmentCentre(panel.picker(1), 2));
    settle();
    QTest::mouseClick(panel.picker(3), Qt::LeftButton, {}, segmentCentre(panel.picker(3), 1));
    settle();
    QTest::mouseClick(panel.picker(0), Qt::LeftButton, {}, segmentCentre(panel.picker(0), 1));
    settle();
    EXPECT_EQ(w.layout.waveformColors(), WaveformColors::mono);
    EXPECT_FALSE(w.layout.beatGridVisible());
    EXPECT_EQ(w.layout.waveformPosition(), WaveformPosition::belowDecks);
    settle();
    EXPECT_GT(w.view.waveformSlot()->y(), w.view.deckRow()->geometry().bottom()) << "below the deck row";

    QTest::mouseClick(panel.showSwitch(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(w.layout.waveformsVisible());
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(panel.picker(i)->isEnabled()) << i;
    // The deck scale is moved off 1.0 first, so that the reset has something to undo. Reset
    // restores visibility, position, height and deck scale but leaves colours and beat grid as the
    // user set them.
    w.layout.deckScale = 0.7;
    QTest::mouseClick(panel.resetButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(w.layout.waveformsVisible());
    EXPECT_EQ(w.layout.waveformPosition(), WaveformPosition::top);
    EXPECT_EQ(w.layout.waveformHeight(), 80);
    EXPECT_EQ(w.layout.deckScale(), 1.0);
    EXPECT_EQ(w.layout.waveformColors(), WaveformColors::mono);
    EXPECT_FALSE(w.layout.beatGridVisible());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(panel.picker(i)->isEnabled()) << i;
    EXPECT_EQ(panel.picker(2)->selected(), 1);

    // Here the change goes the other way: the setting is written directly, as another control
    // might do, and the panel has to mark the matching segment.
    w.layout.waveformHeight = 120;
    settle();
    EXPECT_EQ(panel.picker(2)->selected(), 2);
    EXPECT_EQ(panel.showSwitch()->toolTip(),
              QStringLiteral("Hide the waveforms to give the decks and library more room (Ctrl+Shift+W)"));
    EXPECT_EQ(panel.picker(2)->toolTip(), QStringLiteral("Or drag the bar beside the waveforms for any height"));
    EXPECT_EQ(panel.picker(0)->segment(0).symbol, Symbol::insetTop);
    EXPECT_EQ(panel.picker(0)->segment(1).symbol, Symbol::insetCenter);
}

TEST(WaveformLookPanel, TheHeaderButtonOpensAndClosesThePopover) {
    test::AppHarness h;
    Window w(h);
    w.show();
    w.view.activateWindow();
    HeaderButton* button = w.header.waveformButton();
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    Popover* popover = w.header.lookPopover();
    ASSERT_TRUE(popover && popover->isOpen());
    // The popover is a window of its own, so its y is a screen position and the button's lower
    // edge is mapped to the screen before comparing.
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    EXPECT_GE(popover->y(), below.y());
    test::takeScreenshot(w.view, QSize(1440, 900), "header/look-panel-window");
    {
        QImage combined = w.view.grab().toImage();
        QPainter p(&combined);
        p.drawImage(popover->mapToGlobal(QPoint(0, 0)) - w.view.mapToGlobal(QPoint(0, 0)), popover->grab().toImage());
        p.end();
        QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/header"));
        combined.save(QStringLiteral(QF_SCREENS_DIR "/header/look-panel-open.png"));
    }
    // A second press on the button closes it, and it stays closed.
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_FALSE(popover->isOpen());
    // Settling a second time catches a popover that closes on the press and is opened again
    // afterwards by the click that follows.
    settle();
    EXPECT_FALSE(popover->isOpen());

    w.header.toggleLookPanel();
    settle();
    ASSERT_TRUE(popover->isOpen());
    QTest::keyClick(popover, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(popover->isOpen());
}

TEST(WaveformLookPanel, DeckKeysStillActWhileThePopoverIsOpen) {
    test::AppHarness h;
    Window w(h);
    w.show();
    w.header.toggleLookPanel();
    settle();
    Popover* popover = w.header.lookPopover();
    ASSERT_TRUE(popover && popover->isOpen());
    // A window of the popup type takes the keyboard while it is open, so key presses do not reach
    // the main window by the usual way. The test hands the key to the app's handler directly.
    ASSERT_TRUE(popover->windowHandle() && popover->windowHandle()->type() == Qt::Popup);
    w.app.activeDeckIndex = 0;
    const QKeyEvent key(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    // True means the handler took the key; pressing 2 then selects the second deck, index 1, while
    // the popover stays open.
    EXPECT_TRUE(w.app.handleKeyDown(key));
    EXPECT_EQ(w.app.activeDeckIndex(), 1);
    popover->close();
}

} // namespace
} // namespace header_tests
