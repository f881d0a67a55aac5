#pragma once
// The controller hub, as far as MIDI learn goes: the learned bindings (read
// once from "midi.learn" and stored again after every change), which action
// waits for a control, the hint shown while it waits, and the learn step
// that binds the next suitable message of any device. The MIDI Learn window
// observes these fields.
//
// Built on a user-defaults store (the app's, or an in-memory one in tests)
// that must outlive it. Main thread only.
#include "Controller/MIDILearnMap.h"
#include "Controller/MIDIMessage.h"
#include "Model/Published.h"

#include <optional>
#include <string>
#include <string_view>

namespace qf {

class UserDefaults;

namespace test {
struct ControllerManagerAccess;
} // namespace test

class ControllerManager final : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(qf::MIDILearnMap learnMap READ learnMap WRITE learnMap NOTIFY changed)
    Q_PROPERTY(bool isLearnWindowShown READ isLearnWindowShown WRITE isLearnWindowShown NOTIFY changed)
    Q_PROPERTY(qf::ControllerManager::OptionalText learning READ learning WRITE learning NOTIFY changed)
    Q_PROPERTY(qf::ControllerManager::OptionalText learnHint READ learnHint WRITE learnHint NOTIFY changed)
public:
    using OptionalText = std::optional<std::string>; // UTF-8

    static constexpr const char* learnKey = "midi.learn";
    // How near the hardware must come to the program's value to pick it up.
    static constexpr double pickupDistance = 0.06;

    // Reads the learned bindings from `defaults`; an absent or unreadable
    // value gives none, silently, and stays stored until the next save.
    explicit ControllerManager(UserDefaults& defaults, QObject* parent = nullptr);
    ~ControllerManager() override;
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // ---- published state, in its fixed order ----
    Published<MIDILearnMap> learnMap;
    // Closing the window (any assignment of false) ends a wait.
    Published<bool> isLearnWindowShown{this, false, &ControllerManager::learnWindowShownChanged};
    Published<OptionalText> learning{this};  // the id of the action waiting for a control
    Published<OptionalText> learnHint{this}; // a warning shown while it waits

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

    UserDefaults& defaults_;
};

} // namespace qf
