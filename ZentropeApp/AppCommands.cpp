/*
 * Builds the main window's menu bar and keeps its texts, ticks and enabled states in step with the
 * models. The constructor creates the menus first, then connects the models' change signals to
 * refresh(), and finally runs each refresher once, since the refreshers use the actions the
 * builders stored. A click acts on a model or the window; the menu usually follows through the
 * resulting change signal rather than being altered by the click handler. State without a
 * connected signal is read again when its menu opens. Several item vectors run parallel to fixed
 * value arrays, so their order must stay the same.
 */
#include "ZentropeApp/AppCommands.h"

#include "Library/TrackColor.h"
#include "Model/UndoManager.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/ShellKeys.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>

#include <algorithm>

#ifndef QF_VERSION
// Has to be a string literal, because showAbout() joins it to the neighbouring literals at compile
// time.
#define QF_VERSION "0.0.0"
#endif

namespace qf::app {

namespace {

// Data shown as a menu title: "&" is a character, not a mnemonic.
QString escaped(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// Each set makes the bar lay itself out again: only on a difference.
void setText(QAction* a, const QString& text) {
    if (a->text() != text) a->setText(text);
}
void setEnabled(QAction* a, bool on) {
    if (a->isEnabled() != on) a->setEnabled(on);
}
void setChecked(QAction* a, bool on) {
    // QAction::setChecked() emits toggled but not triggered, and the handlers here listen to
    // triggered, so a refresh that moves a tick never runs a command.
    if (a->isChecked() != on) a->setChecked(on);
}
void setMenuEnabled(QMenu* menu, const std::vector<QAction*>& items, bool on) {
    // The menu's title and its items change together, so items with their own shortcuts follow the
    // same condition as the title.
    setEnabled(menu->menuAction(), on);
    for (QAction* a : items) setEnabled(a, on);
}

QString folderName(const QString& path) {
    // cleanPath() drops a trailing slash first: "/music/new/" becomes "/music/new" and gives
    // "new". The root has no last component, hence the fallback to "/".
    const QString name = QDir(QDir::cleanPath(path)).dirName();
    return name.isEmpty() ? QStringLiteral("/") : name;
}

// The focused widget's slot of that name ("cut()"), if it has one.
bool hasSlot(QWidget* w, const char* signature) {
    // indexOfSlot() wants the full signature and searches base classes too, so a widget derived
    // from QLineEdit counts as having its slots. No focused widget means no slot.
    return w && w->metaObject()->indexOfSlot(signature) >= 0;
}

// Index i here, in the item list of buildEdit() and in editTargets_ means the same command;
// reorder them together.
constexpr std::array<const char*, 4> editSlots = {"cut()", "copy()", "paste()", "selectAll()"};

} // namespace

AppCommands::AppCommands(QMainWindow& window, Context context)
    : QObject(&window), window_(window), c_(std::move(context)), bar_(window.menuBar()) {
    // Keeps the bar inside the window, where the palette from applyTheme() can take effect,
    // instead of handing it to the desktop.
    bar_->setNativeMenuBar(false);
    buildFile();
    buildEdit();
    buildView();
    buildLibrary();
    buildDeck();
    buildWindow();
    buildHelp();

    // These five sources share one slot that re-reads everything it shows, so it does not matter
    // which of them changed or in what order they report.
    connect(&c_.app, &ObservableObject::changed, this, &AppCommands::refresh);
    connect(&c_.app.library(), &ObservableObject::changed, this, &AppCommands::refresh);
    connect(&c_.layout, &ObservableObject::changed, this, &AppCommands::refresh);
    connect(&c_.display, &ObservableObject::changed, this, &AppCommands::refresh);
    connect(&c_.undo, &UndoManager::changed, this, &AppCommands::refresh);
    // focusChanged belongs to QApplication, so the cast skips the connection when the running
    // application object is of a plainer type.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, &AppCommands::refreshEditTargets);
    window_.installEventFilter(this);
    // Needs the menus to exist already, because it hands the palette to the bar's child menus
    // found at that moment.
    applyTheme();
    refresh();
    refreshUnannounced();
    refreshEditTargets();
    refreshFullScreen();
}

AppCommands::~AppCommands() = default;

// The bar and its menus in the theme's colours: a light desktop palette
// would be the one bright strip over the dark decks.
void AppCommands::applyTheme() {
    // Starting from the bar's own palette keeps the roles not set below. The same object serves
    // twice: the menus get it with the panel colour, then its Window and Button roles are changed
    // for the bar.
    QPalette palette = bar_->palette();
    const QColor panel = Theme::panel(), ink = Theme::text(), dim = Theme::dimText();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, panel);
        palette.setColor(group, QPalette::Button, panel);
        palette.setColor(group, QPalette::Base, panel);
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::Highlight, Theme::deckA());
        palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
    }
    palette.setColor(QPalette::Disabled, QPalette::Window, panel);
    palette.setColor(QPalette::Disabled, QPalette::Button, panel);
    palette.setColor(QPalette::Disabled, QPalette::Base, panel);
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, dim);
    // Styles that etch disabled text draw a second copy in the Light role; in the panel's colour
    // that copy does not show.
    palette.setColor(QPalette::Disabled, QPalette::Light, panel);
    // The search is recursive, so submenus are included. A menu added after this call keeps its
    // default colours until applyTheme() runs again.
    for (QMenu* menu : bar_->findChildren<QMenu*>()) menu->setPalette(palette);
    // The bar on the window's own background, a step below the header's panel.
    const QColor ground = Theme::background();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, ground);
        palette.setColor(group, QPalette::Button, ground);
    }
    bar_->setPalette(palette);
    bar_->setAutoFillBackground(true);
}

void AppCommands::setShowThemes(std::function<void()> hook) {
    // The menu handler reads the hook at the moment of the click, so replacing it here needs no
    // new connection. An empty hook greys the item out.
    c_.showThemes = std::move(hook);
    setEnabled(themes_, bool(c_.showThemes));
}

void AppCommands::addWindowShortcuts(QWidget* window) {
    if (!window) return;
    // A QShortcut works by default only while its own window is active, so a secondary window
    // needs its own copies of these keys. Call this once per window: two shortcuts on the same key
    // in one window are ambiguous and neither emits activated. The window owns them and they go
    // with it.
    auto* main = new QShortcut(ShellKeys::mainWindow(), window);
    connect(main, &QShortcut::activated, this, [this] {
        if (c_.showMainWindow) c_.showMainWindow();
    });
    auto* quit = new QShortcut(ShellKeys::quit(), window);
    connect(quit, &QShortcut::activated, this, [] { QCoreApplication::quit(); });
}

int AppCommands::deckIndex() const {
    const int count = int(c_.app.decks().size());
    // With two decks an index of 5 becomes 1 and -1 becomes 0. The inner max keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow. With no decks the result
    // is still 0, so a caller that fetches the deck must check for an empty list first.
    return std::clamp(c_.app.activeDeckIndex(), 0, std::max(count - 1, 0));
}

std::vector<std::int64_t> AppCommands::selectedIDs() const {
    const auto& selection = c_.app.library().selection();
    // A copy taken at the time of the call, in the set's own order and without regard to which
    // tracks the table shows; the tag editor command builds its own list for that reason.
    return {selection.begin(), selection.end()};
}

// ---- the menus ---------------------------------------------------------------

void AppCommands::buildFile() {
    file_ = bar_->addMenu(QStringLiteral("File"));
    AppModel& app = c_.app;
    // Capturing the local reference refers to the model itself, so the handler stays valid after
    // this function returns, for as long as the model lives.
    connect(file_->addAction(QStringLiteral("Load Track to Deck A\u2026")), &QAction::triggered, this,
            [&app] { app.presentImporter(ImporterMode::loadDeck(0)); });
    // actions().back() is the item added just above. Adding another action between the two
    // statements would give it this shortcut.
    file_->actions().back()->setShortcut(ShellKeys::loadDeckA());
    connect(file_->addAction(QStringLiteral("Load Track to Deck B\u2026")), &QAction::triggered, this,
            [&app] { app.presentImporter(ImporterMode::loadDeck(1)); });
    file_->actions().back()->setShortcut(ShellKeys::loadDeckB());
    connect(file_->addAction(QStringLiteral("Import Folder to Library\u2026")), &QAction::triggered, this,
            [&app] { app.presentImporter(ImporterMode::importToLibrary()); });
    file_->actions().back()->setShortcut(ShellKeys::importFolder());
    connect(file_->addAction(QStringLiteral("Import from Music Library")), &QAction::triggered, this,
            [&app] { app.library().importFromMusicApp(); });
    watch_ = file_->addAction(QStringLiteral("Watch a Folder for New Music\u2026"));
    connect(watch_, &QAction::triggered, this, [&app] { app.chooseWatchFolder(); });
    // Inserted before the divider while a folder is watched.
    stopWatching_ = new QAction(this);
    connect(stopWatching_, &QAction::triggered, this, [&app] { app.library().stopWatching(); });
    // Also the anchor for refresh(), which inserts the stop row right before it.
    crateDivider_ = file_->addSeparator();
    QAction* crate = file_->addAction(QStringLiteral("New Crate"));
    crate->setShortcut(ShellKeys::newCrate());
    connect(crate, &QAction::triggered, this, [&app] { app.library().createCrate(QStringLiteral("New Crate")); });
    file_->addSeparator();
    QAction* quit = file_->addAction(QStringLiteral("Quit"));
    quit->setShortcut(ShellKeys::quit());
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });
}

void AppCommands::buildEdit() {
    QMenu* edit = bar_->addMenu(QStringLiteral("Edit"));
    UndoManager& undo = c_.undo;
    undoAction_ = edit->addAction(QStringLiteral("Undo"));
    undoAction_->setShortcut(ShellKeys::undo());
    connect(undoAction_, &QAction::triggered, this, [&undo] { undo.undo(); });
    redoAction_ = edit->addAction(QStringLiteral("Redo"));
    redoAction_->setShortcut(ShellKeys::redo());
    connect(redoAction_, &QAction::triggered, this, [&undo] { undo.redo(); });
    edit->addSeparator();
    // The order must match editSlots, since the loop pairs title, key and slot by index.
    const std::array<std::pair<QString, QKeySequence>, 4> items = {{
        {QStringLiteral("Cut"), ShellKeys::cut()},
        {QStringLiteral("Copy"), ShellKeys::copy()},
        {QStringLiteral("Paste"), ShellKeys::paste()},
        {QStringLiteral("Select All"), ShellKeys::selectAll()},
    }};
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* a = edit->addAction(items[i].first);
        a->setShortcut(items[i].second);
        const char* slot = editSlots[i];
        connect(a, &QAction::triggered, this, [slot] {
            // The target is looked up at the click, not when the menu is built, and the slot is
            // checked again because focus may have moved since the item was last enabled.
            QWidget* focus = QApplication::focusWidget();
            if (!hasSlot(focus, slot)) return;
            // "cut()" → "cut": the slot's name for invokeMethod.
            const QByteArray name = QByteArray(slot).chopped(2);
            QMetaObject::invokeMethod(focus, name.constData());
        });
        editTargets_[i] = a;
    }
    // A second check beside focusChanged, so the items are right for the focused widget whenever
    // the menu opens.
    connect(edit, &QMenu::aboutToShow, this, &AppCommands::refreshEditTargets);
}

void AppCommands::buildView() {
    QMenu* view = bar_->addMenu(QStringLiteral("View"));
    AppModel& app = c_.app;
    // The position also picks the shortcut: library takes ShellKeys::tab(0) and sampler takes
    // tab(5).
    const std::array<BrowserTab, 6> tabs = {BrowserTab::library,    BrowserTab::groups,    BrowserTab::nextTrack,
                                            BrowserTab::setPlanner, BrowserTab::announcer, BrowserTab::sampler};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        QAction* a = view->addAction(BrowserTabs::title(tabs[i]));
        a->setShortcut(ShellKeys::tab(int(i)));
        const BrowserTab tab = tabs[i];
        connect(a, &QAction::triggered, this, [&app, tab] { app.browserTab = tab; });
    }
    view->addSeparator();
    themes_ = view->addAction(escaped(QStringLiteral("Themes & Skins\u2026")));
    themes_->setShortcut(ShellKeys::themes());
    connect(themes_, &QAction::triggered, this, [this] {
        if (c_.showThemes) c_.showThemes();
    });
    setEnabled(themes_, bool(c_.showThemes));
    lowFrameRate_ = view->addAction(QStringLiteral("Lower Animation Frame Rate (saves CPU)"));
    lowFrameRate_->setCheckable(true);
    // For a checkable action, triggered carries the state after the click. The tick is then read
    // back from the clock, so it shows what the clock holds rather than what was clicked.
    connect(lowFrameRate_, &QAction::triggered, this, [this](bool on) {
        c_.frameClock.setLowFrameRate(on);
        refreshUnannounced();
    });
    view->addSeparator();
    LayoutSettings& layout = c_.layout;
    waveforms_ = view->addAction(QStringLiteral("Hide Waveforms"));
    waveforms_->setShortcut(ShellKeys::waveforms());
    // Only the setting is flipped here; the title changes in refresh(), when the layout reports
    // the change.
    connect(waveforms_, &QAction::triggered, this, [&layout] { layout.waveformsVisible = !layout.waveformsVisible(); });

    // A submenu of exclusive check items, in the enumeration's order.
    auto choice = [this, view](const QString& title, const auto& values, std::vector<QAction*>& into, auto choose) {
        QMenu* menu = view->addMenu(title);
        auto* group = new QActionGroup(menu);
        // Exclusive means that ticking one item clears the previous one, both on a click and when
        // refresh() sets the ticks.
        group->setExclusive(true);
        for (auto value : values) {
            QAction* a = menu->addAction(label(value));
            a->setCheckable(true);
            group->addAction(a);
            // Both captures are copies, because the handler outlives this call and the loop
            // variable.
            connect(a, &QAction::triggered, this, [choose, value] { choose(value); });
            // Filled in the order of the values: refresh() compares item i with entry i of the
            // same array.
            into.push_back(a);
        }
    };
    choice(QStringLiteral("Waveform Position"), allWaveformPositions, positions_,
           [&layout](WaveformPosition v) { layout.waveformPosition = v; });
    choice(QStringLiteral("Waveform Colours"), allWaveformColors, colours_,
           [&layout](WaveformColors v) { layout.waveformColors = v; });
    connect(view->addAction(QStringLiteral("Reset Layout")), &QAction::triggered, this, [&layout] { layout.reset(); });
    DisplaySettings& display = c_.display;
    choice(QStringLiteral("Key Notation"), allKeyNotations, notations_,
           [&display](KeyNotation v) { display.keyNotation = v; });
    view->addSeparator();
    QAction* clear = view->addAction(QStringLiteral("Clear Filters"));
    clear->setShortcut(ShellKeys::clearFilters());
    connect(clear, &QAction::triggered, this, [&app] { app.library().clearFilters(); });
    view->addSeparator();
    fullScreen_ = view->addAction(QStringLiteral("Full Screen"));
    fullScreen_->setCheckable(true);
    fullScreen_->setShortcut(ShellKeys::fullScreen());
    connect(fullScreen_, &QAction::triggered, this, [this] {
        // Decides by the window's real state, not by the tick, which Qt has already flipped by the
        // time triggered arrives. The refresh afterwards puts the tick back in line with the
        // window.
        if (window_.isFullScreen()) window_.showNormal();
        else window_.showFullScreen();
        refreshFullScreen();
    });
    // The frame clock has no connection to refresh(), so its tick is brought up to date as the
    // menu opens.
    connect(view, &QMenu::aboutToShow, this, &AppCommands::refreshUnannounced);
}

void AppCommands::buildLibrary() {
    QMenu* library = bar_->addMenu(QStringLiteral("Library"));
    LibraryViewModel& lib = c_.app.library();
    bpmMenu_ = library->addMenu(QStringLiteral("BPM Detection Range"));
    for (const BPMRange range : BPMRange::presets()) {
        QAction* a = bpmMenu_->addAction(QString::fromStdString(range.label()));
        connect(a, &QAction::triggered, this, [&lib, range] { lib.bpmRange = range; });
        // Parallel to BPMRange::presets(); refresh() rewrites these titles by index to move the
        // tick.
        bpm_.push_back(a);
    }
    connect(library->addAction(QStringLiteral("Re-analyze Entire Library")), &QAction::triggered, this,
            [&lib] { lib.reanalyzeAll(); });
    library->addSeparator();

    rate_ = library->addMenu(QStringLiteral("Rate Selected Tracks"));
    // Counts down so the best rating is on top: 3 gives a title of three stars and 0 gives "No
    // Rating". As a result ratings_[0] is the five-star item.
    for (int stars = 5; stars >= 0; --stars) {
        QAction* a = rate_->addAction(stars > 0 ? QString(stars, QChar(0x2605)) : QStringLiteral("No Rating"));
        a->setShortcut(ShellKeys::rating(stars));
        connect(a, &QAction::triggered, this, [this, &lib, stars] { lib.setRating(stars, selectedIDs()); });
        ratings_.push_back(a);
    }
    colour_ = library->addMenu(QStringLiteral("Colour Selected Tracks"));
    for (std::size_t i = 0; i < TrackColor::names.size(); ++i) {
        const auto name = TrackColor::names[i];
        // The name is passed with its length, so it does not need a terminating zero.
        QAction* a = colour_->addAction(QString::fromLatin1(name.data(), qsizetype(name.size())));
        // The stored colour is the position in TrackColor::names, so reordering the names would
        // change what these items assign.
        const auto index = std::int64_t(i);
        connect(a, &QAction::triggered, this, [this, &lib, index] { lib.setColor(index, selectedIDs()); });
        colourItems_.push_back(a);
    }
    // The separator and "None" join the list so they are switched with the colours. Only the
    // leading entries therefore match TrackColor::names by index.
    colourItems_.push_back(colour_->addSeparator());
    QAction* none = colour_->addAction(QStringLiteral("None"));
    // Passes no value instead of an index, which keeps "None" distinct from colour 0.
    connect(none, &QAction::triggered, this, [this, &lib] { lib.setColor(std::nullopt, selectedIDs()); });
    colourItems_.push_back(none);

    editTags_ = library->addAction(QStringLiteral("Edit Tags of Selected Tracks\u2026"));
    editTags_->setShortcut(ShellKeys::editTags());
    connect(editTags_, &QAction::triggered, this, [&lib] {
        // The selected rows that are visible, in the table's order; present even when empty.
        const auto& selection = lib.selection();
        // Leaves tagEditorIDs untouched when nothing is selected, because even an empty list
        // counts as present.
        if (selection.empty()) return;
        std::vector<LibraryViewModel::TrackID> ids;
        // Walking the visible tracks gives the table's order and drops hidden ones: a selection of
        // 3, 7 and 9 with rows 9, 5, 7 yields 9, 7.
        for (const LibraryTrack& track : lib.visibleTracks())
            if (selection.contains(track.id)) ids.push_back(track.id);
        lib.tagEditorIDs = std::move(ids);
    });
    QAction* duplicates = library->addAction(QStringLiteral("Find Duplicates\u2026"));
    duplicates->setShortcut(ShellKeys::findDuplicates());
    connect(duplicates, &QAction::triggered, this, [&lib] { lib.showDuplicates = true; });
    library->addSeparator();
    autoCues_ = library->addAction(QStringLiteral("Automatic Hot Cues for New Tracks"));
    autoCues_->setCheckable(true);
    // Sets the library first and reads the value back, as the frame rate item does.
    connect(autoCues_, &QAction::triggered, this, [this, &lib](bool on) {
        lib.setAutoCues(on);
        refreshUnannounced();
    });
    applyAutoCues_ = library->addAction(QStringLiteral("Set Automatic Hot Cues on Selected Tracks"));
    connect(applyAutoCues_, &QAction::triggered, this, [this, &lib] { lib.applyAutoCues(selectedIDs()); });
    connect(library, &QMenu::aboutToShow, this, &AppCommands::refreshUnannounced);
}

void AppCommands::buildDeck() {
    // The keys in brackets are part of the titles only; no shortcut is set on these items. If a
    // key changes elsewhere, its title has to be edited here as well.
    QMenu* deck = bar_->addMenu(QStringLiteral("Deck"));
    AppModel& app = c_.app;
    auto add = [this, deck](const QString& title, std::function<void()> act) {
        connect(deck->addAction(title), &QAction::triggered, this, std::move(act));
    };
    // Acts on the active deck, clamped to the decks as the key filter does.
    auto onDeck = [this, &app](void (DeckViewModel::*call)()) {
        // The member pointer is stored, while the deck is chosen at each click, so an item follows
        // the active deck. The check for an empty list is needed because deckIndex() returns 0
        // even then.
        return [this, &app, call] {
            if (!app.decks().empty()) (app.deck(deckIndex()).*call)();
        };
    };
    add(QStringLiteral("Make Deck A Active   (1)"), [&app] { app.activeDeckIndex = 0; });
    add(QStringLiteral("Make Deck B Active   (2)"), [&app] { app.activeDeckIndex = 1; });
    add(QStringLiteral("Load Selected Track to Deck A   (Shift+\u2190)"), [&app] { app.loadSelection(0); });
    add(QStringLiteral("Load Selected Track to Deck B   (Shift+\u2192)"), [&app] { app.loadSelection(1); });
    deck->addSeparator();
    add(QStringLiteral("Play / Pause   (Space)"), onDeck(&DeckViewModel::togglePlay));
    add(QStringLiteral("Cue   (C)"), onDeck(&DeckViewModel::cue));
    deck->addSeparator();
    add(QStringLiteral("Toggle Key Lock   (K)"), onDeck(&DeckViewModel::toggleKeyLock));
    add(QStringLiteral("Reset Tempo   (0)"), onDeck(&DeckViewModel::resetTempo));
    deck->addSeparator();
    add(QStringLiteral("Tap Tempo   (T)"), onDeck(&DeckViewModel::tap));
    add(QStringLiteral("Set Downbeat at Playhead"), onDeck(&DeckViewModel::setDownbeatHere));
    add(QStringLiteral("Halve BPM"), onDeck(&DeckViewModel::halveBPM));
    add(QStringLiteral("Double BPM"), onDeck(&DeckViewModel::doubleBPM));
    deck->addSeparator();
    // Sync is a call on the application model that takes an index, so it cannot go through onDeck,
    // which calls a deck's own method.
    add(QStringLiteral("Sync Active Deck"), [this, &app] { app.toggleSync(deckIndex()); });
    add(QStringLiteral("Quantize On/Off"), [&app] { app.quantize = !app.quantize(); });
    add(QStringLiteral("Center Crossfader"), [&app] { app.crossfader = 0.0; });
}

void AppCommands::buildWindow() {
    windowMenu_ = bar_->addMenu(QStringLiteral("Window"));
    QAction* minimize = windowMenu_->addAction(QStringLiteral("Minimize"));
    minimize->setShortcut(ShellKeys::minimize());
    connect(minimize, &QAction::triggered, this, [this] {
        // The active window may be a secondary one, and that is the one to minimize. With none
        // active, the main window is taken.
        QWidget* active = QApplication::activeWindow();
        (active ? active : &window_)->showMinimized();
    });
    windowMenu_->addSeparator();
    QAction* main = windowMenu_->addAction(QStringLiteral("Main Window"));
    main->setShortcut(ShellKeys::mainWindow());
    connect(main, &QAction::triggered, this, [this] {
        if (c_.showMainWindow) c_.showMainWindow();
    });
    windowMenu_->addSeparator();
    // The list is rebuilt at each opening, so titles and open windows need no tracking in between.
    // Its entries are appended after the separator above.
    connect(windowMenu_, &QMenu::aboutToShow, this, &AppCommands::fillWindowList);
}

void AppCommands::buildHelp() {
    QMenu* help = bar_->addMenu(QStringLiteral("Help"));
    AppModel& app = c_.app;
    connect(help->addAction(QStringLiteral("Welcome Tour")), &QAction::triggered, this, [&app] { app.startTour(); });
    QAction* shortcuts = help->addAction(QStringLiteral("Keyboard Shortcuts"));
    shortcuts->setShortcut(ShellKeys::shortcuts());
    connect(shortcuts, &QAction::triggered, this, [&app] { app.showShortcuts = true; });
    help->addSeparator();
    connect(help->addAction(QStringLiteral("About Quillfen Pro")), &QAction::triggered, this, &AppCommands::showAbout);
}

// ---- following the models ------------------------------------------------------

void AppCommands::refresh() {
    // Runs on every connected change, however small, so the steps below compare before they set.
    ++refreshes_;
    const LibraryViewModel& lib = c_.app.library();

    // File: the watch row and the stop row.
    const auto& watched = lib.watchedFolder();
    setText(watch_, watched ? QStringLiteral("Change Watched Folder\u2026") : QStringLiteral("Watch a Folder for New Music\u2026"));
    if (watched) {
        // The title is built only when the row is about to appear or the folder differs, not on
        // each unrelated change.
        if (!stopShown_ || stopFolder_ != *watched) {
            stopFolder_ = *watched;
            setText(stopWatching_, QStringLiteral("Stop Watching \u201c") + escaped(folderName(*watched)) +
                                       QStringLiteral("\u201d"));
        }
        // Inserted only on the step from hidden to shown; stopShown_ records whether the row is in
        // the menu.
        if (!stopShown_) file_->insertAction(crateDivider_, stopWatching_);
        stopShown_ = true;
    } else if (stopShown_) {
        // removeAction() detaches the action without deleting it, so the same object can be
        // inserted again later.
        file_->removeAction(stopWatching_);
        stopShown_ = false;
    }

    // Edit
    const bool canUndo = c_.undo.canUndo(), canRedo = c_.undo.canRedo();
    // The name is asked for only when there is something to undo. An empty name gives plain
    // "Undo"; "Cut & Move" gives "Undo Cut && Move", which the menu shows with a single ampersand.
    const QString undoName = canUndo ? c_.undo.undoActionName() : QString();
    const QString redoName = canRedo ? c_.undo.redoActionName() : QString();
    setText(undoAction_, undoName.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + escaped(undoName));
    setText(redoAction_, redoName.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + escaped(redoName));
    setEnabled(undoAction_, canUndo);
    setEnabled(redoAction_, canRedo);

    // View
    setText(waveforms_, c_.layout.waveformsVisible() ? QStringLiteral("Hide Waveforms") : QStringLiteral("Show Waveforms"));
    for (std::size_t i = 0; i < positions_.size(); ++i)
        setChecked(positions_[i], allWaveformPositions[i] == c_.layout.waveformPosition());
    for (std::size_t i = 0; i < colours_.size(); ++i)
        setChecked(colours_[i], allWaveformColors[i] == c_.layout.waveformColors());
    for (std::size_t i = 0; i < notations_.size(); ++i)
        setChecked(notations_[i], allKeyNotations[i] == c_.display.keyNotation());

    // Library
    const BPMRange range = lib.bpmRange();
    if (range.lower != bpmMarked_) {
        bpmMarked_ = range.lower;
        const auto presets = BPMRange::presets();
        // The tick is part of the title, so each title is rebuilt from its preset, which also
        // removes the old tick. A range equal to no preset leaves them without one.
        for (std::size_t i = 0; i < presets.size(); ++i)
            setText(bpm_[i], QString::fromStdString(presets[i].label()) +
                                 (presets[i] == range ? QStringLiteral("  \u2713") : QString()));
    }
    // One condition covers the four commands that work on the selection; an empty selection
    // disables them.
    const bool any = !lib.selection().empty();
    setMenuEnabled(rate_, ratings_, any);
    setMenuEnabled(colour_, colourItems_, any);
    setEnabled(editTags_, any);
    setEnabled(applyAutoCues_, any);
}

void AppCommands::refreshUnannounced() {
    // Covers the two values whose changes may reach no connected signal. It runs at start, when
    // the View or Library menu opens, and after either item is clicked.
    setChecked(lowFrameRate_, c_.frameClock.lowFrameRate());
    setChecked(autoCues_, c_.app.library().autoCues());
}

void AppCommands::refreshEditTargets() {
    QWidget* focus = QApplication::focusWidget();
    // Each command is judged alone: a read-only view with copy() and selectAll() but no cut() or
    // paste() enables just those two.
    for (std::size_t i = 0; i < editTargets_.size(); ++i) setEnabled(editTargets_[i], hasSlot(focus, editSlots[i]));
}

void AppCommands::refreshFullScreen() { setChecked(fullScreen_, window_.isFullScreen()); }

bool AppCommands::eventFilter(QObject* watched, QEvent* event) {
    // Catches state changes made outside the menu, such as by the window manager. The event is
    // only observed and then passed on to the base class.
    if (watched == &window_ && event->type() == QEvent::WindowStateChange) refreshFullScreen();
    return QObject::eventFilter(watched, event);
}

void AppCommands::fillWindowList() {
    for (QAction* a : windowList_) {
        windowMenu_->removeAction(a);
        // Removal from the menu takes effect at once, but deletion waits for the event loop, so an
        // action is not destroyed while its own signal may still be running.
        a->deleteLater();
    }
    windowList_.clear();
    QWidget* active = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Ordinary windows only: no dialogs, popups, tool tips or menus.
        if (!w->isVisible() || w->windowType() != Qt::Window) continue;
        // Window titles are free text, so an ampersand in one must not turn into a mnemonic.
        QAction* a = windowMenu_->addAction(escaped(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == active);
        // A window can be destroyed between filling the list and the click; the guarded pointer is
        // then null and the handler does nothing.
        const QPointer<QWidget> target(w);
        connect(a, &QAction::triggered, this, [target] {
            if (!target) return;
            // showNormal() is limited to minimized windows, because it would also take a maximized
            // or full-screen window out of that state.
            if (target->isMinimized()) target->showNormal();
            target->raise();
            target->activateWindow();
        });
        windowList_.push_back(a);
    }
}

void AppCommands::showAbout() {
    // A second request brings the open box forward instead of stacking another one on it.
    if (about_) {
        about_->raise();
        return;
    }
    auto* box = new QMessageBox(&window_);
    box->setWindowTitle(QStringLiteral("About Quillfen Pro"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Quillfen Pro"));
    box->setInformativeText(QStringLiteral("Version " QF_VERSION "\nA two-deck DJ application for Linux.\nGPL-3.0-or-later"));
    // QMessageBox has no call for this label's text format, so the label is found by the name Qt
    // gives it. It exists only after setInformativeText(), and if the name is not found the step
    // is skipped.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box->setStandardButtons(QMessageBox::Ok);
    // The box deletes itself when closed, which is why it is created on the heap and not as a
    // local.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    about_ = box;
    // open() returns at once, unlike exec(), so no nested event loop runs while the box is up.
    box->open();
}

} // namespace qf::app
