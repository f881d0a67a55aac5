// The tutorial overlay, its chapter card and the drawn controller panel,
// offscreen: pixel probes on rendered images, screenshots in build/screens/.
#include "ZentropeUI/Harness/TutorialOverlay.h"

#include "../Shell/FakeMainViewHost.h"
#include "../support/Screenshot.h"
#include "Platform/Model/Published.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TutorialTargets.h"
#include "ZentropeUI/Harness/DevFlags.h"
#include "ZentropeUI/Harness/SB2Panel.h"
#include "ZentropeUI/Harness/TapRipple.h"
#include "ZentropeUI/Harness/TitleCard.h"
#include "ZentropeUI/Harness/TutorialOverlayGeometry.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Shell/WelcomeTourOverlay.h"

#include <QDir>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace qf::tutorial::overlaytest {
namespace {

using test::isColour;

// Renders the overlay and the controller panel to images and checks the colours found at computed
// places. Overlay tests go through Board: set() publishes a whole presentation and refreshes the
// overlay, then image() ends the animations and grabs the window. The panel tests skip the overlay
// and drive SB2Panel directly through setLit, setFlash and setHint. Target registrations live in
// static state shared by the whole process and depend on the tutorial flag, so tests that register
// widgets override the flag first and clear the registry before and after.
const QColor kYellow(255, 209, 51);
const QColor kBackground(128, 128, 128);

// What the director would publish.
class Source : public ObservableObject {
public:
    Published<Presentation> state{this};
};

// A plain grey window with one control registered as "play.A".
class Board : public QWidget {
public:
    // The overlay is created after the target, and Qt stacks later siblings on top, so it paints
    // over the control. It gets the source to observe and a callback that reads the current state.
    // Both widgets are children of the window, which deletes them.
    Board() {
        resize(1280, 720);
        target = new QWidget(this);
        target->setGeometry(200, 300, 60, 40);
        TutorialTargets::add(target, QStringLiteral("play.A"));
        overlay = new TutorialOverlay(source, [this] { return source.state(); }, this);
    }
    // One flat colour, so a pixel that differs from 128 grey was drawn by the overlay.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kBackground); }

    // Replaces the presentation as a whole: fields a test leaves out go back to their defaults,
    // which is how a caption, card or tap is removed. The explicit refresh() makes the overlay
    // take up the state at once, without an event loop.
    void set(const Presentation& p) {
        source.state = p;
        overlay->refresh();
    }
    // Ends running fades before grabbing, since a half-faded ring would miss the colour
    // tolerances. Tests that want the first frame of an animation call grab() themselves.
    QImage image() {
        overlay->finishAnimations();
        return grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    Source source;
    QWidget* target;
    TutorialOverlay* overlay;
};

struct TutorialOverlayView : ::testing::Test {
    // As a member it is set before SetUp and restored after TearDown, so the flag is on for the
    // whole test.
    DevFlags::ScopedOverride flags{DevFlags::Values{.tutorial = true}};
    void SetUp() override { TutorialTargets::clearForTesting(); }
    void TearDown() override { TutorialTargets::clearForTesting(); }
};

// For people to look at; the results of mkpath and save are not checked, so an unwritable folder
// fails no test.
void save(const QImage& image, const QString& name) {
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/tutorial"));
    image.save(QStringLiteral(QF_SCREENS_DIR "/tutorial/") + name + QStringLiteral(".png"));
}

// For a target at (200, 300) sized 60 × 40 the ring is (194, 294) sized 72 × 52, and the probes
// are (230, 294), (230, 345), (194, 320) and (265, 320). QRectF's right and bottom lie just past
// the last pixel, hence the − 1.
bool ringAround(const QImage& image, const QRect& target) {
    const QRectF r = overlay::ringRect(QRectF(target));
    // The middles of the four edges (the corners are rounded).
    const QPoint probes[] = {{int(r.center().x()), int(r.top())},
                             {int(r.center().x()), int(r.bottom()) - 1},
                             {int(r.left()), int(r.center().y())},
                             {int(r.right()) - 1, int(r.center().y())}};
    for (QPoint p : probes)
        if (!isColour(image, p, kYellow, 3)) return false;
    return true;
}

// The area is clipped to the image first, so it may reach outside; with no overlap the loops do
// not run and the count is 0. QRect's right and bottom are inclusive, hence <=.
int countNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
    int n = 0;
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x) n += isColour(image, {x, y}, colour, tolerance);
    return n;
}

TEST_F(TutorialOverlayView, RingStrokesTheTargetGrownBySixAndFollowsIt) {
    Board board;
    board.show();
    board.set({.highlight = QStringLiteral("play.A")});
    QImage image = board.image();
    EXPECT_TRUE(ringAround(image, QRect(200, 300, 60, 40)));
    // Inside the ring the window shows through.
    EXPECT_TRUE(isColour(image, {230, 320}, kBackground, 2));
    save(image, "overlay-ring");

    // Moves the control and resizes the window without publishing anything new, so the overlay has
    // to pick up both changes by itself.
    board.target->setGeometry(700, 120, 90, 50);
    board.resize(1100, 640);
    image = board.image();
    EXPECT_EQ(board.overlay->size(), QSize(1100, 640));
    EXPECT_TRUE(ringAround(image, QRect(700, 120, 90, 50)));
    EXPECT_FALSE(ringAround(image, QRect(200, 300, 60, 40)));

    // The highlight is still published, but a hidden control counts as absent, so the ring must
    // vanish from the whole image.
    board.target->hide();
    image = board.image();
    EXPECT_EQ(countNear(image, image.rect(), kYellow, 40), 0);
}

TEST_F(TutorialOverlayView, AnUnregisteredTargetDrawsNothingAndPutsThePanelInItsCorner) {
    Board board;
    board.show();
    board.set({.highlight = QStringLiteral("play.B"),
               .tap = Tap{QStringLiteral("nowhere"), 1},
               .showSB2 = true,
               .sb2Over = QStringLiteral("wave.Z")});
    const QImage image = board.image();
    // No ring around anything; the panel's body (grey 0.11) in the corner.
    EXPECT_EQ(countNear(image, QRect(0, 0, 900, 720), kYellow, 40), 0);
    const auto corner = overlay::panelPlacement(std::nullopt, QSizeF(1280, 720)).panel;
    EXPECT_TRUE(isColour(image, corner.center().toPoint() + QPoint(0, -60), QColor(28, 28, 28), 4));
}

TEST_F(TutorialOverlayView, CaptionBoxSitsCentredAboveTheBottomAndWrapsUpwards) {
    Board board;
    board.show();
    const auto extent = [](const QImage& image) {
        // The box: everything darker than the window.
        QRect box;
        // The limit of 90 lies well below the window's 128. Lighter pixels inside the box do no
        // harm, as the union still spans from its first dark pixel to its last.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 90) box |= QRect(x, y, 1, 1);
        return box;
    };
    board.set({.caption = QStringLiteral("Hello")});
    const QRect hello = extent(board.image());
    // QRect::bottom() is the last row inside the box, so an edge at 704 reads as 703.
    EXPECT_EQ(hello.bottom(), 720 - 16 - 1);
    EXPECT_LE(std::abs((hello.left() + hello.right() + 1) / 2 - 640), 1);
    EXPECT_GT(hello.height(), 24);

    QString words;
    // 1500 characters, far more than one line can hold, so the box must reach its width limit and
    // wrap.
    for (int i = 0; i < 300; ++i) words += QStringLiteral("word ");
    board.set({.caption = words + QStringLiteral("<b>bold?</b>\nnext line")});
    const QImage image = board.image();
    save(image, "overlay-long-caption");
    const QRect wrapped = extent(image);
    // Lines break between words, so the widest one may fall short of the limit; 700 leaves room
    // for that.
    EXPECT_LE(wrapped.width(), 820);
    EXPECT_GE(wrapped.width(), 700);
    EXPECT_EQ(wrapped.bottom(), hello.bottom());
    EXPECT_LT(wrapped.top(), hello.top() - 100);
}

TEST_F(TutorialOverlayView, CardCoversTheWindowAndHidesThePill) {
    Board board;
    board.show();
    // A strip of 80 × 12 around the pill's centre (1160, 698), small enough to lie inside the
    // pill.
    const QRect pillArea(1280 - 120 - 40, 720 - 22 - 6, 80, 12);
    board.set({.lessonTitle = QStringLiteral("Beatmatching basics")});
    QImage image = board.image();
    EXPECT_GT(countNear(image, pillArea, QColor(38, 38, 38), 6), 100); // black 0.7 over grey

    // The lesson title stays set, so it is the card that removes the pill and not a missing title.
    board.set({.card = Card{QStringLiteral("Beatmatching"), QStringLiteral("Part 2")},
               .lessonTitle = QStringLiteral("Beatmatching basics")});
    image = board.image();
    save(image, "title-card");
    // Black at 0.88 over the grey window: 128 × 0.12.
    EXPECT_TRUE(isColour(image, {10, 10}, QColor(15, 15, 15), 3));
    EXPECT_EQ(countNear(image, pillArea, QColor(38, 38, 38), 6), 0);
    // A second card with the same texts and the window's size gives the text rectangles, so the
    // probes follow the layout and need no fixed coordinates.
    const TitleCard card(Card{QStringLiteral("Beatmatching"), QStringLiteral("Part 2")});
    const auto layout = card.layout(QRectF(0, 0, 1280, 720));
    const QColor accent = Theme::deckA();
    // Smoothed letter edges blend with the background, so a modest number of exact accent pixels
    // is enough.
    EXPECT_GT(countNear(image, layout.brand.toAlignedRect(), accent, 12), 20);
    ASSERT_TRUE(layout.subtitle);
    EXPECT_LT(layout.brand.bottom(), layout.title.top());
    EXPECT_LT(layout.title.bottom(), layout.subtitle->top());
    EXPECT_NEAR(layout.title.center().x(), 640, 1);

    board.set({.lessonTitle = QStringLiteral("Beatmatching basics")});
    image = board.image();
    EXPECT_GT(countNear(image, pillArea, QColor(38, 38, 38), 6), 100);
}

TEST_F(TutorialOverlayView, ATapReplaysOnlyForANewSerial) {
    Board board;
    board.show();
    board.set({.tap = Tap{QStringLiteral("play.A"), 1}});
    EXPECT_TRUE(board.overlay->ripple().isRunning());
    board.overlay->finishAnimations();
    // The caption changes but the tap keeps serial 1, so this refresh must not start the ripple
    // again. The next set() names the same control with serial 2 and does.
    board.set({.caption = QStringLiteral("x"), .tap = Tap{QStringLiteral("play.A"), 1}});
    EXPECT_FALSE(board.overlay->ripple().isRunning());
    board.set({.tap = Tap{QStringLiteral("play.A"), 2}});
    EXPECT_TRUE(board.overlay->ripple().isRunning());
    // At its start: a white ring 0.6 × 26 across about the target's centre.
    const QImage image = board.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The ring is 15.6 across, so a 17 × 17 square about (230, 320) holds it. White at 0.95 over
    // 128 gives 255 × 0.95 + 128 × 0.05 ≈ 248.
    EXPECT_GT(countNear(image, QRect(222, 312, 17, 17), QColor(248, 248, 248), 10), 10);
    board.set({});
    EXPECT_FALSE(board.overlay->ripple().identity());
}

TEST_F(TutorialOverlayView, FadesRunOnTheirOwnKeys) {
    Board board;
    board.show();
    board.set({.caption = QStringLiteral("a"), .highlight = QStringLiteral("play.A")});
    // Read straight after set(), while both fades are still near their start; image() would have
    // finished them.
    EXPECT_LT(board.overlay->ringOpacity(), 0.5);
    EXPECT_LT(board.overlay->captionOpacity(), 0.5);
    board.overlay->finishAnimations();
    // A new caption fades in; the unchanged ring stays.
    board.set({.caption = QStringLiteral("b"), .highlight = QStringLiteral("play.A")});
    EXPECT_DOUBLE_EQ(board.overlay->ringOpacity(), 1);
    EXPECT_LT(board.overlay->captionOpacity(), 0.5);
}

TEST_F(TutorialOverlayView, ClicksPassThrough) {
    Board board;
    board.show();
    board.set({.highlight = QStringLiteral("play.A"), .card = Card{QStringLiteral("T"), {}}, .showSB2 = true,
               .sb2Over = QStringLiteral("play.A")});
    // The card and the panel both cover this point. childAt() passes over widgets that are
    // transparent for mouse events, so it finds the control below.
    EXPECT_EQ(board.childAt(230, 320), board.target);
}

TEST(TutorialTargets, LaterRegistrationsWinAndHiddenOrForeignWidgetsAreAbsent) {
    DevFlags::ScopedOverride flags{DevFlags::Values{.tutorial = true}};
    TutorialTargets::clearForTesting();
    QWidget window;
    window.resize(400, 300);
    auto* a = new QWidget(&window);
    a->setGeometry(10, 10, 20, 20);
    auto* inner = new QWidget(&window);
    inner->setGeometry(100, 100, 200, 100);
    auto* b = new QWidget(inner);
    b->setGeometry(5, 6, 30, 40);
    QWidget elsewhere;
    // Widget a is registered under two ids, and x is shared by a and b, so the checks below cover
    // both one widget with several ids and one id with several widgets.
    TutorialTargets::add(a, QStringLiteral("x"));
    TutorialTargets::add(b, QStringLiteral("x"));
    TutorialTargets::add(a, QStringLiteral("a"));
    TutorialTargets::add(&elsewhere, QStringLiteral("e"));
    auto targets = TutorialTargets::collect(&window);
    // Rectangles come back in the window's coordinates: b sits at (5, 6) inside a parent at (100,
    // 100). The window is not shown here, so being absent must depend on an explicit hide() and
    // not on being on screen.
    EXPECT_EQ(targets.value(QStringLiteral("x")), QRect(105, 106, 30, 40));
    EXPECT_EQ(targets.value(QStringLiteral("a")), QRect(10, 10, 20, 20));
    EXPECT_FALSE(targets.contains(QStringLiteral("e")));
    b->hide();
    // With the newest registration hidden, the lookup falls back to the earlier one for the same
    // id.
    EXPECT_EQ(TutorialTargets::collect(&window).value(QStringLiteral("x")), QRect(10, 10, 20, 20));
    // Deleting a ends both of its registrations. The id x goes too, because b, the other widget
    // under it, is still hidden.
    delete a;
    targets = TutorialTargets::collect(&window);
    EXPECT_FALSE(targets.contains(QStringLiteral("x")));
    EXPECT_FALSE(targets.contains(QStringLiteral("a")));
    TutorialTargets::clearForTesting();
}

TEST(TutorialTargets, NothingWithoutTheTutorialFlag) {
    DevFlags::ScopedOverride flags{DevFlags::Values{}};
    TutorialTargets::clearForTesting();
    auto store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    test::FakeMainViewHost host;
    MainView view{host, layout};
    view.resize(1280, 720);
    // The view is not shown, so the layout is run by hand.
    view.relayout();
    EXPECT_EQ(view.tutorialOverlay(), nullptr);
    EXPECT_TRUE(TutorialTargets::collect(&view).isEmpty());
}

TEST(TutorialTargets, TheMainViewCarriesTheOverlayAboveTheTour) {
    DevFlags::ScopedOverride flags{DevFlags::Values{.tutorial = true}};
    TutorialTargets::clearForTesting();
    auto store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    test::FakeMainViewHost host;
    MainView view{host, layout};
    view.resize(1280, 720);
    view.relayout();
    ASSERT_NE(view.tutorialOverlay(), nullptr);
    EXPECT_EQ(view.tutorialOverlay()->geometry(), view.rect());
    EXPECT_TRUE(view.tutorialOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Qt draws child widgets in list order, so a higher index means the overlay lies above the
    // tour.
    const auto children = view.children();
    EXPECT_GT(children.indexOf(static_cast<QObject*>(view.tutorialOverlay())),
              children.indexOf(static_cast<QObject*>(view.tourOverlay())));
    const auto targets = TutorialTargets::collect(&view);
    for (const char* id : {"wave.A", "wave.B", "deck.A", "deck.B"}) EXPECT_TRUE(targets.contains(QString::fromLatin1(id))) << id;
    TutorialTargets::clearForTesting();
}

// ---- the drawn controller panel ---------------------------------------------------

struct SB2PanelView : ::testing::Test {
    SB2Panel panel;
    // Ends the ripple and fades, then renders at the given scale. Control rectangles are in
    // unscaled units, so tests using scale 2 must double their coordinates.
    QImage image(double scale = 1) {
        panel.finishAnimations();
        return panel.render(scale).convertToFormat(QImage::Format_ARGB32);
    }
    // Throws on an unknown id, so a misspelt name fails the test at once.
    static const SB2Panel::Control& control(const QString& id) {
        for (const auto& c : SB2Panel::controls())
            if (c.id == id) return c;
        throw std::runtime_error("no control");
    }
    // Rounds outwards to whole pixels. The id must belong to a control, as the result is
    // dereferenced unchecked.
    QRect at(const QString& id) { return panel.controlRect(id)->toAlignedRect(); }
};

const QColor kKeyGrey = QColor::fromRgbF(0.24f, 0.24f, 0.24f);

TEST_F(SB2PanelView, NothingLitIsAllGreyAndCentred) {
    const QImage img = image();
    save(img, "sb2-unlit");
    EXPECT_EQ(panel.bodyRect().center(), QPointF(215, 130));
    for (const auto& c : SB2Panel::controls()) {
        if (c.shape != SB2Panel::Shape::key && c.shape != SB2Panel::Shape::roundKey) continue;
        SCOPED_TRACE(c.id.toStdString());
        const QRect r = at(c.id);
        // A quarter of the rectangle is enough, since the label and the rounded corners take up
        // part of it.
        EXPECT_GT(countNear(img, r, kKeyGrey, 3), r.width() * r.height() / 4);
        // The label, white at 0.75 over the key.
        EXPECT_GT(countNear(img, r, QColor(200, 200, 200), 40), 0);
        EXPECT_EQ(countNear(img, r, kYellow, 30), 0);
    }
    // No capsule below the body.
    EXPECT_EQ(countNear(img, QRect(0, int(panel.bodyRect().bottom()) + 1, 430, 30), kYellow, 30), 0);
    // Rims grey 0.32, width 2 (at twice the size: 4 pixels).
    const QImage big = image(2);
    for (const char* id : {"jog.A", "jog.B"}) {
        const QRect r = panel.controlRect(QString::fromLatin1(id))->toAlignedRect();
        // The leftmost point of the rim at mid-height. The stroke is centred on the edge, so its 4
        // pixels reach 2 inwards: x is on the rim and x + 3 already on the face.
        const int y = 2 * (r.top() + r.height() / 2), x = 2 * r.left();
        EXPECT_TRUE(isColour(big, {x, y}, QColor(82, 82, 82), 3)) << id;
        EXPECT_TRUE(isColour(big, {x + 3, y}, QColor(43, 43, 43), 3)) << id;
    }
}

TEST_F(SB2PanelView, LitPlayKeyIsYellowWithABlackLabel) {
    panel.setLit({QStringLiteral("play.A")});
    const QImage img = image();
    save(img, "sb2-play-lit");
    const QRect left = at(QStringLiteral("play.A")), right = at(QStringLiteral("play.B"));
    EXPECT_GT(countNear(img, left, kYellow, 3), left.width() * left.height() / 3);
    // The inset keeps the count to the label and away from the key's edges.
    EXPECT_GT(countNear(img, left.adjusted(4, 8, -4, -8), QColor(0, 0, 0), 60), 5);
    EXPECT_EQ(countNear(img, right, kYellow, 30), 0);
    EXPECT_GT(countNear(img, right, kKeyGrey, 3), right.width() * right.height() / 4);
    // The glow spills past the key.
    EXPECT_GT(qAlpha(img.pixel(left.center().x(), left.top() - 2)), 0);
}

TEST_F(SB2PanelView, ALitJogChangesOnlyItsRim) {
    const QImage before = image(2);
    panel.setLit({QStringLiteral("jog.B")});
    const QImage after = image(2);
    const QRect jog = at(QStringLiteral("jog.B"));
    // The jog's rectangle in doubled pixels with 6 more on each side. The lit rim is 6 pixels wide
    // and reaches 3 past the edge, so it fits with room to spare.
    const QRect zone(2 * jog.left() - 6, 2 * jog.top() - 6, 2 * jog.width() + 12, 2 * jog.height() + 12);
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                ++changed;
                EXPECT_TRUE(zone.contains(x, y)) << x << "," << y;
            }
    // Guards against the loop passing because nothing changed at all.
    EXPECT_GT(changed, 100);
    const int y = 2 * (jog.top() + jog.height() / 2), x = 2 * jog.left();
    EXPECT_TRUE(isColour(after, {x, y}, kYellow, 3));
    EXPECT_TRUE(isColour(after, {x + 2, y}, kYellow, 3)); // width 3: 6 pixels
    EXPECT_TRUE(isColour(after, {x + 10, y}, QColor(43, 43, 43), 3)); // the face stays
    EXPECT_TRUE(isColour(after, 2 * jog.center(), QColor(20, 20, 20), 3)); // and the cap
}

TEST_F(SB2PanelView, FlashesRippleOnKeysOnly) {
    // Two faders, a jog and an id that names no control: none of them may start a ripple.
    for (const char* id : {"fader.A", "jog.A", "crossfader", "nothing"}) {
        panel.setFlash(Tap{QString::fromLatin1(id), 7});
        EXPECT_FALSE(panel.flashRipple()->identity()) << id;
    }
    panel.setFlash(Tap{QStringLiteral("cue.B"), 8});
    ASSERT_TRUE(panel.flashRipple()->identity());
    EXPECT_TRUE(panel.flashRipple()->isRunning());
    // Rendered directly, because image() would finish the ripple and leave no ring to find.
    const QImage img = panel.render().convertToFormat(QImage::Format_ARGB32);
    const QPoint c = at(QStringLiteral("cue.B")).center();
    // The ring at 0.6 × 26 across, white over the grey key.
    EXPECT_GT(countNear(img, QRect(c.x() - 9, c.y() - 9, 19, 19), QColor(245, 245, 245), 12), 8);
    EXPECT_EQ(countNear(img, at(QStringLiteral("cue.B")), kYellow, 30), 0);
}

TEST_F(SB2PanelView, AutoLoopShrinksToOneLine) {
    const auto& key = control(QStringLiteral("mode.A.autoLoop"));
    // Together the next two checks allow 5 or 6. The pad and cue keys below stay at 7 and 8, so
    // shrinking one label leaves the others alone.
    const int px = SB2Panel::labelPixelSize(key);
    EXPECT_LT(px, 7);
    EXPECT_GE(px, 5);
    EXPECT_LE(QFontMetricsF(Theme::font(px, Theme::Weight::bold)).horizontalAdvance(key.label), 30);
    EXPECT_EQ(SB2Panel::labelPixelSize(control(QStringLiteral("pad.A.1"))), 7);
    EXPECT_EQ(SB2Panel::labelPixelSize(control(QStringLiteral("cue.A"))), 8);
}

TEST_F(SB2PanelView, HintCapsuleComesGoesAndReplaces) {
    panel.setLit({QStringLiteral("play.A"), QStringLiteral("cue.A"), QStringLiteral("fader.A"), QStringLiteral("jog.A")});
    panel.setHint(QStringLiteral("Press PLAY"));
    QImage img = image();
    save(img, "sb2-hint");
    save(image(2), "sb2-hint@2x");
    // The body moves up from its resting centre at 130 to make room for the capsule, which must
    // still end within the panel's height of 260.
    EXPECT_LT(panel.bodyRect().center().y(), 130);
    const QRect first = panel.hintRect(QStringLiteral("Press PLAY")).toAlignedRect();
    EXPECT_GT(countNear(img, first, kYellow, 3), first.width() * first.height() / 2);
    EXPECT_LE(first.bottom(), 260);

    // Replaces the hint without clearing it first; the longer text must widen the capsule.
    panel.setHint(QStringLiteral("Now hold SHIFT and press CUE"));
    img = image();
    const QRect second = panel.hintRect(QStringLiteral("Now hold SHIFT and press CUE")).toAlignedRect();
    EXPECT_GT(second.width(), first.width());
    EXPECT_GT(countNear(img, second, kYellow, 3), second.width() * second.height() / 2);

    // Without a hint the body returns to the centre and no yellow is left below it.
    panel.setHint(std::nullopt);
    img = image();
    EXPECT_EQ(panel.bodyRect().center(), QPointF(215, 130));
    EXPECT_EQ(countNear(img, QRect(0, int(panel.bodyRect().bottom()) + 1, 430, 30), kYellow, 30), 0);
}

TEST_F(SB2PanelView, UnknownIdsAreIgnored) {
    const QImage before = image();
    // The second id differs from a real one only in case, so matching must be case-sensitive for
    // the image to stay identical.
    panel.setLit({QStringLiteral("tempo.A"), QStringLiteral("PLAY.A")});
    EXPECT_EQ(image(), before);
}

} // namespace
} // namespace qf::tutorial::overlaytest
