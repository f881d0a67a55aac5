// The delegate on a temporary library folder (offscreen): one app model
// behind the main view, the theme store over its folder, the window
// repainted when the theme changes, and one orderly quit.
#include "Core/MainQueue.h"
#include "Library/LibraryDate.h"
#include "Library/SQLiteDatabase.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/MixerView.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Counts the paint events sent to the object it is installed on. It hands each event to the base
// filter, which returns false, so the watched widget still gets the event and paints as usual.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(o, e);
    }
};

struct DelegateFixture : ::testing::Test {
    // Members are destroyed in reverse order, so this order matters: the delegate goes first, then
    // the defaults it was given by reference, and the folder with the library file is removed
    // last.
    QTemporaryDir folder;
    std::unique_ptr<qf::UserDefaults> defaults = qf::UserDefaults::inMemory();
    std::unique_ptr<qf::app::AppDelegate> delegate;
    void SetUp() override {
        defaults->setBool("tour.completed", true); // no dimmed window 1.2 s in
        delegate = std::make_unique<qf::app::AppDelegate>(
            *defaults, qf::LaunchArguments::parse({"quillfen", "--library", folder.path()}));
    }
};

TEST_F(DelegateFixture, TheWindowShowsTheOneModelOnItsFolder) {
    delegate->showMainWindow();
    auto& model = delegate->model();
    // Two calls must give the same address, so the accessor hands out one object and not a new one
    // each time.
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
    // The casts bring both sides to QWidget pointers, so the addresses compare as the same base
    // type.
    EXPECT_EQ(view->deckSlot(0)->content(), static_cast<QWidget*>(views.panels[0]));
    EXPECT_EQ(view->mixerSlot()->content(), static_cast<QWidget*>(views.mixer));
    EXPECT_EQ(view->deckSlot(1)->content(), static_cast<QWidget*>(views.panels[1]));
    EXPECT_EQ(view->waveformStrip(1), static_cast<QWidget*>(views.waveforms[1]));
    EXPECT_EQ(view->librarySlot(), static_cast<QWidget*>(views.library));
    // The equalities above would also hold if both sides were null; these two checks rule that out
    // for the first deck and the library.
    EXPECT_NE(views.panels[0], nullptr);
    EXPECT_NE(views.library, nullptr);
}

TEST_F(DelegateFixture, AThemeChangeRepaintsTheWindowOnce) {
    delegate->showMainWindow();
    // The work of showing the window is flushed before the counter goes on and the starting
    // numbers are read, so it isn't taken for the effect of the colour change.
    qf::MainQueue::drain();
    QApplication::processEvents();
    PaintCounter counter;
    delegate->mainView()->installEventFilter(&counter);
    auto* themes = delegate->themes();
    const int revision = themes->revision();
    const int repaints = delegate->themeRepaints();
    themes->setColor(qf::ThemePalette::Role::background, u"#402010");
    // The revision rises within the call itself, while the repaint is only looked for after the
    // queue and the events have run.
    EXPECT_EQ(themes->revision(), revision + 1);
    qf::MainQueue::drain();
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    // Grabbing renders the view again and so sends paint events of its own, which is why the
    // counter is read before this line.
    const QImage shot = delegate->mainView()->grab().toImage();
    QDir().mkpath(QStringLiteral(QF_SCREENS_DIR "/app"));
    shot.save(QStringLiteral(QF_SCREENS_DIR "/app/theme-background-402010.png"));
    // Samples two pixels in from the left and two up from the bottom: in an image 600 high that is
    // row 598, the last being 599.
    EXPECT_EQ(shot.pixelColor(2, shot.height() - 2).name(), QStringLiteral("#402010"));
    EXPECT_EQ(delegate->themeRepaints(), repaints + 1);
    // A change that leaves the revision as it was repaints nothing more (the
    // views' own ticks still paint, so the count is the delegate's).
    themes->revision = themes->revision();
    qf::MainQueue::drain();
    QApplication::processEvents();
    EXPECT_EQ(delegate->themeRepaints(), repaints + 1);
}

// The menu bar of the delegate's window on the real library: ratings and
// colours stored in the file, undone and redone from the Edit menu.
struct MenuFixture : DelegateFixture {
    // Row ids in order of insertion, so ids[0] is Track 1, ids[6] is Track 7 and ids[8] is Track
    // 9.
    std::vector<std::int64_t> ids;
    // A failed ASSERT here ends SetUp, and gtest then skips the test body, so the tests can index
    // all nine ids.
    void SetUp() override {
        DelegateFixture::SetUp();
        delegate->showMainWindow();
        auto& library = delegate->model().library();
        for (int i = 1; i <= 9; ++i) {
            qf::ImportedMetadata meta("Track " + std::to_string(i));
            meta.duration = 200;
            auto row = library.repository().insert("/music/" + std::to_string(i) + ".mp3", meta,
                                                   qf::dateFromSecondsSince1970(1'700'000'000));
            ASSERT_TRUE(row.has_value());
            ids.push_back(row->id);
        }
        // The rows went in through the repository, so the library is reloaded before a test
        // selects among them.
        library.reload();
        // Window shortcuts fire only in the active window. The wait lasts up to five seconds, and
        // its result is dropped.
        delegate->window()->activateWindow();
        (void)QTest::qWaitForWindowActive(delegate->window(), 5000);
        settle();
    }
    // Queued work can post events and event handlers can queue more work, so one round may not be
    // enough. The count is fixed because views that tick could keep a loop waiting for silence
    // running.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            qf::MainQueue::drain();
            QApplication::processEvents();
        }
    }
    // Searches submenus too, as findChildren is recursive, and returns the first exact match or
    // null. Undo and redo titles carry the name of the step, so a lookup also tells which step is
    // on top.
    QAction* item(const QString& title) {
        for (QMenu* m : delegate->window()->menuBar()->findChildren<QMenu*>())
            for (QAction* a : m->actions())
                if (a->text() == title) return a;
        return nullptr;
    }
    void press(QWidget* on, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(on, key, modifiers);
        settle();
    }
    // Read from a second connection to the file.
    std::pair<std::int64_t, std::optional<std::int64_t>> stored(std::int64_t id) {
        // A fresh connection sees only what has been committed, so this checks the file and not
        // the model's memory.
        auto db = qf::SQLiteDatabase::open(QDir(folder.path()).filePath("library.sqlite").toStdString());
        EXPECT_TRUE(db.has_value());
        // A rating of -1 means the row could not be read, which keeps it apart from 0, the rating
        // of an unrated track.
        std::pair<std::int64_t, std::optional<std::int64_t>> out{-1, std::nullopt};
        if (!db) return out;
        auto rows = (*db)->query("SELECT rating, color FROM tracks WHERE id = ?", {qf::SQLiteDatabase::Value::integer(id)},
                                 [](const auto& st) { return std::make_pair(st.integer(0), st.optionalInteger(1)); });
        EXPECT_TRUE(rows.has_value());
        if (rows && !rows->empty()) out = rows->front();
        return out;
    }
};

TEST_F(MenuFixture, RatingsAndColoursAreStoredAndUndoneFromTheMenus) {
    auto& library = delegate->model().library();
    QWidget* view = delegate->mainView();
    EXPECT_NE(delegate->commands(), nullptr);
    EXPECT_EQ(delegate->window()->menuBar()->actions().size(), 7);
    // Tracks 7 and 9 are selected with a gap between them; Track 1 stays outside and must keep
    // rating 0.
    library.selection = {ids[6], ids[8]};
    settle();
    press(view, Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(stored(ids[6]).first, 3);
    EXPECT_EQ(stored(ids[8]).first, 3);
    EXPECT_EQ(stored(ids[0]).first, 0);
    EXPECT_NE(item("Undo Rate 3 Stars"), nullptr);

    // One undo must bring both tracks back to 0, so rating a selection counts as a single step.
    press(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(stored(ids[6]).first, 0);
    EXPECT_EQ(stored(ids[8]).first, 0);
    EXPECT_NE(item("Redo Rate 3 Stars"), nullptr);
    press(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored(ids[6]).first, 3);

    QAction* teal = nullptr;
    for (QAction* a : item("Colour Selected Tracks")->menu()->actions())
        if (a->text() == QStringLiteral("Teal")) teal = a;
    ASSERT_NE(teal, nullptr);
    teal->trigger();
    settle();
    // The file holds the colour as a number, 4 for Teal; a track without a colour holds null.
    EXPECT_EQ(stored(ids[6]).second, std::optional<std::int64_t>(4));
    EXPECT_NE(item("Undo Colour Teal"), nullptr);

    // A focused text field keeps Ctrl+Z for its typing; the library's step stays.
    auto* field = new QLineEdit(view);
    field->show();
    field->setFocus();
    settle();
    QTest::keyClicks(field, QStringLiteral("ab"));
    press(field, Qt::Key_Z, Qt::ControlModifier);
    // The two letters were typed in one run, which the line edit undoes as one step, leaving it
    // empty.
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(stored(ids[6]).second, std::optional<std::int64_t>(4));
    EXPECT_NE(item("Undo Colour Teal"), nullptr);
    // The menu item itself still undoes the library's step.
    item("Undo Colour Teal")->trigger();
    settle();
    EXPECT_EQ(stored(ids[6]).second, std::nullopt);
    // The view is the field's parent; deleting the field here also takes it off the parent's list,
    // so it isn't deleted twice.
    delete field;
}

TEST_F(MenuFixture, TheWindowsMinimumHoldsTheMenuBar) {
    QMainWindow* window = delegate->window();
    EXPECT_EQ(window->minimumSize(), QSize(1100, 640));
    const int bar = window->menuBar()->sizeHint().height();
    EXPECT_GT(bar, 0);
    // The window's 640 includes the bar, so with a bar 24 high the view's own minimum is 616.
    EXPECT_EQ(delegate->mainView()->minimumHeight(), 640 - bar);
    // The view sits below the bar.
    EXPECT_GE(delegate->mainView()->geometry().top(), bar);

    // Ctrl+0 on the open window makes no second one.
    press(delegate->mainView(), Qt::Key_0, Qt::ControlModifier);
    int mainWindows = 0;
    // Top-level widgets can include menus, so only those that cast to a main window add one.
    for (QWidget* w : QApplication::topLevelWidgets()) mainWindows += qobject_cast<QMainWindow*>(w) != nullptr;
    EXPECT_EQ(mainWindows, 1);
    EXPECT_EQ(delegate->window(), window);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
