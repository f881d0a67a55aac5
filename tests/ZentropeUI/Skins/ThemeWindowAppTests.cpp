// The "Themes & Skins" window on the real delegate (offscreen): reached
// from the View menu's keys and the header's palette button, one window
// for the run, hidden and brought back with its state, its frame kept under
// "QuillfenThemes", and a template applied from it recolouring the main window.
#include "Core/MainQueue.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Shell/HeaderBar.h"
#include "ZentropeUI/Skins/ColorEditor.h"
#include "ZentropeUI/Skins/FlagRenderer.h"
#include "ZentropeUI/Skins/ThemeEditorView.h"
#include "../support/Screenshot.h"
#include "ZentropeUI/Skins/SkinEditor.h"

#include <QPainter>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace theme_window_app_tests {

using namespace qf;

// Several turns, because a drained job may post Qt events whose handlers queue more work. The
// count is fixed, so work that keeps renewing itself cannot hang a test.
void settleEvents() {
    for (int i = 0; i < 5; ++i) {
        MainQueue::drain();
        QApplication::processEvents();
    }
}

// topLevelWidgets() lists hidden windows as well, so a second window that was made and then hidden
// would still be counted.
int themeWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QStringLiteral("Themes & Skins") && dynamic_cast<ThemeEditorView*>(w)) ++n;
    return n;
}

// Runs the real delegate on settings held in memory and a library in a temporary folder. The
// settings outlive the delegate, so dropping it and calling make() again acts as a second launch.
struct ThemeWindowApp : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> defaults = UserDefaults::inMemory();
    std::unique_ptr<app::AppDelegate> delegate;
    void SetUp() override {
        // Set before the delegate exists, so its views find no renderer from the start.
        FlagRenderer::setSharedForTesting(nullptr);
        defaults->setBool("tour.completed", true);
        make();
    }
    // Drop an earlier delegate before calling this again: the assignment builds the new one first,
    // so two would be alive together for a moment.
    void make() {
        delegate = std::make_unique<app::AppDelegate>(
            *defaults, LaunchArguments::parse({"quillfen", "--library", folder.path()}));
        delegate->showMainWindow();
        settleEvents();
    }
    void TearDown() override {
        // The delegate and its windows go before the renderer and the palette are put back, so
        // nothing still on screen reacts to the change.
        delegate.reset();
        FlagRenderer::resetSharedForTesting();
        Theme::apply(ThemePalette::standard());
    }
};

TEST_F(ThemeWindowApp, MenuKeysAndThePaletteButtonShowTheOneWindow) {
    // The window is made on first use and not at launch.
    EXPECT_EQ(ThemeWindow::window(), nullptr);
    QTest::keyClick(delegate->mainView(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    settleEvents();
    ThemeEditorView* w = ThemeWindow::window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Themes & Skins"));
    EXPECT_EQ(w->size(), QSize(1140, 660));
    // Equal minimum and maximum sizes make the window fixed, which is also why it has no maximize
    // button.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    w->hide();
    HeaderButton* palette = delegate->views().header->themesButton();
    ASSERT_NE(palette, nullptr);
    QTest::mouseClick(palette, Qt::LeftButton, {}, palette->rect().center());
    settleEvents();
    EXPECT_EQ(ThemeWindow::window(), w);
    EXPECT_TRUE(w->isVisible());
    // Showing a window that is already open must not make another.
    ThemeWindow::show();
    EXPECT_EQ(themeWindows(), 1);
}

TEST_F(ThemeWindowApp, ClosingHidesAndTheSameWindowComesBackWithItsState) {
    ThemeWindow::show();
    ThemeEditorView* w = ThemeWindow::window();
    w->selectRole(ThemePalette::Role::waveMid);
    w->activateWindow();
    // The keyboard focus checked below needs an active window, and activation arrives later, so
    // the test waits up to five seconds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 5000));
    w->colorEditor()->hexField()->setFocus();
    ASSERT_EQ(QGuiApplication::focusObject(), w->colorEditor()->hexField());
    // Adds 12 to the loaded #1FC73D without Return. Closing only hides the window, so the draft
    // survives, whereas choosing another role would drop it.
    QTest::keyClicks(w->colorEditor()->hexField(), "12");
    ASSERT_EQ(w->colorEditor()->hexField()->text(), QStringLiteral("#1FC73D12"));
    w->close();
    settleEvents();
    EXPECT_FALSE(w->isVisible());
    ThemeWindow::show();
    EXPECT_EQ(ThemeWindow::window(), w);
    EXPECT_EQ(w->role(), ThemePalette::Role::waveMid);
    EXPECT_EQ(w->colorEditor()->hexField()->text(), QStringLiteral("#1FC73D12"));
}

TEST_F(ThemeWindowApp, TheFrameKeptUnderItsNameComesBack) {
    ThemeWindow::show();
    ThemeEditorView* w = ThemeWindow::window();
    // Moved away from where it opened, so a window placed afresh would not pass for a restored
    // one.
    w->move(w->pos() + QPoint(37, 23));
    settleEvents();
    const QPoint moved = w->pos();
    w->close();
    settleEvents();
    EXPECT_TRUE(defaults->data("QuillfenThemes"));
    // The theme window goes with the delegate. What comes back after make() can therefore only
    // have come from the settings.
    delegate.reset();
    EXPECT_EQ(ThemeWindow::window(), nullptr);
    make();
    ThemeWindow::show();
    settleEvents();
    // The offscreen screen is narrower than the window, so Qt's own check of
    // a restored frame may nudge it by a point or two.
    EXPECT_LE((ThemeWindow::window()->pos() - moved).manhattanLength(), 4);
    EXPECT_EQ(ThemeWindow::window()->size(), QSize(1140, 660));
}

TEST_F(ThemeWindowApp, ApplyingASavedTemplateRecoloursTheMainWindow) {
    ThemeStore& store = *delegate->themes();
    store.setColor(ThemePalette::Role::deckA, u"#FF2200");
    store.saveCurrent("Red");
    // Back to the default first, so that the click on the saved row has a change to make.
    store.applyDefault();
    ThemeWindow::show();
    ThemeEditorView* w = ThemeWindow::window();
    // Settled before the count is taken, so repaints still pending from the store calls above are
    // not charged to the click.
    settleEvents();
    const int repaints = delegate->themeRepaints();
    QWidget* row = w->templateRow(1);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    settleEvents();
    EXPECT_EQ(store.current().palette[ThemePalette::Role::deckA], QStringLiteral("#FF2200"));
    EXPECT_EQ(Theme::deckA(), QColor(0xFF, 0x22, 0x00));
    // A template sets the whole palette, yet the main window repaints once and not once per
    // colour.
    EXPECT_EQ(delegate->themeRepaints(), repaints + 1);
}

// The real window beside the main window, for the eye: the default look,
// then flag cloth on deck A, a generated photo on deck B, deck A's accent
// recoloured and a panel colour that warns. Under Xvfb the cloth is drawn.
struct ThemeWindowScreens : ThemeWindowApp {
    // Does not call the base SetUp, which would switch the renderer off, so cloth is drawn
    // wherever one can be made. The inherited TearDown still applies.
    void SetUp() override {
        defaults->setBool("tour.completed", true);
        make();
    }
};

TEST_F(ThemeWindowScreens, DefaultLook) {
    ThemeWindow::show();
    const test::Screenshot shot =
        test::takeScreenshot(*ThemeWindow::window(), QSize(1140, 660), QStringLiteral("themes-window-default"));
    EXPECT_EQ(shot.grab.size(), QSize(1140, 660));
    // The checkmark sits on the built-in row on the first run.
    EXPECT_TRUE(ThemeWindow::window()->templateRow(0)->property("current").toBool());
}

TEST_F(ThemeWindowScreens, SkinsRecolouredAndWarning) {
    ThemeStore& store = *delegate->themes();
    QImage photo(640, 400, QImage::Format_RGB32);
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the file is saved.
        QPainter p(&photo);
        QLinearGradient sky(0, 0, 0, 400);
        sky.setColorAt(0, QColor(30, 60, 140));
        sky.setColorAt(1, QColor(240, 140, 60));
        p.fillRect(photo.rect(), sky);
        p.setBrush(QColor(250, 230, 120));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(430, 250), 70, 70);
        p.setBrush(QColor(20, 25, 30));
        p.drawRect(0, 320, 640, 80);
    }
    const QString path = folder.filePath("sunset.png");
    ASSERT_TRUE(photo.save(path));
    DeckSkin flag;
    flag.kind = DeckSkin::Kind::puertoRico;
    store.setSkin(0, flag);
    // Index 1 is deck B; useImage reads the file from disk, so the photo has to be saved by now.
    ASSERT_TRUE(store.useImage(path, 1));
    store.setColor(ThemePalette::Role::deckA, u"#FFB000");
    store.setColor(ThemePalette::Role::panel, u"#777777");
    settleEvents();
    ThemeWindow::show();
    ThemeEditorView* w = ThemeWindow::window();
    w->selectRole(ThemePalette::Role::deckB);
    EXPECT_FALSE(w->warningRow()->isHidden());
    const test::Screenshot shot = test::takeScreenshot(*w, QSize(1140, 660), QStringLiteral("themes-window-skins"));
    EXPECT_EQ(shot.grab.size(), QSize(1140, 660));
    // Without OpenGL there is no shared renderer and the flag has no frame, so the check applies
    // just where one exists.
    if (FlagRenderer::shared()) {
        EXPECT_FALSE(w->skinEditor(0)->preview()->clothFrame().isNull());
    }
    const test::Screenshot main = test::takeScreenshot(*delegate->window(), QSize(1400, 900),
                                                       QStringLiteral("themes-window-skins-main"));
    EXPECT_FALSE(main.grab.isNull());
}

} // namespace theme_window_app_tests
