// The menu bar on the app model's fakes (AppHarness): every menu, row,
// divider and key against a table, each key pressed on the window, the
// rows that follow the selection, the watched folder and the settings, the
// Deck menu on fake decks, the window list, the themes hook, the About box,
// a crossfader move that touches no action, and a screenshot of each menu.
#include "../ZentropeUI/support/AppTestSupport.h"
#include "../ZentropeUI/support/DeckTestSupport.h"
#include "../ZentropeUI/support/Screenshot.h"
#include "../Platform/MediaFixtures.h"

#include "Core/MainQueue.h"
#include "Library/LibraryDate.h"
#include "Library/SQLiteDatabase.h"
#include "Model/UndoManager.h"
#include "ZentropeApp/AppCommands.h"
#include "ZentropeUI/AppModel/KeyboardShortcuts.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"
#include "ZentropeUI/Shell/ShellKeys.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace app_commands_tests {
namespace {

using namespace qf;
using app::AppCommands;

// Queued work can post Qt events and events can queue more work, so both are run three times over.
// Tests call this after a change and before reading the menus.
void settle() {
    for (int i = 0; i < 3; ++i) {
        MainQueue::drain();
        QCoreApplication::processEvents();
    }
}

// The main window as the delegate builds it, on the harness's model.
struct MenuWindow {
    // Declaration order matters here. Members are destroyed in reverse, so the window and its
    // child widgets go before the settings, undo manager and model they refer to, and the settings
    // go before the store under them.
    test::AppHarness h;
    AppModel& app = h.build();
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    DisplaySettings display{*store};
    UndoManager undo;
    QMainWindow window;
    MainView* view = nullptr;
    AppViews views;
    AppCommands* commands = nullptr;
    int mainWindowCalls = 0;

    MenuWindow() {
        // The model and the menu commands share this one undo manager. That is how an edit made
        // through the model appears in the Undo row's title.
        app.setUndoManager(&undo);
        window.setWindowTitle(QStringLiteral("Quillfen Pro"));
        // The window is the parent and owns the view, so the raw pointer is never deleted here.
        view = new MainView(app.mainViewHost(), layout, &window);
        window.setCentralWidget(view);
        views = installAppViews(*view, app, layout);
        // The callback both counts its calls and brings the window back, so tests can check that
        // it was asked for and that it worked.
        commands = new AppCommands(window, {app, layout, display, app.frameClock(), undo, [this] {
                                                ++mainWindowCalls;
                                                window.show();
                                                window.raise();
                                                window.activateWindow();
                                            }, {}});
        window.resize(1440, 900);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window, 5000);
        settle();
    }
    // Looks only at the bar's top level and wants the exact title. Submenus are reached through
    // item() and its menu().
    QMenu* menu(const QString& title) const {
        for (QAction* a : commands->menuBar()->actions())
            if (a->menu() && a->text() == title) return a->menu();
        return nullptr;
    }
    // The action titled `title` anywhere in the bar.
    QAction* item(const QString& title) const {
        // Searches the bar's own descendants first, then the rows of each menu, which also finds
        // actions shown in a menu but parented elsewhere. The first exact match wins. Titles
        // change with state, so the same row may have to be looked up again under its new name.
        for (QAction* a : commands->menuBar()->findChildren<QAction*>())
            if (a->text() == title) return a;
        for (QMenu* m : commands->menuBar()->findChildren<QMenu*>())
            for (QAction* a : m->actions())
                if (a->text() == title) return a;
        return nullptr;
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        // The focus may lie in a dialog or nowhere at all. The key then goes to the main view, so
        // that it is tried as a shortcut of this window.
        if (!target || target->window() != &window) target = view;
        QTest::keyClick(target, key, modifiers);
        settle();
    }
    void trigger(const QString& title) {
        QAction* a = item(title);
        // A failed ASSERT here ends only this helper, and the calling test goes on. Triggering a
        // disabled action has no effect, so callers must check the outcome.
        ASSERT_NE(a, nullptr) << title.toStdString();
        a->trigger();
        settle();
    }
    // Rows titled "Track n", or by `title(n)`, n from 1.
    std::vector<LibraryTrack> addTracks(int n, std::function<std::string(int)> title = {}) {
        std::vector<LibraryTrack> added;
        for (int i = 1; i <= n; ++i) {
            ImportedMetadata meta(title ? title(i) : "Track " + std::to_string(i));
            meta.duration = 200;
            // Rows go straight into the repository and the library sees them only after the reload
            // below. The paths need no files behind them, because nothing here opens them.
            auto row = app.library().repository().insert("/music/track-" + std::to_string(i) + ".mp3", meta,
                                                         dateFromSecondsSince1970(1'700'000'000));
            EXPECT_TRUE(row.has_value());
            if (row) added.push_back(*row);
        }
        app.library().reload();
        settle();
        return added;
    }
    // Shortcuts of the menu bar work only while its window is active, and a dialog that has just
    // closed may have left it inactive.
    void activate() {
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window, 5000);
        settle();
    }
    void closeImporter() {
        // Rejecting the chooser ends its modal hold on the window. Without this and the activation
        // that follows, the next key press would not reach the menu bar.
        if (view->chooser()) view->chooser()->reject();
        settle();
        activate();
    }
    long cratesNamed(const std::string& name) const {
        return std::count_if(app.library().crates().begin(), app.library().crates().end(),
                             [&](const Crate& c) { return c.name == name; });
    }
};

// One line per row: its title, "---" for a divider, the key in brackets,
// and a submenu's rows indented under it.
void describe(QMenu* menu, QStringList& out, const QString& indent) {
    // Goes into submenus by calling itself with two more spaces of indent. A row with a key reads
    // "Undo [Ctrl+Z]", and one with a submenu reads "Key Notation >" followed by its options.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << indent + QStringLiteral("---");
            continue;
        }
        QString line = indent + a->text();
        if (!a->shortcut().isEmpty()) line += QStringLiteral(" [") + a->shortcut().toString() + QStringLiteral("]");
        if (a->menu()) line += QStringLiteral(" >");
        out << line;
        if (a->menu()) describe(a->menu(), out, indent + QStringLiteral("  "));
    }
}

QStringList describeBar(QMenuBar* bar) {
    QStringList out;
    for (QAction* a : bar->actions()) {
        out << QStringLiteral("# ") + a->text();
        if (a->menu()) describe(a->menu(), out, QStringLiteral("  "));
    }
    return out;
}

TEST(AppCommands, TheBarHoldsEveryMenuRowDividerAndKey) {
    MenuWindow w;
    // Some marks are part of the titles themselves: the tick after 78–156, the keys in parentheses
    // in the Deck menu, and "&&", which Qt draws as a single "&". The Window menu ends in a
    // divider because the list of open windows is filled in only when the menu opens.
    const QStringList expected = {
        "# File",
        "  Load Track to Deck A\u2026 [Ctrl+O]",
        "  Load Track to Deck B\u2026 [Ctrl+Alt+O]",
        "  Import Folder to Library\u2026 [Ctrl+Shift+O]",
        "  Import from Music Library",
        "  Watch a Folder for New Music\u2026",
        "  ---",
        "  New Crate [Ctrl+N]",
        "  ---",
        "  Quit [Ctrl+Q]",
        "# Edit",
        "  Undo [Ctrl+Z]",
        "  Redo [Ctrl+Shift+Z]",
        "  ---",
        "  Cut [Ctrl+X]",
        "  Copy [Ctrl+C]",
        "  Paste [Ctrl+V]",
        "  Select All [Ctrl+A]",
        "# View",
        "  Library [Ctrl+1]",
        "  BPM Groups [Ctrl+2]",
        "  Next Track [Ctrl+3]",
        "  Set Planner [Ctrl+4]",
        "  Announcer [Ctrl+5]",
        "  Sampler [Ctrl+6]",
        "  ---",
        "  Themes && Skins\u2026 [Ctrl+Shift+T]",
        "  Lower Animation Frame Rate (saves CPU)",
        "  ---",
        "  Hide Waveforms [Ctrl+Shift+W]",
        "  Waveform Position >",
        "    Top",
        "    Below Decks",
        "  Waveform Colours >",
        "    Spectrum",
        "    Deck Colour",
        "    Mono",
        "  Reset Layout",
        "  Key Notation >",
        "    Camelot (8A, 8B)",
        "    Musical (A minor, C major)",
        "  ---",
        "  Clear Filters [Ctrl+Shift+K]",
        "  ---",
        "  Full Screen [F11]",
        "# Library",
        "  BPM Detection Range >",
        "    58\u2013116",
        "    68\u2013136",
        "    78\u2013156  \u2713",
        "    88\u2013176",
        "    98\u2013196",
        "  Re-analyze Entire Library",
        "  ---",
        "  Rate Selected Tracks >",
        "    \u2605\u2605\u2605\u2605\u2605 [Alt+5]",
        "    \u2605\u2605\u2605\u2605 [Alt+4]",
        "    \u2605\u2605\u2605 [Alt+3]",
        "    \u2605\u2605 [Alt+2]",
        "    \u2605 [Alt+1]",
        "    No Rating [Alt+0]",
        "  Colour Selected Tracks >",
        "    Red",
        "    Orange",
        "    Yellow",
        "    Green",
        "    Teal",
        "    Blue",
        "    Purple",
        "    Pink",
        "    ---",
        "    None",
        "  Edit Tags of Selected Tracks\u2026 [Ctrl+I]",
        "  Find Duplicates\u2026 [Ctrl+Shift+D]",
        "  ---",
        "  Automatic Hot Cues for New Tracks",
        "  Set Automatic Hot Cues on Selected Tracks",
        "# Deck",
        "  Make Deck A Active   (1)",
        "  Make Deck B Active   (2)",
        "  Load Selected Track to Deck A   (Shift+\u2190)",
        "  Load Selected Track to Deck B   (Shift+\u2192)",
        "  ---",
        "  Play / Pause   (Space)",
        "  Cue   (C)",
        "  ---",
        "  Toggle Key Lock   (K)",
        "  Reset Tempo   (0)",
        "  ---",
        "  Tap Tempo   (T)",
        "  Set Downbeat at Playhead",
        "  Halve BPM",
        "  Double BPM",
        "  ---",
        "  Sync Active Deck",
        "  Quantize On/Off",
        "  Center Crossfader",
        "# Window",
        "  Minimize [Ctrl+M]",
        "  ---",
        "  Main Window [Ctrl+0]",
        "  ---",
        "# Help",
        "  Welcome Tour",
        "  Keyboard Shortcuts [Ctrl+/]",
        "  ---",
        "  About Quillfen Pro",
    };
    // Compared as one joined text, so a mismatch is reported line by line instead of as two long
    // lists.
    EXPECT_EQ(describeBar(w.commands->menuBar()).join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_FALSE(w.commands->menuBar()->isNativeMenuBar());
    EXPECT_EQ(w.window.menuBar(), w.commands->menuBar());

    // No sequence belongs to two actions, and none is a key of the deck filter.
    std::map<QString, QString> owners;
    for (QMenu* m : w.commands->menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions()) {
            if (a->shortcut().isEmpty()) continue;
            // The portable text is the map key, so two actions with the same sequence collide
            // whichever menus they are in.
            const QString keys = a->shortcut().toString();
            EXPECT_FALSE(owners.contains(keys)) << keys.toStdString() << " on " << a->text().toStdString() << " and "
                                                << owners[keys].toStdString();
            owners[keys] = a->text();
            const QKeyCombination combo = a->shortcut()[0];
            QString text;
            // Rebuilds the text that a key press would carry. Chords with Ctrl or Alt type
            // nothing, and neither do keys from Escape upwards such as F11, so for those the text
            // stays empty.
            if (!(combo.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier)) && combo.key() < Qt::Key_Escape)
                text = QString(QChar(int(combo.key()))).toLower();
            // If the deck key filter claimed the same press, one key would have two meanings. It
            // must report no action for each sequence found in the menus.
            EXPECT_EQ(keyAction(int(combo.key()), combo.keyboardModifiers(), text), KeyAction::none)
                << keys.toStdString();
        }
    // Counts distinct sequences, so a row that loses its key is noticed here as well as in the
    // table above.
    EXPECT_EQ(owners.size(), 32u);
    // The sheet writes the bar's own sequences.
    auto native = [&](const char* title) {
        for (QMenu* m : w.commands->menuBar()->findChildren<QMenu*>())
            for (QAction* a : m->actions())
                if (a->text() == QString::fromUtf8(title) && !a->shortcut().isEmpty())
                    return a->shortcut().toString(QKeySequence::NativeText);
        return QString();
    };
    const auto& sheet = ShellKeys::shortcutGroups();
    EXPECT_EQ(sheet[1].rows[1].keys, native("Load Track to Deck A…") + " / " + native("Load Track to Deck B…"));
    EXPECT_EQ(sheet[1].rows[2].keys, native("Import Folder to Library…"));
    EXPECT_EQ(sheet[1].rows[3].keys, native("New Crate"));
    EXPECT_EQ(sheet[1].rows[4].keys, native("Clear Filters"));
    // The tabs are written as a range, from the first tab's key to the last, rather than one by
    // one.
    EXPECT_EQ(sheet[1].rows[5].keys, native("Library") + " … " + native("Sampler"));
    EXPECT_EQ(sheet[2].rows[0].keys, native("Themes && Skins…"));
    EXPECT_EQ(sheet[2].rows[1].keys, native("Keyboard Shortcuts"));
    EXPECT_EQ(sheet[2].rows[2].keys, native("Main Window"));

    // Deck rows have no shortcut of their own: the key filter has those keys.
    for (QAction* a : w.menu("Deck")->actions()) EXPECT_TRUE(a->shortcut().isEmpty());
}

TEST(AppCommands, EachKeyOnTheWindowReachesItsModel) {
    MenuWindow w;
    w.press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(w.app.isImporterPresented());
    // The three Ctrl+O variants open the same importer and differ in the mode they set, so the
    // mode is checked each time. The importer is closed in between because it blocks the window's
    // other keys.
    EXPECT_EQ(w.app.importerMode().kind, ImporterMode::Kind::loadDeck);
    EXPECT_EQ(w.app.importerMode().deck, 0);
    EXPECT_NE(w.view->chooser(), nullptr);
    // While the importer is up the bar's keys wait (a modal dialog).
    QTest::keyClick(w.view->chooser(), Qt::Key_N, Qt::ControlModifier);
    settle();
    EXPECT_EQ(w.cratesNamed("New Crate"), 0) << "the importer is modal: Ctrl+N waits";
    w.closeImporter();
    w.press(Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(w.app.importerMode().deck, 1);
    EXPECT_EQ(w.app.importerMode().kind, ImporterMode::Kind::loadDeck);
    w.closeImporter();
    w.press(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.app.importerMode().kind, ImporterMode::Kind::importToLibrary);
    w.closeImporter();
    EXPECT_FALSE(w.app.isImporterPresented());

    w.press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(w.cratesNamed("New Crate"), 1);
    // The Undo row takes the name of the last edit, so finding it under this title shows that the
    // new crate can be undone.
    EXPECT_NE(w.item("Undo New Crate"), nullptr);

    w.press(Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(w.app.browserTab(), BrowserTab::setPlanner);
    w.press(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(w.app.browserTab(), BrowserTab::library);

    // One action serves both directions. It flips the setting and then changes its own title, so
    // each press is checked by both the setting and the title.
    w.press(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w.layout.waveformsVisible());
    EXPECT_NE(w.item("Show Waveforms"), nullptr);
    EXPECT_FALSE(w.view->waveformHandle()->isVisible());
    w.press(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w.layout.waveformsVisible());
    EXPECT_NE(w.item("Hide Waveforms"), nullptr);

    // A search text and a filter are both set, since clearing must reset the two together.
    w.app.library().searchText = QStringLiteral("abc");
    TrackFilter filter;
    filter.bpmMin = 120;
    w.app.library().filter = filter;
    settle();
    w.press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(w.app.library().searchText().isEmpty());
    EXPECT_EQ(w.app.library().filter(), TrackFilter());

    w.press(Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_TRUE(w.app.showShortcuts());
    ASSERT_NE(w.view->shortcutsSheet(), nullptr);
    // The sheet is dismissed and the window activated again before the next key, which would
    // otherwise go to the sheet.
    w.view->shortcutsSheet()->reject();
    settle();
    EXPECT_FALSE(w.app.showShortcuts());
    w.activate();

    w.press(Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(w.mainWindowCalls, 1);

    // The tick must follow the window's state both on entering and on leaving full screen.
    w.press(Qt::Key_F11);
    EXPECT_TRUE(w.window.isFullScreen());
    EXPECT_TRUE(w.item("Full Screen")->isChecked());
    w.press(Qt::Key_F11);
    EXPECT_FALSE(w.window.isFullScreen());
    EXPECT_FALSE(w.item("Full Screen")->isChecked());

    // Kept for last: a minimised window is no longer active and would not take further keys.
    w.press(Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(w.window.isMinimized());
}

TEST(AppCommands, SelectionRowsFollowTheSelectionAlone) {
    MenuWindow w;
    // 2, 3 and 9 are the ones a search for "visible" shows.
    const auto tracks = w.addTracks(9, [](int n) {
        return (n == 2 || n == 3 || n == 9 ? "Visible " : "Other ") + std::to_string(n);
    });
    LibraryViewModel& lib = w.app.library();
    const QStringList rows = {"Rate Selected Tracks", "Colour Selected Tracks", "Edit Tags of Selected Tracks\u2026",
                              "Set Automatic Hot Cues on Selected Tracks"};
    for (const QString& r : rows) EXPECT_FALSE(w.item(r)->isEnabled()) << r.toStdString();
    // The ratings are checked one by one because their keys work without opening the submenu.
    // Disabling only the parent row would leave Alt+3 active.
    for (QAction* a : w.item("Rate Selected Tracks")->menu()->actions()) EXPECT_FALSE(a->isEnabled());
    w.press(Qt::Key_3, Qt::AltModifier);
    w.press(Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(lib.tagEditorIDs().has_value());
    for (const auto& t : lib.tracks()) EXPECT_EQ(t.rating, 0);

    // Selection belongs to the library, not to the app model. This counter shows that the rows are
    // enabled without the app model announcing a change of its own.
    int appChanges = 0;
    QObject::connect(&w.app, &ObservableObject::changed, [&] { ++appChanges; });
    lib.selection = {tracks[0].id};
    settle();
    for (const QString& r : rows) EXPECT_TRUE(w.item(r)->isEnabled()) << r.toStdString();
    EXPECT_EQ(appChanges, 0);

    // Selected {3, 7, 9}; the search leaves 9, 2 and 3 visible.
    lib.selection = {tracks[2].id, tracks[6].id, tracks[8].id};
    lib.searchText = QStringLiteral("visible");
    settle();
    // Built by walking the visible tracks, so the expected ids are in display order and the test
    // does not depend on how the library sorts.
    std::vector<std::int64_t> expected;
    for (const LibraryTrack& t : lib.visibleTracks())
        if (t.id == tracks[2].id || t.id == tracks[8].id) expected.push_back(t.id);
    ASSERT_EQ(lib.visibleTracks().size(), 3u);
    ASSERT_EQ(expected.size(), 2u) << "the search shows 3 and 9";
    w.press(Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(lib.tagEditorIDs().has_value());
    // The editor receives the selected tracks that are also visible, in display order; the hidden
    // track 7 must not be edited unseen.
    EXPECT_EQ(*lib.tagEditorIDs(), expected);
    lib.tagEditorIDs = std::nullopt;
    lib.searchText = QStringLiteral("nothing matches this");
    settle();
    w.press(Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(lib.tagEditorIDs().has_value());
    // With no visible selection the request is still made but holds an empty list, which is
    // different from having no value, as after closing the editor.
    EXPECT_TRUE(lib.tagEditorIDs()->empty());
    // The tag sheet it opened is window-modal: closed, the window has the keys again.
    lib.tagEditorIDs = std::nullopt;
    settle();

    // Rating the set as it stands; an id no longer in the library is ignored.
    lib.searchText = QString();
    // The id 9999 matches no track. The other two must still be rated, and tracks outside the
    // selection must keep their rating.
    lib.selection = {tracks[6].id, tracks[8].id, 9999};
    settle();
    w.press(Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(lib.track(tracks[6].id)->rating, 3);
    EXPECT_EQ(lib.track(tracks[8].id)->rating, 3);
    EXPECT_EQ(lib.track(tracks[0].id)->rating, 0);
}

TEST(AppCommands, DeckRowsActOnTheClampedActiveDeck) {
    MenuWindow w;
    w.app.activeDeckIndex = 1;
    settle();
    test::FakeDeck& b = *w.h.fakes[1];
    // The fake stands in for the audio side and the model keeps its own duration. No real load
    // takes place, so both have to be told about the track.
    b.loadTrack(60);
    w.app.deckB().duration = 60;
    w.trigger("Play / Pause   (Space)");
    EXPECT_TRUE(b.playing);
    // Deck A's count proves that the row acted on the active deck alone.
    EXPECT_EQ(w.h.fakes[0]->plays, 0);
    w.trigger("Play / Pause   (Space)");
    // Taken just before the trigger, because only the increase matters and not how many cues came
    // earlier.
    const int cues = b.cues;
    w.trigger("Cue   (C)");
    EXPECT_GT(b.cues, cues);
    const bool lock = w.app.deckB().keyLock();
    w.trigger("Toggle Key Lock   (K)");
    EXPECT_NE(w.app.deckB().keyLock(), lock);
    w.app.deckB().setTempo(4);
    w.trigger("Reset Tempo   (0)");
    EXPECT_EQ(w.app.deckB().tempoPercent(), 0.0);
    w.app.deckB().track = test::trackRecord(40, 120.0);
    settle();
    w.trigger("Tap Tempo   (T)");
    EXPECT_EQ(w.app.deckB().tapCount(), 1);
    EXPECT_EQ(w.app.deckA().tapCount(), 0);

    // Grid tools on a stored track: each leaves its named step.
    const LibraryTrack stored = test::insertTrack(w.app.library(), "/music/grid.mp3", 60);
    // A second connection writes the tempo and grid straight into the library's file, in place of
    // a real analysis. The model learns of it only through the reload.
    auto db = SQLiteDatabase::open(QDir(w.h.folderPath()).filePath("library.sqlite").toStdString());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE((*db)->run("UPDATE tracks SET bpm = 128, grid_anchor = 0.3, analysis_version = 1 WHERE id = ?",
                           {SQLiteDatabase::Value::integer(stored.id)}));
    w.app.library().reload();
    // Fetched again after the reload, since stored still holds the values from before the update.
    w.app.deckB().track = *w.app.library().track(stored.id);
    b.playhead = 10.37;
    for (const char* name : {"Set Downbeat", "Halve BPM", "Double BPM"}) {
        // The row and its undo step have different names in one case: "Set Downbeat at Playhead"
        // is recorded as "Set Downbeat". The other two use the same text for both.
        w.trigger(QString::fromUtf8(name) == u"Set Downbeat" ? QStringLiteral("Set Downbeat at Playhead")
                                                             : QString::fromUtf8(name));
        EXPECT_EQ(w.undo.undoActionName(), QString::fromUtf8(name));
    }

    w.trigger("Make Deck A Active   (1)");
    EXPECT_EQ(w.app.activeDeckIndex(), 0);
    w.trigger("Make Deck B Active   (2)");
    EXPECT_EQ(w.app.activeDeckIndex(), 1);

    // Sync without a grid: the refusal, for deck B.
    w.app.deckB().track = test::trackRecord(50, std::nullopt);
    settle();
    w.trigger("Sync Active Deck");
    EXPECT_EQ(w.app.notice(),
              QStringLiteral("Deck B needs a BPM before it can sync. Wait for analysis or tap the tempo."));
    w.app.notice = std::nullopt;
    settle();

    const bool quantize = w.app.quantize();
    w.trigger("Quantize On/Off");
    EXPECT_NE(w.app.quantize(), quantize);
    w.trigger("Quantize On/Off");
    EXPECT_EQ(w.app.quantize(), quantize);
    w.app.crossfader = 0.4;
    w.trigger("Center Crossfader");
    EXPECT_EQ(w.app.crossfader(), 0.0);

    // An index naming no deck (a script, a controller) acts on the last deck.
    w.app.activeDeckIndex = 5;
    const int taps = w.app.deckB().tapCount();
    w.trigger("Tap Tempo   (T)");
    EXPECT_EQ(w.app.deckB().tapCount(), taps + 1);

    // The first selected visible track onto deck A.
    w.app.activeDeckIndex = 1;
    TempDir music{"qf-menu-music"};
    const auto path = music / "loaded.wav";
    // Unlike the rows from addTracks(), this track is really loaded, so its path needs a playable
    // file.
    test::writeWav(path, test::sinePcm(44100));
    ImportedMetadata meta("Loaded");
    meta.duration = 1;
    const auto loaded = w.app.library().repository().insert(path.string(), meta, dateFromSecondsSince1970(1'700'000'000));
    ASSERT_TRUE(loaded.has_value());
    w.app.library().reload();
    const std::vector<LibraryTrack> tracks = {*loaded, *loaded};
    w.app.library().selection = {tracks[1].id};
    settle();
    w.trigger("Load Selected Track to Deck A   (Shift+\u2190)");
    // Loading finishes later, so events are pumped until deck A has a track or the time runs out.
    // Reading the track at once could find nothing.
    ASSERT_TRUE(test::pumpUntil([&] { return w.app.deckA().track().has_value(); }, 10));
    EXPECT_EQ(w.app.deckA().track()->id, tracks[1].id);
}

TEST(AppCommands, TheWatchRowsFollowTheWatchedFolder) {
    MenuWindow w;
    LibraryViewModel& lib = w.app.library();
    EXPECT_NE(w.item("Watch a Folder for New Music\u2026"), nullptr);
    for (QAction* a : w.menu("File")->actions()) EXPECT_FALSE(a->text().startsWith("Stop Watching"));

    const QString downloads = QDir(w.h.folderPath()).filePath("Downloads");
    const QString rock = QDir(w.h.folderPath()).filePath("Rock & Roll");
    QDir().mkpath(downloads);
    QDir().mkpath(rock);
    struct Case {
        QString path;
        QString title;
    };
    // A trailing slash must not leave the name empty, a "&" is doubled so that Qt shows it, and
    // the root folder, which has no last part, is shown as "/".
    for (const Case& c : {Case{downloads, "Stop Watching \u201cDownloads\u201d"},
                          Case{downloads + "/", "Stop Watching \u201cDownloads\u201d"},
                          Case{rock, "Stop Watching \u201cRock && Roll\u201d"}, Case{"/", "Stop Watching \u201c/\u201d"}}) {
        lib.previewWatching(c.path, QString());
        settle();
        EXPECT_NE(w.item("Change Watched Folder\u2026"), nullptr) << c.path.toStdString();
        EXPECT_NE(w.item(c.title), nullptr) << c.path.toStdString();
    }
    lib.previewWatching(downloads, QString());
    settle();
    // The stop row sits right after the watch row.
    const auto actions = w.menu("File")->actions();
    // Looked up by its changed title; an index of −1 would mean that the row was not renamed.
    const auto at = actions.indexOf(w.item("Change Watched Folder\u2026"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(actions[at + 1]->text(), QStringLiteral("Stop Watching \u201cDownloads\u201d"));
    w.trigger("Stop Watching \u201cDownloads\u201d");
    // Stopping clears the folder itself. The rows then go back to their first form, with no stop
    // row left behind.
    EXPECT_FALSE(lib.watchedFolder().has_value());
    EXPECT_NE(w.item("Watch a Folder for New Music\u2026"), nullptr);
    for (QAction* a : w.menu("File")->actions()) EXPECT_FALSE(a->text().startsWith("Stop Watching"));
}

TEST(AppCommands, TheWatchRowAsksForAFolder) {
    // The harness's folder chooser records the request.
    std::vector<AppModel::FolderRequest> requests;
    test::AppHarness h;
    // Set before build(), which is when the model gets its services; a chooser added later would
    // not be seen. The callback only records the request and never answers, so no folder becomes
    // watched.
    h.extraServices = [&](AppModel::Services& s) {
        s.chooseFolder = [&](const AppModel::FolderRequest& r, std::function<void(QString)>) { requests.push_back(r); };
    };
    AppModel& app = h.build();
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    DisplaySettings display{*store};
    UndoManager undo;
    QMainWindow window;
    auto* commands = new AppCommands(window, {app, layout, display, app.frameClock(), undo, {}, {}});
    QAction* watch = nullptr;
    // The first entry of the bar is the File menu.
    for (QAction* a : commands->menuBar()->actions()[0]->menu()->actions())
        if (a->text() == QStringLiteral("Watch a Folder for New Music\u2026")) watch = a;
    ASSERT_NE(watch, nullptr);
    watch->trigger();
    ASSERT_EQ(requests.size(), 1u);
    // The chooser's title is the row's title without the ellipsis.
    EXPECT_EQ(requests[0].title, QStringLiteral("Watch a Folder for New Music"));
    EXPECT_EQ(requests[0].prompt, QStringLiteral("Watch"));
}

TEST(AppCommands, ChoicesAndMarksFollowTheSettings) {
    MenuWindow w;
    QMenu* bpm = w.item("BPM Detection Range")->menu();
    QStringList titles;
    for (QAction* a : bpm->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"58\u2013116", "68\u2013136", "78\u2013156  \u2713", "88\u2013176", "98\u2013196"}));
    // The fourth range, 88–176, is identified by its lower end, which is also the number saved in
    // the defaults.
    bpm->actions()[3]->trigger();
    settle();
    EXPECT_EQ(w.app.library().bpmRange(), BPMRange(88));
    EXPECT_EQ(w.h.defaults->doubleValue(LibraryViewModel::bpmRangeKey), 88);
    // The menu keeps its actions and moves the tick by renaming them, so the titles have to be
    // read again.
    titles.clear();
    for (QAction* a : bpm->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"58\u2013116", "68\u2013136", "78\u2013156", "88\u2013176  \u2713", "98\u2013196"}));

    struct Choice {
        const char* submenu;
        const char* option;
    };
    for (const Choice& c : {Choice{"Waveform Position", "Below Decks"}, Choice{"Waveform Colours", "Mono"},
                            Choice{"Key Notation", "Musical (A minor, C major)"}}) {
        QMenu* menu = w.item(c.submenu)->menu();
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(c.option)) a->trigger();
        settle();
        // Counting the ticks catches both faults: an old choice that keeps its mark and a new one
        // that never gets it.
        int checked = 0;
        for (QAction* a : menu->actions())
            if (a->isChecked()) {
                ++checked;
                EXPECT_EQ(a->text(), QString::fromUtf8(c.option));
            }
        EXPECT_EQ(checked, 1) << c.submenu;
    }
    EXPECT_EQ(w.layout.waveformPosition(), WaveformPosition::belowDecks);
    EXPECT_EQ(w.layout.waveformColors(), WaveformColors::mono);
    EXPECT_EQ(w.display.keyNotation(), KeyNotation::musical);
    // Settings changed elsewhere move the marks too.
    w.layout.waveformPosition = WaveformPosition::top;
    settle();
    EXPECT_TRUE(w.item("Waveform Position")->menu()->actions()[0]->isChecked());

    QAction* low = w.item("Lower Animation Frame Rate (saves CPU)");
    EXPECT_FALSE(low->isChecked());
    low->trigger();
    settle();
    EXPECT_TRUE(w.app.frameClock().lowFrameRate());
    // This choice is saved in the harness's defaults, not in the store that holds the layout and
    // display settings.
    EXPECT_EQ(w.h.defaults->boolValue("display.lowFrameRate"), std::optional<bool>(true));
    EXPECT_TRUE(low->isChecked());

    QAction* cues = w.item("Automatic Hot Cues for New Tracks");
    // The row's first state is compared with the model. The checks after the trigger then expect
    // it to go from on to off.
    EXPECT_EQ(cues->isChecked(), w.app.library().autoCues());
    cues->trigger();
    settle();
    EXPECT_FALSE(w.app.library().autoCues());
    EXPECT_FALSE(cues->isChecked());

    // The look panel's switch (the layout itself) renames the row.
    w.layout.waveformsVisible = false;
    settle();
    EXPECT_NE(w.item("Show Waveforms"), nullptr);

    // Undo names from data show their "&" once.
    w.undo.registerUndo([] {});
    w.undo.setActionName(QStringLiteral("Rock & Roll"));
    settle();
    EXPECT_NE(w.item("Undo Rock && Roll"), nullptr);
}

TEST(AppCommands, ThemesWaitForTheirHook) {
    MenuWindow w;
    QAction* themes = w.item("Themes && Skins\u2026");
    ASSERT_NE(themes, nullptr);
    EXPECT_FALSE(themes->isEnabled());
    // Pressed while the row is disabled and no hook is set; the press must simply do nothing.
    w.press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    int calls = 0;
    w.commands->setShowThemes([&] { ++calls; });
    // Setting the hook enables the row at once, with no settle() in between.
    EXPECT_TRUE(themes->isEnabled());
    w.press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(calls, 1);
    themes->trigger();
    EXPECT_EQ(calls, 2);
}

TEST(AppCommands, AboutReadsTheVersionInPlainText) {
    MenuWindow w;
    w.trigger("About Quillfen Pro");
    QMessageBox* box = w.commands->aboutBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Quillfen Pro"));
    EXPECT_EQ(box->text(), QStringLiteral("Quillfen Pro"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Version 0.1.0\nA two-deck DJ application for Linux.\nGPL-3.0-or-later"));
    // Plain text keeps Qt from guessing that the text is markup and formatting it.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // The box is window-modal and would go on blocking its window if it were left open.
    box->close();
}

TEST(AppCommands, AnotherWindowBringsTheMainWindowBack) {
    MenuWindow w;
    QWidget other;
    other.setWindowTitle(QStringLiteral("Themes & Skins"));
    // The menu bar's shortcuts belong to the main window, so another window needs its own Ctrl+0
    // to bring a hidden main window back.
    w.commands->addWindowShortcuts(&other);
    other.resize(400, 300);
    other.show();
    w.window.hide();
    other.activateWindow();
    (void)QTest::qWaitForWindowActive(&other, 5000);
    settle();
    EXPECT_TRUE(other.isVisible());
    QTest::keyClick(&other, Qt::Key_0, Qt::ControlModifier);
    settle();
    EXPECT_EQ(w.mainWindowCalls, 1);
    EXPECT_TRUE(w.window.isVisible());

    w.window.activateWindow();
    (void)QTest::qWaitForWindowActive(&w.window, 5000);
    QMenu* list = w.menu("Window");
    // The list of windows is built when the menu is about to open, so the signal is sent by hand
    // and no popup is needed.
    emit list->aboutToShow();
    std::map<QString, bool> listed;
    bool afterDivider = false;
    int dividers = 0;
    for (QAction* a : list->actions()) {
        // The menu has two fixed dividers, and what follows the second is the window list. The map
        // holds each title with its tick.
        if (a->isSeparator() && ++dividers == 2) afterDivider = true;
        else if (afterDivider) listed[a->text()] = a->isChecked();
    }
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed.contains("Quillfen Pro"));
    EXPECT_TRUE(listed.contains("Themes && Skins"));
    // Compared with the window that is really active, because some platforms do not grant the
    // activation asked for above.
    EXPECT_EQ(listed["Quillfen Pro"], QApplication::activeWindow() == &w.window);
    // Built again on each opening: no second copy.
    emit list->aboutToShow();
    // Four fixed entries, two rows and two dividers, plus the two windows. A list that was added
    // to instead of rebuilt would have eight.
    EXPECT_EQ(list->actions().size(), 4 + 2);
}

TEST(AppCommands, ACrossfaderMoveTouchesNoAction) {
    MenuWindow w;
    int changes = 0;
    // Listens to actions owned by the bar and to those listed in its menus. One action may be
    // connected twice, which does no harm when the expected total is zero.
    for (QAction* a : w.commands->menuBar()->findChildren<QAction*>())
        QObject::connect(a, &QAction::changed, [&] { ++changes; });
    for (QMenu* m : w.commands->menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions()) QObject::connect(a, &QAction::changed, [&] { ++changes; });
    const int refreshes = w.commands->refreshCount();
    for (int i = 1; i <= 50; ++i) {
        w.app.crossfader = i / 50.0 - 0.5;
        // Drained after every move so that the 50 moves cannot merge into one refresh. Each then
        // causes a refresh that compares the state and leaves the actions as they are; needless
        // changes would redraw the menus throughout a fade.
        MainQueue::drain();
    }
    EXPECT_GE(w.commands->refreshCount(), refreshes + 50);
    EXPECT_EQ(changes, 0);
}

// Each menu open over the window, as a DJ sees it.
TEST(Screens, EveryMenuOpenOverTheWindow) {
    MenuWindow w;
    w.addTracks(3);
    // With a track selected, the rows that depend on a selection are drawn enabled in the
    // pictures.
    w.app.library().selection = {w.app.library().tracks()[0].id};
    // A track on each deck, straight through the fakes.
    for (int i = 0; i < 2; ++i) {
        // As no file is loaded, the fake, the track and the duration are all set by hand so that
        // the decks look occupied.
        w.h.fakes[std::size_t(i)]->loadTrack(240);
        w.app.deck(i).track = test::trackRecord(i + 1, 124.0 + i, std::nullopt, 0.0);
        w.app.deck(i).duration = 240;
    }
    settle();
    int n = 0;
    for (QAction* top : w.commands->menuBar()->actions()) {
        QMenu* menu = top->menu();
        ASSERT_NE(menu, nullptr);
        const QRect at = w.commands->menuBar()->actionGeometry(top);
        // Opened below its own title in the bar, where a click would put it.
        menu->popup(w.commands->menuBar()->mapToGlobal(at.bottomLeft()));
        settle();
        // A popup is a window of its own and is missing from the main window's picture, so it is
        // grabbed separately and painted in at its position.
        QImage shot = w.window.grab().toImage();
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&shot);
            const QPoint inWindow = w.window.mapFromGlobal(menu->pos());
            p.drawImage(inWindow, menu->grab().toImage());
        }
        // Hidden before the next round so that only one menu is open at a time.
        menu->hide();
        // Builds names such as "1-file-" followed by the platform name, so pictures from different
        // platforms do not overwrite each other.
        const QString path = QStringLiteral(QF_SCREENS_DIR "/menus/%1-%2-%3.png")
                                 .arg(++n)
                                 .arg(top->text().toLower())
                                 .arg(QGuiApplication::platformName());
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(shot.save(path));
        // The open menu is inside the window's picture and below the bar.
        EXPECT_GT(menu->height(), 40) << top->text().toStdString();
    }
    EXPECT_EQ(n, 7);
}

} // namespace
} // namespace app_commands_tests
