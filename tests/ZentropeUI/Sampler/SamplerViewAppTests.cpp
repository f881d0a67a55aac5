// The Sampler tab in the real window on the app harness: the real sampler
// model on the engine's voices, generated WAVs, a real library and clip
// store in the test's folder, the saved drops through the app's hook and the
// open panel recorded. The cells' states and pixels, the toolbar, the
// rename popover, the alert, the pad menu and its five sources, the layout,
// and the screenshots in build/screens/sampler/.
#include "../support/AppTestSupport.h"
#include "WidgetTestSupport.h"
#include "../DeckViews/DeckViewTestSupport.h"
#include "../support/Screenshot.h"
#include "../../Analysis/PipelineFixtures.h"
#include "../../Platform/MediaFixtures.h"

#include "Bridge/BridgeClipStore.h"
#include "Desktop/RecordingServices.h"
#include "Library/LibraryDate.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"
#include "ZentropeUI/Foundation/HexColor.h"
#include "ZentropeUI/Sampler/SamplerBank.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/PanelScroll.h"
#include "ZentropeUI/Sampler/SamplerView.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>

// Named, so the unity build keeps these helpers apart from other files'.
namespace sampler_tab {
namespace {

using namespace qf;
using Mode = SamplerPad::Mode;

using test::over;

// Widgets follow the model only when it publishes, so tests call this after a change to the model
// and before they read a widget or a pixel.
void pump() { test::pumpWindow(); }

// A separator becomes a dash, so one list comparison checks the order of the items and where the
// separator sits. A submenu shows only as its title; call this again on its menu() for what is
// inside.
QStringList texts(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}
// Compares the raw action text, so a name with an ampersand must be given as the menu stores it:
// "R&B Intro" is found as "R&&B Intro". Looks at the top level only and gives null when nothing
// matches.
QAction* item(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

// A library track with the given title and tempos.
LibraryTrack addTrack(LibraryViewModel& library, const QString& path, const std::string& title, double duration,
                      std::optional<double> tagBPM) {
    // The row goes straight into the repository, so a test picks the title, length and tempo tag
    // itself, whatever the file holds. With no `tagBPM` the track has no tempo tag.
    ImportedMetadata meta(title);
    meta.duration = duration;
    meta.tagBPM = tagBPM;
    auto row = library.repository().insert(path.toStdString(), meta, dateFromSecondsSince1970(1'700'000'000));
    EXPECT_TRUE(row.has_value());
    // The insert went past the view model, so it has to read the repository again before the track
    // can be selected or looked up by id. A failed insert is recorded as a test failure and gives
    // back a default track.
    library.reload();
    return row ? *row : LibraryTrack{};
}

// Declared early because `Prepare` names the struct and the struct's own constructor takes a
// `Prepare`.
struct SamplerWindow;
using Prepare = std::function<void(SamplerWindow&)>;

// One running app with its main window, for a single test. Order matters: `prepare` writes files
// into the library folder, the hooks go into the harness, `build` starts the app, and only then
// are the views made on it. The window stays hidden until `show`, so a test can still change
// things first.
struct SamplerWindow {
    explicit SamplerWindow(int drops = 0, QStringList extraArgs = {}, const Prepare& prepare = {})
        : h(test::AppHarness::Options{2, true, std::nullopt}) {
        // Runs before anything is built, since the stored bank and clips must be on disk when the
        // app starts. A `prepare` function may use `h`'s folder, `storePad` and `storeClip`, but
        // not `sampler()` or `tab()`, as the window is still null here.
        if (prepare) prepare(*this);
        saved.directory = QString::fromStdString(dropsDir.path().string());
        for (int i = 0; i < drops; ++i) {
            const std::string file = "drop" + std::to_string(i) + ".wav";
            test::writeWav(dropsDir / file, test::clickPcm(0.4));
            // The first four drops take their names from `dropNames`; after those the name is
            // counted from 1, so a fifth drop (i = 4) would be "Drop 5".
            saved.drops.push_back({QString::fromStdString(file), dropNames.value(i, QStringLiteral("Drop %1").arg(i + 1))});
        }
        // The assignment replaces the whole argument list, so the program name and the library
        // folder are given again ahead of the extra ones. Without them the app would not be
        // pointed at the test's folder.
        if (!extraArgs.isEmpty())
            h.options.arguments = QStringList{QStringLiteral("quillfen"), QStringLiteral("--library"), h.folderPath()} + extraArgs;
        // Has to be set before `build`, which makes the services. The drops lambda copies `saved`
        // at the time of each call, so a test can change `w.saved` later and the next menu it
        // makes shows the new drops.
        h.extraServices = [this](AppModel::Services& s) {
            s.savedDrops = [this] { return saved; };
            // An estimator that finds no tempo keeps results apart from any analysis of the click
            // audio: a pad's tempo then comes from what the test gave, the library or clip, or the
            // length of the sound.
            s.sampler.estimateTempo = [](const std::string&) { return std::optional<double>(); };
        };
        h.build();
        (void)settle();
        // Loads begun at start-up, such as the starter drops, have had their chance to end before
        // the window is made. That wait's result is not checked here, so a test that depends on it
        // calls `settle` again and asserts it.
        view = std::make_unique<MainView>(app().mainViewHost(), layout);
        views = installAppViews(*view, app(), layout);
    }
    ~SamplerWindow() {
        // An alert is a top-level window of its own and the list covers the whole application. One
        // left open would be picked up by `alert()` in the next test, and the screenshot test does
        // end with one open.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
        // The view works on the app inside `h`, so it goes first, while the app is still whole.
        // The pump then lets events already queued run before the members are destroyed.
        view.reset();
        pump();
    }
    AppModel& app() { return h.app(); }
    SamplerViewModel& sampler() { return app().sampler(); }
    void show() {
        // The same size as the screenshots, and the one the layout test starts from. Waiting for
        // the window to be exposed matters because checks such as isVisible and the pixel probes
        // need a window that is really shown and laid out.
        view->resize(1472, 924);
        view->show();
        view->activateWindow();
        (void)QTest::qWaitForWindowExposed(view.get(), 5000);
        pump();
    }
    // Switches through the model, as the app does, and returns the view now shown. Leaving the tab
    // drops its view, so a pointer from an earlier visit must not be used again; take the new one
    // from here.
    SamplerView* choose() {
        app().browserTab = BrowserTab::sampler;
        pump();
        return tab();
    }
    // Null while another tab is shown, because the cast then fails or there is no content. Callers
    // that go on to use the cells need the Sampler tab in front.
    SamplerView* tab() { return qobject_cast<SamplerView*>(views.library->content()); }
    // True once no pad is loading, false if `pumpUntil` gives up first. A load that fails also
    // leaves the loading set, so true means finished and not that a sound arrived; check the pad
    // or the message for that.
    bool settle() {
        return test::pumpUntil([&] { return sampler().loading().empty(); });
    }
    // The extension is only part of the name: "Horn Stab.aif" gets its audio from the same writer
    // as every .wav here. Using a name twice overwrites the earlier file.
    QString wav(const std::string& name, double seconds) {
        const auto path = folder / name;
        test::writeWav(path, test::clickPcm(seconds));
        return QString::fromStdString(path.string());
    }
    // A pad with a sound of `seconds`, as a load leaves it.
    void fill(int pad, const QString& name, double seconds, std::optional<double> bpm) {
        // Without a `bpm` the sounds of 0.4 s used in these tests arrive as a ONE-SHOT. The
        // assertion on the next line returns from this helper only, so the calling test carries on
        // after a failed load.
        sampler().load(pad, wav(name.toStdString() + ".wav", seconds), name, bpm);
        ASSERT_TRUE(settle());
        pump();
    }
    // Pumps first so that the picture shows the latest state. The 32-bit format without alpha lets
    // two grabs be compared directly. The probes use widget coordinates as image coordinates,
    // which holds at a device pixel ratio of 1.
    QImage grab(QWidget* w) {
        pump();
        return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QMessageBox* alert() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    // The menu is built anew on each call and belongs to the caller. In `item(*w.menu(2),
    // ...)->trigger()` the temporary lives to the end of the statement, long enough for the
    // action; to keep an action longer, keep the menu in a variable.
    std::unique_ptr<QMenu> menu(int pad) { return tab()->cell(pad)->menuButton()->makeMenu(); }
    // Before build: a bank whose pad `index` holds a generated sound.
    void storePad(int index, SamplerPad pad, double seconds) {
        const auto dir = std::filesystem::path(h.folderPath().toStdString()) / "Sampler";
        std::filesystem::create_directories(dir);
        // The file is named by the pad's index, so two stored pads never share one, and whatever
        // file name the caller's pad had is replaced.
        pad.fileName = QStringLiteral("PAD%1.wav").arg(index);
        test::writeWav(dir / pad.fileName->toStdString(), test::clickPcm(seconds));
        bank.pads[std::size_t(index)] = pad;
        // Opening the stream empties the file and the whole bank is written again. Earlier pads
        // survive because they are kept in the `bank` member, so several calls build up one bank.
        std::ofstream(dir / "bank.json") << *bank.toJson();
    }
    // Before build: a bridge clip of `bpm` at the front of the store.
    void storeClip(const std::string& name, double bpm) {
        BridgeClipStore clips(std::filesystem::path(h.folderPath().toStdString()) / "Bridges" / "Clips");
        ClipAudio audio;
        audio.sampleRate = 44100;
        audio.bpm = bpm;
        audio.beats = 16;
        // Sixteen beats at the clip's tempo, in frames: at 123.6 BPM that is 16 * 60 / 123.6 =
        // 7.767 s, or 342524 frames. The length and the stated tempo must agree, since a loop is
        // fitted to whole bars.
        audio.left.assign(std::size_t(16 * 60 / bpm * 44100), 0.1f);
        audio.right = audio.left;
        ASSERT_TRUE(clips.add(audio, name, "test").has_value());
    }

    desktop::RecordingServices services;
    // Both folders are declared before `h`, so they are destroyed after it and the app never
    // outlives its files.
    TempDir folder{"qf-sampler-tab"};
    TempDir dropsDir{"qf-sampler-drops"};
    QStringList dropNames{QStringLiteral("Wepa"), QStringLiteral("R&B Intro"), QStringLiteral("Air Horn"),
                          QStringLiteral("Siren")};
    SavedDrops saved;
    SamplerBank bank = SamplerBank::defaults();
    test::AppHarness h;
    // In memory, so a test neither reads nor changes real settings. `layout` is built on it and
    // `view` on `layout`, so these three must stay in this order.
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    std::unique_ptr<MainView> view;
    AppViews views;
};


TEST(SamplerTab, ReachedByItsLaunchArgumentAndMadeAfreshOnEachVisit) {
    // The tab comes from the launch arguments, which is why `choose` is not called before the
    // first check.
    SamplerWindow w(0, {QStringLiteral("--tab"), QStringLiteral("sampler")});
    w.show();
    SamplerView* first = w.tab();
    ASSERT_NE(first, nullptr);
    // The menu lasts only for this statement and nothing about it is checked: it is enough that an
    // empty pad's menu can be filled.
    first->cell(0)->fillMenu(*std::make_unique<QMenu>());
    w.fill(1, QStringLiteral("Horn"), 0.4, std::nullopt);
    first = w.tab();
    first->startRename(1);
    pump();
    EXPECT_EQ(first->renaming(), std::optional<int>(1));
    // Leaves the tab with the rename still open. The rename belongs to the view and not to the
    // model, so it has to be gone when the tab comes back. `first` is not used after this.
    w.app().browserTab = BrowserTab::library;
    pump();
    EXPECT_EQ(w.tab(), nullptr);
    SamplerView* again = w.choose();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->renaming());
    EXPECT_FALSE(again->renamePopover()->isOpen());
    // A trigger from elsewhere (a controller pad) shows at the next publication.
    w.sampler().trigger(1);
    pump();
    // Pad 1 holds a ONE-SHOT, so playing shows as a lit waveform; a playing LOOP would show the
    // stop symbol.
    EXPECT_TRUE(again->cell(1)->trigger()->isLit());
    EXPECT_EQ(again->cell(1)->trigger()->content(), PadTrigger::Content::waveform);
}

// The data of a LOOP pad for `storePad`, which adds the file name. Sync is left as
// `SamplerPad::empty` sets it, and the tests below see it lit when there is a tempo. For a
// ONE-SHOT, change the mode on the result.
SamplerPad loopPad(const QString& name, std::optional<double> bpm, std::int64_t colour = 0) {
    SamplerPad pad = SamplerPad::empty(0, colour);
    pad.name = name;
    pad.mode = Mode::loop;
    pad.bpm = bpm;
    return pad;
}

TEST(SamplerTab, CellStates) {
    // Pad 0 is on disk before the start, so it comes up filled, while pad 1 stays free for the
    // empty and loading states. One test then walks a pad through each look of a cell.
    SamplerWindow w(0, {}, [](SamplerWindow& w) { w.storePad(0, loopPad(QStringLiteral("Conga"), 122.5), 0.4); });
    w.show();
    SamplerView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    // Gives the empty pad the same colour as pad 0, so both are measured against one red.
    w.sampler().setColor(1, 0);
    pump();
    const QColor red = Theme::cueColors()[0];
    SamplerPadCell* cell = tab->cell(1);
    // `cell` is captured by reference, so the probe follows it when it is pointed at another pad
    // further down. It reads 3 pixels in from the badge's left edge at mid height, to stay clear
    // of whatever is drawn in the middle.
    const auto badgeProbe = [&] {
        const QImage image = w.grab(cell);
        const QRect b(cell->badge()->mapTo(cell, QPoint(0, 0)), cell->badge()->size());
        return image.pixelColor(b.left() + 3, b.center().y());
    };
    // Six steps of 255 per channel leave room for rounding when colours are blended, yet tell the
    // dim badge from the full one.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
    };

    // Empty.
    EXPECT_TRUE(near(badgeProbe(), over(withAlpha(red, 0.35), Theme::panelRaised()))) << badgeProbe().name().toStdString();
    EXPECT_EQ(cell->nameText()->text(), u"Empty");
    EXPECT_EQ(cell->nameText()->color(), Theme::dimText());
    EXPECT_EQ(cell->trigger()->content(), PadTrigger::Content::dropAudio);
    EXPECT_FALSE(cell->trigger()->isEnabled());
    EXPECT_TRUE(cell->modeChip()->isHidden());
    EXPECT_TRUE(cell->syncChip()->isHidden());
    EXPECT_FALSE(cell->levelSlider()->isEnabled());
    EXPECT_DOUBLE_EQ(cell->levelSlider()->value(), 0.9);
    EXPECT_EQ(cell->trigger()->toolTip(), u"Drop a sound here or use the \u22EF menu");
    EXPECT_EQ(cell->trigger()->accessibleName(), u"Sampler pad 2 empty");

    // A sound, idle: a LOOP at 122.5 BPM.
    cell = tab->cell(0);
    EXPECT_TRUE(near(badgeProbe(), red));
    EXPECT_EQ(cell->nameText()->text(), u"Conga");
    EXPECT_EQ(cell->nameText()->color(), Theme::text());
    EXPECT_FALSE(cell->tempoText()->isHidden());
    // Halves round away from zero, so 122.5 shows as 123.
    EXPECT_EQ(cell->tempoText()->text(), u"123");
    EXPECT_EQ(cell->trigger()->content(), PadTrigger::Content::play);
    EXPECT_TRUE(cell->trigger()->isEnabled());
    {
        const QImage image = w.grab(cell);
        // The middle of the button falls on the symbol and 8 pixels in from the left falls on the
        // bare fill, so the two points check symbol and background apart.
        const QRect t(cell->trigger()->geometry());
        EXPECT_TRUE(near(image.pixelColor(t.center()), red)) << "play symbol";
        const QColor fill = image.pixelColor(t.left() + 8, t.center().y());
        EXPECT_TRUE(near(fill, over(QColor::fromRgbF(0, 0, 0, 0.35f), Theme::panelRaised()))) << fill.name().toStdString();
    }
    EXPECT_EQ(cell->modeChip()->text(), u"LOOP");
    EXPECT_TRUE(cell->modeChip()->isLit());
    EXPECT_TRUE(cell->syncChip()->isVisible());
    EXPECT_TRUE(cell->syncChip()->isLit());
    EXPECT_TRUE(cell->levelSlider()->isEnabled());
    EXPECT_EQ(cell->trigger()->toolTip(), u"Start / stop the loop");
    EXPECT_EQ(cell->trigger()->accessibleName(), u"Sampler pad 1 Conga");

    // Playing LOOP: black stop over red, the glow outside, the cell's border.
    QTest::mouseClick(cell->trigger(), Qt::LeftButton);
    pump();
    ASSERT_TRUE(w.sampler().playing().contains(0));
    EXPECT_EQ(cell->trigger()->content(), PadTrigger::Content::stop);
    {
        const QImage image = w.grab(cell);
        const QRect t(cell->trigger()->geometry());
        EXPECT_TRUE(near(image.pixelColor(t.center()), Qt::black));
        EXPECT_TRUE(near(image.pixelColor(t.left() + 8, t.center().y()), red));
        // Four pixels to the left of the button, outside its own area. The glow fades with
        // distance, so only a rise in red of more than 8 over the plain panel is asked for, not an
        // exact colour.
        const QColor glow = image.pixelColor(t.left() - 4, t.center().y());
        EXPECT_GT(glow.red() - Theme::panelRaised().red(), 8) << glow.name().toStdString();
        // Either of the two outermost columns may carry the border, depending on how its edge
        // falls on the pixels.
        EXPECT_TRUE(near(image.pixelColor(0, image.height() / 2), red) ||
                    near(image.pixelColor(1, image.height() / 2), red));
    }
    // A click on a playing loop stops it at once.
    QTest::mouseClick(cell->trigger(), Qt::LeftButton);
    pump();
    EXPECT_FALSE(w.sampler().playing().contains(0));

    // Playing ONE-SHOT: waveform, no tempo, "1-SHOT" unlit, no SYNC.
    w.sampler().setMode(0, Mode::oneShot);
    w.sampler().trigger(0);
    pump();
    EXPECT_EQ(cell->trigger()->content(), PadTrigger::Content::waveform);
    EXPECT_TRUE(cell->tempoText()->isHidden());
    EXPECT_EQ(cell->modeChip()->text(), u"1-SHOT");
    EXPECT_FALSE(cell->modeChip()->isLit());
    EXPECT_TRUE(cell->syncChip()->isHidden());
    EXPECT_EQ(cell->trigger()->toolTip(), u"Play");

    // Loading a first sound: the badge dim, "Empty", the spinner, no chips.
    SamplerPadCell* second = tab->cell(1);
    w.sampler().load(1, w.wav("Long.wav", 6));
    pump();
    // The load runs on its own, and even a 6 s file may be done by the time the pump returns. The
    // loading look is then skipped instead of failing; the finished state below is checked in both
    // cases.
    if (w.sampler().loading().contains(1)) {
        EXPECT_EQ(second->nameText()->text(), u"Empty");
        EXPECT_EQ(second->trigger()->content(), PadTrigger::Content::spinner);
        EXPECT_TRUE(second->spinner()->isVisible());
        EXPECT_FALSE(second->trigger()->isEnabled());
        EXPECT_TRUE(second->modeChip()->isHidden());
    }
    ASSERT_TRUE(w.settle());
    pump();
    // No name was passed to `load`, so the pad takes the file's name without its extension.
    EXPECT_EQ(second->nameText()->text(), u"Long");
    EXPECT_FALSE(second->spinner()->isVisible());
}

TEST(SamplerTab, ColoursWrapAndTempoTexts) {
    SamplerWindow w(0, {}, [](SamplerWindow& w) {
        // Starts as a LOOP with a tempo and is turned into a ONE-SHOT that keeps it. The stored
        // 120 must stay hidden until the mode chip is clicked.
        SamplerPad stab = loopPad(QStringLiteral("Stab"), 120.0, 3);
        stab.mode = Mode::oneShot;
        w.storePad(3, stab, 0.4);
        SamplerPad free = loopPad(QStringLiteral("Free"), std::nullopt, 6);
        free.sync = true;
        w.storePad(6, free, 0.4);
        // A pad whose file went missing before start-up.
        SamplerPad ghost = loopPad(QStringLiteral("Ghost"), std::nullopt, 7);
        ghost.mode = Mode::oneShot;
        w.storePad(7, ghost, 0.4);
        // Removed only after `storePad` has written the bank, so bank.json still names the file
        // and the app starts with a pad whose sound is gone.
        std::filesystem::remove(std::filesystem::path(w.h.folderPath().toStdString()) / "Sampler" / "PAD7.wav");
    });
    w.show();
    SamplerView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    // Colours wrap every eight, also below zero: 9 gives 1, 11 gives 3 and -1 gives 7, which a
    // plain C++ remainder would leave at -1. The value 4 is already in range and stays.
    for (auto [index, expected] : std::vector<std::pair<std::int64_t, int>>{{9, 1}, {11, 3}, {-1, 7}, {4, 4}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(padColor(index), Theme::cueColors()[std::size_t(expected)]);
        w.sampler().setColor(2, index);
        pump();
        // The badge is drawn once with the raw index and once with the wrapped one. Equal pictures
        // show that the widget wraps the same way as `padColor`.
        const QImage a = w.grab(tab->cell(2)->badge());
        w.sampler().setColor(2, expected);
        pump();
        const QImage b = w.grab(tab->cell(2)->badge());
        EXPECT_EQ(a, b);
    }
    struct Row {
        Mode mode;
        std::optional<double> bpm;
        std::optional<QString> text;
    };
    const double nan = std::nan("");
    // The edges of the tempo text: halves round away from zero (122.5 to 123, -2.5 to -3), zero is
    // still shown, and NaN or a value as large as 1e12 gives no text. A ONE-SHOT shows none even
    // with a good tempo.
    for (const Row& row : {Row{Mode::loop, 121.4, QStringLiteral("121")}, Row{Mode::loop, 122.5, QStringLiteral("123")},
                           Row{Mode::loop, 0.0, QStringLiteral("0")}, Row{Mode::loop, -2.5, QStringLiteral("-3")},
                           Row{Mode::loop, nan, std::nullopt}, Row{Mode::loop, 1e12, std::nullopt},
                           Row{Mode::loop, std::nullopt, std::nullopt}, Row{Mode::oneShot, 120.0, std::nullopt}}) {
        SamplerPad pad = SamplerPad::empty(0, 0);
        pad.mode = row.mode;
        pad.bpm = row.bpm;
        EXPECT_EQ(padTempoText(pad), row.text) << (row.bpm ? *row.bpm : -999);
    }

    // A ONE-SHOT with a BPM: no tempo, no SYNC; as a LOOP both appear.
    SamplerPadCell* cell = tab->cell(3);
    EXPECT_TRUE(cell->tempoText()->isHidden());
    EXPECT_TRUE(cell->syncChip()->isHidden());
    // The tempo was kept all along, so switching to LOOP brings back 120 without a new load.
    QTest::mouseClick(cell->modeChip(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.sampler().pads()[3].mode, Mode::loop);
    EXPECT_EQ(cell->tempoText()->text(), u"120");
    EXPECT_TRUE(cell->syncChip()->isVisible());
    // A LOOP without a BPM: SYNC disabled and unlit even with sync on.
    cell = tab->cell(6);
    EXPECT_TRUE(cell->modeChip()->isLit());
    EXPECT_FALSE(cell->syncChip()->isEnabled());
    EXPECT_FALSE(cell->syncChip()->isLit());
    EXPECT_EQ(cell->syncChip()->toolTip(), u"This sound isn\u2019t a whole number of bars, so it can\u2019t follow the tempo");

    // The missing file: its name and the play symbol; a click plays nothing.
    w.sampler().message = std::nullopt;
    // The message is cleared first, so that nothing left from start-up stands in the way of the
    // click below.
    pump();
    cell = tab->cell(7);
    EXPECT_EQ(cell->nameText()->text(), u"Ghost");
    EXPECT_EQ(cell->trigger()->content(), PadTrigger::Content::play);
    QTest::mouseClick(cell->trigger(), Qt::LeftButton);
    pump();
    EXPECT_FALSE(w.sampler().playing().contains(7));
    EXPECT_EQ(cell->trigger()->content(), PadTrigger::Content::play);
}

TEST(SamplerTab, ToolbarStopAllQuantizeAndLevel) {
    SamplerWindow w;
    w.show();
    SamplerView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    ChipButton* stopAll = tab->stopAllButton();
    EXPECT_FALSE(stopAll->isEnabled());
    EXPECT_FALSE(stopAll->isOn());
    w.fill(0, QStringLiteral("Horn"), 0.4, std::nullopt);
    QTest::mouseClick(tab->cell(0)->trigger(), Qt::LeftButton);
    pump();
    EXPECT_TRUE(stopAll->isEnabled());
    EXPECT_TRUE(stopAll->isOn());
    // Pixels are read from a grab of the whole toolbar, so the button's place is mapped into the
    // toolbar's coordinates first.
    const QImage bar = w.grab(tab->toolbar());
    const QRect chip(stopAll->mapTo(tab->toolbar(), QPoint(0, 0)), stopAll->size());
    EXPECT_TRUE(test::isColour(bar, QPoint(chip.left() + 5, chip.center().y()), Theme::recording, 12))
        << bar.pixelColor(QPoint(chip.left() + 5, chip.center().y())).name().toStdString();
    QTest::mouseClick(stopAll, Qt::LeftButton);
    pump();
    EXPECT_TRUE(w.sampler().playing().empty());
    EXPECT_FALSE(stopAll->isEnabled());

    const bool before = w.sampler().quantize();
    // Both directions are checked: a click on the box must reach the model, and setting the model
    // back must reach the box after a pump.
    tab->quantizeBox()->click();
    EXPECT_EQ(w.sampler().quantize(), !before);
    w.sampler().quantize = before;
    pump();
    EXPECT_EQ(tab->quantizeBox()->isChecked(), before);
    EXPECT_EQ(tab->quantizeBox()->toolTip(), u"Pads wait for the next beat of the playing deck, so loops land in time");

    // A level away from both ends, so the drag has a known start and a clear way to go.
    w.sampler().volume = 0.3;
    pump();
    LineSlider* volume = tab->volumeSlider();
    EXPECT_EQ(volume->width(), 120);
    const double knob = volume->knobSize();
    // The middle of the knob at level 0.3: its left edge sits at 0.3 of the knob's travel, and
    // half a knob is added.
    const QPoint from(int(0.3 * volume->track(120) + knob / 2), volume->height() / 2);
    QTest::mousePress(volume, Qt::LeftButton, {}, from);
    // The drag goes on to x = 160 on a slider 120 pixels wide. The level has to stop at exactly
    // 1.0 and not run past it.
    for (int x = from.x(); x <= 160; x += 10) QTest::mouseMove(volume, QPoint(x, from.y()));
    QTest::mouseRelease(volume, Qt::LeftButton, {}, QPoint(160, from.y()));
    EXPECT_DOUBLE_EQ(w.sampler().volume(), 1.0);
    EXPECT_EQ(volume->toolTip(), u"Sampler level");
}

TEST(SamplerTab, RenameThroughThePopover) {
    SamplerWindow w;
    w.show();
    SamplerView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    w.fill(1, QStringLiteral("Horn"), 0.4, std::nullopt);
    w.fill(4, QStringLiteral("Siren"), 0.4, std::nullopt);
    {
        // The menu is destroyed at the end of this block, before the pump, so the rename it
        // started must not need the menu any longer.
        auto menu = w.menu(1);
        QAction* rename = item(*menu, QStringLiteral("Rename\u2026"));
        ASSERT_NE(rename, nullptr);
        rename->trigger();
    }
    pump();
    EXPECT_EQ(tab->renaming(), std::optional<int>(1));
    EXPECT_TRUE(tab->renamePopover()->isOpen());
    EXPECT_EQ(tab->renameField()->text(), u"Horn");
    EXPECT_EQ(tab->renameField()->placeholderText(), u"e.g. Horns, Siren, Conga loop");
    EXPECT_TRUE(tab->saveButton()->isDefault());
    // Everything is selected so that typing replaces the old name instead of adding to it.
    tab->renameField()->selectAll();
    QTest::keyClicks(tab->renameField(), QStringLiteral("Horns"));
    QTest::keyClick(tab->renameField(), Qt::Key_Return);
    pump();
    EXPECT_EQ(w.sampler().pads()[1].name, u"Horns");
    EXPECT_FALSE(tab->renaming());
    EXPECT_FALSE(tab->renamePopover()->isOpen());

    // Typed for pad 2 and cancelled, then pad 5: pad 5's name, only pad 5 changes.
    tab->startRename(1);
    // Text typed and then cancelled must change nothing on this pad, and must not turn up when the
    // field opens for another.
    QTest::keyClicks(tab->renameField(), QStringLiteral(" typed"));
    QTest::mouseClick(tab->cancelButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.sampler().pads()[1].name, u"Horns");
    EXPECT_FALSE(tab->renamePopover()->isOpen());
    tab->startRename(4);
    pump();
    // The field is filled from the pad at each start, so the text abandoned for pad 2 is gone.
    EXPECT_EQ(tab->renameField()->text(), u"Siren");
    tab->renameField()->selectAll();
    QTest::keyClicks(tab->renameField(), QStringLiteral("Siren 2"));
    QTest::mouseClick(tab->saveButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.sampler().pads()[4].name, u"Siren 2");
    EXPECT_EQ(w.sampler().pads()[1].name, u"Horns");

    // A blank entry closes and leaves the name.
    tab->startRename(4);
    tab->renameField()->selectAll();
    QTest::keyClicks(tab->renameField(), QStringLiteral("   "));
    QTest::keyClick(tab->renameField(), Qt::Key_Return);
    pump();
    EXPECT_EQ(w.sampler().pads()[4].name, u"Siren 2");
    EXPECT_FALSE(tab->renamePopover()->isOpen());
    // Escape only closes.
    tab->startRename(4);
    QTest::keyClicks(tab->renameField(), QStringLiteral("x"));
    QTest::keyClick(tab->renameField(), Qt::Key_Escape);
    pump();
    EXPECT_FALSE(tab->renaming());
    EXPECT_EQ(w.sampler().pads()[4].name, u"Siren 2");
}

TEST(SamplerTab, AFailedLoadOpensTheAlert) {
    SamplerWindow w;
    w.show();
    SamplerView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    const QString broken = QString::fromStdString((w.folder / "broken.mp3").string());
    // Plain text under an audio extension: the file exists and opens, and it is the decoding that
    // fails.
    std::ofstream(broken.toStdString()) << "not audio at all";
    w.sampler().load(2, broken);
    ASSERT_TRUE(w.settle());
    pump();
    QMessageBox* box = w.alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), u"Sampler");
    // Pads count from 0 in the model and from 1 in texts, so index 2 reads "pad 3". Only the start
    // is compared, as the reason after the colon comes from the loader.
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Couldn\u2019t load broken.mp3 on pad 3: "))) << box->text().toStdString();
    ASSERT_FALSE(box->buttons().isEmpty());
    // The alert stands for the model's message. Closing it must clear the message, or the next
    // publication could show the alert again.
    box->buttons().first()->click();
    pump();
    EXPECT_FALSE(w.sampler().message());
}

TEST(SamplerTab, MenuItemsFollowTheSources) {
    SamplerWindow w(2, {}, [](SamplerWindow& w) { w.storeClip("Conga", 123.6); });
    w.show();
    SamplerView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    // Drops and clips aside: a fresh empty pad with nothing selected.
    const SavedDrops drops = w.saved;
    w.saved.drops.clear();
    {
        // A second view on the same model, made with null as its fourth argument, so that it
        // offers no bridge clips. With the drops cleared as well, only the file item is left. The
        // main window's menu still lists the clip below.
        const SamplerView bare(w.sampler(), w.app().library(), [&w] { return w.saved; }, nullptr, w.app().frameClock());
        EXPECT_EQ(texts(*bare.cell(5)->menuButton()->makeMenu()), QStringList{QStringLiteral("Load Audio File\u2026")});
    }

    LibraryViewModel& library = w.app().library();
    const auto nine = addTrack(library, w.wav("nine.wav", 0.2), "Salt & Pepper", 200, std::nullopt);
    const auto four = addTrack(library, w.wav("four.wav", 0.2), "Four", 200, std::nullopt);
    const auto title = [&](qint64 id) { return QString::fromStdString(library.track(id)->title); };
    // With two tracks selected the item names the one with the lower id. The ids come from the
    // repository, so the test works out which is lower instead of relying on the order of the
    // inserts.
    const qint64 low = std::min(nine.id, four.id), high = std::max(nine.id, four.id);
    library.selection = std::set<LibraryViewModel::TrackID>{high, low};
    pump();
    // The ampersand in "Salt & Pepper" is doubled because Qt takes a single one in an action's
    // text as a keyboard mnemonic and would not draw it. The drops are still cleared here, so
    // their item is missing.
    EXPECT_EQ(texts(*w.menu(5)),
              (QStringList{QStringLiteral("Load Audio File\u2026"),
                           QStringLiteral("Load Selected Track (") + title(low).replace("&", "&&") + ")",
                           QStringLiteral("Bridge Clip (loop)")}));

    w.saved = drops;
    // Without a selection the track item goes away altogether; it is not left there disabled.
    library.selection = {};
    pump();
    auto menu = w.menu(5);
    EXPECT_EQ(texts(*menu), (QStringList{QStringLiteral("Load Audio File\u2026"), QStringLiteral("Announcer Drop"),
                                         QStringLiteral("Bridge Clip (loop)")}));
    EXPECT_EQ(texts(*item(*menu, QStringLiteral("Announcer Drop"))->menu()),
              (QStringList{QStringLiteral("Wepa"), QStringLiteral("R&&B Intro")}));
    // The clip's 123.6 BPM is rounded to 124 for its label.
    EXPECT_EQ(texts(*item(*menu, QStringLiteral("Bridge Clip (loop)"))->menu()),
              QStringList{QStringLiteral("Conga \u00B7 124 BPM")});

    w.fill(5, QStringLiteral("Horn"), 0.4, std::nullopt);
    menu = w.menu(5);
    const QStringList all = texts(*menu);
    // Three sources, a separator and three items for the pad's own sound. These last four appear
    // only once the pad is filled.
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all.mid(3), (QStringList{QStringLiteral("—"), QStringLiteral("Rename\u2026"), QStringLiteral("Color"),
                                       QStringLiteral("Clear Pad")}));
    QStringList colours;
    for (const QString& n : Theme::cueColorNames()) colours << n;
    EXPECT_EQ(texts(*item(*menu, QStringLiteral("Color"))->menu()), colours);
    EXPECT_EQ(colours.front(), u"Red");
    EXPECT_EQ(colours.back(), u"Pink");
    EXPECT_TRUE(item(*menu, QStringLiteral("Clear Pad"))->property("destructive").toBool());
    for (QAction* a : menu->actions()) {
        EXPECT_TRUE(a->isEnabled());
        EXPECT_FALSE(a->isChecked());
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
}

TEST(SamplerTab, EverySourceLoadsThePad) {
    SamplerWindow w(1, {}, [](SamplerWindow& w) { w.storeClip("Conga", 123.6); });
    w.show();
    SamplerView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    // Returns a copy of the pad as the model has it at that moment. Call it again after each load;
    // a copy kept from before would not change.
    const auto pad = [&](int i) { return w.sampler().pads()[std::size_t(i)]; };

    // The open panel.
    item(*w.menu(2), QStringLiteral("Load Audio File\u2026"))->trigger();
    // The panel is recorded and not opened, so the test plays the user: it reads the request here
    // and answers with `respond`.
    ASSERT_EQ(w.services.panels.calls.size(), 1u);
    // A reference into the recorded calls, so it is read in full before the panel is answered or
    // asked for again.
    const auto& request = w.services.panels.calls.front().request;
    EXPECT_EQ(request.title, u"Load a sound on pad 3");
    EXPECT_EQ(request.prompt, u"Load");
    EXPECT_FALSE(request.multiple);
    ASSERT_EQ(request.types.size(), 1u);
    EXPECT_TRUE(request.types[0].matches(QStringLiteral("x.aif")));
    w.services.panels.respond(QStringList{w.wav("Horn Stab.aif", 0.4)});
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(pad(2).name, u"Horn Stab");
    EXPECT_EQ(pad(2).mode, Mode::oneShot);
    // Cancelled: nothing changes.
    item(*w.menu(2), QStringLiteral("Load Audio File\u2026"))->trigger();
    w.services.panels.respond(std::nullopt);
    pump();
    EXPECT_EQ(pad(2).name, u"Horn Stab");

    // The selected track: a 40 s song arrives as a ONE-SHOT.
    LibraryViewModel& library = w.app().library();
    const QString intro = w.wav("intro.wav", 40);
    const auto track = addTrack(library, intro, "Intro Beat", 40, 128.0);
    library.selection = std::set<LibraryViewModel::TrackID>{track.id};
    pump();
    item(*w.menu(0), QStringLiteral("Load Selected Track (Intro Beat)"))->trigger();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(pad(0).name, u"Intro Beat");
    EXPECT_EQ(pad(0).mode, Mode::oneShot);
    // The track's tag of 128 BPM shows no tempo on the pad, because a ONE-SHOT hides it.
    EXPECT_FALSE(padTempoText(pad(0)));

    // Drops: a library track's file by its URL (also through "%20"), a
    // file not in the library, and only the first of three.
    const QString congaPath = w.wav("Conga Loop.wav", 8 * 4 * 60 / 124.0);
    // The file is eight bars of four beats at 124 BPM, 8 * 4 * 60 / 124 = 15.48 s, while its tag
    // says 123.6. Both show as 124, so the check below holds for the tag as well as for a tempo
    // fitted to the length.
    addTrack(library, congaPath, "Conga Loop", 15.48, 123.6);
    // True means only that the drop was accepted. The load finishes later, so the pad is read
    // after `settle`.
    EXPECT_TRUE(tab->cell(1)->dropFiles({QUrl(QStringLiteral("file://") + QString(congaPath).replace(" ", "%20"))}));
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(pad(1).name, u"Conga Loop");
    EXPECT_EQ(pad(1).mode, Mode::loop);
    EXPECT_EQ(padTempoText(pad(1)), std::optional<QString>(QStringLiteral("124")));
    const QString stab = w.wav("Stab 2.wav", 0.3), other = w.wav("Other.wav", 0.3);
    EXPECT_TRUE(tab->cell(3)->dropFiles({QUrl::fromLocalFile(stab), QUrl::fromLocalFile(other), QUrl::fromLocalFile(intro)}));
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(pad(3).name, u"Stab 2");
    // The second and third files must not spill over onto the pads that follow.
    for (int i : {4, 5, 6, 7}) EXPECT_TRUE(pad(i).isEmpty()) << i;

    // A saved drop.
    item(*item(*w.menu(4), QStringLiteral("Announcer Drop"))->menu(), QStringLiteral("Wepa"))->trigger();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(pad(4).name, u"Wepa");
    // A drop whose file name leaves the folder loads nothing.
    w.saved.drops = {{QStringLiteral("../Horn Stab.aif"), QStringLiteral("Escape")}};
    // The pad must stay empty and the user must be told, so both the pad and the message are
    // checked.
    item(*item(*w.menu(6), QStringLiteral("Announcer Drop"))->menu(), QStringLiteral("Escape"))->trigger();
    ASSERT_TRUE(w.settle());
    EXPECT_TRUE(pad(6).isEmpty());
    EXPECT_TRUE(w.sampler().message());
    w.sampler().message = std::nullopt;

    // A bridge clip: a LOOP at the clip's tempo.
    item(*item(*w.menu(5), QStringLiteral("Bridge Clip (loop)"))->menu(), QStringLiteral("Conga \u00B7 124 BPM"))->trigger();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(pad(5).name, u"Conga");
    EXPECT_EQ(pad(5).mode, Mode::loop);
    ASSERT_TRUE(pad(5).bpm);
    // The tolerance takes in the clip's own 123.6 as well as the rounded 124.
    EXPECT_NEAR(*pad(5).bpm, 124, 0.6);

    // Colour and clear.
    item(*item(*w.menu(5), QStringLiteral("Color"))->menu(), QStringLiteral("Cyan"))->trigger();
    EXPECT_EQ(pad(5).colorIndex, 4);
    // Changed away from Cyan and set playing, so that the clear has two things to prove: it stops
    // the sound, and it leaves the pad's colour, here 5, as it was.
    w.sampler().setColor(5, 5);
    w.sampler().trigger(5);
    item(*w.menu(5), QStringLiteral("Clear Pad"))->trigger();
    pump();
    EXPECT_TRUE(pad(5).isEmpty());
    EXPECT_FALSE(w.sampler().playing().contains(5));
    EXPECT_EQ(pad(5).colorIndex, 5);
}

TEST(SamplerTab, LayoutAtTheWindowsSize) {
    // Eight LOOP pads with tempos, so each cell has to hold both chips and the slider, the fullest
    // footer there is.
    SamplerWindow w(0, {}, [](SamplerWindow& w) {
        for (int i = 0; i < 8; ++i) w.storePad(i, loopPad(QStringLiteral("Conga Loop %1").arg(i + 1), 124.0, i), 0.4);
    });
    w.show();
    SamplerView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(w.settle());
    pump();
    QWidget* content = tab->scroll()->content();
    // Measured in the scrolled content and not in the window, so the same checks hold when the
    // narrow window needs a scroll bar. It runs once at full size and once at the minimum width.
    const auto check = [&] {
        std::vector<QRect> cells;
        for (int i = 0; i < 8; ++i) cells.emplace_back(tab->cell(i)->mapTo(content, QPoint(0, 0)), tab->cell(i)->size());
        EXPECT_EQ(cells.front().left(), 10);
        // QRect::right() is the last pixel inside, one less than left plus width, hence the extra
        // 1. In content 1000 wide, a last cell ending at pixel 989 leaves 1000 - 1 - 989 = 10.
        EXPECT_EQ(content->width() - 1 - cells.back().right(), 10);
        // Wider than the panel only with a bar to reach the rest.
        QScrollArea* area = tab->scroll()->scrollArea();
        ASSERT_NE(area, nullptr);
        if (content->width() > area->viewport()->width()) EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
        else EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
        for (int i = 1; i < 8; ++i) {
            // The width rarely divides evenly by eight, so cells may differ by the one pixel left
            // over.
            EXPECT_LE(std::abs(cells[std::size_t(i)].width() - cells[0].width()), 1) << i;
            // The same inclusive edge: a cell at 10 that is 100 wide ends at 109, and with the
            // next one at 118 the gap is 118 - 109 - 1 = 8.
            EXPECT_EQ(cells[std::size_t(i)].left() - cells[std::size_t(i - 1)].right() - 1, 8) << i;
        }
        for (int i = 0; i < 8; ++i) {
            SamplerPadCell* cell = tab->cell(i);
            const QRect footer = cell->footer()->geometry();
            // The chips are 24 high in a footer of 20, so they reach 2 pixels over it above and
            // below. That is why centres are compared and not edges, with one pixel for rounding.
            EXPECT_EQ(footer.height(), 20);
            for (StemChip* chip : {cell->modeChip(), cell->syncChip()}) {
                EXPECT_EQ(chip->height(), 24);
                EXPECT_LE(std::abs(chip->geometry().center().y() - footer.center().y()), 1);
            }
            // The slider after the chips, inside the cell.
            const QRect slider(cell->levelSlider()->mapTo(cell, QPoint(0, 0)), cell->levelSlider()->size());
            // The slider was mapped into the cell because geometry() counts from a widget's own
            // parent; only then can its edges be set against the chips and the cell's width.
            EXPECT_GE(slider.left(), cell->syncChip()->geometry().right() + 6) << i;
            EXPECT_GE(slider.width(), 24) << i;
            EXPECT_LE(slider.right(), cell->width() - 1 - 6) << i;
        }
    };
    check();
    EXPECT_EQ(tab->toolbar()->mapTo(content, QPoint(0, 0)), QPoint(10, 10));
    // Toolbar items in order, left to right.
    const auto x = [&](QWidget* item) { return item->mapTo(tab, QPoint(0, 0)).x(); };
    EXPECT_LT(x(tab->volumeSlider()), x(tab->quantizeBox()));
    EXPECT_LT(x(tab->quantizeBox()), x(tab->hintText()));
    EXPECT_LT(x(tab->hintText()), x(tab->stopAllButton()));
    const QFontMetricsF m(tab->hintText()->font());
    // At full size the hint must fit whole. The text's width is a fraction and the widget's a
    // whole number, so it is rounded down before comparing.
    EXPECT_GE(tab->hintText()->width(), std::floor(m.horizontalAdvance(tab->hintText()->text())));

    // Narrowed to the window's minimum: every cell still holds its chips and slider.
    w.view->resize(w.view->minimumSize().width(), 924);
    pump();
    check();
    // Empty pads shrink further: narrowed, the hint elides and the cells stay equal.
    w.view->resize(1472, 924);
    for (int i = 0; i < 8; ++i) w.sampler().clear(i);
    pump();
    // A top-level view of its own on the same model, so the main window's minimum size does not
    // hold it back. It gets no drops and no clips, as only its layout is looked at.
    SamplerView narrow(w.sampler(), w.app().library(), {}, nullptr, w.app().frameClock());
    narrow.resize(640, 300);
    narrow.show();
    pump();
    // Narrower than its text means the hint gave way. Together with the hidden scroll bar and the
    // equal cells it shows that the hint shrinks before the pads do.
    EXPECT_LT(narrow.hintText()->width(), m.horizontalAdvance(narrow.hintText()->text()));
    EXPECT_FALSE(narrow.scroll()->scrollArea()->horizontalScrollBar()->isVisible());
    EXPECT_LE(std::abs(narrow.cell(7)->width() - narrow.cell(0)->width()), 1);
}

// The screenshots a DJ would look at, on the real window.
TEST(SamplerScreens, EveryStateOfTheTab) {
    // Four saved drops and no stored bank: at start-up the app puts them on the first four pads,
    // and the name check below relies on that.
    SamplerWindow w(4);
    w.show();
    SamplerView* tab = w.choose();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(w.settle());
    pump();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.sampler().pads()[std::size_t(i)].name, w.dropNames[i]);
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("sampler/starter-drops"));

    // Four bars at the known tempo: a LOOP pad with its tempo.
    w.fill(4, QStringLiteral("Conga Loop with a very long name that cannot fit"), 4 * 4 * 60 / 124.0, 124.0);
    w.fill(5, QStringLiteral("Horn"), 0.4, std::nullopt);
    // A loop, a short sound and a starter drop are started together, so one picture shows the
    // playing looks of both modes beside idle and empty pads.
    w.sampler().trigger(4);
    w.sampler().trigger(5);
    w.sampler().trigger(0);
    pump();
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("sampler/playing"));
    // The pads at twice the size, to look at the glow and the chips.
    const QImage pads = w.grab(tab);
    // QImage::save makes no folders, so the sampler folder must exist by the time this runs.
    pads.scaled(pads.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(QStringLiteral(QF_SCREENS_DIR "/sampler/playing-zoom.png"));

    // Long enough that the spinner should still be there when the picture is taken.
    w.sampler().load(6, w.wav("Long.wav", 20));
    pump();
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("sampler/loading"));
    ASSERT_TRUE(w.settle());
    w.sampler().stopAll();

    tab->startRename(5);
    pump();
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("sampler/rename"));
    // Closed without saving, so the popover is not in the menu's picture.
    tab->cancelRename();

    auto menu = w.menu(5);
    // popup() returns at once, where exec() would block the test until the menu closed. `menu` is
    // kept in a variable, so it stays alive while it is on screen.
    menu->popup(tab->cell(5)->menuButton()->mapToGlobal(QPoint(0, 20)));
    pump();
    if (QMenu* colours = item(*menu, QStringLiteral("Color"))->menu()) {
        // No mouse moves here, so the colour submenu is opened by hand at the menu's right edge,
        // with its item marked active as if hovered.
        menu->setActiveAction(item(*menu, QStringLiteral("Color")));
        colours->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
    }
    pump();
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("sampler/menu"));
    menu->close();

    std::ofstream((w.folder / "broken.mp3").string()) << "nope";
    // Pad 3 already holds a starter drop, so the picture shows the alert over a filled bank. It is
    // left open here, and the destructor of `SamplerWindow` closes it.
    w.sampler().load(2, QString::fromStdString((w.folder / "broken.mp3").string()));
    ASSERT_TRUE(w.settle());
    pump();
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("sampler/alert"));
}

TEST(SamplerScreens, Fresh) {
    // No saved drops and no stored bank, so the tab is pictured with its pads empty.
    SamplerWindow w;
    w.show();
    ASSERT_NE(w.choose(), nullptr);
    test::takeScreenshot(*w.view, {1472, 924}, QStringLiteral("sampler/fresh"));
}

} // namespace
} // namespace sampler_tab
