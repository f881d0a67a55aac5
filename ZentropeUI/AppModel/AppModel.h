#pragma once
// The one hub of the application: it makes the engine, the library and one
// deck model per engine deck, wires them with callbacks, starts the audio
// and runs the start-up steps in a fixed order (constructionSteps()). It
// then holds the application-wide state the views observe (mixer, output
// device, engine status, notices, browser tab, importer) and runs the 33 ms
// tick.
//
// Files: AppModel.cpp (construction, wiring, status, quit), AppModelTick.cpp
// (the tick and the meter hook), AppModelMixer.cpp (mixer state and the
// crossfader curves), AppModelSync.cpp (the deck sync hooks), AppModelLoading.cpp
// (loading and importing for the main view), AppModelOutput.cpp (the output
// device and its fallback), AppModelRecording.cpp (mix recording).
//
// Every callback the model installs holds it weakly and does nothing once
// it is gone. Main thread only.
#include "AudioEngine/AudioDevices.h"
#include "AudioEngine/DJEngine.h"
#include "Controller/ControllerManager.h"
#include "Model/Published.h"
#include "Settings/UserDefaults.h"
#include "Tasks/RepeatingPass.h"
#include "ZentropeUI/AppModel/LaunchArguments.h"
#include "ZentropeUI/AppModel/OutputFallback.h"
#include "ZentropeUI/AppModel/SessionStore.h"
#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Bridges/BridgeViewModel.h"
#include "ZentropeUI/Browser/BrowserTab.h"
#include "ZentropeUI/DeckModel/BeatSync.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/DeckModel/LevelMeterModel.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"
#include "ZentropeUI/Sampler/SamplerAppLink.h"
#include "ZentropeUI/Sampler/SamplerViewModel.h"
#include "ZentropeUI/Sampler/StarterPads.h"
#include "ZentropeUI/Shell/MainViewHost.h"

#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qf {

class AnnouncerViewModel;
struct AnnouncerServices;
class AppControllerHost;
class BridgeMaker;
class FrameClock;
class UndoManager;

class AppModel final : public ObservableObject, public SamplerAppLink {
    Q_OBJECT
    Q_PROPERTY(int activeDeckIndex READ activeDeckIndex WRITE activeDeckIndex NOTIFY changed)
    Q_PROPERTY(double crossfader READ crossfader WRITE crossfader NOTIFY changed)
    Q_PROPERTY(qf::AppModel::CrossfaderCurve crossfaderCurve READ crossfaderCurve WRITE crossfaderCurve NOTIFY changed)
    Q_PROPERTY(double masterVolume READ masterVolume WRITE masterVolume NOTIFY changed)
    Q_PROPERTY(double headphoneMix READ headphoneMix WRITE headphoneMix NOTIFY changed)
    Q_PROPERTY(bool isCueAvailable READ isCueAvailable WRITE isCueAvailable NOTIFY changed)
    Q_PROPERTY(qf::AppModel::OptionalText preferredOutputUID READ preferredOutputUID WRITE preferredOutputUID NOTIFY changed)
    Q_PROPERTY(qf::AppModel::OptionalInt tourStep READ tourStep WRITE tourStep NOTIFY changed)
    Q_PROPERTY(bool showShortcuts READ showShortcuts WRITE showShortcuts NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording WRITE isRecording NOTIFY changed)
    Q_PROPERTY(double recordingSeconds READ recordingSeconds WRITE recordingSeconds NOTIFY changed)
    Q_PROPERTY(double dropsVolume READ dropsVolume WRITE dropsVolume NOTIFY changed)
    Q_PROPERTY(bool quantize READ quantize WRITE quantize NOTIFY changed)
    Q_PROPERTY(qf::AppModel::OptionalInt masterDeckIndex READ masterDeckIndex WRITE masterDeckIndex NOTIFY changed)
    Q_PROPERTY(qf::AppModel::OptionalText notice READ notice WRITE notice NOTIFY changed)
    Q_PROPERTY(qf::BrowserTab browserTab READ browserTab WRITE browserTab NOTIFY changed)
    Q_PROPERTY(bool isImporterPresented READ isImporterPresented WRITE isImporterPresented NOTIFY changed)
    Q_PROPERTY(qf::ImporterMode importerMode READ importerMode WRITE importerMode NOTIFY changed)
    Q_PROPERTY(QString engineStatus READ engineStatus WRITE engineStatus NOTIFY changed)
    Q_PROPERTY(qf::AppModel::OptionalText engineError READ engineError WRITE engineError NOTIFY changed)
public:
    // The crossfader's gain laws; the raw values are also the names shown.
    enum class CrossfaderCurve { smooth, blend, cut };
    static constexpr std::array<CrossfaderCurve, 3> allCurves = {CrossfaderCurve::smooth, CrossfaderCurve::blend,
                                                                 CrossfaderCurve::cut};
    // "Smooth", "Blend", "Scratch Cut".
    static QString rawValue(CrossfaderCurve curve);
    // Exactly one of the three raw values.
    static std::optional<CrossfaderCurve> curveFromRawValue(QStringView raw);

    // Gains of side A (decks 0, 2) and side B (decks 1, 3).
    struct Gains {
        double a = 1;
        double b = 1;
        bool operator==(const Gains&) const = default;
    };
    // The position is clamped to [−1, 1] (−1 = side A only). Pure.
    static Gains crossfaderGains(double position, CrossfaderCurve curve);
    // The cut curve's switch points, ±0.94.
    static constexpr double cutPoint = 0.94;

    using OptionalText = std::optional<QString>;
    using OptionalInt = std::optional<int>;
    using OptionalDevice = std::optional<AudioOutputDevice>;
    using Devices = std::vector<AudioOutputDevice>;
    using Decks = std::vector<std::unique_ptr<DeckViewModel>>;

    static constexpr double tickInterval = 0.033;
    static constexpr int defaultDeckCount = 2;
    static constexpr double tourDelay = 1.2;
    static constexpr const char* outputDeviceKey = "audio.outputDevice";
    static constexpr const char* tourCompletedKey = "tour.completed";

    // A folder chooser's texts and start folder.
    struct FolderRequest {
        QString title;
        QString message; // the plain-text line above the file view
        QString prompt;  // the accept button
        QString startFolder;
        bool operator==(const FolderRequest&) const = default;
    };
    // A plain-text question with an accept button (the default) and a reject
    // button (also Escape).
    struct Question {
        QString text;
        QString informativeText;
        QString acceptButton;
        QString rejectButton;
        bool operator==(const Question&) const = default;
    };

    // What the model uses of the process; empty members mean the process's
    // own. Tests inject the fakes.
    struct Services {
        // The engine's output: empty is the system's (which falls back to
        // the null output when there is no device).
        std::unique_ptr<audio::OutputBackend> output;
        int deckCount = defaultDeckCount;
        UserDefaults* defaults = nullptr;  // the standard store
        FrameClock* frameClock = nullptr;  // FrameClock::shared()
        // The tick's timer (empty: the main queue's) and each deck poll's.
        std::unique_ptr<RepeatingPass::Timer> tickTimer;
        std::function<std::unique_ptr<RepeatingPass::Timer>(int deck)> deckPollTimer;
        // Each deck model's engine deck (empty: the engine's Deck itself).
        std::function<std::shared_ptr<DeckControl>(Deck& deck)> deckControl;
        // Each deck model's load work (empty members: the real decoder and
        // waveform pass).
        DeckViewModel::BackgroundWork deckWork;
        // The Bridges model's render and loop jobs (empty members: the real ones).
        BridgeViewModel::Work bridgeWork;
        // The master peak and clip flag since the last read (empty: the engine's).
        std::function<float()> takeMasterPeak;
        std::function<bool()> takeMasterClip;
        // Hears each construction step's name just before it runs.
        std::function<void(std::string_view step)> onStep;
        // Hears each tick step's name just before it runs.
        std::function<void(std::string_view step)> onTickStep;
        // Runs `job` on the main thread after `seconds` (empty: a timer
        // owned by the model, so a gone model runs nothing).
        std::function<void(double seconds, std::function<void()> job)> delay;
        // The folder chooser and the two-button question (AppModelWatch.cpp);
        // the application installs the desktop's, and without them nothing
        // is shown.
        std::function<void(const FolderRequest&, std::function<void(QString folder)>)> chooseFolder;
        std::function<void(const Question&, std::function<void(bool accepted)>)> ask;
        // The MIDI service the controllers run on (empty: the ALSA sequencer).
        ControllerManager::BackendFactory midi;
        // The saved Announcer drops, for the starter pads of a first start
        // and the sampler's drop menu (empty: the Announcer model's).
        std::function<SavedDrops()> savedDrops;
        // The Announcer model's outside parts on the engine's drops player
        // (empty: the program's own, AnnouncerServices::real).
        std::function<AnnouncerServices(DropPlayer& player)> announcer;
        // The sampler's tempo analyser (empty: the real one).
        SamplerViewModel::Services sampler;
        // The developer jobs that read their own launch arguments (the
        // snapshot harness, the tutorial recorder); run last among the
        // launch arguments. Models can't reach views, so the application
        // installs them.
        std::function<void(AppModel&)> launchJobs;
    };

    // One start-up step: its name, and whether this build runs it (false:
    // it comes with a later part of the program and is skipped).
    struct Step {
        std::string_view name;
        bool built;
    };
    // Every step of the construction, in order.
    static const std::vector<Step>& constructionSteps();

    explicit AppModel(LaunchArguments arguments, QObject* parent = nullptr);
    AppModel(LaunchArguments arguments, Services services, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // ---- the models it owns ----
    // The MIDI controller hub, made first and released first.
    ControllerManager& controllers() const { return *controllers_; }
    DJEngine& engine() const { return *engine_; }
    LibraryViewModel& library() const { return *library_; }
    const Decks& decks() const { return decks_; }
    DeckViewModel& deck(int index) const { return *decks_.at(std::size_t(index)); }
    DeckViewModel& deckA() const { return *decks_.front(); }
    DeckViewModel& deckB() const { return *decks_.at(1); }
    DeckViewModel& activeDeck() const { return *decks_.at(std::size_t(activeDeckIndex())); }
    AutomixController& automix() const { return *automix_; }
    // The Bridges workspace's model, also the app's bridge maker.
    BridgeViewModel& bridges() const { return *bridges_; }
    SamplerViewModel& sampler() const { return *sampler_; }
    // The one Announcer model, on the data folder's "Drops" and the engine's drops player.
    AnnouncerViewModel& announcer() const { return *announcer_; }
    // The saved Announcer drops, newest first (the services' hook; none without it).
    SavedDrops savedDrops() const { return services_.savedDrops ? services_.savedDrops() : SavedDrops{}; }
    FrameClock& frameClock() const { return *frameClock_; }
    UserDefaults& defaults() const { return *defaults_; }
    const LaunchArguments& arguments() const { return arguments_; }
    // The folder of every model that keeps files.
    QString dataDirectory() const { return dataDirectory_; }
    bool isDeveloperMode() const { return arguments_.isDeveloperMode(); }

    // ---- published state ----
    Published<int> activeDeckIndex{this, 0};
    Published<double> crossfader{this, 0.0, &AppModel::crossfaderMoved};
    Published<CrossfaderCurve> crossfaderCurve{this, CrossfaderCurve::blend, &AppModel::reapplyMixerGains};
    Published<double> masterVolume{this, 0.85, &AppModel::applyMasterVolume};
    Published<double> headphoneMix{this, -0.4, &AppModel::applyHeadphoneMix};
    Published<bool> isCueAvailable{this, false};
    Published<Devices> outputDevices{this};
    Published<OptionalDevice> currentOutputDevice{this};
    Published<OptionalText> preferredOutputUID{this, std::nullopt, &AppModel::preferredOutputChosen};
    Published<OptionalInt> tourStep{this};
    Published<bool> showShortcuts{this, false};
    Published<bool> isRecording{this, false};
    Published<double> recordingSeconds{this, 0.0};
    Published<double> dropsVolume{this, 0.85, &AppModel::applyDropsVolume};
    Published<bool> quantize{this, true, &AppModel::applyQuantize};
    Published<OptionalInt> masterDeckIndex{this};
    LevelMeterModel masterMeter;
    Published<OptionalText> notice{this};
    Published<BrowserTab> browserTab{this, BrowserTab::library};
    Published<bool> isImporterPresented{this, false};
    Published<ImporterMode> importerMode{this, ImporterMode::loadDeck(0)};
    Published<QString> engineStatus{this};
    Published<OptionalText> engineError{this};

    // ---- the mixer (AppModelMixer.cpp) ----
    // Every deck's channel gain from the position, the curve in force and
    // its fader; the published crossfader stays as it is.
    void applyMixerGains(double position);
    // Automix's curve during its mixes; re-applies only on a change.
    std::optional<CrossfaderCurve> automixCurve() const { return automixCurve_; }
    void setAutomixCurve(std::optional<CrossfaderCurve> curve);
    // automixCurve when set, else crossfaderCurve.
    CrossfaderCurve curveInForce() const { return automixCurve_.value_or(crossfaderCurve()); }

    // ---- the tick (AppModelTick.cpp) ----
    // One pass of the tick, now.
    void tickOnce();
    RepeatingPass* tickTask() const { return tickTask_.get(); }
    // Feeds the master meter and every deck meter (the frame clock's
    // half-frame hook while it runs).
    void meterHook();

    // ---- status, devices, tour, quit (AppModel.cpp) ----
    void refreshEngineStatus();
    void startTour();
    void endTour();
    // The orderly end of a run; does its work once.
    void quitCleanly();
    // The window's undo manager, for the library's edits.
    void setUndoManager(UndoManager* undo);

    // ---- the main view's requests (AppModelLoading.cpp) ----
    void loadFile(const QUrl& url, int deck);
    bool handleDrop(const QList<QUrl>& urls);
    void handleImport(const std::expected<QList<QUrl>, QString>& result);
    // This model as the main view sees it.
    MainViewHost& mainViewHost();

    // ---- beat sync (AppModelSync.cpp, on BeatSync) ----
    // Indices that name no deck are ignored (controller mappings pass raw ones).
    void toggleSync(int deck);
    // The time a deck starting now (or at `at`, a cue's target) should start
    // at to land in phase; none when it need not align.
    std::optional<double> alignedTime(int deck, std::optional<double> at = std::nullopt);
    void manualTempoChanged(int deck);
    // A load onto the deck ends its sync first.
    void disableSync(int deck);
    // Automix's two: link its decks (tempo only), and pull the follower into phase.
    void automixLink(int master, int follower);
    void automixAlign(int follower);

    // ---- launch arguments (AppModelLaunch.cpp) ----
    // What a launch "--import" needs of the library (the library model's own
    // import and sets unless a test replaces them): each empty member makes
    // that part do nothing.
    struct LaunchImport {
        using IDs = std::vector<std::int64_t>;
        // Imports the folder with reports; the completion gets the imported
        // tracks' ids in their order.
        std::function<void(const QUrl& folder, std::function<void(IDs)> done)> importFiles;
        // Makes and selects the set; none on a store failure.
        std::function<std::optional<std::int64_t>(const QString& name)> createSet;
        // Appends to the selected set.
        std::function<void(const IDs& ids)> appendToSet;
    };
    LaunchImport launchImport;
    // Runs a launch import: the folder, then with `demoSet` and no set in the
    // library a "Demo Set" holding what was imported.
    void importAtLaunch(const QUrl& folder, bool demoSet);

    // ---- keyboard shortcuts (KeyboardShortcuts.cpp) ----
    // One key press; true when it was ours (then the window never sees it),
    // also when the operation refuses.
    bool handleKeyDown(const QKeyEvent& event);
    // Shift+arrow: the library selection onto a deck.
    std::function<void(int deck)> loadSelectionByKey = [this](int deck) { loadSelection(deck); };

    // ---- the sampler's view of the hub (SamplerAppLink) ----
    QObject* samplerLinkObject() override { return this; }
    std::vector<const DeckViewModel*> samplerDecks() const override;
    std::optional<int> samplerMasterDeckIndex() const override { return masterDeckIndex(); }
    double samplerCrossfader() const override { return crossfader(); }

private:
    class Host;
    friend struct AppModelSteps;

    // The last construction step (AppModelLaunch.cpp): loads and imports are
    // queued to run after the constructor, the tab is chosen at once.
    void handleLaunchArguments();
    // Step 24's first half: the application's key filter, kept for the run.
    void installKeyboardShortcuts();

    // The construction steps (AppModel.cpp).
    void readProperties();
    void makeEngine();
    void makeLibrary();
    void makeAnnouncer(); // step 4
    void makeDecks();
    void makeBridges();     // step 6
    void makeSampler();
    void makeAutomix();     // step 8
    void wireDecks();
    void wireLibraryAndEngine();
    void chooseStartOutput();
    void observeDevices();
    void scheduleWelcomeTour();
    void startEngine();
    void linkAutomixAndControllers(); // step 15
    void installMeterHook();
    void addStarterSmartCrates(); // step 20
    void linkSampler();
    void loadStarterPads();
    void applyStartMixer();
    void startTicking();

    // Mixer rules (AppModelMixer.cpp).
    void crossfaderMoved();
    void reapplyMixerGains();
    void applyMasterVolume();
    void applyDropsVolume();
    void applyHeadphoneMix();
    void applyQuantize();

    // Tick steps (AppModelTick.cpp, AppModelSync.cpp).
    void syncTick();
    float takeMasterPeak();
    bool takeMasterClip();

    void cuesChanged(std::int64_t trackID, const std::vector<HotCue>& cues);
    void trackChanged(const LibraryTrack& track);
    void engineStatusChanged(std::optional<QString> text);

    LaunchArguments arguments_;
    Services services_;
    std::unique_ptr<ControllerManager> controllers_;
    std::unique_ptr<AppControllerHost> controllerHost_;
    QString dataDirectory_;
    UserDefaults* defaults_ = nullptr;
    FrameClock* frameClock_ = nullptr;
    std::unique_ptr<DJEngine> engine_;
    std::unique_ptr<LibraryViewModel> library_;
    // After the engine, so it goes first: it plays on the engine's drops player.
    std::unique_ptr<AnnouncerViewModel> announcer_;
    Decks decks_;
    // After the engine and the library, so the model goes before them.
    std::unique_ptr<PreviewPlayer> previewPlayer_;
    std::unique_ptr<BridgeViewModel> bridges_;
    std::unique_ptr<AutomixController> automix_;
    // After the engine, so it goes first: it holds the engine's voices.
    std::unique_ptr<SamplerViewModel> sampler_;
    std::optional<CrossfaderCurve> automixCurve_;
    std::unique_ptr<RepeatingPass> tickTask_;
    std::unique_ptr<MainViewHost> host_;
    bool quitDone_ = false;
    // Shared with callbacks that may run on other threads or after the model.
    std::shared_ptr<AppModel*> self_;

    // Beat sync: the master index and the refusal notice are this model's.
    BeatSync sync_{masterDeckIndex, [this](const QString& text) { notice = text; }};

    // ---- loading and importing (AppModelImport.cpp) ----
    // Every path onto a deck goes through load(): a playing deck is never
    // replaced, sync is switched off first, and the deck becomes active.
    // Files from outside are imported first and the deck gets the library's
    // track. loadFile, handleDrop and handleImport above are the main view's.
public:
    // Deck indices that name no deck are ignored.
    void load(const LibraryTrack& track, int deck);
    // The active deck when stopped, else the first stopped one.
    void loadToFreeDeck(const LibraryTrack& track);
    // The first selected row of the table, in display order.
    void loadSelection(int deck);
    void presentImporter(ImporterMode mode);
    void importToLibrary(const QList<QUrl>& urls);

private:
    // The library's import: files and folders (expanded, known paths
    // skipped); `done` gets, on the main thread, the library's track of each
    // requested file in expanded order, known ones included.
    void importFiles(const QList<QUrl>& urls, bool quiet, std::function<void(std::vector<LibraryTrack>)> done);

    // ---- crash recovery and play counting (AppModelSession.cpp) ----
public:
    using OptionalSession = std::optional<SessionSnapshot>;
    static constexpr double restoreOfferDelay = 1.0;
    // The crashed run's decks, offered once start-up has settled; absent
    // once answered.
    Published<OptionalSession> restoreOffer{this};
    // The decks holding a track and the two mixer values, now.
    SessionSnapshot currentSession() const;
    // "Start Fresh": the offer goes and the next check writes the present state.
    void declineSessionRestore();
    // "Restore Decks": each saved deck loads its track again (by id, else by
    // path) and comes back paused; then the two mixer values.
    void restoreSession(SessionSnapshot snapshot);
    SessionStore* sessionStore() const { return sessionStore_.get(); }
    const SessionAutosave& sessionAutosave() const { return autosave_; }
    bool isRestorePending() const { return restorePending_; }
    double lastHistoryTick() const { return lastHistoryTick_; }

private:
    void makeSessionStore();                  // step 9
    void startControllersWatchingAndCrashCheck(); // step 21
    void checkForCrash();
    void historyTick();                       // tick step 3
    void sessionTick();                       // tick step 4
    void quitSession();                       // quitCleanly()'s session steps
    void recordPlay(const LibraryTrack& track, std::size_t deck, LibraryDate startedAt);
    void runLater(double seconds, std::function<void()> job);

    std::unique_ptr<SessionStore> sessionStore_;
    SessionAutosave autosave_;
    bool restorePending_ = false;
    double lastHistoryTick_ = 0;

    // ---- the watched folder (AppModelWatch.cpp) ----
public:
    // Asks for a folder to watch; a chosen one is watched from a second ago.
    void chooseWatchFolder();
    // Watches `folder` from `since`, then offers to import what it already
    // holds that the library lacks.
    void startWatching(const QString& folder, LibraryDate since);

    // ---- bridges into sets (AppModelBridges.cpp) ----
public:
    // The Bridges workspace's side; without one both operations ask for a clip.
    // Automix makes its bridges with the same maker.
    void setBridgeMaker(std::shared_ptr<BridgeMaker> maker) {
        bridgeMaker_ = std::move(maker);
        if (automix_) automix_->bridges = bridgeMaker_.get();
    }
    BridgeMaker* bridgeMaker() const { return bridgeMaker_.get(); }
    // Makes the step's bridge and puts it at `index` of the running order
    // ("Insert Bridge"). Returns at once; refusals and failures go to the
    // library's message.
    void insertBridge(const SetTransition& transition, std::int64_t index);
    // A bridge into every step of the selected set that needs one, each
    // rendered and inserted before the next ("Add Bridges" each). A run asked
    // for while one goes waits for it and plans its steps when it begins.
    // Either operation drops what ends after its set was closed.
    void insertAllBridges();
    // An "Add Bridges" run is going or waiting.
    bool isAddingBridges() const { return bridgeRun_.has_value() || !waitingBridgeRuns_.empty(); }

private:
    using OptionalSetID = std::optional<std::int64_t>;
    struct BridgeRun {
        OptionalSetID set; // the set selected when it was asked for
        std::vector<SetTransition> steps;
        std::size_t next = 0;      // the next step to look at
        std::int64_t inserted = 0; // bridges put in so far
    };
    void startNextBridgeRun();
    bool renderNextBridge();
    void bridgeMade(std::size_t step, TaskResult<LibraryTrack> made);
    void endBridgeRun();

    std::shared_ptr<BridgeMaker> bridgeMaker_;
    std::optional<BridgeRun> bridgeRun_;
    std::deque<OptionalSetID> waitingBridgeRuns_;

    // ---- the output device and its fallback (AppModelOutput.cpp) ----
public:
    using OutputBanner = qf::OutputBanner;
    static constexpr const char* outputLostLog = "Output device disconnected; the music moved to another output";
    Published<std::optional<OutputBanner>> outputBanner{this};
    // One pass: lists the outputs, follows a lost device to another one and
    // offers a returned one back (OutputFallback), switches the engine when
    // its device differs from the pick and publishes the list and the device
    // in use. With startEngine the status is refreshed after.
    void chooseOutputDevice(bool startEngine);
    // The banner's two answers.
    void switchBackToChosenOutput();
    void dismissOutputBanner();
    const std::optional<std::string>& suspendedOutputUID() const { return fallback_.suspendedUID; }
    bool returnDeclined() const { return fallback_.returnDeclined; }

private:
    void preferredOutputChosen();
    // suspendedUID and returnDeclined; the banner is outputBanner's.
    OutputFallback::State fallback_;

    // ---- mix recording (AppModelRecording.cpp) ----
public:
    using OptionalUrl = std::optional<QUrl>;
    // The file of the last recording stopped in this run.
    Published<OptionalUrl> lastRecording{this};
    // The user's Music folder + "/Quillfen Recordings", asked afresh each call.
    static QString recordingsFolder();
    // Stops the running recording, or starts one named after the local time.
    void toggleRecording();
    // The last recording selected in the file manager, else the folder opened.
    void showRecordingsInFileManager();

private:
    void startRecording();
    void stopRecording();
    // How a recording ended, from stop() or from the recorder giving up.
    void recordingEnded(const MixRecorder::Recording& recording);
    void recordingTick(); // tick step 10
};

} // namespace qf
