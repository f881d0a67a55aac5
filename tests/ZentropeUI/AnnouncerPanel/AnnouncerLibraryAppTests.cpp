// The Announcer tab's drops and sounds library and its API key sheet on the
// app harness: the app's own Announcer model on counting speakers, a
// recording drops player, a memory keyring and a loopback cloud service;
// the open panel and the web pages recorded. Lists, rows and their pixels,
// clicks, menus, imports, drops, the key sheet's states, and the
// screenshots in build/screens/announcer/.
#include "AnnouncerTestSupport.h"
#include "LocalHttpServer.h"
#include "WidgetTestSupport.h"
#include "../DeckViews/DeckViewTestSupport.h"
#include "../support/AppTestSupport.h"
#include "../support/Screenshot.h"

#include "Announcer/APIKeyStore.h"
#include "Announcer/AudioBuffers.h"
#include "Desktop/RecordingServices.h"
#include "Secrets/SecretStore.h"
#include "ZentropeUI/AnnouncerPanel/APIKeySheet.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerLibrary.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerLibraryPane.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerLibraryTexts.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerView.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/OpenPanel.h"
#include "ZentropeUI/Foundation/WrappedText.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Named, so the unity build keeps these helpers apart from other files'.
namespace announcer_library {
namespace {

using namespace qf;
using namespace qf::test::announcer_panel;
using announcer::VoiceEngine;
using Kind = AnnouncerLibraryPane::Item::Kind;

void pump() { test::pumpWindow(); }

using test::menuItem;
using test::menuTexts;

// The loopback cloud: each voice check answers by the voice's id; while
// `held`, answers wait until it is released.
struct Cloud {
    // The handler calls this without a lock, so set it before the first request goes out.
    std::function<int(const std::string& voiceID)> status = [](const std::string&) { return 200; };
    // Atomic because the test flips it while the handler polls it every 2 ms. While it is true no
    // answer leaves, so set it back to false before waiting for a result.
    std::atomic<bool> held{false};
    test::LocalHttpServer server{[this](const test::ServedRequest& r) {
        while (held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::string id = r.path.substr(r.path.rfind('/') + 1);
        const int code = status(id);
        return test::ServerReply{code, {{"Content-Type", "application/json"}},
                                 code == 200 ? "{}" : "{\"detail\":{\"message\":\"no\"}}"};
    }};
};

// Every log line while it lives.
struct LogCapture {
    // Qt takes a plain function as message handler, so the lines are static and shared by all
    // LogCapture objects; the constructor empties them for a fresh start. Keep one alive at a
    // time, as a second would clear the lines of the first.
    LogCapture() {
        std::lock_guard lock(mutex());
        lines().clear();
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Puts back the handler that was there before, so later messages go where they used to.
    ~LogCapture() { qInstallMessageHandler(previous); }
    // May be called from whichever thread logs, hence the lock. The text is kept and not passed on
    // to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard lock(mutex());
        lines().push_back(text);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<QString>& lines() {
        static std::vector<QString> l;
        return l;
    }
    bool mentions(const QString& text) const {
        std::lock_guard lock(mutex());
        for (const QString& line : lines())
            if (line.contains(text)) return true;
        return false;
    }
    QtMessageHandler previous = nullptr;
};

// Builds the app first and then the view over its model, either inside MainView or alone; view and
// pane point into whichever of the two exists.
struct LibraryWindow {
    // `real`: the tab in the real main window; else the tab alone.
    explicit LibraryWindow(bool real = false) : h(test::AppHarness::Options{2, true, std::nullopt}) {
        // Set before build, so that the app's own Announcer model is made with these services.
        h.extraServices = [this](AppModel::Services& s) {
            s.announcer = [this](DropPlayer&) {
                // Starts from the rig's services and replaces only what the key sheet needs: the
                // keyring, the cloud's address and the opening of pages.
                AnnouncerServices a = rig.services();
                a.saveKey = [this](const std::string& key) {
                    return announcer::APIKeyStore::save(key, announcer::APIKeyStore::service, keyring);
                };
                a.loadKey = [this] {
                    return announcer::APIKeyStore::loadReportingStatus(announcer::APIKeyStore::service, keyring);
                };
                a.deleteKey = [this] { announcer::APIKeyStore::deleteKey(announcer::APIKeyStore::service, keyring); };
                a.elevenLabsBaseURL = cloud.server.url();
                // Goes through the global desktop services, where the RecordingServices member
                // catches it.
                a.openURL = [](const QUrl& url) { return desktop::services().webPages->openUrl(url); };
                return a;
            };
        };
        h.build();
        pump();
        if (real) {
            window = std::make_unique<MainView>(h.app().mainViewHost(), layout);
            views = installAppViews(*window, h.app(), layout);
            h.app().browserTab = BrowserTab::announcer;
            // The panel builds its content for the new tab while events are pumped; only then is
            // there an AnnouncerView to find.
            pump();
            view = qobject_cast<AnnouncerView*>(views.library->content());
            // EXPECT, not ASSERT, because gtest's fatal checks cannot be used in a constructor.
            EXPECT_NE(view, nullptr);
            pane = view ? dynamic_cast<AnnouncerLibraryPane*>(view->libraryPane()) : nullptr;
            EXPECT_NE(pane, nullptr);
        } else {
            own = std::make_unique<AnnouncerView>(model(), h.app());
            view = own.get();
            pane = installAnnouncerLibrary(*view, model(), h.app());
        }
    }
    ~LibraryWindow() {
        // A box left open would be found by the next test's alert(), which searches the top-level
        // widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
        // The views go while the app, the model and the layout settings they use still exist.
        own.reset();
        window.reset();
        pump();
    }
    // The real window at the size of a laptop's screen.
    void shoot(const QString& name) { test::takeScreenshot(*window, {1472, 924}, QStringLiteral("announcer/") + name); }
    AnnouncerViewModel& model() { return h.app().announcer(); }
    void show() {
        QWidget* top = window ? static_cast<QWidget*>(window.get()) : view;
        // On its own the view is the top-level widget and gets a fixed size; the main window keeps
        // its own.
        if (!window) top->resize(1100, 560);
        top->show();
        (void)QTest::qWaitForWindowExposed(top, 5000);
        pump();
    }
    // A saved drop of a tone `seconds` long, composed or imported.
    announcer::SavedDrop addDrop(const std::string& name, double seconds, bool imported = false) {
        announcer::DropRecipe recipe = model().recipe();
        auto added = model().store.add(*toneBuffer(seconds), name, recipe);
        EXPECT_TRUE(added.has_value());
        if (imported) {
            // An imported drop takes its title from the file name, so Horn.wav becomes Horn. The
            // composed one is deleted before the import, so one drop remains.
            const fs::path source = rig.root / (name + ".wav");
            EXPECT_TRUE(announcer::AudioBuffers::write(*toneBuffer(seconds), source).has_value());
            (void)model().store.deleteDrop(added->id);
            added = model().store.importDrop(source);
            EXPECT_TRUE(added.has_value());
        }
        model().refresh();
        pump();
        return added ? *added : announcer::SavedDrop{};
    }
    // A file in the Sound Effects folder.
    void addSound(const std::string& fileName) {
        // Written past the model, so it too needs the refresh.
        EXPECT_TRUE(announcer::AudioBuffers::write(*toneBuffer(0.3), model().store.soundsDirectory() / fileName));
        model().refresh();
        pump();
    }
    // Pumps first so that pending changes are laid out and painted; RGB32 gives the pixel tests
    // one known format.
    QImage grab() {
        pump();
        return pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The first visible message box, or null when there is none; hidden ones are passed over.
    QMessageBox* alert() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    // The assertion leaves this helper only; the calling test goes on, without the click.
    void click(std::size_t row) {
        ASSERT_LT(row, pane->rows().size());
        QTest::mouseClick(pane->rows()[row], Qt::LeftButton);
        pump();
    }
    std::vector<bool> playing() const {
        std::vector<bool> out;
        for (auto* row : pane->rows()) out.push_back(row->isPlaying());
        return out;
    }
    QStringList titles() const {
        QStringList out;
        for (auto* row : pane->rows()) out << row->title();
        return out;
    }
    // The key button belongs to the ElevenLabs engine, so the engine is chosen first. The result
    // is null if no sheet came up, so tests assert on it.
    APIKeySheet* openSheet() {
        model().engine = VoiceEngine::elevenLabs;
        pump();
        view->composer()->keyButton->click();
        pump();
        return shownKeySheet(*view);
    }

    // Order matters from here down: members are destroyed from the bottom up, so the recorders,
    // cloud, keyring and rig outlive the app that calls them, and the settings outlive the window.
    desktop::RecordingServices services;
    Cloud cloud;
    secrets::MemorySecretStore keyring;
    AnnouncerRig rig;
    test::AppHarness h;
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    std::unique_ptr<MainView> window;
    AppViews views;
    std::unique_ptr<AnnouncerView> own;
    AnnouncerView* view = nullptr;
    AnnouncerLibraryPane* pane = nullptr;
};

// ---------------------------------------------------------------- lists

TEST(AnnouncerLibrary, EmptyDropsShowOnlyTheHintAndSoundFXTheStingersThenTheSounds) {
    LibraryWindow w;
    w.show();
    EXPECT_TRUE(w.pane->rows().empty());
    ASSERT_TRUE(w.pane->emptyText()->isVisible());
    EXPECT_EQ(w.pane->emptyText()->text(), AnnouncerLibraryPane::emptyDropsText());
    EXPECT_TRUE(w.pane->dropsChip()->isOn());
    EXPECT_FALSE(w.pane->soundsChip()->isOn());
    EXPECT_EQ(w.pane->parentWidget(), w.view->paneColumn());

    w.addSound("Crowd.wav");
    w.addSound("Bell & Whistle.wav");
    QTest::mouseClick(w.pane->soundsChip(), Qt::LeftButton);
    pump();
    EXPECT_EQ(w.view->libraryTab(), 1);
    EXPECT_TRUE(w.pane->soundsChip()->isOn());
    EXPECT_FALSE(w.pane->emptyText()->isVisible());
    QStringList expected{"Air Horn", "Siren", "Laser Zap", "Riser", "Impact Boom", "Reverse Swell"};
    // The order of the added sounds is taken from the model; the test fixes only that they come
    // after the six built-in ones.
    for (const auto& s : w.model().customSounds()) expected << QString::fromStdString(s.name());
    EXPECT_EQ(w.titles(), expected);
    const Symbol stingerSymbols[] = {Symbol::megaphone, Symbol::beacon, Symbol::bolt,
                                     Symbol::arrowUpRight, Symbol::burst, Symbol::backward};
    for (std::size_t i = 0; i < w.pane->rows().size(); ++i) {
        auto* row = w.pane->rows()[i];
        EXPECT_EQ(row->subtitle(), i < 6 ? QStringLiteral("Built-in") : QStringLiteral("Imported")) << i;
        EXPECT_EQ(row->trailing(), i < 6 ? stingerSymbols[i] : Symbol::waveform) << i;
        EXPECT_EQ(row->height(), 34);
        // Rows are 34 high with a gap of 3, so each starts 37 below the one before.
        if (i > 0) {
            EXPECT_EQ(row->y() - (w.pane->rows()[i - 1]->y() + 34), 3) << i;
        }
    }
    // Any tab other than 0 is the sound effects.
    w.view->setLibraryTab(7);
    pump();
    EXPECT_TRUE(w.pane->soundsChip()->isOn());
    // Six built-in sounds and two added ones.
    EXPECT_EQ(w.pane->rows().size(), 8u);
}

TEST(AnnouncerLibrary, DropRowsInTheModelsOrderWithTheirSubtitlesAndSymbols) {
    LibraryWindow w;
    // 3.04 is shown as 3.0 and 2.25 below as 2.2, so a tie at one decimal goes down here, not up
    // to 2.3.
    const auto composed = w.addDrop("Wepa", 3.04);
    const auto imported = w.addDrop("Horn", 2.25, true);
    // Markup must appear as typed and the line break as a space, in the title and in the
    // accessible name alike.
    const auto awkward = w.addDrop("R&B <b>Intro</b>\nline two", 1.0);
    w.show();
    ASSERT_EQ(w.pane->rows().size(), 3u);
    EXPECT_FALSE(w.pane->emptyText()->isVisible());
    // Newest first, as the model lists them.
    EXPECT_EQ(w.titles(), (QStringList{"R&B <b>Intro</b> line two", "Horn", "Wepa"}));
    // The first drop added is the last row, index 2.
    EXPECT_EQ(w.pane->rows()[2]->subtitle(), dropSubtitle(composed));
    EXPECT_TRUE(w.pane->rows()[2]->subtitle().endsWith(QStringLiteral(" \u00b7 3.0 s")));
    EXPECT_EQ(w.pane->rows()[1]->subtitle(), QStringLiteral("Imported \u00b7 2.2 s"));
    EXPECT_EQ(w.pane->rows()[2]->trailing(), Symbol::megaphone);
    EXPECT_EQ(w.pane->rows()[1]->trailing(), Symbol::waveform);
    EXPECT_EQ(w.pane->rows()[0]->accessibleName(), QStringLiteral("Play R&B <b>Intro</b> line two"));
    (void)imported;
    (void)awkward;
}

// ---------------------------------------------------------------- clicks and pixels

TEST(AnnouncerLibrary, ClicksPlayStopAndSwitchAndAFinishedClipReturnsToIdle) {
    LibraryWindow w;
    w.addDrop("One", 0.5);
    w.addDrop("Two", 0.5);
    w.show();
    // Sample heights in pane coordinates: 17 is the middle of a 34 high row, and 34 + 1 falls in
    // the gap of 3 below it.
    const auto rowY = [&](std::size_t i) { return w.pane->rows()[i]->mapTo(w.pane, QPoint(0, 17)).y(); };
    const auto gapY = [&](std::size_t i) { return w.pane->rows()[i]->mapTo(w.pane, QPoint(0, 34)).y() + 1; };
    // Taken before the first click, as the reference for the later colours.
    QImage idle = w.grab();
    const QColor under = idle.pixelColor(2, gapY(0));
    // The gap shows the bare panel colour, and an idle row is black at 0.25 laid over it, with a
    // tolerance of 2.
    EXPECT_TRUE(test::near(idle.pixelColor(2, rowY(0)), test::over(Qt::black, 0.25, under), 2));

    w.click(0);
    EXPECT_EQ(w.playing(), (std::vector<bool>{true, false}));
    // The newest drop is on top, so row 0 is Two.
    EXPECT_EQ(w.pane->rows()[0]->accessibleName(), QStringLiteral("Stop Two"));
    QImage lit = w.grab();
    EXPECT_TRUE(test::near(lit.pixelColor(2, rowY(0)), test::over(Theme::play(), 0.12, under), 2));
    // The circle: stop in the play colour while playing.
    const QPoint circle = w.pane->rows()[0]->mapTo(w.pane, QPoint(8 + 9, 17 - 6));
    EXPECT_TRUE(test::near(lit.pixelColor(circle), Theme::play(), 8));
    EXPECT_TRUE(test::near(idle.pixelColor(circle), Theme::warning, 8));

    w.click(0); // stops
    EXPECT_EQ(w.playing(), (std::vector<bool>{false, false}));
    EXPECT_EQ(w.rig.player->stops(), 1u);

    w.click(0);
    w.click(1); // switches
    EXPECT_EQ(w.playing(), (std::vector<bool>{false, true}));
    // Three clips were started, so the last but one callback belongs to the second run of row 0,
    // which row 1 has replaced. Acting on it would wrongly put the running row back to idle.
    w.rig.player->finishes.at(w.rig.player->finishes.size() - 2)(); // the first clip's end, too late
    pump();
    EXPECT_EQ(w.playing(), (std::vector<bool>{false, true}));
    w.rig.player->finishLast();
    pump();
    EXPECT_EQ(w.playing(), (std::vector<bool>{false, false}));

    // A sound effect plays under its own identity.
    w.view->setLibraryTab(1);
    pump();
    w.click(3);
    // Rows 0 to 5 are the built-in sounds, and index 3 is Riser; its id is the prefix plus that
    // name.
    EXPECT_EQ(w.model().playingID(), QStringLiteral("sound-Riser"));
    EXPECT_TRUE(w.pane->rows()[3]->isPlaying());
}

TEST(AnnouncerLibrary, AMissingFileAlertsAndTheRowStaysIdle) {
    LibraryWindow w;
    const auto drop = w.addDrop("Gone", 0.5);
    w.show();
    // Deleted behind the model's back and without a refresh, so the row is still there to be
    // clicked.
    std::filesystem::remove(w.model().store.url(drop));
    w.click(0);
    EXPECT_EQ(w.playing(), std::vector<bool>{false});
    // The box is open without blocking, or the click above would not have returned; the destructor
    // of LibraryWindow closes it.
    QMessageBox* box = w.alert();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Couldn\u2019t play: "))) << box->text().toStdString();
}

// ---------------------------------------------------------------- menus

TEST(AnnouncerLibrary, EachKindOfRowHasItsMenu) {
    LibraryWindow w;
    // Added first, so it ends up below the composed drop: rows 1 and 0 in the table.
    w.addDrop("Imported", 0.5, true);
    w.addDrop("Composed", 0.5);
    w.addSound("Crowd.wav");
    w.show();
    struct Case {
        int tab;
        std::size_t row;
        Kind kind;
        QStringList items;
    };
    // In tab 1 the built-in sounds take rows 0 to 5, so row 6 is the added one. The built-in sound
    // has an empty menu, and the dash stands for a separator.
    const Case cases[] = {
        {0, 0, Kind::composedDrop, {"Edit Settings", "Delete"}},
        {0, 1, Kind::importedDrop, {"Delete"}},
        {1, 0, Kind::stinger, {}},
        {1, 6, Kind::customSound, {"Use as Intro", "Use as Outro", "—", "Delete"}},
    };
    for (const Case& c : cases) {
        w.view->setLibraryTab(c.tab);
        pump();
        ASSERT_LT(c.row, w.pane->items().size());
        EXPECT_EQ(w.pane->items()[c.row].kind, c.kind);
        const auto menu = w.pane->makeMenu(c.row);
        EXPECT_EQ(menuTexts(*menu), c.items) << c.row;
        // Null for the built-in sound, whose menu has no Delete.
        if (QAction* del = menuItem(*menu, QStringLiteral("Delete"))) {
            EXPECT_TRUE(del->property("destructive").toBool());
        }
    }
}

TEST(AnnouncerLibrary, EditSettingsDeleteAndTheIntroChoice) {
    LibraryWindow w;
    // The drop's recipe holds the script at the time of adding. Changing it before the second drop
    // means that Edit Settings must really bring the first text back.
    w.model().script = QStringLiteral("Make some noise");
    const auto first = w.addDrop("First", 0.5);
    w.model().script = QStringLiteral("Something else");
    w.addDrop("Second", 0.5);
    w.show();
    ASSERT_EQ(w.titles(), (QStringList{"Second", "First"}));
    menuItem(*w.pane->makeMenu(1), QStringLiteral("Edit Settings"))->trigger();
    pump();
    EXPECT_EQ(w.view->composer()->script->editor()->toPlainText(), QStringLiteral("Make some noise"));
    EXPECT_EQ(w.view->composer()->nameField->edit()->text(), QStringLiteral("First"));

    // Deleting the playing drop stops it and takes its row away.
    w.click(1);
    ASSERT_EQ(w.playing(), (std::vector<bool>{false, true}));
    // How often the player is stopped is left open; the count only has to grow.
    const std::size_t stops = w.rig.player->stops();
    menuItem(*w.pane->makeMenu(1), QStringLiteral("Delete"))->trigger();
    pump();
    EXPECT_EQ(w.titles(), QStringList{"Second"});
    EXPECT_GT(w.rig.player->stops(), stops);
    EXPECT_FALSE(w.model().playingID());
    (void)first;

    w.addSound("Crowd.wav");
    w.view->setLibraryTab(1);
    pump();
    menuItem(*w.pane->makeMenu(6), QStringLiteral("Use as Intro"))->trigger();
    pump();
    // The choice is kept by file name, while the menu label drops the extension.
    EXPECT_EQ(w.model().intro(), announcer::SoundRef::custom("Crowd.wav"));
    EXPECT_TRUE(w.model().effectsOn()); // only the choice changes
    EXPECT_EQ(w.view->composer()->introMenu->label(), QStringLiteral("Crowd"));
    menuItem(*w.pane->makeMenu(6), QStringLiteral("Use as Outro"))->trigger();
    pump();
    EXPECT_EQ(w.model().outro(), announcer::SoundRef::custom("Crowd.wav"));
    // Deleting a sound that is in use as intro also ends that use: the label falls back to None,
    // and the six built-in rows remain.
    menuItem(*w.pane->makeMenu(6), QStringLiteral("Delete"))->trigger();
    pump();
    EXPECT_EQ(w.pane->rows().size(), 6u);
    EXPECT_EQ(w.view->composer()->introMenu->label(), QStringLiteral("None"));
}

// ---------------------------------------------------------------- import and drops

TEST(AnnouncerLibrary, ImportAsksThePanelAndTheTabAtThePressDecides) {
    LibraryWindow w;
    w.show();
    EXPECT_EQ(w.pane->importButton()->toolTip(),
              QStringLiteral("Add ready-made drops from audio files (WAV, AIFF, MP3, M4A, FLAC) \u2014 or drag them here"));
    const fs::path a = w.rig.root / "Hype.wav";
    ASSERT_TRUE(announcer::AudioBuffers::write(*toneBuffer(0.4), a).has_value());

    // The click only leaves a request with the recorder; nothing is imported until respond
    // delivers the answer.
    QTest::mouseClick(w.pane->importButton(), Qt::LeftButton);
    ASSERT_EQ(w.services.panels.calls.size(), 1u);
    // Points into the recorder's list, which no longer holds a call once it is answered, so do not
    // read it after respond.
    const desktop::OpenRequest& asked = w.services.panels.calls.front().request;
    EXPECT_EQ(asked.title, QStringLiteral("Import Drops"));
    EXPECT_EQ(asked.message, QStringLiteral("Import Drops"));
    EXPECT_EQ(asked.prompt, QStringLiteral("Import"));
    EXPECT_EQ(asked.types, std::vector<desktop::FileType>{OpenPanel::audio()});
    EXPECT_TRUE(asked.multiple);
    // Switched before confirming: still drops.
    w.view->setLibraryTab(1);
    pump();
    EXPECT_EQ(w.pane->importButton()->toolTip(),
              QStringLiteral("Add your own sound effects (WAV, AIFF, MP3, M4A, FLAC) \u2014 or drag them here"));
    w.services.panels.respond(QStringList{QString::fromStdString(a.string())});
    // The import may still be going on when respond returns, so the count is waited for.
    ASSERT_TRUE(settle([&] { return w.model().drops().size() == 1; }));
    EXPECT_TRUE(w.model().customSounds().empty());

    QTest::mouseClick(w.pane->importButton(), Qt::LeftButton);
    ASSERT_EQ(w.services.panels.calls.size(), 1u);
    EXPECT_EQ(w.services.panels.calls.front().request.title, QStringLiteral("Import Sound Effects"));
    w.services.panels.respond(std::nullopt); // Cancel
    pump();
    EXPECT_TRUE(w.model().customSounds().empty());
    EXPECT_EQ(w.model().drops().size(), 1u);
}

TEST(AnnouncerLibrary, DroppedFilesByExtensionToTheListShown) {
    struct Import {
        QList<QUrl> sounds, drops;
    };
    LibraryWindow w;
    w.show();
    const QUrl a = QUrl::fromLocalFile(QString::fromStdString((w.rig.root / "a.wav").string()));
    const QUrl b = QUrl::fromLocalFile(QString::fromStdString((w.rig.root / "b.mp3").string()));
    const QUrl notes = QUrl::fromLocalFile(QString::fromStdString((w.rig.root / "notes.txt").string()));
    const QUrl readme = QUrl::fromLocalFile(QString::fromStdString((w.rig.root / "README").string()));
    const QUrl beats = QUrl::fromLocalFile(QString::fromStdString((w.rig.root / "Beats").string()));
    // Of the loose files only a.wav is written. The other names are enough, because a drop is
    // accepted or refused by extension before a file is read.
    ASSERT_TRUE(announcer::AudioBuffers::write(*toneBuffer(0.3), w.rig.root / "a.wav").has_value());
    fs::create_directories(w.rig.root / "Beats");
    fs::create_directories(w.rig.root / "x.wav");
    const QUrl folderWav = QUrl::fromLocalFile(QString::fromStdString((w.rig.root / "x.wav").string()));
    // The counts run on from case to case, as the model is never emptied: the first adds a.wav as
    // a sound (1, 0), the second adds it as a drop (1, 1), and the rest add nothing.
    struct Case {
        int tab;
        QList<QUrl> dropped;
        bool accepted;
        std::size_t sounds, drops; // what the model holds after
    };
    // b.mp3 does not exist: its import fails by name and a.wav still lands.
    const Case cases[] = {
        {1, {a, notes, b}, true, 1, 0},
        {0, {a, notes, b}, true, 1, 1},
        {0, {readme, beats}, false, 1, 1},
        {1, {readme, beats}, false, 1, 1},
        // A folder named like audio passes the name rule and fails in the import, by name.
        {1, {folderWav}, true, 1, 1},
    };
    for (const Case& c : cases) {
        w.view->setLibraryTab(c.tab);
        pump();
        // Cleared so that the wait further down sees the message of this case and not of an
        // earlier one.
        w.model().errorMessage = std::nullopt;
        EXPECT_EQ(w.pane->importDropped(c.dropped), c.accepted);
        // With nothing to add this holds at once; with a.wav it waits for the import.
        ASSERT_TRUE(settle([&] {
            return w.model().customSounds().size() == c.sounds && w.model().drops().size() == c.drops;
        }));
        if (c.accepted) {
            ASSERT_TRUE(settle([&] { return w.model().errorMessage().has_value(); }));
            // The folder case is the one with a single url; the other accepted cases fail on
            // b.mp3.
            const QString named = c.dropped.size() == 1 ? QStringLiteral("x.wav") : QStringLiteral("b.mp3");
            EXPECT_TRUE(w.model().errorMessage()->contains(named)) << w.model().errorMessage()->toStdString();
        }
    }
}

TEST(AnnouncerLibrary, ARealDragHighlightsThePaneAndItsDropImports) {
    LibraryWindow w;
    w.show();
    ASSERT_TRUE(announcer::AudioBuffers::write(*toneBuffer(0.3), w.rig.root / "a.wav").has_value());
    // The events keep only a pointer to the mime data, so it has to live until the last of them is
    // sent.
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString((w.rig.root / "a.wav").string()))});
    const QPoint at(w.pane->width() / 2, w.pane->height() / 2);
    // The resting colour near the corner, compared with the highlight and again after the drag
    // leaves.
    const QColor panel = w.grab().pixelColor(4, 4);

    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.pane, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(w.view->isDropTargeted());
    EXPECT_TRUE(test::near(w.grab().pixelColor(4, 4), test::over(Theme::warning, 0.08, panel), 2));
    QDragLeaveEvent leave;
    QApplication::sendEvent(w.pane, &leave);
    EXPECT_FALSE(w.view->isDropTargeted());
    EXPECT_TRUE(test::near(w.grab().pixelColor(4, 4), panel, 1));

    // The leave ended the first drag, so a drop needs a new enter before it.
    QDragEnterEvent again(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.pane, &again);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.pane, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(w.view->isDropTargeted());
    ASSERT_TRUE(settle([&] { return w.model().drops().size() == 1; }));

    // A web link is refused at the door.
    auto web = std::make_unique<QMimeData>();
    // The ending would do, but the url is not a local file.
    web->setUrls({QUrl(QStringLiteral("https://example.com/a.wav"))});
    QDragEnterEvent link(at, Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.pane, &link);
    EXPECT_FALSE(link.isAccepted());
    EXPECT_FALSE(w.view->isDropTargeted());
}

// ---------------------------------------------------------------- key sheet

// No widget anywhere shows the key, and no log line holds it.
void expectKeyNowhere(const LogCapture& log) {
    const QString key = QStringLiteral("sk_abc");
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_FALSE(edit->text().contains(key));
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_FALSE(label->text().contains(key));
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_FALSE(button->text().contains(key));
        }
        EXPECT_FALSE(widget->accessibleName().contains(key));
        EXPECT_FALSE(widget->toolTip().contains(key));
    }
    EXPECT_FALSE(log.mentions(key));
}

// Sends key presses instead of setting the text, so the field reacts as it does to a user.
void type(APIKeySheet* sheet, const QString& text) {
    sheet->field()->clear();
    QTest::keyClicks(sheet->field(), text);
    pump();
}

// A result left from an earlier action passes at once, so call this when the status has been
// cleared or a check is already showing.
bool settledStatus(LibraryWindow& w) {
    return settle([&] { return w.model().keyStatus() && *w.model().keyStatus() != QStringLiteral("Checking\u2026"); });
}

TEST(AnnouncerKeySheet, AFreshRunSavesTrimmedTestsAndShowsTheResult) {
    LogCapture log;
    LibraryWindow w;
    // hasAPIKey stays false because the model is not told, so the sheet has to open as if there
    // were no key.
    w.keyring.put(std::string(announcer::APIKeyStore::service), std::string(announcer::APIKeyStore::account), "old");
    w.show();
    APIKeySheet* sheet = w.openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(w.view->showingKeySheet());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 470);
    EXPECT_EQ(sheet->field()->width(), 420);
    EXPECT_EQ(sheet->field()->echoMode(), QLineEdit::Password);
    // A key from an earlier run does not count.
    EXPECT_EQ(sheet->field()->placeholderText(), QStringLiteral("sk_\u2026"));
    // isHidden asks for the widget's own flag, so the answer does not depend on whether its window
    // is shown.
    EXPECT_TRUE(sheet->removeButton()->isHidden());
    EXPECT_TRUE(sheet->testButton()->isHidden());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    EXPECT_TRUE(sheet->status()->isHidden());

    type(sheet, QStringLiteral(" \t "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());

    type(sheet, QStringLiteral(" sk_abc "));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    // Read before pumping: Return stores the key and empties the field within the key press
    // itself.
    EXPECT_EQ(announcer::APIKeyStore::load(announcer::APIKeyStore::service, w.keyring), "sk_abc");
    EXPECT_TRUE(sheet->field()->text().isEmpty());
    pump();
    EXPECT_EQ(sheet->field()->placeholderText(), QStringLiteral("A key is saved \u2014 paste a new one to replace it"));
    EXPECT_FALSE(sheet->removeButton()->isHidden());
    EXPECT_FALSE(sheet->testButton()->isHidden());
    ASSERT_TRUE(settledStatus(w));
    pump();
    EXPECT_EQ(sheet->status()->text(), QStringLiteral("\u2713 Zorvik ready\n\u2713 Ilvana ready"));
    EXPECT_EQ(sheet->status()->palette().color(QPalette::WindowText), Theme::dimText());
    EXPECT_EQ(w.cloud.server.count(), 2u);
    expectKeyNowhere(log);

    // "\n" alone may be pressed, and saves nothing.
    sheet->field()->setText(QStringLiteral("\n"));
    pump();
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->save();
    // The sheet stops before it reaches the model, where a blank key would have deleted the stored
    // one.
    EXPECT_EQ(sheet->field()->text(), QStringLiteral("\n"));
    EXPECT_EQ(announcer::APIKeyStore::load(announcer::APIKeyStore::service, w.keyring), "sk_abc");
}

TEST(AnnouncerKeySheet, TestResultsAndTheirInks) {
    const std::string zorvik = announcer::ElevenLabsCatalog::zorvik().id;
    struct Case {
        const char* name;
        std::function<int(const std::string&)> status;
        QString starts;
        bool orange;
    };
    // One voice ready and one failing gives two lines in orange; a rejected key gives a single
    // line in the dim ink.
    const std::vector<Case> cases{
        {"Ilvana 402", [zorvik](const std::string& id) { return id == zorvik ? 200 : 402; },
         QStringLiteral("\u2713 Zorvik ready\n\u2717 Ilvana: "), true},
        {"first voice 401", [](const std::string&) { return 401; },
         QStringLiteral("ElevenLabs rejected the API key. Check it at elevenlabs.io"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        LibraryWindow w;
        w.cloud.status = c.status;
        w.show();
        APIKeySheet* sheet = w.openSheet();
        ASSERT_NE(sheet, nullptr);
        type(sheet, QStringLiteral("sk_abc"));
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(settledStatus(w));
        // Cleared so that the next result can only come from the test button and not from the
        // save.
        w.model().keyStatus = std::nullopt;
        pump();
        EXPECT_TRUE(sheet->status()->isHidden());
        // Holds the answer back; otherwise the result could replace the checking text before it is
        // read.
        w.cloud.held = true;
        QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
        pump();
        EXPECT_EQ(sheet->status()->text(), QStringLiteral("Checking\u2026"));
        EXPECT_FALSE(sheet->status()->isHidden());
        w.cloud.held = false;
        ASSERT_TRUE(settledStatus(w));
        pump();
        const QString status = sheet->status()->text();
        EXPECT_TRUE(status.startsWith(c.starts)) << status.toStdString();
        EXPECT_EQ(status.contains(u'\n'), c.orange);
        const QColor ink = c.orange ? Theme::orange : Theme::dimText();
        EXPECT_EQ(sheet->status()->palette().color(QPalette::WindowText), ink);
        if (c.orange) {
            // Some pixel of the status line is the orange itself.
            const QImage image = sheet->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The status line's place in the sheet's own picture; the search ends at the first
            // match. The tolerance of 24 leaves room for smoothed glyph edges.
            const QRect line = sheet->status()->geometry();
            bool found = false;
            for (int y = line.top(); y <= line.bottom() && !found; ++y)
                for (int x = line.left(); x <= line.right() && !found; ++x)
                    found = test::near(image.pixelColor(x, y), Theme::orange, 24);
            EXPECT_TRUE(found);
        }
        expectKeyNowhere(log);
    }
}

TEST(AnnouncerKeySheet, ARefusingKeyringRemoveDoneAndThePages) {
    LogCapture log;
    LibraryWindow w;
    w.show();
    APIKeySheet* sheet = w.openSheet();
    ASSERT_NE(sheet, nullptr);

    w.keyring.failWith(secrets::kNoKeyring, "No keyring is running on this desktop.");
    type(sheet, QStringLiteral("sk_abc"));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    pump();
    EXPECT_TRUE(sheet->field()->text().isEmpty());
    EXPECT_TRUE(sheet->status()->text().startsWith(QStringLiteral("Couldn\u2019t save the key to the keyring (")))
        << sheet->status()->text().toStdString();
    // A key that was not stored is not checked either.
    EXPECT_EQ(w.cloud.server.count(), 0u);
    // Code 0 lifts the refusal, so the next save goes through.
    w.keyring.failWith(0);

    type(sheet, QStringLiteral("sk_abc"));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    ASSERT_TRUE(settledStatus(w));
    QTest::mouseClick(sheet->removeButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(sheet->status()->text(), QStringLiteral("Key removed from the keyring."));
    EXPECT_TRUE(sheet->removeButton()->isHidden());
    EXPECT_TRUE(sheet->testButton()->isHidden());
    EXPECT_EQ(sheet->field()->placeholderText(), QStringLiteral("sk_\u2026"));

    QTest::mouseClick(sheet->getKeyButton(), Qt::LeftButton);
    ASSERT_EQ(sheet->voiceButtons().size(), 2u);
    EXPECT_EQ(sheet->voiceButtons()[1]->text(), QStringLiteral("Open Ilvana\u2019s Page"));
    QTest::mouseClick(sheet->voiceButtons()[1], Qt::LeftButton);
    // In the order of the clicks: the key page, then the voice's page.
    ASSERT_EQ(w.services.webPages.opened.size(), 2u);
    EXPECT_EQ(w.services.webPages.opened[0].path(), QStringLiteral("/app/settings/api-keys"));
    EXPECT_EQ(w.services.webPages.opened[1],
              QUrl(QString::fromStdString(announcer::ElevenLabsCatalog::ilvana().pageURL())));

    // Done while a test waits: the sheet goes, the answer lands in the model,
    // and a new sheet shows it over an empty field.
    type(sheet, QStringLiteral("sk_abc"));
    // Held before Return, so the check is certainly still open when Done is pressed.
    w.cloud.held = true;
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    pump();
    // Done may delete the sheet; the guarded pointer turns null then, and the plain one must not
    // be used afterwards.
    const QPointer<APIKeySheet> first(sheet);
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    pump();
    EXPECT_FALSE(w.view->showingKeySheet());
    EXPECT_EQ(shownKeySheet(*w.view), nullptr);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    w.cloud.held = false;
    ASSERT_TRUE(settledStatus(w));
    APIKeySheet* again = w.openSheet();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first.data());
    EXPECT_TRUE(again->field()->text().isEmpty());
    EXPECT_EQ(again->status()->text(), QStringLiteral("\u2713 Zorvik ready\n\u2713 Ilvana ready"));
    // Escape closes it too, and clears the flag.
    QTest::keyClick(again, Qt::Key_Escape);
    pump();
    EXPECT_FALSE(w.view->showingKeySheet());
    expectKeyNowhere(log);
}

TEST(AnnouncerKeySheet, TheSheetGoesWithTheTab) {
    // Needs the real main window, since it is the library panel there that swaps the tab's view.
    LibraryWindow w(true);
    w.show();
    const QPointer<APIKeySheet> sheet(w.openSheet());
    ASSERT_FALSE(sheet.isNull());
    const QPointer<AnnouncerView> old(w.view);
    w.h.app().browserTab = BrowserTab::sampler; // the Announcer tab's view is deleted
    pump();
    // deleteLater waits for its own event, which plain event processing may leave undelivered;
    // this sends it outright.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pump();
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    w.h.app().browserTab = BrowserTab::announcer;
    pump();
    // From here w.view and w.pane point to deleted objects, so the new view is fetched from the
    // panel.
    auto* view = qobject_cast<AnnouncerView*>(w.views.library->content());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->showingKeySheet());
    EXPECT_EQ(shownKeySheet(*view), nullptr);
}

// ---------------------------------------------------------------- screenshots

TEST(AnnouncerScreens, LibraryListsDragAndMenu) {
    LibraryWindow w(true);
    w.show();
    w.shoot(QStringLiteral("library-empty"));
    EXPECT_TRUE(w.pane->emptyText()->isVisible());

    // Set before the drop is added, so that its recipe carries this voice.
    w.model().supertonic = announcer::SupertonicSettings{"F2", "en", 1.0, 8};
    w.model().engine = VoiceEngine::supertonic;
    w.addDrop("Wepa \u2014 ladies and gentlemen, make some noise for the main event", 3.04);
    w.model().effectsOn = false;
    w.addDrop("Horn Stab", 2.25, true);
    w.model().effectsOn = true;
    w.addDrop("Next Up: DJ R&B", 1.5);
    // Newest first: row 1 is the imported Horn Stab.
    w.click(1);
    ASSERT_TRUE(w.pane->rows()[1]->isPlaying());
    w.shoot(QStringLiteral("library-drops-playing"));

    auto menu = w.pane->makeMenu(0);
    // popup returns at once, unlike exec, which would block before the picture is taken.
    menu->popup(w.pane->rows()[0]->mapToGlobal(QPoint(60, 20)));
    pump();
    w.shoot(QStringLiteral("library-drop-menu"));
    // A menu is a window of its own, so it is also saved by itself.
    const QImage menuImage = menu->grab().toImage();
    menuImage.save(QStringLiteral(QF_SCREENS_DIR "/announcer/library-drop-menu-alone.png"));
    menu->close();

    w.addSound("Crowd Cheer.wav");
    w.addSound("Scratch Rewind.wav");
    w.view->setLibraryTab(1);
    pump();
    w.click(2);
    w.shoot(QStringLiteral("library-soundfx"));

    // Sets the highlight directly; no drag event is sent.
    w.view->setDropTargeted(true);
    pump();
    w.shoot(QStringLiteral("library-drag-hover"));
    w.view->setDropTargeted(false);
}

// The whole SOUND FX list on a tab of its own, tall enough for every row.
TEST(AnnouncerScreens, LibrarySoundFXWhole) {
    LibraryWindow w;
    w.addSound("Crowd Cheer.wav");
    w.addSound("Scratch Rewind & Spinback \u2014 long name.wav");
    w.view->setLibraryTab(1);
    w.show();
    // Row 7 is the last of 6 + 2. Together the rows take 8 * 34 + 7 * 3 = 293 pixels, against a
    // view 560 high.
    w.click(7);
    w.grab().save(QStringLiteral(QF_SCREENS_DIR "/announcer/library-soundfx-whole.png"));
}

TEST(AnnouncerScreens, KeySheetFreshAndAfterATest) {
    const std::string zorvik = announcer::ElevenLabsCatalog::zorvik().id;
    LibraryWindow w(true);
    // Gives the tested picture one ready and one failing row.
    w.cloud.status = [zorvik](const std::string& id) { return id == zorvik ? 200 : 402; };
    w.show();
    APIKeySheet* sheet = w.openSheet();
    ASSERT_NE(sheet, nullptr);
    pump();
    w.shoot(QStringLiteral("key-sheet-fresh"));
    sheet->grab().save(QStringLiteral(QF_SCREENS_DIR "/announcer/key-sheet-fresh-alone.png"));
    type(sheet, QStringLiteral("sk_abc"));
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    ASSERT_TRUE(settledStatus(w));
    pump();
    w.shoot(QStringLiteral("key-sheet-tested"));
    sheet->grab().save(QStringLiteral(QF_SCREENS_DIR "/announcer/key-sheet-tested-alone.png"));
}

} // namespace
} // namespace announcer_library
