#pragma once
// Automix: the queue of library tracks still to be mixed, the tracks already
// played, the user's Automix options (stored under "automix.settings") and
// the run that plays the queue over the decks, with its one-line status.
//
// The app model owns the one controller, attaches its bridge maker right
// after making it and itself (weakly, `app`) once the engine has started,
// and calls tick() every 33 ms. Without the app link the run does nothing
// (tick() still records the time); the queue operations always work.
//
// The run: start() adopts a deck that already plays a track, or loads the
// first queued entry onto the active deck (starting); the starting step
// starts it from 0 s with the crossfader on its side (playing). While a
// track plays, the next entry is loaded onto the free deck, the transition
// planned, counted down and pre-rolled (playing); the transition runs under
// an 8 ms sound driver and the 33 ms tick and hands over to the incoming
// deck (mixing, then playing again). stop() ends any of them.
//
// Files: AutomixController.cpp (state, queue, settings, status text),
// AutomixRun.cpp (start, stop, tick, starting step, measuring operations),
// AutomixPlaying.cpp (the playing step, pre-roll, alignment, glide),
// AutomixMixing.cpp (the transition, its driver and the hand-over),
// AutomixBridges.cpp (automatic bridge tracks).
//
// Main thread only.
#include "Analysis/ClosedRange.h"
#include "Bridge/BridgeSettings.h"
#include "Library/AutomixPlanner.h"
#include "Library/AutomixSettings.h"
#include "Library/LibraryTrack.h"
#include "Model/Published.h"
#include "Tasks/Tasks.h"
#include "ZentropeUI/Foundation/TickSource.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace qf {

class AppModel;
class BridgeMaker;
class DeckViewModel;
class UserDefaults;

namespace test {
struct AutomixAccess;
} // namespace test

class AutomixController final : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(qf::AutomixSettings settings READ settings WRITE settings NOTIFY changed)
    Q_PROPERTY(qf::AutomixController::Items queue READ queue WRITE queue NOTIFY changed)
    Q_PROPERTY(qf::AutomixController::Tracks history READ history WRITE history NOTIFY changed)
    Q_PROPERTY(qf::AutomixController::Status status READ status WRITE status NOTIFY changed)
    Q_PROPERTY(qf::AutomixController::OptionalItem current READ current WRITE current NOTIFY changed)
    Q_PROPERTY(qf::AutomixController::OptionalInt currentDeck READ currentDeck WRITE currentDeck NOTIFY changed)
    Q_PROPERTY(qf::AutomixController::OptionalPlan plan READ plan WRITE plan NOTIFY changed)
    Q_PROPERTY(qf::AutomixController::OptionalDouble secondsToMix READ secondsToMix WRITE secondsToMix NOTIFY changed)
    Q_PROPERTY(double progress READ progress WRITE progress NOTIFY changed)
    Q_PROPERTY(bool preparingBridge READ preparingBridge WRITE preparingBridge NOTIFY changed)
    Q_PROPERTY(qf::AutomixController::OptionalText message READ message WRITE message NOTIFY changed)
public:
    // One queue entry. The id is new for every entry, so one track may be
    // queued several times and entries are addressed by id, never by track.
    struct Item {
        QUuid id;
        LibraryTrack track;
        bool isAutoBridge = false; // a bridge Automix inserted itself

        // A new entry with a fresh id.
        static Item make(const LibraryTrack& track, bool isAutoBridge = false);
        bool operator==(const Item&) const = default;
    };

    enum class Status { off, starting, playing, mixing };
    Q_ENUM(Status)

    using Items = std::vector<Item>;
    using Tracks = std::vector<LibraryTrack>;
    using Positions = std::set<int>;
    using OptionalItem = std::optional<Item>;
    using OptionalInt = std::optional<int>;
    using OptionalPlan = std::optional<AutomixPlan>;
    using OptionalDouble = std::optional<double>;
    using OptionalText = std::optional<QString>;

    static constexpr const char* settingsKey = "automix.settings";
    static constexpr double maxTickStep = 0.2;       // seconds handed to the glide at most
    static constexpr float audibleThreshold = 0.05f; // waveform peak

    // Reads the options from `defaults` (which must outlive this object);
    // writes nothing.
    explicit AutomixController(UserDefaults& defaults, QObject* parent = nullptr);
    ~AutomixController() override;
    AutomixController(const AutomixController&) = delete;
    AutomixController& operator=(const AutomixController&) = delete;

    // ---- published state, in its fixed order ----
    Published<AutomixSettings> settings; // every assignment is stored
    // After every change the bridge wait is worked out again for the new head.
    Published<Items> queue{this, {}, &AutomixController::refreshPreparingBridge};
    Published<Tracks> history{this};
    Published<Status> status{this, Status::off};
    Published<OptionalItem> current{this};
    Published<OptionalInt> currentDeck{this};
    Published<OptionalPlan> plan{this};
    Published<OptionalDouble> secondsToMix{this};
    Published<double> progress{this, 0.0};
    Published<bool> preparingBridge{this, false};
    Published<OptionalText> message{this};

    // ---- links ----
    QPointer<AppModel> app;
    BridgeMaker* bridges = nullptr; // the app model's; not owned

    // ---- state and queue ----
    bool isOn() const { return status() != Status::off; }
    OptionalItem nextItem() const;

    // Each of these assigns the queue once, and touches nothing else (but
    // load() empties the history while off). Positions outside the queue
    // are ignored; a destination is clamped to 0 … count.
    void add(const Tracks& tracks);
    void playNext(const Tracks& tracks);
    void load(const Tracks& set);
    void remove(const Positions& at);
    void remove(const QUuid& id);
    void move(const Positions& from, int to);
    // A removal, then an insertion at the head: two changes.
    void moveToTop(const QUuid& id);
    void clearQueue();
    // start() while off, else stop() without a message.
    void toggle();
    // The library changed a track: every queued copy and the current one
    // take it (ids and flags kept).
    void trackDidChange(const LibraryTrack& track);

    // What statusText() reads. firstTitle is none for an empty queue.
    struct StatusInputs {
        Status status = Status::off;
        bool preparingBridge = false;
        std::optional<QString> firstTitle;
        OptionalDouble secondsToMix;
        OptionalPlan plan;
        OptionalPlan mixPlan;
    };
    static QString statusText(const StatusInputs& inputs);
    QString statusText() const;

    // ---- the run (AutomixRun.cpp) ----
    void start();
    void stop(const OptionalText& message = std::nullopt);
    void tick();
    // Asks the coming transition to start at the next downbeat; only while
    // playing with a queue.
    void mixNow();

    // The side of the crossfader a deck plays on: −1 for even, +1 for odd.
    static double side(int deck) { return deck % 2 == 0 ? -1.0 : 1.0; }

    // Makes the transition's sound driver; empty: a precise Qt timer. Tests
    // hand in manual sources.
    std::function<std::unique_ptr<TickSource>()> makeDriver;

private:
    friend struct test::AutomixAccess;

    // Stores the options; a value without a document writes nothing.
    void saveSettings();
    static AutomixSettings readSettings(const UserDefaults& defaults);

    // ---- the steps of the tick ----
    void startingTick(AppModel& app);            // AutomixRun.cpp
    void playingTick(AppModel& app);             // AutomixPlaying.cpp
    void mixingTick(AppModel& app);              // AutomixMixing.cpp
    void applyGlide(AppModel& app, double dt);   // AutomixPlaying.cpp
    // Undoes a running pre-roll (AutomixPlaying.cpp).
    void cancelPreroll();
    // Ends the running transition, finished or abandoned (AutomixMixing.cpp).
    void finishMix(bool abandoned);

    // ---- the playing step's parts (AutomixPlaying.cpp) ----
    // The outgoing deck has stopped: run out (a cut to a ready next track,
    // else stop), or stopped or changed by hand (stop).
    void outgoingStopped(AppModel& app, int out, int into);
    // Mix Now's mix point on the outgoing deck, from its playhead.
    double mixNowPoint(const DeckViewModel& out) const;
    // The planner's inputs gathered from the decks (else the given tracks).
    AutomixPlan makePlan(const DeckViewModel& out, const DeckViewModel& incoming, const LibraryTrack& outgoing,
                         const LibraryTrack& next) const;
    // The incoming channel readied: reset, volume, loudness, curve, sync link, frame 0.
    void prepareIncoming(AppModel& app, const AutomixPlan& plan, int out, int into);
    // Starts the incoming deck once its position is 0 or more.
    void startIncomingIfDue(AppModel& app, int out, int into);
    // The start rule, then the one phase alignment of a synced deck.
    void alignIfDue(AppModel& app, int out, int into);

    // ---- the transition (AutomixMixing.cpp) ----
    // `item` is the queue entry being mixed in (by id, not by track).
    void beginMix(AppModel& app, const AutomixPlan& plan, int out, int into, std::optional<QUuid> item);
    void startDriver();
    // Stops the driver and drops it.
    void stopDriver();
    // One driver step: the moment straight to the mixer and engine decks;
    // publishes nothing.
    void driveSound();
    // The 33 ms path: a frame into the models, each value only when it changed.
    void apply(const AutomixFrame& frame, AppModel& app, int out, int into);

    // ---- automatic bridges (AutomixBridges.cpp) ----
    void requestBridgeIfNeeded();
    // A render ended: its bridge goes in when the head it was asked for is
    // still the head.
    void bridgeEnded(std::uint64_t serial, TaskResult<LibraryTrack> result);
    std::optional<QUuid> headID() const;
    // preparingBridge: a render is pending for the entry now at the head.
    void refreshPreparingBridge();

    // Every deck unsynced with no bend, and no master.
    void resetSync(AppModel& app);

    // ---- measuring operations (AutomixRun.cpp) ----
    // EQ bands and filter to 0 (each only when it is not), echo-out off;
    // kills, trim and volume stay.
    void resetChannel(DeckViewModel& deck);
    // The audible part of the deck's track, in seconds.
    ClosedRange<double> audible(const DeckViewModel& deck) const;
    // Beats of the deck's track at `t`: its tempo map, else its grid, else
    // 120 BPM from 0.
    double beatPosition(const DeckViewModel& deck, double t) const;
    // Seconds a beat at the start of the deck's track.
    double incomingBeatPeriod(const DeckViewModel& deck) const;

    UserDefaults& defaults_;

    // ---- the run's fields, in their fixed order ----
    struct Preroll {
        QUuid item;
        int deck = 0;
        bool operator==(const Preroll&) const = default;
    };
    struct Glide {
        int deck = 0;
        double percentPerSecond = 0;
        bool operator==(const Glide&) const = default;
    };
    struct MixingDecks {
        int out = 0;
        int into = 0;
        bool operator==(const MixingDecks&) const = default;
    };
    std::optional<Item> startingItem;
    int startingDeck = 0;
    std::optional<QUuid> loadedItemID;
    std::optional<AutomixPlan> mixPlan;
    double mixStartBeat = 0;
    bool incomingStarted = false;
    bool mixNowRequested = false;
    std::optional<Preroll> preroll;
    std::optional<int> alignCountdown;
    std::unique_ptr<TickSource> driver; // the transition's sound driver while it runs
    std::optional<Glide> glide;
    double lastTick = 0; // uptime seconds
    std::set<QString> bridgeRequests; // "<outgoing id>-<incoming id>", each pair once per run
    std::optional<MixingDecks> mixingDecks;
    std::optional<QUuid> mixingItem; // the entry being mixed in; set and cleared with mixingDecks

    // A bridge render under way, kept by the head entry it was asked for.
    struct PendingBridge {
        std::uint64_t serial = 0;
        BridgeSettings settings;
        std::optional<QUuid> head;
        LibraryTrack incoming;
    };
    std::vector<PendingBridge> pendingBridges;
    std::uint64_t lastBridgeSerial_ = 0;

    // Testing: hears each step the tick runs ("startingTick", "playingTick",
    // "mixingTick", "applyGlide") with the dt the tick measured.
    std::function<void(std::string_view step, double dt)> tickObserver_;
};

} // namespace qf
