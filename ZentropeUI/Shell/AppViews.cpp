/*
 * Builds the performance screen's views, hands them to the main view and returns raw pointers to
 * them. Views send user actions out through callbacks that call the app, deck or library model,
 * and the app model's change signal brings state back as the active deck mark and the library
 * panel's tab. The callbacks hold the models through QPointer and test it when called, so one that
 * fires after its model has gone does nothing. The library panel gets its less common tabs as
 * factories, which read the models when a tab is shown rather than during installation.
 */
#include "ZentropeUI/Shell/AppViews.h"

#include "ZentropeUI/AnnouncerPanel/AnnouncerLibrary.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerView.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Automix/AutomixView.h"
#include "ZentropeUI/Bridges/BridgesView.h"
#include "ZentropeUI/Browser/LibraryPanel.h"
#include "ZentropeUI/Controllers/ControllerStatusButton.h"
#include "ZentropeUI/Controllers/MIDILearnHost.h"
#include "ZentropeUI/DeckViews/DeckPanelView.h"
#include "ZentropeUI/DeckViews/MixerView.h"
#include "ZentropeUI/DeckViews/WaveformViews.h"
#include "ZentropeUI/LibraryTools/BPMGroupsView.h"
#include "ZentropeUI/LibraryTools/NextTrackView.h"
#include "ZentropeUI/Sampler/SamplerView.h"
#include "ZentropeUI/SetPlanner/SetPlannerView.h"
#include "ZentropeUI/Shell/HeaderBar.h"
#include "ZentropeUI/Shell/MainView.h"

#include <memory>

namespace qf {

namespace {

// Binds a waveform's gestures to one deck. The lambdas copy the QPointer, so they stay valid after
// this function returns and do not keep the deck alive.
WaveformActions waveformActions(DeckViewModel& deck) {
    QPointer<DeckViewModel> d(&deck);
    WaveformActions a;
    a.seek = [d](double seconds) {
        if (d) d->seek(seconds);
    };
    a.moveStoppedPlayhead = [d](double seconds, bool snap) {
        if (d) d->moveStoppedPlayhead(seconds, snap);
    };
    a.scrollStoppedPlayhead = [d](double seconds) {
        if (d) d->scrollStoppedPlayhead(seconds);
    };
    return a;
}

} // namespace

// With too few decks this returns before anything is built or placed, so each pointer in the
// result is null and the main view is unchanged. Callers must allow for that.
AppViews installAppViews(MainView& view, AppModel& app, LayoutSettings& layout) {
    AppViews views;
    if (app.decks().size() < views.panels.size()) return views;
    QPointer<AppModel> model(&app);
    views.header = new HeaderBar(app, app.automix(), layout);
    view.setHeaderView(views.header);
    views.header->registerAnchors(view.tourAnchors());
    views.controllerButton = new ControllerStatusButton(app.controllers());
    views.header->setControllerButton(views.controllerButton);
    // The pill re-reads the hub first (it connected first), then the header makes room.
    QObject::connect(&app.controllers(), &ObservableObject::changed, views.header, &HeaderBar::refresh);
    views.learnHost = new MIDILearnHost(app.controllers(), &view);

    for (int i = 0; i < int(views.panels.size()); ++i) {
        DeckViewModel& deck = app.deck(i);
        auto* panel = new DeckPanelView(deck, i == 1, DeckActions::standard(deck), nullptr, app.frameClock(), layout);
        auto* wave = new ScrollingWaveformView(deck, layout, view.waveformZoom(), nullptr, app.frameClock());
        // Shared by the deck's panel and waveform, so either one makes the deck active. The index
        // is written only when it differs, so using the deck that is already active sets nothing.
        const auto activate = [model, i] {
            if (model && model->activeDeckIndex() != i) model->activeDeckIndex = i;
        };
        panel->onActivate = activate;
        wave->onActivate = activate;
        panel->onSync = [model, i] {
            if (model) model->toggleSync(i);
        };
        wave->actions = waveformActions(deck);
        // Either view can be replaced in its slot while the other stays.
        const auto showActive = [model, panel = QPointer(panel), wave = QPointer(wave), i] {
            if (!model) return;
            if (panel) panel->setActive(model->activeDeckIndex() == i);
            if (wave) wave->setActive(model->activeDeckIndex() == i);
        };
        // The connection below reports later changes only, so the first state is set by hand. With
        // active index 0, the pass for i = 0 marks its two views active and the pass for i = 1
        // marks its own inactive.
        showActive();
        QObject::connect(&app, &ObservableObject::changed, panel, showActive);
        views.panels[std::size_t(i)] = panel;
        views.waveforms[std::size_t(i)] = wave;
        view.setWaveform(i, wave);
    }
    views.mixer = new MixerView(app);
    view.setDeckViews(views.panels[0], views.mixer, views.panels[1]);

    LibraryViewModel& library = app.library();
    // The test is whether a deck was given, not its value: 0 loads into the first deck, while an
    // empty optional leaves the choice to loadToFreeDeck.
    auto onLoad = [model](const LibraryTrack& track, std::optional<int> deck) {
        if (!model) return;
        if (deck)
            model->load(track, *deck);
        else
            model->loadToFreeDeck(track);
    };
    auto onImportFolder = [model] {
        if (model) model->presentImporter(ImporterMode::importToLibrary());
    };
    LibraryPanelContext context;
    for (const auto& deck : app.decks()) context.decks.push_back(deck.get());
    context.display = &DisplaySettings::shared();
    context.automix = &app.automix();
    context.onWatchFolder = [model] {
        if (model) model->chooseWatchFolder();
    };
    // onLoad is passed by copy because the tab factories below capture it too; the import callback
    // and the context have no later use and are moved.
    auto* panel = new LibraryPanel(library, app.browserTab.binding(), onLoad, std::move(onImportFolder),
                                   std::move(context));
    QPointer<LibraryViewModel> lib(&library);
    panel->importFromMusicApp = [lib] {
        if (lib) lib->importFromMusicApp();
    };
    panel->isAnalyzing = [lib](qint64 id) { return lib && lib->isAnalyzing(id); };
    // The ids are copied into a vector of the library's own id type, and the argument order turns
    // round: the panel gives ids then rating, setRating takes rating first.
    panel->onRate = [lib](const std::vector<qint64>& ids, std::int64_t rating) {
        if (lib) lib->setRating(rating, std::vector<LibraryViewModel::TrackID>(ids.begin(), ids.end()));
    };
    // Each tab's view is made afresh when the tab is shown.
    panel->setTabView(BrowserTab::automix, [model]() -> QWidget* {
        if (!model) return nullptr;
        std::vector<DeckViewModel*> decks;
        for (const auto& deck : model->decks()) decks.push_back(deck.get());
        return new AutomixView(model->automix(), model->library(), std::move(decks));
    });
    panel->setTabView(BrowserTab::bridges, [model, onLoad]() -> QWidget* {
        if (!model) return nullptr;
        std::vector<DeckViewModel*> decks;
        for (const auto& deck : model->decks()) decks.push_back(deck.get());
        return new BridgesView(model->bridges(), model->library(), std::move(decks), onLoad, &model->frameClock());
    });
    panel->setTabView(BrowserTab::announcer, [model]() -> QWidget* {
        if (!model) return nullptr;
        auto* view = new AnnouncerView(model->announcer(), *model);
        installAnnouncerLibrary(*view, model->announcer(), *model);
        return view;
    });
    // The saved drops come through the app's hook: the Announcer model's, read when the menu opens.
    panel->setTabView(BrowserTab::sampler, [model]() -> QWidget* {
        if (!model) return nullptr;
        QPointer<AppModel> app = model;
        return new SamplerView(model->sampler(), model->library(), [app] { return app ? app->savedDrops() : SavedDrops{}; },
                               &model->bridges(), model->frameClock());
    });
    panel->setTabView(BrowserTab::setPlanner, [model, onLoad]() -> QWidget* {
        if (!model) return nullptr;
        return new SetPlannerView(
            model->library(), onLoad,
            [model](const SetTransition& t, std::int64_t i) {
                if (model) model->insertBridge(t, i);
            },
            [model] {
                if (model) model->insertAllBridges();
            },
            [model] {
                // The order is copied into the Automix controller's own list and loaded before the
                // tab changes, so the Automix view made for that tab finds the tracks already
                // there.
                if (!model) return;
                const auto& order = model->library().setTracks();
                model->automix().load(AutomixController::Tracks(order.begin(), order.end()));
                model->browserTab = BrowserTab::automix;
            });
    });
    panel->setTabView(BrowserTab::groups, [model, onLoad]() -> QWidget* {
        if (!model) return nullptr;
        return new BPMGroupsView(model->library(), onLoad);
    });
    panel->setTabView(BrowserTab::nextTrack, [model, onLoad]() -> QWidget* {
        if (!model) return nullptr;
        return new NextTrackView(*model, model->library(), onLoad);
    });
    // The tab is the app model's: a change of it rebuilds the panel's content.
    auto shownTab = std::make_shared<BrowserTab>(app.browserTab());
    // The signal also fires for changes other than the tab, such as the active deck, so the last
    // tab is remembered and an equal one returns early. Going from setPlanner to automix refreshes
    // once; the next signal with automix still showing does nothing. The tab is stored before the
    // refresh, so a change raised during it cannot start another for the same tab.
    QObject::connect(&app, &ObservableObject::changed, panel, [model, panel, shownTab] {
        if (!model || model->browserTab() == *shownTab) return;
        *shownTab = model->browserTab();
        panel->refresh();
    });
    views.library = panel;
    view.setLibraryView(panel);
    return views;
}

} // namespace qf
