// The delegate on a temporary library folder (offscreen): one app model
// behind the main view, the theme store over its folder, the window
// repainted when the theme changes, and one orderly quit.
#include "Core/MainQueue.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/MixerView.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(o, e);
    }
};

struct DelegateFixture : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<qf::UserDefaults> defaults = qf::UserDefaults::inMemory();
    std::unique_ptr<qf::app::AppDelegate> delegate;
    void SetUp() override {
        delegate = std::make_unique<qf::app::AppDelegate>(
            *defaults, qf::LaunchArguments::parse({"quillfen", "--library", folder.path()}));
    }
};

TEST_F(DelegateFixture, TheWindowShowsTheOneModelOnItsFolder) {
    delegate->showMainWindow();
    auto& model = delegate->model();
    EXPECT_EQ(&delegate->model(), &model);
    EXPECT_EQ(model.dataDirectory(), folder.path());
    EXPECT_EQ(model.library().undoManager.data(), &delegate->undoManager());
    ASSERT_NE(delegate->themes(), nullptr);
    EXPECT_EQ(&qf::ThemeStore::shared(), delegate->themes());
    EXPECT_TRUE(QFileInfo::exists(QDir(folder.path()).filePath("library.sqlite")));
    EXPECT_EQ(model.decks().size(), 2u);
    // The window's views are the model's decks, mixer, waveforms and library.
    const qf::AppViews& views = delegate->views();
    qf::MainView* view = delegate->mainView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->deckSlot(0)->content(), static_cast<QWidget*>(views.panels[0]));
    EXPECT_EQ(view->mixerSlot()->content(), static_cast<QWidget*>(views.mixer));
    EXPECT_EQ(view->deckSlot(1)->content(), static_cast<QWidget*>(views.panels[1]));
    EXPECT_EQ(view->waveformStrip(1), static_cast<QWidget*>(views.waveforms[1]));
    EXPECT_EQ(view->librarySlot(), static_cast<QWidget*>(views.library));
    EXPECT_NE(views.panels[0], nullptr);
    EXPECT_NE(views.library, nullptr);
}

TEST_F(DelegateFixture, AThemeChangeRepaintsTheWindowOnce) {
    delegate->showMainWindow();
    qf::MainQueue::drain();
    QApplication::processEvents();
    PaintCounter counter;
    delegate->mainView()->installEventFilter(&counter);
    auto* themes = delegate->themes();
    const int revision = themes->revision();
    const int repaints = delegate->themeRepaints();
    themes->setColor(qf::ThemePalette::Role::background, u"#402010");
    EXPECT_EQ(themes->revision(), revision + 1);
    qf::MainQueue::drain();
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    const QImage shot = delegate->mainView()->grab().toImage();
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/app"));
    shot.save(QStringLiteral(QF_SCREENS_DIR "/app/theme-background-402010.png"));
    EXPECT_EQ(shot.pixelColor(2, shot.height() - 2).name(), QStringLiteral("#402010"));
    EXPECT_EQ(delegate->themeRepaints(), repaints + 1);
    // A change that leaves the revision as it was repaints nothing more (the
    // views' own ticks still paint, so the count is the delegate's).
    themes->revision = themes->revision();
    qf::MainQueue::drain();
    QApplication::processEvents();
    EXPECT_EQ(delegate->themeRepaints(), repaints + 1);
}

} // namespace
