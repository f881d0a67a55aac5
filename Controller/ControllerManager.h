#pragma once
// The controller hub. It owns the MIDI connection, finds the DDJ-SB2 among
// the sources, keeps the MIDI monitor, and routes every message through the
// learn step, the learned bindings and then (for a DDJ-SB2 source) the
// built-in map; each event is applied at once to the program through its
// ControllerHost, knobs and faders through soft takeover. Every tick it
// sends the DDJ-SB2 the lights that changed. The learn state (the learned
// bindings, read once from "midi.learn" and stored again after every
// change, the waiting action and its hint) is the MIDI Learn window's.
//
// Built on a user-defaults store (the app's, or an in-memory one in tests)
// that must outlive it, and on a MIDI backend factory (empty: the ALSA
// sequencer) that start() calls once. Without a host ("the app model gone")
// events are dropped and the tick only publishes the monitor. Main thread only.
#include "Controller/ControllerEvent.h"
#include "Controller/DDJSB2.h"
#include "Controller/MIDILearnMap.h"
#include "Controller/MIDIMessage.h"
#include "Controller/SoftTakeover.h"
#include "Midi/Backend.h"
#include "Model/Published.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qf {

class ControllerHost;
class MIDIConnection;
class UserDefaults;

namespace test {
struct ControllerManagerAccess;
} // namespace test

class ControllerManager final : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(qf::ControllerManager::OptionalText connectedDevice READ connectedDevice WRITE connectedDevice NOTIFY changed)
    Q_PROPERTY(qf::ControllerManager::Names otherDevices READ otherDevices WRITE otherDevices NOTIFY changed)
    Q_PROPERTY(QStringList monitor READ monitor WRITE monitor NOTIFY changed)
    Q_PROPERTY(qf::ControllerManager::OptionalText errorMessage READ errorMessage WRITE errorMessage NOTIFY changed)
    Q_PROPERTY(qf::MIDILearnMap learnMap READ learnMap WRITE learnMap NOTIFY changed)
    Q_PROPERTY(bool isLearnWindowShown READ isLearnWindowShown WRITE isLearnWindowShown NOTIFY changed)
    Q_PROPERTY(qf::ControllerManager::OptionalText learning READ learning WRITE learning NOTIFY changed)
    Q_PROPERTY(qf::ControllerManager::OptionalText learnHint READ learnHint WRITE learnHint NOTIFY changed)
public:
    using OptionalText = std::optional<std::string>; // UTF-8
    using Names = std::vector<std::string>;            // UTF-8
    // The MIDI service the connection runs on; empty: the ALSA sequencer.
    using BackendFactory = std::function<std::unique_ptr<midi::Backend>()>;

    static constexpr const char* learnKey = "midi.learn";
    // How near the hardware must come to the program's value to pick it up.
    static constexpr double pickupDistance = 0.06;
    static constexpr std::size_t monitorLines = 40;
    static constexpr int monitorNameLength = 14; // grapheme clusters of the source name
    // Seconds from 1970-01-01 to 2001-01-01 UTC, the blink phase's origin.
    static constexpr double blinkEpoch = 978'307'200;
    // Jog: 720 ticks a revolution; the time between turns is clamped to this.
    static constexpr double jogTicksPerTurn = 720;
    static constexpr double jogMinInterval = 0.002;
    static constexpr double jogMaxInterval = 0.04;
    static constexpr double searchSecondsPerTick = 0.05;

    // Reads the learned bindings from `defaults`; an absent or unreadable
    // value gives none, silently, and stays stored until the next save.
    explicit ControllerManager(UserDefaults& defaults, BackendFactory backends = {}, QObject* parent = nullptr);
    ~ControllerManager() override;
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // ---- published state, in its fixed order ----
    Published<OptionalText> connectedDevice{this}; // the source taken for the DDJ-SB2
    Published<Names> otherDevices{this};           // every other source, in order
    Published<QStringList> monitor{this};          // newest first, at most 40; once a tick
    Published<OptionalText> errorMessage{this};    // why MIDI did not start
    Published<MIDILearnMap> learnMap;
    // Closing the window (any assignment of false) ends a wait.
    Published<bool> isLearnWindowShown{this, false, &ControllerManager::learnWindowShownChanged};
    Published<OptionalText> learning{this};  // the id of the action waiting for a control
    Published<OptionalText> learnHint{this}; // a warning shown while it waits

    // The program the events act on and the lights read; none drops events.
    // The host must outlive the hub or be replaced first.
    void setHost(ControllerHost* host) { host_ = host; }
    ControllerHost* host() const { return host_; }

    // ---- the run ----
    // Opens the MIDI connection on the factory's backend once; a failure
    // sets errorMessage and logs it, and MIDI stays off for the run.
    void start();
    bool isStarted() const { return connection_ != nullptr; }
    // Every 33 ms: the monitor when it changed, then the lights that changed.
    void tick();
    // "Resync Knobs": every control is picked up afresh, and the device is
    // asked for its positions.
    void resyncControls();

    // ---- learning ----
    // Waits for a control for the action (switching from another one), hint cleared.
    void startLearning(std::string_view actionID);
    void cancelLearning();
    // Forget the action's binding, or every binding; then store the map.
    void clearLearned(std::string_view actionID);
    void clearAllLearned();

private:
    friend struct test::ControllerManagerAccess;

    // The learn step, first for every message: true when learning consumed
    // it. While an action waits every message of every source is consumed;
    // the first control change outside 32-63, or note-on for a button, binds.
    // False when nothing waits or the waiting id is not in the catalogue.
    bool learn(const MIDIMessage& message, const std::string& source);
    void saveLearned();
    void learnWindowShownChanged();
    static MIDILearnMap readLearned(const UserDefaults& defaults);

    // One batch from one source: monitor, learn, bindings, the DDJ-SB2 map.
    void receive(const std::vector<MIDIMessage>& messages, const std::string& source);
    void refreshDevices();
    // One event on the program, fully (ControllerManagerEvents.cpp).
    void apply(const ControllerEvent& event);
    // Moves the library selection by delta rows, on the library tab.
    void browse(int delta);
    // Writes h over s through the key's pickup state, then records what the
    // model holds.
    template <class Read, class Write>
    void takeOver(const std::string& key, double hardware, Read read, Write write);
    void jogTurn(const ControllerEvent::JogTurn& turn);
    // The start of a source's monitor lines: its name cut to 14 clusters, two spaces.
    static QString monitorName(const std::string& source);
    static bool namesDevice(std::string_view name);
    void sendLights();

    UserDefaults& defaults_;
    BackendFactory backends_;
    ControllerHost* host_ = nullptr;
    std::unique_ptr<MIDIConnection> connection_;
    DDJSB2 mapping_;
    std::unordered_map<std::string, SoftTakeover> takeover_;
    // Last value sent per light, by (status << 8) | data1; -1: not sent.
    std::vector<std::int16_t> sentLights_;
    std::vector<MIDIMessage> outgoing_; // reused by every tick
    std::array<double, 2> jogVelocity_{};
    std::array<double, 2> jogLastTime_{};
    std::deque<QString> monitorBuffer_;
    std::optional<std::string> monitorSource_; // the last batch's source, and its line start
    QString monitorPrefix_;
    bool monitorDirty_ = false;
    bool startAttempted_ = false;
};

} // namespace qf
