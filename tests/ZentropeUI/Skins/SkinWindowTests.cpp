// Deck skins in the real main window on the app model (AppHarness, fake
// engine decks): a flag skin waves on deck A's card under its controls and
// border, clicks pass through it, and screenshots of the skins in
// build/screens/. Needs the cloth renderer (Xvfb, llvmpipe); skips without.
#include "AppTestSupport.h"
#include "../DeckViews/DeckViewTestSupport.h"
#include "../Skins/SkinTestSupport.h"
#include "../support/Screenshot.h"

#include "Tasks/Clock.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/Foundation/PanelBorder.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Skins/DeckSkinView.h"
#include "ZentropeUI/Skins/SkinImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace skin_window_tests {

using namespace qf;
using test::settle;

// Runs the main window over the app model and checks that a skin set in the theme store reaches
// the right deck's card, as a view and as pixels. Window builds the whole stack through its member
// initialisers, whose order matters: the store and the tick factory must be in place before the
// app and its views are made. A test sets skins in the store, lets events settle, moves time with
// tickFor(), then grabs a widget and compares colours.
struct Window {
    ManualUptime uptime{5000};
    // Not owned: the sources belong to the cloths that asked for them, so a pointer serves just as
    // long as its cloth lives.
    std::vector<ManualTickSource*> cloths;
    QTemporaryDir dir;
    ThemeStore store{dir.path() + "/Themes"};
    // A member kept for the side effects of its initialiser, which runs after `store` and before
    // `h`. The constructor's body would be too late, as the views exist by then.
    bool installed = [this] {
        ThemeStore::setShared(&store);
        SkinImages::clearForTesting();
        ClothView::setTickSourceFactoryForTesting([this] {
            auto s = std::make_unique<ManualTickSource>();
            cloths.push_back(s.get());
            return s;
        });
        return true;
    }();
    test::AppHarness h;
    AppModel& app = h.build();
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    LayoutSettings layout{*defaults};
    // Built from `app` and `layout`, so both are declared above it and are destroyed after it.
    MainView view{app.mainViewHost(), layout};
    AppViews views = installAppViews(view, app, layout);

    Window() { view.resize(1512, 944); }
    // Withdraws the hooks before the members go, while `store` and `cloths`, which they refer to,
    // still exist.
    ~Window() {
        ClothView::setTickSourceFactoryForTesting({});
        SkinImages::clearForTesting();
        ThemeStore::setShared(nullptr);
    }
    DeckPanelView& panel(int i) { return *views.panels[std::size_t(i)]; }
    void show() {
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        settle();
    }
    // Ticks every cloth for `seconds`, 33 ms apart.
    void tickFor(double seconds) {
        // Time moves first, then the running cloths tick. A part step counts as a whole one: 0.04
        // s makes 2 steps and 1.0 s makes 31. The events handled at the end let repaints happen
        // before a grab.
        for (double t = 0; t < seconds; t += 0.033) {
            uptime.advance(0.033);
            for (ManualTickSource* s : cloths)
                if (s->isRunning()) s->tick();
        }
        QCoreApplication::processEvents();
    }
    // A place of the card with no control over it, near its middle.
    static QPoint emptyPlace(DeckPanelView& card) {
        // Searches outward from the centre in steps of 6 pixels and takes the first point inside
        // the card that has no child. Qt's childAt() passes over widgets that let the mouse
        // through, so an overlay of that kind does not count as a control. A null point means that
        // no place was found.
        const QPoint centre = card.rect().center();
        for (int r = 0; r < card.width() / 2; r += 6)
            for (const QPoint d : {QPoint(r, 0), QPoint(-r, 0), QPoint(0, r), QPoint(0, -r), QPoint(r, r)})
                if (!card.childAt(centre + d) && card.rect().contains(centre + d)) return centre + d;
        return {};
    }
};

QColor panelColour() { return Theme::panel(); }

int distance(QColor a, QColor b) {
    // The largest difference in a single channel, alpha left out: #16181D and #18181D are 2 apart.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST(SkinWindow, AFlagWavesOnDeckAUnderItsControlsAndBorder) {
    if (!FlagRenderer::shared()) GTEST_SKIP() << test::noClothReason();
    Window w;
    w.show();
    DeckPanelView& a = w.panel(0);
    DeckPanelView& b = w.panel(1);
    const QPoint placeA = Window::emptyPlace(a), placeB = Window::emptyPlace(b);
    ASSERT_FALSE(placeA.isNull());
    // The place must show the bare panel before the skin is set, or the difference found later
    // would prove nothing.
    EXPECT_LE(distance(a.grab().toImage().pixelColor(placeA), panelColour()), 2);

    DeckSkin flag;
    flag.kind = DeckSkin::Kind::puertoRico;
    w.store.setSkin(0, flag);
    settle();
    DeckCardSkin* skin = a.cardSkin();
    ASSERT_TRUE(skin);
    EXPECT_EQ(skin->skinView()->form(), DeckSkinView::Form::cloth);
    EXPECT_EQ(b.cardSkin()->skinView()->form(), DeckSkinView::Form::nothing);
    // A waving cloth draws on ticks, so some time has to pass before the first grab.
    w.tickFor(0.04);
    const QImage first = a.grab().toImage();
    EXPECT_GT(distance(first.pixelColor(placeA), panelColour()), 2);
    EXPECT_LE(distance(b.grab().toImage().pixelColor(placeB), panelColour()), 2);
    w.tickFor(1.0);
    const QImage later = a.grab().toImage();
    // Compares 11 points over 41 pixels, as a single point may keep its colour while the cloth
    // moves.
    int moved = 0;
    for (int dx = -20; dx <= 20; dx += 4)
        if (first.pixel(placeA + QPoint(dx, 0)) != later.pixel(placeA + QPoint(dx, 0))) ++moved;
    EXPECT_GT(moved, 0);

    // The border stays over the skin: the accent on the card's top edge.
    EXPECT_EQ(a.children().constLast(), skin->border());
    w.app.activeDeckIndex = 0;
    settle();
    const QImage edged = a.grab().toImage();
    const int mid = edged.width() / 2;
    // The edge should be 85% accent over 15% of what lies beneath, sampled 4 rows lower. An accent
    // channel of 200 over 40 gives 170 + 6 = 176. The wide tolerance below leaves room for the
    // cloth differing between the two rows.
    QColor accent = Theme::deckAccent(0), under = edged.pixelColor(mid, 4);
    const QColor expected = QColor::fromRgbF(0.85f * accent.redF() + 0.15f * under.redF(),
                                             0.85f * accent.greenF() + 0.15f * under.greenF(),
                                             0.85f * accent.blueF() + 0.15f * under.blueF());
    EXPECT_LE(distance(edged.pixelColor(mid, 0), expected), 40);

    // A click on the cloth activates the deck; CUE still clicks.
    w.app.activeDeckIndex = 1;
    settle();
    // Sent to the window instead of the card, so Qt itself looks for the widget under the point. A
    // skin that caught the mouse would fail here.
    QTest::mouseClick(w.view.windowHandle(), Qt::LeftButton, {}, a.mapTo(&w.view, placeA));
    settle();
    EXPECT_EQ(w.app.activeDeckIndex(), 0);
    // The fake engine and the model are both given a track of 240 seconds, so that CUE is enabled
    // for the click.
    w.h.fakes[0]->loadTrack(240);
    w.app.deck(0).track = test::trackRecord(1, 124.0, std::nullopt, 0.0);
    w.app.deck(0).duration = 240;
    settle();
    ASSERT_TRUE(a.cueButton()->isEnabled());
    QSignalSpy cue(a.cueButton(), &QAbstractButton::clicked);
    QTest::mouseClick(w.view.windowHandle(), Qt::LeftButton, {},
                      a.cueButton()->mapTo(&w.view, a.cueButton()->rect().center()));
    EXPECT_EQ(cue.count(), 1);
}

TEST(SkinWindow, ScreenshotsOfTheSkins) {
    if (!FlagRenderer::shared()) GTEST_SKIP() << test::noClothReason();
    Window w;
    // A generated photo: an evening sky with a dark horizon.
    QImage photo(1600, 1000, QImage::Format_RGB32);
    {
        // The painter has to end before the photo is saved, hence the scope.
        QPainter p(&photo);
        QLinearGradient sky(0, 0, 0, 1000);
        sky.setColorAt(0, QColor(40, 60, 140));
        sky.setColorAt(0.6, QColor(230, 120, 60));
        sky.setColorAt(1, QColor(250, 200, 120));
        p.fillRect(photo.rect(), sky);
        p.setBrush(QColor(20, 20, 30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(1100, 520), 110, 110);
        p.fillRect(QRect(0, 760, 1600, 240), QColor(25, 30, 35));
    }
    ASSERT_TRUE(photo.save(w.store.imagesFolder() + "/evening.png"));
    DeckSkin flag;
    flag.kind = DeckSkin::Kind::puertoRico;
    DeckSkin evening;
    evening.kind = DeckSkin::Kind::image;
    evening.imageFile = QStringLiteral("evening.png");
    evening.look = DeckSkin::Look::photo;
    w.store.setSkin(0, flag);
    w.store.setSkin(1, evening);
    w.show();
    w.tickFor(1.9);
    EXPECT_EQ(w.panel(1).cardSkin()->skinView()->form(), DeckSkinView::Form::photo);
    // This skin does not ask for drift, so the photo stays at rest and the screenshot does not
    // depend on when it is taken.
    EXPECT_EQ(w.panel(1).cardSkin()->skinView()->photoView()->driftAnimation(), nullptr);
    const test::Screenshot both = test::takeScreenshot(w.view, {1512, 944}, QStringLiteral("skins-flag-and-photo"));
    EXPECT_FALSE(both.grab.isNull());

    // Default skins take both decks back to the plain panel, which the last check reads from the
    // second screenshot.
    w.store.setSkin(0, DeckSkin{});
    w.store.setSkin(1, DeckSkin{});
    settle();
    const test::Screenshot none = test::takeScreenshot(w.view, {1512, 944}, QStringLiteral("skins-none"));
    DeckPanelView& a = w.panel(0);
    // The place is in widget units and the grab in device pixels: at a ratio of 2, (100, 50)
    // becomes (200, 100).
    const QPoint place = a.mapTo(&w.view, Window::emptyPlace(a)) * none.grab.devicePixelRatio();
    EXPECT_LE(distance(none.grab.pixelColor(place), panelColour()), 2);
}

} // namespace skin_window_tests
