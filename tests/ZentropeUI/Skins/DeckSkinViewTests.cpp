// The deck skin views: which form a skin takes, the cloth's pacing and
// pauses (manual ticks, manual uptime, a fake frame cost), the photo's scrim
// and drift, and the side panels' scroll container.
#include "SkinTestSupport.h"

#include "../support/Screenshot.h"
#include "../support/WidgetTestSupport.h"
#include "Desktop/ReducedMotion.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Harness/DevFlags.h"
#include "ZentropeUI/Harness/PanelScroll.h"
#include "ZentropeUI/Skins/DeckSkinView.h"
#include "ZentropeUI/Skins/SkinImages.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace deck_skin_view_tests {

using namespace qf;

// Puts the deck skin widgets under a controlled clock and checks their reported state and their
// pixels. A helper builds a skin, configure() hands it to a view, and the view's form, frame,
// render count or painted image is then compared. The fixture swaps process-wide hooks (theme
// store, reduced motion, tick source, renderer) and puts them back when a test ends, so one test
// does not leak into the next. Cloth tests skip when there is no renderer. The scroll container
// tests at the end stand apart from the fixture and place a tall widget in a short panel.
constexpr const char* panel = "#16181D";

DeckSkin flagSkin() {
    DeckSkin s;
    s.kind = DeckSkin::Kind::puertoRico;
    return s;
}

DeckSkin imageSkin(std::optional<QString> file, DeckSkin::Look look) {
    DeckSkin s;
    s.kind = DeckSkin::Kind::image;
    s.imageFile = std::move(file);
    s.look = look;
    return s;
}

// A theme store over a temporary folder, the picture cache emptied, and
// reduced motion off unless a test turns it on.
struct Skins : ::testing::Test {
    QTemporaryDir dir;
    // The store uses a subfolder that does not exist yet, so a test starts without earlier
    // pictures or themes. It is declared after `dir` and so is destroyed before the folder is
    // removed.
    ThemeStore store{dir.path() + "/Themes"};
    // A test may take the shared renderer away; this member's destructor puts the process's one
    // back even when an assertion leaves the test early.
    test::SharedRendererGuard guard;
    bool reduced = false;
    Skins() {
        ThemeStore::setShared(&store);
        SkinImages::clearForTesting();
        // The hook reads `reduced` through `this` at the time of the call, so a test can flip the
        // flag midway. It has to be cleared in the destructor, or a later test would call into a
        // destroyed fixture.
        desktop::setReducedMotionForTesting([this] { return reduced; });
    }
    // This body runs before the members go, so the shared pointer to `store` is withdrawn while
    // the store still exists. The tick source factory is cleared as well, because one test
    // installs a factory that captures its own locals.
    ~Skins() override {
        desktop::setReducedMotionForTesting({});
        ClothView::setTickSourceFactoryForTesting({});
        SkinImages::clearForTesting();
        ThemeStore::setShared(nullptr);
    }
    // gtest's ASSERT macros need a void function and return just from this helper, so a failed
    // save is reported but the calling test goes on.
    void writePicture(const QString& name, QSize size, QColor colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(store.imagesFolder() + "/" + name, "PNG"));
    }
    // Waits for the window system to expose the widget, because a cloth skips its ticks and a
    // photo does not start to drift while it is hidden.
    static void showAt(QWidget& w, QSize size) {
        w.resize(size);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
};

// ---- forms ---------------------------------------------------------------------------

using ClothForms = Skins; // the forms that need the renderer

TEST_F(Skins, FormsWithoutARenderer) {
    // Null stands for a machine where no renderer can be made. A photo still works because it
    // needs no OpenGL, while the flag and the image cloth both fall back to nothing and create no
    // ClothView.
    FlagRenderer::setSharedForTesting(nullptr);
    writePicture("p.png", {30, 20}, Qt::red);
    struct Case { DeckSkin skin; DeckSkinView::Form form; };
    const Case cases[] = {
        {DeckSkin{}, DeckSkinView::Form::nothing},
        {imageSkin("p.png", DeckSkin::Look::photo), DeckSkinView::Form::photo},
        {flagSkin(), DeckSkinView::Form::nothing},
        {imageSkin("p.png", DeckSkin::Look::cloth), DeckSkinView::Form::nothing},
    };
    for (const Case& c : cases) {
        DeckSkinView view;
        view.resize(200, 100);
        view.configure(c.skin, panel);
        EXPECT_EQ(view.form(), c.form) << DeckSkin::rawValue(c.skin.kind).toStdString();
        EXPECT_EQ(view.clothView(), nullptr);
    }
}

TEST_F(ClothForms, WithTheRenderer) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    struct Case { DeckSkin skin; DeckSkinView::Form form; };
    // The look counts for image skins alone: a flag skin marked as photo must still become cloth.
    DeckSkin flagAsPhoto = flagSkin();
    flagAsPhoto.look = DeckSkin::Look::photo;
    // The photo case writes no picture first, so the form follows from the skin's settings and not
    // from whether its file loads.
    const Case cases[] = {
        {DeckSkin{}, DeckSkinView::Form::nothing},
        {flagAsPhoto, DeckSkinView::Form::cloth},
        {imageSkin(std::nullopt, DeckSkin::Look::cloth), DeckSkinView::Form::cloth},
        {imageSkin("p.png", DeckSkin::Look::photo), DeckSkinView::Form::photo},
    };
    for (const Case& c : cases) {
        DeckSkinView view;
        view.resize(200, 100);
        view.configure(c.skin, panel);
        EXPECT_EQ(view.form(), c.form) << DeckSkin::rawValue(c.skin.kind).toStdString();
    }
    // An image cloth without a file draws the built-in flag, as a flag skin does.
    DeckSkinView flag, noFile;
    for (DeckSkinView* v : {&flag, &noFile}) v->resize(120, 60);
    DeckSkin a = flagSkin(), b = imageSkin(std::nullopt, DeckSkin::Look::cloth);
    // With waving off, both cloths render within configure() and at the same fixed moment, so
    // their frames can be compared exactly. Waving cloths would first need a tick.
    a.animate = b.animate = false;
    flag.configure(a, panel);
    noFile.configure(b, panel);
    EXPECT_EQ(flag.clothView()->frame(), noFile.clothView()->frame());
}

TEST_F(ClothForms, SnapshotModeShowsTheStillClothAtTwiceTheSize) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    // The override lasts until the end of the scope, so it covers the later resize as well as
    // configure().
    DevFlags::ScopedOverride flags({.snapshot = true});
    DeckSkinView view;
    showAt(view, {300, 150});
    view.configure(flagSkin(), panel);
    ASSERT_EQ(view.form(), DeckSkinView::Form::stillCloth);
    ASSERT_EQ(view.still().size(), QSize(600, 300));
    // Compares with a direct render of the same size, moment and tint. The exact comparison relies
    // on the renderer giving the same image for the same arguments.
    EXPECT_EQ(view.still(), r->renderImage({600, 300}, 1.9, {0, 1.0}, nullptr, clothTint(u"#16181D", 0.5)));
    // A resize alone must render a new still: 200 × 100 doubles to 400 × 200.
    view.resize(200, 100);
    EXPECT_EQ(view.still().size(), QSize(400, 200));
}

// ---- the cloth's pacing --------------------------------------------------------------

struct ClothPacing : Skins {
    // Starts far from zero, so a view that took the raw uptime for its cloth time would show about
    // 1000 s instead of the time since its start.
    ManualUptime uptime{1000};
    // Not owned. It is null before make(), so tickFor() needs make() first, and it is valid just
    // as long as `view`, which holds the source.
    ManualTickSource* ticks = nullptr;
    // Members of the derived fixture are destroyed before the base's destructor body runs, so the
    // view goes while the hooks it uses still stand.
    std::unique_ptr<ClothView> view;
    void make() {
        auto source = std::make_unique<ManualTickSource>();
        // The raw pointer is taken before the move below, which leaves `source` empty.
        ticks = source.get();
        view = std::make_unique<ClothView>(14, nullptr, std::move(source));
    }
    // Ticks 33 or 34 ms apart, as the 30-per-second timer gives them.
    void tickFor(int count) {
        // Three steps add up to 33 + 33 + 34 = 100 ms, so 30 ticks make one second. The uptime
        // moves before the tick, because the view works out its time when ticked.
        for (int i = 0; i < count; ++i) {
            uptime.advance(i % 3 == 2 ? 0.034 : 0.033);
            ticks->tick();
        }
    }
};

TEST_F(ClothPacing, ClothViewRendersAsOftenAsTwiceTheFrameCostAllows) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    make();
    showAt(*view, {280, 210});
    view->configure(flagSkin(), panel);
    ASSERT_TRUE(ticks->isRunning());
    EXPECT_EQ(ticks->rate(), 30);
    // The next frame may come once twice the last frame's cost has passed. At 10 ms that is 20 ms,
    // less than one tick step, so all 30 ticks render.
    view->setFrameCostForTesting(0.010);
    tickFor(30);
    EXPECT_EQ(view->renders(), 30);
    view->setFrameCostForTesting(0.040);
    tickFor(1); // this frame costs 40 ms
    // Counted after the first expensive frame, so the 30 ticks that follow are paced by the new
    // cost from their start.
    const int before = view->renders();
    tickFor(30);
    // Twice 40 ms is 80 ms. One or two ticks bring at most 67 ms and three bring 100 ms, so every
    // third tick renders: 30 / 3 = 10.
    EXPECT_EQ(view->renders() - before, 10);
    EXPECT_FALSE(view->isPaused());
    EXPECT_GT(view->lastTime(), 0.5);
}

TEST_F(ClothPacing, ClothViewWithWavingOffShowsTheStillMoment) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    make();
    showAt(*view, {280, 210});
    DeckSkin still = flagSkin();
    still.animate = false;
    view->configure(still, panel);
    EXPECT_TRUE(view->isPaused());
    // A paused cloth shows the fixed moment 1.9 s, the same one as the snapshot still.
    EXPECT_EQ(view->lastTime(), 1.9);
    const int first = view->renders();
    EXPECT_EQ(first, 1);
    // The uptime moves on by more than three seconds here; neither the time nor the ticks may
    // cause a render.
    tickFor(100);
    EXPECT_EQ(view->renders(), first);
    // With no ticks to rely on, a changed skin and a new size must each draw at once, with exactly
    // one render.
    still.intensity = 0.8;
    view->configure(still, panel);
    EXPECT_EQ(view->renders(), first + 1);
    view->resize(300, 200);
    EXPECT_EQ(view->renders(), first + 2);
    // The frame is held in device pixels: at a ratio of 2, a 300 × 200 view has a 600 × 400 frame.
    EXPECT_EQ(view->frame().size(), QSize(300, 200) * view->devicePixelRatio());
}

TEST_F(ClothPacing, ClothViewSkipsTicksWhileHiddenUnlessRecording) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    make();
    view->resize(280, 210); // never shown
    view->configure(flagSkin(), panel);
    tickFor(10);
    EXPECT_EQ(view->renders(), 0);
    // The flag is looked at while ticking, not just in configure(): the same hidden view, left as
    // it is, goes from 0 renders to 10.
    DevFlags::ScopedOverride flags({.tutorial = true});
    tickFor(10);
    EXPECT_EQ(view->renders(), 10);
}

TEST_F(ClothPacing, ClothViewPausesAtTheNextUpdateUnderReducedMotion) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    make();
    showAt(*view, {280, 210});
    view->configure(flagSkin(), panel);
    tickFor(3);
    reduced = true;
    tickFor(3);
    EXPECT_FALSE(view->isPaused()); // read at updates only
    // Nothing in the skin has changed, yet the cloth checks reduced motion again. The photo view
    // differs: it applies nothing when skin and colour are the same.
    view->configure(flagSkin(), panel);
    EXPECT_TRUE(view->isPaused());
    EXPECT_FALSE(ticks->isRunning());
    EXPECT_EQ(view->lastTime(), 1.9);
}

TEST_F(ClothPacing, ClothViewStartsItsClockWhenAPhotoBecomesCloth) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    writePicture("p.png", {30, 20}, Qt::red);
    // Filled in order of creation, so back() belongs to the newest cloth. This test does not call
    // make(), so the fixture's `ticks` and tickFor() are not available to it.
    std::vector<ManualTickSource*> sources;
    ClothView::setTickSourceFactoryForTesting([&] {
        auto s = std::make_unique<ManualTickSource>();
        sources.push_back(s.get());
        return s;
    });
    DeckSkinView view;
    showAt(view, {280, 210});
    view.configure(flagSkin(), panel);
    // Ten seconds pass over the two changes. A clock carried on from the flag would read 10.033 at
    // the end and one started with the photo 5.033; the expected 0.033 shows that it starts with
    // the new cloth.
    uptime.advance(5);
    view.configure(imageSkin("p.png", DeckSkin::Look::photo), panel);
    EXPECT_EQ(view.form(), DeckSkinView::Form::photo);
    uptime.advance(5);
    view.configure(imageSkin("p.png", DeckSkin::Look::cloth), panel);
    ASSERT_EQ(view.form(), DeckSkinView::Form::cloth);
    uptime.advance(0.033);
    sources.back()->tick();
    EXPECT_NEAR(view.clothView()->lastTime(), 0.033, 1e-6);
}

// ---- the photo -----------------------------------------------------------------------

TEST_F(Skins, PhotoScrimFollowsTheIntensity) {
    writePicture("white.png", {64, 64}, Qt::white);
    struct Case { double intensity, top, bottom; };
    // The top opacity is 0.85 − 0.6 × intensity and the bottom is 0.15 more: 0.5 gives 0.85 − 0.30
    // = 0.55 and 0.70. A negative intensity counts as 0, as the −1 case shows.
    for (const Case c : {Case{0.5, 0.55, 0.70}, Case{1, 0.25, 0.40}, Case{0, 0.85, 1.0}, Case{-1, 0.85, 1.0},
                         Case{0.15, 0.76, 0.91}}) {
        PhotoSkinView view(14, true);
        view.resize(200, 200);
        DeckSkin skin = imageSkin("white.png", DeckSkin::Look::photo);
        skin.intensity = c.intensity;
        view.configure(skin, panel);
        const QImage image = test::renderTransparent(view);
        // Over white, a scrim of opacity a leaves 255 × (1 − a) plus the panel's share. For red,
        // 0x16 = 22 at 0.55 gives 114.75 + 12.1, rounded to 127.
        const auto expect = [](double a, int panelChannel) { return int(std::lround(255 * (1 - a) + panelChannel * a)); };
        // Rows 0 and 199 are the two ends of the gradient in a view 200 pixels high.
        for (const auto& [y, a] : {std::pair{0, c.top}, std::pair{199, c.bottom}}) {
            const QColor got = image.pixelColor(100, y);
            EXPECT_NEAR(got.red(), expect(a, 0x16), 2) << c.intensity << " y " << y;
            EXPECT_NEAR(got.green(), expect(a, 0x18), 2) << c.intensity << " y " << y;
            EXPECT_NEAR(got.blue(), expect(a, 0x1D), 2) << c.intensity << " y " << y;
        }
    }
}

TEST_F(Skins, PhotoWithoutItsFileShowsOnlyTheScrimAndAnUnreadableColourIsBlack) {
    PhotoSkinView view(14, true);
    view.resize(100, 100);
    view.configure(imageSkin("absent.png", DeckSkin::Look::photo), "not a colour");
    EXPECT_TRUE(view.photo().isNull());
    const QImage image = test::renderTransparent(view);
    const QColor middle = image.pixelColor(50, 50);
    EXPECT_EQ(middle.red(), 0);
    EXPECT_EQ(middle.green(), 0);
    // Halfway down, the gradient has gained half of its 0.15, which makes 0.625. No picture lies
    // beneath, so the alpha is the scrim's own.
    EXPECT_NEAR(middle.alphaF(), 0.55 + 0.15 * 0.5, 0.02);
    // Written later, it shows at the next change.
    writePicture("absent.png", {10, 10}, Qt::white);
    DeckSkin next = imageSkin("absent.png", DeckSkin::Look::photo);
    // The intensity has to differ, because an equal skin and colour would apply nothing, the new
    // file included.
    next.intensity = 0.6;
    view.configure(next, panel);
    EXPECT_FALSE(view.photo().isNull());
}

TEST_F(Skins, PhotoDriftStartsStopsAndIsNeverRestarted) {
    writePicture("p.png", {300, 200}, Qt::darkCyan);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout gives the view to `window`, which then deletes it. The window is shown before
    // configure(), as a hidden photo would not drift.
    auto* view = new PhotoSkinView(14, false);
    layout->addWidget(view);
    showAt(window, {300, 200});
    DeckSkin skin = imageSkin("p.png", DeckSkin::Look::photo);
    skin.drift = true;
    view->configure(skin, panel);
    QVariantAnimation* drift = view->driftAnimation();
    ASSERT_TRUE(drift);
    EXPECT_EQ(drift->state(), QAbstractAnimation::Running);
    EXPECT_EQ(drift->duration(), 40000);
    EXPECT_EQ(drift->loopCount(), -1);
    // Jumps to the middle of the 40-second run instead of waiting for it.
    drift->setCurrentTime(20000);
    EXPECT_GT(view->driftScale(), 1.04);
    // A colour change keeps the running animation and its time.
    view->configure(skin, "#202020");
    EXPECT_EQ(view->driftAnimation(), drift);
    EXPECT_EQ(drift->currentTime(), 20000);
    // Off: removed at once, the picture at rest.
    skin.drift = false;
    view->configure(skin, "#202020");
    EXPECT_EQ(view->driftAnimation(), nullptr);
    // A view that has not drifted serves as the reference at the same size; equal images show that
    // no enlargement is left behind.
    PhotoSkinView rest(14, false);
    rest.resize(view->size());
    rest.configure(skin, "#202020");
    EXPECT_EQ(test::renderTransparent(*view), test::renderTransparent(rest));
}

TEST_F(Skins, PhotoDriftWaitsWhileMotionIsReduced) {
    writePicture("p.png", {300, 200}, Qt::darkCyan);
    QWidget window;
    auto* view = new PhotoSkinView(14, false, &window);
    view->resize(300, 200);
    showAt(window, {300, 200});
    reduced = true;
    DeckSkin skin = imageSkin("p.png", DeckSkin::Look::photo);
    skin.drift = true;
    view->configure(skin, panel);
    EXPECT_EQ(view->driftAnimation(), nullptr);
    reduced = false;
    view->configure(skin, panel); // the same skin and colour: nothing applied
    EXPECT_EQ(view->driftAnimation(), nullptr);
    // Allowing motion again does nothing by itself. A new colour is a real change, so the view
    // applies it and now starts the drift.
    view->configure(skin, "#303030");
    EXPECT_NE(view->driftAnimation(), nullptr);
}

TEST_F(Skins, PhotoStillAndHiddenViewsNeverDrift) {
    writePicture("p.png", {300, 200}, Qt::darkCyan);
    DeckSkin skin = imageSkin("p.png", DeckSkin::Look::photo);
    skin.drift = true;
    // One view is still through its second constructor argument, the other is just not shown.
    // Either condition is enough to keep the drift off.
    PhotoSkinView still(14, true), hidden(14, false);
    still.configure(skin, panel);
    hidden.configure(skin, panel);
    EXPECT_EQ(still.driftAnimation(), nullptr);
    EXPECT_EQ(hidden.driftAnimation(), nullptr);
}

// ---- the side panels' scroll container -----------------------------------------------

struct Tall : QWidget {
    // Taller than the 400-pixel panels used below, which leaves 1000 − 400 = 600 pixels to scroll.
    Tall() { setFixedHeight(1000); }
    QSize sizeHint() const override { return {300, 1000}; }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::darkGray);
        p.fillRect(QRect(0, 10, 50, 20), Qt::green);  // near the top
        p.fillRect(QRect(0, 950, 50, 20), Qt::red);   // the marker below the fold
    }
};

TEST(PanelScroll, NormallyScrollsToTheContentsBottom) {
    PanelScroll panelView(new Tall);
    panelView.resize(300, 400);
    panelView.show();
    ASSERT_TRUE(panelView.scrollArea());
    QScrollBar* bar = panelView.scrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 600);
    bar->setValue(bar->maximum());
    const QImage image = panelView.grab().toImage();
    EXPECT_TRUE(test::isColour(image, {10, 360}, Qt::red, 2)); // y 950 − 600
}

TEST(PanelScroll, InSnapshotModeShowsTheTopAndCutsTheRest) {
    DevFlags::ScopedOverride flags({.snapshot = true});
    PanelScroll panelView(new Tall);
    panelView.resize(300, 400);
    EXPECT_EQ(panelView.scrollArea(), nullptr);
    QImage image(300, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Paints into an image without showing the window. render() lays the widget out first, so the
    // content's geometry is checked after it.
    panelView.render(&image);
    EXPECT_EQ(panelView.content()->geometry(), QRect(0, 0, 300, 1000));
    EXPECT_TRUE(test::isColour(image, {10, 15}, Qt::green, 2));
    // The marker is 20 pixels high, so steps of 10 cannot pass over it.
    for (int y = 0; y < 400; y += 10) ASSERT_FALSE(test::isColour(image, {10, y}, Qt::red, 2)) << y;
}

} // namespace deck_skin_view_tests

namespace deck_skin_view_tests {

// Pictures for a person to look at: the skin preview's still, and a deck-
// sized card of each form over the panel fill.
using SkinScreens = Skins;

TEST_F(SkinScreens, StillClothAndCards) {
    QF_CLOTH_RENDERER_OR_SKIP(r);
    QDir().mkpath(QF_SCREENS_DIR);
    const QImage still = r->renderImage({600, 300}, 1.9, {0, 1.0}, nullptr, clothTint(u"#16181D", 0.5));
    ASSERT_TRUE(still.save(QStringLiteral(QF_SCREENS_DIR "/skin-cloth-still.png")));

    QImage sky(800, 500, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&sky);
        QLinearGradient g(0, 0, 800, 500);
        g.setColorAt(0, QColor(30, 90, 160));
        g.setColorAt(1, QColor(240, 170, 80));
        p.fillRect(sky.rect(), g);
    }
    ASSERT_TRUE(sky.save(store.imagesFolder() + "/sky.png"));
    DeckSkin flag = flagSkin();
    // A still cloth is drawn within configure(), so the grab below need not wait for a timer tick.
    flag.animate = false;
    DeckSkin photo = imageSkin("sky.png", DeckSkin::Look::photo);
    for (const auto& [name, skin] : {std::pair{"skin-card-cloth", flag}, std::pair{"skin-card-photo", photo}}) {
        QWidget card;
        card.setStyleSheet("background: #16181D");
        card.setAutoFillBackground(true);
        auto* view = new DeckSkinView(14, &card);
        view->setGeometry(0, 0, 560, 420);
        showAt(card, {560, 420});
        view->configure(skin, panel);
        const QImage shot = card.grab().toImage();
        // Looks well inside the card for something other than the panel fill, so a card whose skin
        // was not drawn fails.
        EXPECT_TRUE(test::hasInk(shot, QRect(100, 100, 360, 220), QColor(0x16, 0x18, 0x1D), 6)) << name;
        ASSERT_TRUE(shot.save(QStringLiteral(QF_SCREENS_DIR "/") + name + ".png"));
    }
}

} // namespace deck_skin_view_tests
