/*
 * Builds the app by running a table of named steps from the constructor, and takes it apart in the
 * destructor in an order of its own. The steps first create the engine, library, decks and their
 * helpers, then join them with callbacks, and then start audio, controllers and the periodic tick.
 * From then on library edits flow to the decks holding the track, and engine status flows to the
 * published fields. Callbacks between the parts hold the model weakly, so a late one finds null
 * instead of a destroyed object.
 */
#include "ZentropeUI/AppModel/AppModel.h"

#include "Core/Log.h"
#include "Core/MainQueue.h"
#include "Library/ArtworkStore.h"
#include "Library/LibraryRepository.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"
#include "ZentropeUI/AppModel/AppControllerHost.h"
#include "ZentropeUI/Foundation/FrameClock.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace qf {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// The steps in their fixed order. A step without an action comes with a
// later part of the program: it keeps its place here so the order stays
// visible, and is skipped.
struct StepEntry {
    std::string_view name;
    void (AppModel::*action)();
};

} // namespace

// The construction, step by step.
struct AppModelSteps {
    static const std::vector<StepEntry>& all();
};

// Built once, on the first call. The constructor and constructionSteps both read this table, so
// the published list can't differ from what runs.
const std::vector<StepEntry>& AppModelSteps::all() {
    // Rows depend on earlier ones. The announcer, decks, bridges and sampler take parts of the
    // engine, the bridges also need the library, and Automix picks up the bridge maker that
    // makeBridges sets. Moving a row above what it uses would dereference a null pointer or pass
    // one on.
    static const std::vector<StepEntry> steps = {
        {"properties", &AppModel::readProperties},
        {"engine", &AppModel::makeEngine},
        {"library", &AppModel::makeLibrary},
        {"announcer", &AppModel::makeAnnouncer},
        {"decks", &AppModel::makeDecks},
        {"bridges", &AppModel::makeBridges},
        {"sampler", &AppModel::makeSampler},
        {"automix", &AppModel::makeAutomix},
        {"sessionStore", &AppModel::makeSessionStore},
        {"wireDecks", &AppModel::wireDecks},
        {"wireLibraryAndEngine", &AppModel::wireLibraryAndEngine},
        {"chooseOutputDevice", &AppModel::chooseStartOutput},
        {"observeDevices", &AppModel::observeDevices},
        {"startEngine", &AppModel::startEngine},
        {"automixAndControllerLinks", &AppModel::linkAutomixAndControllers},
        {"welcomeTour", &AppModel::scheduleWelcomeTour},
        {"meterHook", &AppModel::installMeterHook},
        {"samplerLink", &AppModel::linkSampler},
        {"starterPads", &AppModel::loadStarterPads},
        {"starterSmartCrates", &AppModel::addStarterSmartCrates},
        {"controllersWatchingAndCrashCheck", &AppModel::startControllersWatchingAndCrashCheck},
        {"engineStatus", &AppModel::refreshEngineStatus},
        {"mixer", &AppModel::applyStartMixer},
        {"startTicking", &AppModel::startTicking},
        {"keyboardShortcuts", &AppModel::installKeyboardShortcuts},
        {"launchArguments", &AppModel::handleLaunchArguments},
    };
    return steps;
}

// Shows each step's name and whether it has an action, without exposing the member pointers.
const std::vector<AppModel::Step>& AppModel::constructionSteps() {
    static const std::vector<Step> steps = [] {
        std::vector<Step> out;
        for (const auto& s : AppModelSteps::all())
            out.push_back({s.name, s.action != nullptr});
        return out;
    }();
    return steps;
}

AppModel::AppModel(LaunchArguments arguments, QObject* parent) : AppModel(std::move(arguments), Services(), parent) {}

// self_ is set before the steps run because wireLibraryAndEngine takes a weak copy of it for the
// engine's status callback.
AppModel::AppModel(LaunchArguments arguments, Services services, QObject* parent)
    : ObservableObject(parent), arguments_(std::move(arguments)), services_(std::move(services)),
      self_(std::make_shared<AppModel*>(this)) {
    for (const auto& step : AppModelSteps::all()) {
        if (!step.action) continue;
        // Reported before the step runs, so if a step fails hard, the last name reported is the
        // one that was running.
        if (services_.onStep) services_.onStep(step.name);
        (this->*step.action)();
    }
}

AppModel::~AppModel() {
    // The controllers go first: their connection joins the MIDI thread, so no
    // event or tick reaches a deck during the rest of the teardown.
    if (controllers_) controllers_->setHost(nullptr);
    controllers_.reset();
    *self_ = nullptr;
    // The tick captures a bare this, so it has to stop before the decks it may reach are released.
    if (tickTask_) tickTask_->stop();
    // The shared clock outlives this model: leave it no hook into it.
    if (frameClock_) frameClock_->onHalfFrame = nullptr;
    // A status already posted to the main queue can still run after this. It finds self_ expired,
    // or holding null, and does nothing.
    if (engine_) engine_->onStatusChange = nullptr;
    // Both callbacks walk the decks, so they are removed before the decks are cleared.
    if (library_) {
        library_->onCuesChanged = nullptr;
        library_->onTrackChanged = nullptr;
    }
    // The decks go before the engine whose decks they drive.
    decks_.clear();
}

// ---- construction steps ----

void AppModel::readProperties() {
    dataDirectory_ = arguments_.dataDirectory();
    // A store passed in through the services wins over the shared one. It has to be chosen before
    // the next line, which builds the controller manager on it.
    defaults_ = services_.defaults ? services_.defaults : &UserDefaults::standard();
    controllers_ = std::make_unique<ControllerManager>(*defaults_, std::move(services_.midi));
    frameClock_ = services_.frameClock ? services_.frameClock : &FrameClock::shared();
    lastHistoryTick_ = Uptime::now();
    if (auto uid = defaults_->string(QString::fromLatin1(outputDeviceKey))) preferredOutputUID.initialize(*uid);
}

void AppModel::makeEngine() {
    // The engine can end up with another number of decks than asked for: a request below kMinDecks
    // is raised to it, one above kMaxDecks lowered. Later code counts the actual decks.
    const int count = std::clamp(services_.deckCount, DJEngine::kMinDecks, DJEngine::kMaxDecks);
    engine_ = DJEngine::make(count, std::move(services_.output));
    engine_->setPreferredBufferFrames(DJEngine::kDefaultBufferFrames);
}

void AppModel::makeLibrary() {
    const QDir folder(dataDirectory_);
    const std::filesystem::path database = utf8(folder.filePath(QStringLiteral("library.sqlite")));
    const std::string artwork = utf8(folder.filePath(QStringLiteral("Artwork")));

    // Kept until the end of the step: the message belongs to library_, which doesn't exist yet
    // when the open fails.
    std::optional<QString> failure;
    auto repository = LibraryRepository::open(database);
    if (!repository) {
        const std::string description = repository.error().description();
        log::error(log::Category::App, "Library open failed: " + description);
        failure = QString::fromStdString(description);
        // Without a path the library lives in memory, so the app still starts but nothing is
        // saved. Only if this fails too does the program abort, since later steps use library_
        // without a test.
        repository = LibraryRepository::open(std::nullopt);
        if (!repository) {
            log::error(log::Category::App, "The in-memory library failed too: " + repository.error().description());
            std::abort();
        }
    }
    library_ = std::make_unique<LibraryViewModel>(std::move(*repository), *defaults_, nullptr, nullptr,
                                                  std::make_unique<ArtworkStore>(artwork));
    if (failure)
        library_->message = QStringLiteral("Your library couldn’t be opened (") + *failure +
                            QStringLiteral("). Changes this session won’t be saved.");
}

void AppModel::makeAnnouncer() {
    DropPlayer& player = engine_->drops();
    AnnouncerServices announcerServices =
        services_.announcer ? services_.announcer(player) : AnnouncerServices::real(player);
    announcer_ = std::make_unique<AnnouncerViewModel>(
        announcer::DropStore(utf8(QDir::cleanPath(dataDirectory_ + QStringLiteral("/Drops")))),
        std::move(announcerServices));
    // A source passed in through the services stays; the one below is only the default.
    if (services_.savedDrops) return;
    // The sampler reads the Announcer's drops as they are when it asks.
    const QPointer<AppModel> weak(this);
    services_.savedDrops = [weak] {
        SavedDrops saved;
        // With the model or the Announcer gone, the answer is an empty set of drops and no
        // directory.
        if (!weak || !weak->announcer_) return saved;
        const AnnouncerViewModel& a = *weak->announcer_;
        saved.directory = QString::fromStdString(a.store.directory().string());
        for (const auto& drop : a.drops())
            saved.drops.push_back({QString::fromStdString(drop.fileName), QString::fromStdString(drop.name)});
        return saved;
    };
}

void AppModel::makeDecks() {
    // decks_ follows the engine's deck order, so a position in it can be used as the deck index in
    // wireDecks and the calls made there.
    for (const auto& engineDeck : engine_->decks()) {
        std::shared_ptr<DeckControl> control = services_.deckControl
                                                   ? services_.deckControl(*engineDeck)
                                                   : std::make_shared<EngineDeckControl>(*engineDeck);
        DeckViewModel::Services deckServices;
        deckServices.defaults = defaults_;
        deckServices.frameClock = frameClock_;
        if (services_.deckPollTimer) deckServices.pollTimer = services_.deckPollTimer(engineDeck->index());
        // Copied, not moved, because the next deck in the loop needs it too.
        deckServices.work = services_.deckWork;
        decks_.push_back(std::make_unique<DeckViewModel>(std::move(control), std::move(deckServices)));
    }
}

void AppModel::makeBridges() {
    // Made before the Bridges model, which is built on it.
    previewPlayer_ = std::make_unique<EnginePreviewPlayer>(engine_->preview());
    BridgeViewModel::Services bridgeServices;
    bridgeServices.work = services_.bridgeWork;
    bridges_ = std::make_unique<BridgeViewModel>(utf8(QDir::cleanPath(dataDirectory_ + QStringLiteral("/Bridges"))),
                                                 *library_, *previewPlayer_, *defaults_, std::move(bridgeServices));
    setBridgeMaker(bridges_->maker());
}

void AppModel::makeAutomix() {
    automix_ = std::make_unique<AutomixController>(*defaults_);
    automix_->bridges = bridgeMaker_.get(); // the Bridges model's, or a test's
}

void AppModel::wireDecks() {
    std::vector<DeckViewModel*> synced;
    for (const auto& d : decks_) synced.push_back(d.get());
    // Sync receives bare pointers to the decks. They stay good because each deck is a separate
    // heap object that lives until the teardown.
    sync_.attach(std::move(synced));
    const QPointer<AppModel> weak(this);
    for (std::size_t i = 0; i < decks_.size(); ++i) {
        auto& d = *decks_[i];
        // The callbacks run long after the loop, so each captures its own copy of the index.
        const int index = int(i);
        d.library = library_.get();
        // A mix change on one deck recomputes the gains from the crossfader's current value.
        d.onMixChange = [weak] {
            if (weak) weak->applyMixerGains(weak->crossfader());
        };
        d.alignedStartTime = [weak, index](std::optional<double> at) -> std::optional<double> {
            if (!weak) return std::nullopt;
            return weak->alignedTime(index, at);
        };
        d.onManualTempoChange = [weak, index] {
            if (weak) weak->manualTempoChanged(index);
        };
        d.onCueChange = [weak, index](bool on) {
            if (weak) weak->engine().setCue(on, index);
        };
    }
}

void AppModel::wireLibraryAndEngine() {
    const QPointer<AppModel> weak(this);
    library_->onCuesChanged = [weak](std::int64_t id, const std::vector<HotCue>& cues) {
        if (weak) weak->cuesChanged(id, cues);
    };
    library_->onTrackChanged = [weak](const LibraryTrack& track) {
        if (weak) weak->trackChanged(track);
    };
    // The engine may report from any thread: only a main-thread task is started here.
    const std::weak_ptr<AppModel*> self = self_;
    engine_->onStatusChange = [self](const std::optional<std::string>& text) {
        std::optional<QString> copy;
        // The text is only borrowed for the length of the call, so it is copied before the work
        // moves to the main thread.
        if (text) copy = QString::fromStdString(*text);
        MainQueue::post([self, copy] {
            // Two tests: the lock fails once self_ is freed, and the pointer inside is null from
            // early in the destructor.
            if (auto alive = self.lock(); alive && *alive) (*alive)->engineStatusChanged(copy);
        });
    };
}

void AppModel::startEngine() {
    // A failed start doesn't end the construction. The reason goes to engineError and the
    // remaining steps run, leaving the app usable without sound.
    if (auto started = engine_->start(); !started) {
        const std::string description = started.error().description();
        log::error(log::Category::App, "Engine start failed: " + description);
        engineError = QStringLiteral("Couldn’t start audio output: ") + QString::fromStdString(description);
    }
}

void AppModel::linkAutomixAndControllers() {
    automix_->app = this;
    controllerHost_ = std::make_unique<AppControllerHost>(this);
    // Comes last here because events can reach the host from now on; the decks, sampler and
    // Automix have been made by earlier steps.
    controllers_->setHost(controllerHost_.get());
}

void AppModel::installMeterHook() {
    const QPointer<AppModel> weak(this);
    // Assigning replaces whatever hook the clock held, and the destructor empties it again.
    frameClock_->onHalfFrame = [weak] {
        if (weak) weak->meterHook();
    };
}

void AppModel::addStarterSmartCrates() {
    // Snapshot runs keep them (a snapshot shows a sidebar as a user sees it);
    // bench runs measure the library as given.
    if (!arguments_.bench) library_->addStarterSmartCratesIfNew();
}

void AppModel::applyStartMixer() {
    // Sends the starting values to the engine once, so the sound matches the fields before anyone
    // moves a control.
    applyMixerGains(crossfader());
    applyMasterVolume();
    applyDropsVolume();
    applyHeadphoneMix();
}

void AppModel::startTicking() {
    // The timer is moved out of the services, so this step can run only once per model.
    tickTask_ = std::make_unique<RepeatingPass>(tickInterval, [this] { tickOnce(); }, std::move(services_.tickTimer));
    tickTask_->start();
}

// ---- wiring ----

void AppModel::cuesChanged(std::int64_t trackID, const std::vector<HotCue>& cues) {
    // The same track can be on several decks, so the loop doesn't stop at the first match.
    for (auto& d : decks_) {
        if (!d->track->has_value() || d->track()->id != trackID) continue;
        DeckViewModel::HotCueMap bySlot;
        // If two cues share a slot, the later one wins. The finished map replaces the deck's whole
        // map, so cues that were deleted disappear as well.
        for (const auto& cue : cues) bySlot.insert_or_assign(cue.slot, cue);
        d->hotCues = std::move(bySlot);
    }
}

void AppModel::trackChanged(const LibraryTrack& track) {
    // Each deck with this track gets its own fresh copy; has_value is tested first because an
    // empty deck has no ID to compare.
    for (auto& d : decks_)
        if (d->track->has_value() && d->track()->id == track.id) d->track = track;
    // After every deck, so Automix's observers see the decks' new copies.
    automix_->trackDidChange(track);
}

void AppModel::engineStatusChanged(std::optional<QString> text) {
    // An empty text clears an earlier error. The description and cue availability are then read
    // again, as they may have changed with it.
    engineError = std::move(text);
    refreshEngineStatus();
}

// ---- status, devices, tour, quit ----

void AppModel::refreshEngineStatus() {
    engineStatus = QString::fromStdString(engine_->statusDescription());
    isCueAvailable = engine_->isCueAvailable();
}

void AppModel::makeSampler() {
    sampler_ = std::make_unique<SamplerViewModel>(QDir(dataDirectory_).filePath(QStringLiteral("Sampler")),
                                                  engine_->sampler(), services_.sampler);
}

void AppModel::linkSampler() { sampler_->setApp(this); }

void AppModel::loadStarterPads() {
    // Only the bank file's existence counts, not its content: a saved bank with empty pads still
    // keeps the starter pads from coming back.
    if (isDeveloperMode() || QFileInfo::exists(sampler_->bankPath()) || !services_.savedDrops) return;
    qf::loadStarterPads(*sampler_, services_.savedDrops());
}

// The pointers are borrowed from decks_ and mustn't be kept beyond the model's life.
std::vector<const DeckViewModel*> AppModel::samplerDecks() const {
    std::vector<const DeckViewModel*> out;
    for (const auto& d : decks_) out.push_back(d.get());
    return out;
}

// A number is the step on show, counted from 0; no value means no tour is running.
void AppModel::startTour() { tourStep = OptionalInt(0); }

void AppModel::scheduleWelcomeTour() {
    // Anything but a stored true (a text, a number, null) counts as not done.
    if (isDeveloperMode() || defaults_->boolValue(QString::fromLatin1(tourCompletedKey)) == true) return;
    runLater(tourDelay, [this] { startTour(); });
}

void AppModel::endTour() {
    tourStep = std::nullopt;
    // Stored whichever step the tour had reached, so leaving it early also keeps it from being
    // scheduled at the next start.
    defaults_->setBool(QString::fromLatin1(tourCompletedKey), true);
}

void AppModel::quitCleanly() {
    // Never left unfinished, also in developer mode.
    if (isRecording()) toggleRecording();
    // The rest runs once, however often quitting is asked for. The recording test stands above
    // this, so a second call still ends a recording begun in between.
    if (quitDone_) return;
    quitDone_ = true;
    // A sampler change a failed save left unwritten.
    if (sampler_) sampler_->flush();
    // Developer mode has saved its sampler changes by now but skips the session's own quit work.
    if (isDeveloperMode()) return;
    log::notice(log::Category::App, std::string_view("quitCleanly"));
    quitSession();
}

void AppModel::setUndoManager(UndoManager* undo) { library_->undoManager = undo; }

} // namespace qf
