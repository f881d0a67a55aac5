// The deck row as the window shows it: deck A, the mixer and deck B, at full
// size and scaled, written to build/screens/ for a person to look at.
#include "DeckViewTestSupport.h"
#include "../Shell/FakeMainViewHost.h"
#include "../support/Screenshot.h"

#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/JogPlatterView.h"
#include "ZentropeUI/DeckViews/MixerView.h"
#include "ZentropeUI/Foundation/ScaleScope.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace qf;
using test::settle;

class RowHost : public QWidget {
public:
    RowHost() : scope(new ScaleScope(this)) {}
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::background()); }
    ScaleScope* scope;
};

struct DeckRowScene {
    explicit DeckRowScene(double scale) : a(0), b(1) {
        DeckViewModel& da = test::deckWithTrack(a, 245.3, 124.0);
        DeckViewModel& db = test::deckWithTrack(b, 100, 128.0);
        a.fake->playhead = 83.4;
        da.setTempo(1.2);
        da.eqLow = -0.6;
        da.killHigh = true;
        da.cueEnabled = true;
        da.syncEnabled = true;
        da.isSyncMaster = true;
        a.fake->playing = true;
        da.isPlaying = true;
        b.fake->playhead = 75.2; // the last 30 s: red
        db.setTempo(-2.5);
        db.syncEnabled = true;
        db.jogMode = DeckViewModel::JogMode::cdj;
        db.volume = 0.6;
        da.meter.ingest(0.7f, false);
        db.meter.ingest(0.2f, false);
        host.scope->setScale(scale);

        panelA = new DeckPanelView(da, false, DeckActions::standard(da), &host, *a.clock);
        panelB = new DeckPanelView(db, true, DeckActions::standard(db), &host, *b.clock);
        mixer = new MixerView(mixerHost, da, db, &host);
        panelA->setActive(true);
        mixerHost.crossfaderValue = -0.35;
        const double deckW = (1512 - 24 - 200 - 20) / 2.0;
        const double h = std::max(panelA->fullHeight(), mixer->fullHeight());
        panelA->setGeometry(host.scope->scaled(QRectF(12, 12, deckW, h)));
        mixer->setGeometry(host.scope->scaled(QRectF(12 + deckW + 10, 12, 200, h)));
        panelB->setGeometry(host.scope->scaled(QRectF(12 + deckW + 220, 12, deckW, h)));
        size = QSize(int(1512 * scale), int(std::ceil((h + 24) * scale)));
        settle();
    }
    test::DeckHarness a, b;
    test::FakeMixerHost mixerHost;
    RowHost host;
    DeckPanelView* panelA;
    DeckPanelView* panelB;
    MixerView* mixer;
    QSize size;
};

QPoint centreOf(QWidget* w, QWidget* in) { return w->mapTo(in, w->rect().center()); }

TEST(DeckRowScreens, FullSizeAndScaled) {
    for (double scale : {1.0, 0.75}) {
        SCOPED_TRACE(scale);
        DeckRowScene scene(scale);
        const auto shot = test::takeScreenshot(scene.host, scene.size,
                                               QString("deck-row-%1").arg(int(scale * 100)));
        const QImage& image = shot.grab;
        const QColor panel = Theme::panel();
        // Card fill inside both decks and the mixer, the background between.
        const QPoint gap = scene.panelA->geometry().topRight() + QPoint(int(5 * scale), int(60 * scale));
        EXPECT_TRUE(test::isColour(image, gap, Theme::background()));
        const QPoint inA = scene.panelA->geometry().topLeft() + QPoint(int(6 * scale), int(60 * scale));
        EXPECT_TRUE(test::isColour(image, inA, panel));
        // PLAY is active on deck A: its circle is filled with the play colour.
        const QPoint play = centreOf(scene.panelA->playButton(), &scene.host);
        EXPECT_TRUE(test::isColour(image, play + QPoint(int(-18 * scale), 0), Theme::play(), 12));
        // Ink where the clock, the BPM and the mixer's knobs are.
        EXPECT_TRUE(test::hasInk(image, QRect(scene.panelB->timeReadout()->remainingCanvas()->mapTo(&scene.host, QPoint()),
                                               scene.panelB->timeReadout()->remainingCanvas()->size()),
                                 panel));
        EXPECT_TRUE(test::hasInk(image, QRect(scene.panelA->tempoSection()->bpmLabel()->mapTo(&scene.host, QPoint()),
                                               scene.panelA->tempoSection()->bpmLabel()->size()),
                                 panel));
        // The platter's ring inside its square at any scale: at the square's
        // left and bottom edges, not past them.
        for (DeckPanelView* panel : {scene.panelA, scene.panelB}) {
            const QRect square = QRect(panel->platter()->mapTo(&scene.host, QPoint()), panel->platter()->size());
            const QColor accent = Theme::deckAccent(panel == scene.panelA ? 0 : 1);
            EXPECT_TRUE(test::isColour(image, QPoint(square.left() + 1, square.center().y()), accent, 40));
            EXPECT_TRUE(test::isColour(image, QPoint(square.center().x(), square.bottom() - 1), accent, 40));
        }
        // Scaled sizes follow the row's scale.
        EXPECT_NEAR(scene.panelA->tempoSection()->width(), 84 * scale, 1.5);
        EXPECT_NEAR(scene.mixer->width(), 200 * scale, 1.5);
    }
}

// Inside a row drawn at half size a drag is measured in full-size points:
// 40 pixels on screen are the 80 points that move a knob half its range.
TEST(DeckRowScreens, ControlsInTheScaledRowMeasureFullPoints) {
    RowHost host;
    host.scope->setScale(0.5);
    auto* knob = new Knob("TRIM", Theme::deckAccent(0), false, 0, 28, &host);
    knob->setGeometry(host.scope->scaled(QRectF(0, 0, 50, 46)));
    const QRectF face = knob->faceRect(knob->fullSize());
    EXPECT_EQ(knob->fullSize(), QSizeF(50, 46));
    test::drag(knob, face.center() * 0.5, {QPointF(0, -2), QPointF(0, -40)});
    EXPECT_NEAR(knob->value(), 0.5, 1e-9);
    auto* fader = new ChannelFader(Theme::deckAccent(0), &host);
    fader->setGeometry(host.scope->scaled(QRectF(0, 60, 30, 122)));
    fader->setValue(0);
    test::drag(fader, QPointF(7, 20), {QPointF(0, -25)}); // 50 of the 100-point travel
    EXPECT_NEAR(fader->value(), 0.5, 1e-9);
}

// The views in the main window's slots: each fills its slot, the row takes
// the taller of the panels and the mixer, and the row's scale reaches them.
TEST(DeckRowScreens, InTheMainWindow) {
    test::DeckHarness a(0), b(1);
    DeckViewModel& da = test::deckWithTrack(a, 245.3, 124.0);
    DeckViewModel& db = test::deckWithTrack(b, 100, 128.0);
    a.fake->playhead = 83.4;
    b.fake->playhead = 12.1;
    test::FakeMixerHost mixerHost;
    auto store = UserDefaults::inMemory();
    LayoutSettings layout(*store);
    test::FakeMainViewHost host;
    MainView view(host, layout);
    auto* panelA = new DeckPanelView(da, false, DeckActions::standard(da), nullptr, *a.clock);
    auto* mixer = new MixerView(mixerHost, da, db);
    auto* panelB = new DeckPanelView(db, true, DeckActions::standard(db), nullptr, *b.clock);
    panelA->setActive(true);
    view.setDeckViews(panelA, mixer, panelB);
    const auto shot = test::takeScreenshot(view, QSize(1512, 944), "main-view-decks");
    settle();

    EXPECT_EQ(view.deckRow()->fullHeight(), int(std::ceil(std::max(panelA->fullHeight(), mixer->fullHeight()))));
    EXPECT_EQ(panelA->size(), view.deckSlot(0)->size());
    EXPECT_EQ(mixer->size(), view.mixerSlot()->size());
    EXPECT_EQ(panelB->parentWidget(), view.deckSlot(1));
    const double s = view.deckScale();
    EXPECT_NEAR(panelA->tempoSection()->width(), 84 * s, 1.5);
    const QPoint cue = panelB->cueButton()->mapTo(&view, panelB->cueButton()->rect().center());
    EXPECT_TRUE(test::hasInk(shot.grab, QRect(cue - QPoint(10, 10), QSize(20, 20)), Theme::panel()));
}

} // namespace
