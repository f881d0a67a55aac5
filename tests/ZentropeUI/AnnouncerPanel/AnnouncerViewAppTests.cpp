// The Announcer tab on the app harness: the real Announcer model with fake
// speakers and a recorded opener, in a window of 1472 × 924. Layout, the
// script and its placeholder, the drops volume, the engine chips, effects,
// the stinger menus, preview and save, the alert, the three engine blocks,
// the light theme, and the screenshots in build/screens/announcer/.
#include "AppTestSupport.h"
#include "WidgetTestSupport.h"
#include "../DeckViews/DeckViewTestSupport.h"
#include "../support/Screenshot.h"

#include "ZentropeUI/AnnouncerPanel/AnnouncerView.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/AppViews.h"
#include "ZentropeUI/Shell/MainView.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace announcer_tab {
namespace {

using namespace qf;
namespace fs = std::filesystem;
using announcer::VoiceEngine;
using announcer::VoiceOption;

// Drives the Announcer tab inside a real main window and checks what the widgets show against what
// the model holds. AnnouncerTab builds the app harness with replaced announcer services, then the
// window and its views, and keeps pointers to the model and the tab's view. A test changes the
// model or sends mouse and key events, pumps so the change reaches the widgets, and then reads
// labels, visibility or pixels. Menus are made afresh by makeMenu and read by their action texts.
// The last test keeps the real voices, composer and player, and pumps the audio output itself.
void pump() { test::pumpWindow(); }

// Separators are included, so a titled section shows up in the list between the choices, as
// "Built-in" does after "None".
QStringList texts(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions()) out << a->text();
    return out;
}
// A section title is a separator with text; a plain separator has none and is left out.
QStringList sections(const QMenu& menu) {
    QStringList out;
    for (QAction* a : menu.actions())
        if (a->isSeparator() && !a->text().isEmpty()) out << a->text();
    return out;
}
// The match is exact, so callers must give the text as the action holds it, with a doubled
// ampersand or the trailing check mark. The first match wins, and null means there is none.
QAction* item(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

// By default a voice is neither recommended nor above standard quality. The tests mark one voice
// recommended to get its star, and add an enhanced one to make the hint go away.
VoiceOption voice(std::string id, std::string name, std::string language, bool recommended = false,
                  VoiceOption::Quality quality = VoiceOption::Quality::standard) {
    VoiceOption v;
    v.id = std::move(id);
    v.name = std::move(name);
    v.language = std::move(language);
    v.isRecommended = recommended;
    v.quality = quality;
    return v;
}

// The tab in the real window (every view installed, "--tab announcer") over
// the app harness's model, whose Announcer has fake speakers and voices.
struct AnnouncerTab {
    // `realSpeech`: the system voices, the composer and the engine's drops player as the program has them.
    explicit AnnouncerTab(bool viaLaunchArgument = false, bool realSpeech = false)
        : h(test::AppHarness::Options{2, true, std::nullopt}) {
        // The arguments must be in the options before h.build() makes the app from them. This way
        // the tab is reached by "--tab announcer" alone, with no later change of browserTab.
        if (viaLaunchArgument)
            h.options.arguments = QStringList{QStringLiteral("quillfen"), QStringLiteral("--library"), h.folderPath(),
                                              QStringLiteral("--tab"), QStringLiteral("announcer")};
        // Also has to be set before h.build(). The lambdas hold this, so the rig must stay where
        // it is and outlive the model that calls them.
        h.extraServices = [this, realSpeech](AppModel::Services& services) {
            services.announcer = [this, realSpeech](DropPlayer& player) {
                AnnouncerServices s = AnnouncerServices::real(player);
                // Set before the early return below, so that real speech also writes its renders
                // inside the harness's own folder.
                s.temporaryDirectory = [this] { return fs::path(h.folderPath().toStdString()) / "tmp"; };
                if (realSpeech) return s;
                // The list is read at the time of the call, so a test can change installedVoices
                // and then reload the voices to see the new list in the menu.
                s.voices = [this] { return installedVoices; };
                // Offers no default even when voices are installed, so the service never picks one
                // on a test's behalf.
                s.defaultVoice = [](const std::vector<VoiceOption>&) { return std::optional<VoiceOption>(); };
                s.temporaryDirectory = [this] { return fs::path(h.folderPath().toStdString()) / "tmp"; };
                // Records the address and reports success without opening anything; tests then
                // compare what is in opened.
                s.openURL = [this](const QUrl& url) {
                    opened.push_back(url);
                    return true;
                };
                // The future is already finished when it is handed back, so removing the model
                // never waits for a speech engine to unload.
                s.unloadSupertonic = [] {
                    Promise<announcer::Result<void>> done;
                    done.finish(announcer::Result<void>());
                    return done.future();
                };
                // Reports success and stores nothing, and loadKey below returns an empty result,
                // so the tests neither read nor change a key kept on the machine.
                s.saveKey = [](const std::string&) { return Result<void>(); };
                s.loadKey = [] { return announcer::APIKeyStore::Loaded{}; };
                s.deleteKey = [] {};
                // Reports success but drops the finish callback, so a playback started here never
                // ends by itself. Tests of the Stop state set playingID directly.
                s.player.play = [](const fs::path&, std::function<void()>) { return Result<void>(); };
                s.player.stop = [] {};
                return s;
            };
        };
        // The order matters: the model and the window both need the built app, and installAppViews
        // needs the window. The view can be looked up only after the pump, once the library panel
        // has its content for the chosen tab.
        h.build();
        model = &app().announcer();
        window = std::make_unique<MainView>(app().mainViewHost(), layout);
        views = installAppViews(*window, app(), layout);
        window->resize(1472, 924);
        if (!viaLaunchArgument) app().browserTab = BrowserTab::announcer;
        pump();
        // Null when the library panel is showing something other than the Announcer, which is how
        // the launch argument test notices a tab that was not reached.
        view = qobject_cast<AnnouncerView*>(views.library->content());
    }
    // An alert is a top-level widget of its own, so it is closed here to keep a message box left
    // open by one test from reaching the next.
    ~AnnouncerTab() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->close();
        // The window goes first, and the pump after it runs while the harness and its model still
        // exist, so pending work does not meet a destroyed model.
        window.reset();
        pump();
    }
    AppModel& app() { return h.app(); }
    AnnouncerComposer& c() { return *view->composer(); }
    void show() {
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get(), 5000);
        pump();
    }
    // The widget's rectangle in window coordinates, the same ones grab() uses. QRect counts
    // right() and bottom() as the last pixel inside, so a gap between two rectangles is the next
    // left() minus right() minus 1.
    QRect in(QWidget* w) const { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); }
    QImage grab() {
        pump();
        return window->grab().toImage();
    }

    // Declared first, so it is destroyed last, after the window, the views and the layout
    // settings. In the same way store comes before layout, which is built on it.
    test::AppHarness h;
    std::unique_ptr<UserDefaults> store = UserDefaults::inMemory();
    LayoutSettings layout{*store};
    std::vector<VoiceOption> installedVoices;
    std::vector<QUrl> opened;
    AnnouncerViewModel* model = nullptr;
    std::unique_ptr<MainView> window;
    AppViews views;
    // Not owned, and looked up just once. When the tab is left and reached again the panel makes
    // another view, so a test that switches tabs must fetch the content anew.
    AnnouncerView* view = nullptr;
};

// The colour at a point of a widget's picture, as the window shows it.
QColor probe(AnnouncerTab& t, QWidget* w, QPoint at) {
    // The whole window is grabbed rather than the widget, so the pixel includes whatever lies
    // behind a translucent widget. The widget's position indexes the image directly, which holds
    // at a device pixel ratio of 1.
    const QImage image = t.grab();
    return image.pixelColor(t.in(w).topLeft() + at);
}

TEST(AnnouncerTabView, ReachedInTheRealWindowAndMadeAfreshWithTheScriptKept) {
    AnnouncerTab t(true);
    ASSERT_TRUE(t.view);
    t.show();
    EXPECT_EQ(t.app().browserTab(), BrowserTab::announcer);
    QTest::keyClicks(t.c().script->editor(), QStringLiteral("Hey DJ"));
    // The whole script is kept for the later comparison, and the typed words are only looked for
    // within it, so any text already in the script does no harm.
    const QString typed = t.model->script();
    EXPECT_TRUE(typed.contains(QStringLiteral("Hey DJ")));
    // The key sheet is view state, unlike the script, which lives in the model. Opening it here
    // gives the test something that must be gone from the new view.
    t.view->setShowingKeySheet(true);
    t.app().browserTab = BrowserTab::library;
    pump();
    t.app().browserTab = BrowserTab::announcer;
    pump();
    // Fetched from the panel again, because t.view still points to the view made before the tab
    // was switched.
    auto* fresh = qobject_cast<AnnouncerView*>(t.views.library->content());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->composer()->script->editor()->toPlainText(), typed);
    EXPECT_FALSE(fresh->showingKeySheet());
    EXPECT_EQ(fresh->libraryTab(), 0);
}

TEST(AnnouncerTabView, LayoutRowsAndTheRule) {
    AnnouncerTab t;
    t.show();
    const QRect tab = t.in(t.view);
    const QRect composer = t.in(t.view->composer());
    EXPECT_EQ(composer.left() - tab.left(), 12);
    EXPECT_EQ(composer.top() - tab.top(), 12);
    const QRect rule = t.in(t.view->rule());
    EXPECT_EQ(rule.width(), 1);
    const QRect pane = t.in(t.view->paneColumn());
    EXPECT_EQ(pane.width(), 320);
    // Both edges are last pixels inside their rectangles, so the plain difference is the margin.
    // The two gaps below run from a right() to a left() and need the extra 1: with the rule at x
    // 100, one pixel wide, a pane starting at 113 leaves 12.
    EXPECT_EQ(tab.right() - pane.right(), 12);
    EXPECT_EQ(pane.left() - rule.right() - 1, 12);
    EXPECT_EQ(rule.left() - composer.right() - 1, 12);
    // The rule in the stroke colour over the panel colour.
    const QImage image = t.grab();
    // Four pixels left of the rule is inside the 12 pixel gap beside it, so this reads the bare
    // panel colour that the stroke is then blended over.
    const QColor under = image.pixelColor(rule.left() - 4, rule.bottom() - 4);
    EXPECT_TRUE(test::near(under, Theme::panel(), 3)) << under.name().toStdString();
    EXPECT_TRUE(test::near(image.pixelColor(rule.left(), rule.bottom() - 4), test::over(Theme::stroke, Theme::panel()), 3));
    // The rows in order, 8 apart, and the script taking what is left.
    const std::vector<QWidget*> rows{t.c().script, t.c().volumeRow, t.c().engineRow, t.c().infoRow, t.c().effectsRow,
                                     t.c().dropRow};
    // bottom() is the row's last pixel, so the first free one is a pixel further, and the gap of 8
    // is counted from there.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(t.in(rows[i]).top(), t.in(rows[i - 1]).bottom() + 1 + 8) << i << " tab " << tab.height();
    // Its height depends on what the other rows leave over, so just the lower bound is checked.
    EXPECT_GE(t.c().script->height(), ScriptField::minimumHeight);
}

TEST(AnnouncerTabView, PlaceholderShowsOnlyWhileTheScriptIsEmptyAndLetsClicksThrough) {
    AnnouncerTab t;
    t.show();
    t.model->script = QString();
    pump();
    QWidget* placeholder = t.c().script->placeholder();
    EXPECT_TRUE(placeholder->isVisible());
    // The placeholder takes no mouse: what lies under its middle is the editor.
    const QPoint inside = placeholder->mapTo(t.view, placeholder->rect().topLeft() + QPoint(20, 8));
    // childAt passes over widgets that are transparent for mouse events, so it finds the editor
    // beneath the placeholder. The result is the viewport, since that is the widget in a text
    // editor that receives the mouse.
    QWidget* under = t.view->childAt(inside);
    EXPECT_EQ(under, t.c().script->editor()->viewport());
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(t.view, inside));
    EXPECT_TRUE(t.c().script->editor()->hasFocus());
    // One space is enough to hide the placeholder: the test is for an empty script, not for a
    // blank one.
    QTest::keyClick(t.c().script->editor(), Qt::Key_Space);
    pump();
    EXPECT_EQ(t.model->script(), QStringLiteral(" "));
    EXPECT_FALSE(placeholder->isVisible());
    // A change from the model replaces the text; the same text leaves the caret.
    t.model->script = QStringLiteral("<b>Hey</b>\nDJ");
    pump();
    // The tags must come back as typed, which shows that the script is set as plain text and not
    // read as markup.
    EXPECT_EQ(t.c().script->editor()->toPlainText(), QStringLiteral("<b>Hey</b>\nDJ"));
    EXPECT_EQ(t.c().script->editor()->accessibleName(), QStringLiteral("Announcer script"));
}

TEST(AnnouncerTabView, DropsVolumeReadoutAndDrag) {
    AnnouncerTab t;
    t.show();
    // The readout cuts off rather than rounds: 0.29 times 100 is 28.999999999999996 in a double,
    // which gives "28".
    for (const auto& [v, text] : std::vector<std::pair<double, QString>>{{0.29, "28"}, {1.0, "100"}, {0.0, "0"}}) {
        t.app().dropsVolume = v;
        pump();
        EXPECT_EQ(t.c().volumeReadout->text(), text) << v;
    }
    LineSlider* slider = t.c().volume;
    EXPECT_EQ(slider->width(), 140);
    // The last point lies far beyond the slider's 140 pixels, so the volume has to stop at exactly
    // 1.0, both in the app and in the engine's drops player.
    test::drag(slider, QPointF(7, slider->height() / 2.0), {QPointF(60, 0), QPointF(400, 0)});
    pump();
    EXPECT_DOUBLE_EQ(t.app().dropsVolume(), 1.0);
    EXPECT_FLOAT_EQ(t.app().engine().drops().volume(), 1.0f);
}

TEST(AnnouncerTabView, EngineChipsLitForTheEngineAndSystemVoicesShowsItsControls) {
    AnnouncerTab t;
    t.show();
    QStringList titles;
    for (ChipButton* chip : t.c().engineChips) titles << chip->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Supertonic"), QStringLiteral("System Voices")}));
    // Three pixels in from the left edge, at half the height, the probe reads the chip's fill and
    // not its title.
    const auto litProbe = [&](ChipButton* chip) { return probe(t, chip, QPoint(3, chip->height() / 2)); };
    EXPECT_TRUE(test::near(litProbe(t.c().engineChips[0]), Theme::deckA(), 4));
    EXPECT_TRUE(test::near(litProbe(t.c().engineChips[1]), Theme::panelRaised(), 4));
    QTest::mouseClick(t.c().engineChips[1], Qt::LeftButton);
    pump();
    EXPECT_EQ(t.model->engine(), VoiceEngine(VoiceEngine::system));
    EXPECT_TRUE(t.c().systemControls->isVisible());
    EXPECT_TRUE(t.c().rateSlider->isVisible());
    EXPECT_TRUE(t.c().pitchSlider->isVisible());
    EXPECT_FALSE(t.c().supertonicControls->isVisible());
    EXPECT_TRUE(test::near(litProbe(t.c().engineChips[1]), Theme::deckA(), 4));
}

TEST(AnnouncerTabView, EffectsOffDimAndDisableButKeepTheChoices) {
    AnnouncerTab t;
    t.show();
    t.model->preset = announcer::VoiceFXPreset::radio;
    pump();
    ChipButton* radio = t.c().presetChips[2];
    // The radio chip is the reference for the round trip: lit now, unlit while effects are off,
    // and lit again afterwards with no new choice made.
    EXPECT_TRUE(radio->isOn());
    QTest::mouseClick(t.c().fxSwitch, Qt::LeftButton);
    pump();
    EXPECT_FALSE(t.model->effectsOn());
    EXPECT_FALSE(t.c().presetScroller->isEnabled());
    for (ChipButton* chip : t.c().presetChips) {
        // No chip is lit while effects are off, not even the chosen one. The choice is still in
        // the model, as the checks of preset and intro below confirm.
        EXPECT_FALSE(chip->isOn());
        EXPECT_TRUE(chip->isFaded());
    }
    EXPECT_FALSE(t.c().introMenu->isEnabled());
    EXPECT_FALSE(t.c().outroMenu->isEnabled());
    EXPECT_EQ(t.model->preset(), announcer::VoiceFXPreset(announcer::VoiceFXPreset::radio));
    EXPECT_TRUE(t.model->intro().has_value());
    QTest::mouseClick(t.c().fxSwitch, Qt::LeftButton);
    pump();
    EXPECT_TRUE(radio->isOn());
    // A preset chip sets the preset and nothing else.
    QTest::mouseClick(t.c().presetChips[1], Qt::LeftButton);
    pump();
    // Clicking another chip moves the preset from radio to stadium and leaves the effects switch
    // on.
    EXPECT_EQ(t.model->preset(), announcer::VoiceFXPreset(announcer::VoiceFXPreset::stadium));
    EXPECT_TRUE(t.model->effectsOn());
}

TEST(AnnouncerTabView, StingerMenusListBuiltInsAndCustomSounds) {
    AnnouncerTab t;
    auto menu = t.c().introMenu->makeMenu();
    // With no custom sounds there is no "Your sounds" title at all. "Built-in" is in the list
    // because texts() includes titled separators.
    EXPECT_EQ(texts(*menu), (QStringList{"None", "Built-in", "Air Horn", "Siren", "Laser Zap", "Riser", "Impact Boom",
                                         "Reverse Swell"}));
    t.model->customSounds = std::vector<announcer::CustomSound>{{"Conga Hit.wav", {}}, {"Tom & Jerry.wav", {}}};
    // A menu is a snapshot of the sounds at the time it was made, so it has to be made again after
    // the list changes.
    menu = t.c().introMenu->makeMenu();
    EXPECT_EQ(sections(*menu), (QStringList{"Built-in", "Your sounds"}));
    // Qt reads a single ampersand in an action's text as a mnemonic mark, so the name's own one is
    // doubled. The file extension is dropped.
    ASSERT_TRUE(item(*menu, QStringLiteral("Tom && Jerry")));
    item(*menu, QStringLiteral("Tom && Jerry"))->trigger();
    pump();
    // The label shows the name as written and makes no mnemonic.
    EXPECT_EQ(t.c().introMenu->label(), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(t.c().introMenu->text(), QStringLiteral("Tom && Jerry"));
    menu = t.c().introMenu->makeMenu();
    item(*menu, QStringLiteral("Conga Hit"))->trigger();
    pump();
    // The model refers to the sound by its full file name, extension included, while the label
    // below shows the name without it.
    EXPECT_EQ(t.model->intro(), announcer::SoundRef::custom("Conga Hit.wav"));
    EXPECT_EQ(t.c().introMenu->caption(), QStringLiteral("INTRO"));
    EXPECT_EQ(t.c().introMenu->label(), QStringLiteral("Conga Hit"));
    // The temporary menu lives until the end of this statement, which is long enough for the
    // action to be triggered.
    item(*t.c().outroMenu->makeMenu(), QStringLiteral("None"))->trigger();
    pump();
    EXPECT_FALSE(t.model->outro());
    EXPECT_EQ(t.c().outroMenu->label(), QStringLiteral("None"));
    EXPECT_EQ(t.c().outroMenu->toolTip(), QStringLiteral("Outro stinger (needs FX on)"));
}

TEST(AnnouncerTabView, PreviewStopSpinnerAndTheAlert) {
    AnnouncerTab t;
    t.show();
    // Set by hand, which puts the button into its Stop state without a render or a player.
    t.model->playingID = AnnouncerViewModel::previewID();
    pump();
    EXPECT_EQ(t.c().previewButton->text(), QStringLiteral("Stop"));
    EXPECT_EQ(t.c().previewButton->leadingSymbol(), Symbol::stop);
    QTest::mouseClick(t.c().previewButton, Qt::LeftButton);
    pump();
    EXPECT_EQ(t.c().previewButton->text(), QStringLiteral("Preview"));
    t.model->isRendering = true;
    pump();
    EXPECT_TRUE(t.c().spinner->isVisible());
    EXPECT_TRUE(t.c().spinner->isTurning());
    // Rendering shows the spinner but does not lock the buttons; both can still be clicked.
    EXPECT_TRUE(t.c().previewButton->isEnabled());
    EXPECT_TRUE(t.c().saveButton->isEnabled());
    EXPECT_TRUE(t.c().saveButton->isOn());
    t.model->isRendering = false;
    pump();
    EXPECT_FALSE(t.c().spinner->isVisible());

    // The second round shows that an alert dismissed once comes up again for the same message.
    for (int round = 0; round < 2; ++round) {
        t.model->errorMessage = QStringLiteral("The voice didn’t produce any audio. <b>Try</b> another voice.");
        pump();
        QMessageBox* box = t.view->alert();
        ASSERT_TRUE(box) << round;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Announcer"));
        // Plain text makes the tags in the message appear as written instead of turning the word
        // bold.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("OK"));
        // The button must clear the model's error as well as close the box, since errorMessage is
        // what brings the alert up.
        box->buttons()[0]->click();
        pump();
        EXPECT_FALSE(t.model->errorMessage());
    }
    // An error cleared elsewhere closes the alert.
    t.model->errorMessage = QStringLiteral("Boom");
    pump();
    ASSERT_TRUE(t.view->alert());
    t.model->errorMessage = std::nullopt;
    pump();
    // Either outcome will do: the view may have dropped its alert or may still keep a hidden one.
    EXPECT_FALSE(t.view->alert() && t.view->alert()->isVisible());
}

TEST(AnnouncerTabView, SupertonicControlsAndStatus) {
    AnnouncerTab t;
    t.show();
    auto& c = t.c();
    EXPECT_EQ(c.supertonicVoiceMenu->label(), QStringLiteral("Male 1"));
    auto menu = c.supertonicVoiceMenu->makeMenu();
    EXPECT_EQ(sections(*menu), (QStringList{"Male", "Female"}));
    // The current choice carries two spaces and a check mark after its name, so a lookup by the
    // bare name would miss it.
    EXPECT_TRUE(item(*menu, QStringLiteral("Male 1  ✓")));
    item(*menu, QStringLiteral("Female 3"))->trigger();
    pump();
    EXPECT_EQ(t.model->supertonic().voiceID, "F3");
    // The code "na" has a name of its own. An unknown code is shown as it is, and an empty one
    // gives an empty label.
    for (const auto& [code, shown] : std::vector<std::pair<std::string, QString>>{{"na", "Auto / mixed"}, {"xx", "xx"}, {"", ""}}) {
        t.model->supertonic.modify([&](announcer::SupertonicSettings& s) { s.language = code; });
        pump();
        EXPECT_EQ(c.languageMenu->label(), shown);
    }
    t.model->supertonic.modify([](announcer::SupertonicSettings& s) { s.language = "es"; });
    EXPECT_TRUE(item(*c.languageMenu->makeMenu(), QStringLiteral("Español  ✓")));
    // The pairs sit on the borders: up to 5 steps is Fast, 6 to 15 is Standard, and 16 or more is
    // Best. Zero, negative and very large counts fall into the nearest group.
    for (const auto& [steps, shown] :
         std::vector<std::pair<int, QString>>{{5, "Fast"}, {6, "Standard"}, {15, "Standard"}, {16, "Best"}, {0, "Fast"}, {-3, "Fast"}, {1000, "Best"}}) {
        t.model->supertonic.modify([&](announcer::SupertonicSettings& s) { s.steps = steps; });
        pump();
        EXPECT_EQ(c.qualityMenu->label(), shown) << steps;
    }
    item(*c.qualityMenu->makeMenu(), QStringLiteral("Best (16 steps)"))->trigger();
    EXPECT_EQ(t.model->supertonic().steps, 16);

    EXPECT_TRUE(c.notInstalled->isVisible());
    // The percentage is cut off, not rounded: 0.426 gives 42, and 0.999 stays at 99, so 100
    // appears only for a complete download. NaN and negative values show 0, and values above 1
    // show 100.
    for (const auto& [p, shown] : std::vector<std::pair<double, QString>>{
             {0.426, "42%"}, {0.999, "99%"}, {1.0, "100%"}, {std::nan(""), "0%"}, {-1, "0%"}, {1.7, "100%"}}) {
        t.model->supertonicDownload = p;
        pump();
        EXPECT_TRUE(c.downloading->isVisible());
        EXPECT_EQ(c.downloadText->text(), QStringLiteral("Downloading Supertonic… ") + shown + QStringLiteral(" of ~400 MB"));
    }
    // Cancel: the not-installed block at once.
    t.model->downloadTask = AnnouncerViewModel::DownloadTask{CancellationToken(), 99};
    // The task set above stands for no running download, so the block must change from the click
    // itself, without an answer from a downloader.
    QTest::mouseClick(c.cancelButton, Qt::LeftButton);
    pump();
    EXPECT_TRUE(c.notInstalled->isVisible());
    EXPECT_FALSE(c.downloading->isVisible());
    // Installed, and Remove.
    t.model->supertonicInstalled = true;
    pump();
    EXPECT_TRUE(c.installed->isVisible());
    EXPECT_EQ(c.installedText->text(), QStringLiteral("Supertonic 3 model installed · offline · Supertone, OpenRAIL-M licence"));
    QTest::mouseClick(c.removeButton, Qt::LeftButton);
    // The removal need not be done when the click returns, so the test pumps until the model
    // reports it, for at most 10 seconds.
    ASSERT_TRUE(test::pumpUntil([&] { return !t.model->supertonicInstalled(); }, 10));
    pump();
    EXPECT_TRUE(c.notInstalled->isVisible());
}

TEST(AnnouncerTabView, SystemVoiceSectionsRecommendedAndTheHint) {
    AnnouncerTab t;
    t.installedVoices = {voice("a", "Ava", "en-US", true), voice("b", "Bob", "en-US"), voice("c", "Cleo", "en-GB"),
                         voice("d", "Diego", "es-MX"), voice("e", "Elena", "es-ES"), voice("f", "Fleur", "fr-FR"),
                         voice("g", "Tom & Jerry", "fr-FR")};
    t.model->reloadVoices();
    // With no voice chosen, the menu's label falls back to "Voice".
    t.model->voiceID = std::nullopt;
    t.model->engine = VoiceEngine::system;
    t.show();
    auto& c = t.c();
    EXPECT_EQ(c.systemVoiceMenu->label(), QStringLiteral("Voice"));
    auto menu = c.systemVoiceMenu->makeMenu();
    // English comes first, then Spanish, then French, and within a language the sections go by
    // title: United Kingdom before United States, though the list has en-US first.
    EXPECT_EQ(sections(*menu), (QStringList{"English (United Kingdom)", "English (United States)", "Spanish (Mexico)",
                                            "Spanish (Spain)", "French (France)"}));
    EXPECT_TRUE(item(*menu, QStringLiteral("★ Ava")));
    EXPECT_TRUE(item(*menu, QStringLiteral("Bob")));
    EXPECT_TRUE(item(*menu, QStringLiteral("Tom && Jerry")));
    item(*menu, QStringLiteral("Diego"))->trigger();
    pump();
    EXPECT_EQ(t.model->voiceID(), QStringLiteral("d"));
    EXPECT_EQ(c.systemVoiceMenu->label(), QStringLiteral("Diego"));
    // The hint is up while every installed voice is of standard quality. The enhanced voice added
    // below takes it away after a refresh, though its language is a new one and it is not the
    // chosen voice.
    EXPECT_TRUE(c.systemHint->isVisible());
    QTest::mouseClick(c.getVoicesButton, Qt::LeftButton);
    ASSERT_EQ(t.opened.size(), 1u);
    EXPECT_TRUE(t.opened[0].isLocalFile());
    EXPECT_EQ(c.refreshButton->accessibleName(), QStringLiteral("Refresh voices"));
    // Adding to the list changes nothing by itself; the click on Refresh is what makes the model
    // read it again.
    t.installedVoices.push_back(voice("h", "Hanna", "de-DE", false, VoiceOption::Quality::enhanced));
    QTest::mouseClick(c.refreshButton, Qt::LeftButton);
    pump();
    EXPECT_FALSE(c.systemHint->isVisible());
}

TEST(AnnouncerTabView, CloudBlocksWhileTheCloudEngineIsSet) {
    AnnouncerTab t;
    // The engine is set on the model because the chip row offers only Supertonic and System
    // Voices.
    t.model->engine = VoiceEngine::elevenLabs;
    t.show();
    auto& c = t.c();
    ASSERT_EQ(c.cloudVoiceChips.size(), 2u);
    EXPECT_EQ(c.cloudVoiceChips[0]->text(), QStringLiteral("Zorvik"));
    EXPECT_EQ(c.cloudVoiceChips[1]->text(), QStringLiteral("Ilvana"));
    EXPECT_EQ(c.cloudVoiceChips[0]->leadingSymbol(), Symbol::personFill);
    EXPECT_EQ(c.cloudVoiceChips[1]->leadingSymbol(), Symbol::person);
    EXPECT_TRUE(c.cloudVoiceChips[0]->isOn());
    QTest::mouseClick(c.cloudVoiceChips[1], Qt::LeftButton);
    pump();
    EXPECT_EQ(t.model->elevenVoiceID(), QString::fromStdString(announcer::ElevenLabsCatalog::ilvana().id));
    EXPECT_TRUE(c.cloudVoiceChips[1]->isOn());
    // The page menu belongs to the chip with the given index, not to the chosen voice: the second
    // chip is lit here, yet index 0 opens the first voice's page.
    auto pageMenu = c.makeVoicePageMenu(0);
    EXPECT_EQ(texts(*pageMenu), QStringList{QStringLiteral("Open Voice Page")});
    pageMenu->actions().front()->trigger();
    ASSERT_EQ(t.opened.size(), 1u);
    EXPECT_EQ(t.opened[0], QUrl(QString::fromStdString(announcer::ElevenLabsCatalog::zorvik().pageURL())));

    // The label uses a short name, while the menu entries add a description, and the current one
    // its check mark.
    EXPECT_EQ(c.cloudModelMenu->label(), QStringLiteral("Multilingual v2"));
    auto menu = c.cloudModelMenu->makeMenu();
    EXPECT_TRUE(item(*menu, QStringLiteral("Multilingual v2 — best quality (Spanish + English)  ✓")));
    item(*menu, QStringLiteral("v3 — most expressive (alpha)"))->trigger();
    pump();
    EXPECT_EQ(c.cloudModelMenu->label(), QStringLiteral("v3"));

    EXPECT_EQ(c.keyButton->text(), QStringLiteral("API Key…"));
    EXPECT_TRUE(c.keyHint->isVisible());
    EXPECT_TRUE(c.cloudSettings->isVisible());
    t.model->script = QStringLiteral("Cafe\u0301 DJ sets"); // 12 graphemes, 13 code points
    pump();
    EXPECT_EQ(c.characterCount->text(), QStringLiteral("12 characters"));
    // This button is part of the hint shown while there is no key, and it opens the same sheet
    // that showingKeySheet reports.
    QTest::mouseClick(c.addKeyButton, Qt::LeftButton);
    EXPECT_TRUE(t.view->showingKeySheet());
    t.model->saveAPIKey(QStringLiteral("sk_abc"));
    // The flag is set directly as well, so the checks below are about how the button and the hint
    // follow hasAPIKey.
    t.model->hasAPIKey = true;
    pump();
    EXPECT_EQ(c.keyButton->text(), QStringLiteral("Key ✓"));
    EXPECT_FALSE(c.keyHint->isVisible());
}

TEST(AnnouncerTabView, PlaceholderInkFollowsTheTheme) {
    // The ink covers few of the placeholder's pixels, so an average would mostly show the
    // background. The darkest and lightest grey values find the ink itself.
    const auto darkest = [](const QImage& image) {
        int best = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) best = std::min(best, qGray(image.pixel(x, y)));
        return best;
    };
    const auto lightest = [](const QImage& image) {
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    // The palette is shared by the whole program, so the standard one is kept here and put back
    // before the checks; later tests then start from it even if a check fails.
    const ThemePalette standard = Theme::palette();
    AnnouncerTab t;
    t.model->script = QString();
    t.show();
    QWidget* placeholder = t.c().script->placeholder();
    // Taken before the light palette is applied, as the picture must show the ink of the default
    // theme.
    const QImage dark = t.grab().copy(t.in(placeholder));
    ThemePalette light = standard;
    light[ThemePalette::Role::panel] = QStringLiteral("#F2F2F2");
    light[ThemePalette::Role::background] = QStringLiteral("#FFFFFF");
    Theme::apply(light);
    // Asks for a repaint, so that the grab that follows is drawn with the new palette.
    t.window->update();
    const QImage lit = t.grab().copy(t.in(placeholder));
    Theme::apply(standard);
    // Dark ink on the light theme, light ink on the default one.
    EXPECT_LT(darkest(lit), 100);
    EXPECT_GT(lightest(dark), 100);
}

// Makes pictures and checks nothing by itself. The states build on each other, so each one is
// undone before the next: the download is cleared before the model counts as installed, and
// rendering ends before effects go off.
TEST(AnnouncerScreens, EveryStateOfTheTab) {
    AnnouncerTab t;
    t.installedVoices = {voice("a", "Ava", "en-US", true), voice("b", "Bob", "en-US"), voice("c", "Cleo", "en-GB"),
                         voice("d", "Diego", "es-MX"), voice("f", "Fleur", "fr-FR")};
    t.model->reloadVoices();
    t.show();
    const QSize size(1472, 924);
    // At the panel's smallest height first, then with the waveforms hidden
    // and the decks smaller, so every row shows.
    test::takeScreenshot(*t.window, size, QStringLiteral("announcer/smallest-panel"));
    t.layout.waveformsVisible = false;
    t.layout.deckScale = 0.75;
    pump();
    test::takeScreenshot(*t.window, size, QStringLiteral("announcer/fresh-not-installed"));
    t.model->supertonicDownload = 0.426;
    pump();
    test::takeScreenshot(*t.window, size, QStringLiteral("announcer/downloading"));
    t.model->supertonicDownload = std::nullopt;
    t.model->supertonicInstalled = true;
    pump();
    test::takeScreenshot(*t.window, size, QStringLiteral("announcer/installed"));
    t.model->isRendering = true;
    pump();
    test::takeScreenshot(*t.window, size, QStringLiteral("announcer/rendering"));
    t.model->isRendering = false;
    t.model->effectsOn = false;
    pump();
    test::takeScreenshot(*t.window, size, QStringLiteral("announcer/fx-off"));
    t.model->effectsOn = true;
    t.model->engine = VoiceEngine::system;
    t.model->voiceID = QStringLiteral("a");
    pump();
    auto menu = t.c().systemVoiceMenu->makeMenu();
    // popup returns at once, where exec would wait for the menu to be closed and the screenshot
    // would never be taken. It opens at the lower left corner of its button.
    menu->popup(t.c().systemVoiceMenu->mapToGlobal(QPoint(0, t.c().systemVoiceMenu->height())));
    pump();
    test::takeScreenshot(*t.window, size, QStringLiteral("announcer/system-voices-menu"));
    menu->close();
    t.model->engine = VoiceEngine::elevenLabs;
    pump();
    test::takeScreenshot(*t.window, size, QStringLiteral("announcer/cloud-blocks"));
    t.model->engine = VoiceEngine::supertonic;
    t.model->errorMessage = QStringLiteral("Couldn’t download the Supertonic model: HTTP 404 for onnx/vocoder.onnx");
    pump();
    test::takeScreenshot(*t.window, size, QStringLiteral("announcer/alert"));
    // Closed after its picture is taken, so the box is gone before the rig is torn down.
    if (t.view->alert()) t.view->alert()->close();
    pump();
}

TEST(AnnouncerTabView, EndToEndPreviewWithTheSystemVoiceOnTheEngine) {
    AnnouncerTab t(false, true);
    // The real voice list depends on the machine, and without a voice there is nothing to render,
    // so the test is skipped rather than failed.
    if (t.model->voices().empty()) GTEST_SKIP() << "no system voice installed";
    t.model->engine = VoiceEngine::system;
    t.model->effectsOn = false;
    t.model->script = QStringLiteral("Make some noise");
    t.show();
    QTest::mouseClick(t.c().previewButton, Qt::LeftButton);
    pump();
    // The spinner must be up right after the click, while the render is still under way.
    EXPECT_TRUE(t.c().spinner->isVisible());
    // The harness's output moves only when pumped, so both waits below call this each time they
    // look; without it the drop would never play to its end.
    const auto pumpOutput = [&] { t.h.output->pump(4800, 0); };
    ASSERT_TRUE(test::pumpUntil([&] {
        pumpOutput();
        QCoreApplication::processEvents();
        // The preview's id appears once the render is done and playback has started, so this wait
        // covers the speaking and composing.
        return t.model->playingID() == AnnouncerViewModel::previewID();
    }, 60));
    pump();
    EXPECT_EQ(t.c().previewButton->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(t.c().spinner->isVisible());
    ASSERT_TRUE(test::pumpUntil([&] {
        pumpOutput();
        QCoreApplication::processEvents();
        // Nobody clicks Stop here: the id has to be cleared by the player reaching the end of the
        // drop.
        return !t.model->playingID();
    }, 60));
    pump();
    EXPECT_EQ(t.c().previewButton->text(), QStringLiteral("Preview"));
    EXPECT_FALSE(t.model->errorMessage()) << t.model->errorMessage()->toStdString();
}

} // namespace
} // namespace announcer_tab
