#include "Controller/ControllerManager.h"

#include "Core/Log.h"
#include "Settings/UserDefaults.h"

namespace qf {

ControllerManager::ControllerManager(UserDefaults& defaults, QObject* parent)
    : ObservableObject(parent), learnMap(this, readLearned(defaults)), defaults_(defaults) {}

ControllerManager::~ControllerManager() = default;

MIDILearnMap ControllerManager::readLearned(const UserDefaults& defaults) {
    const auto bytes = defaults.data(QString::fromLatin1(learnKey));
    if (!bytes) return {};
    return MIDILearnMap::fromJson(std::string_view(bytes->constData(), std::size_t(bytes->size())))
        .value_or(MIDILearnMap());
}

void ControllerManager::saveLearned() {
    if (const auto document = learnMap->toJson())
        defaults_.setData(QString::fromLatin1(learnKey), QByteArray::fromStdString(*document));
}

void ControllerManager::learnWindowShownChanged() {
    if (isLearnWindowShown()) return;
    learning = std::nullopt;
    learnHint = std::nullopt;
}

void ControllerManager::startLearning(std::string_view actionID) {
    learning = std::string(actionID);
    learnHint = std::nullopt;
}

void ControllerManager::cancelLearning() {
    learning = std::nullopt;
    learnHint = std::nullopt;
}

void ControllerManager::clearLearned(std::string_view actionID) {
    learnMap.modify([&](MIDILearnMap& map) { map.clear(actionID); });
    saveLearned();
}

void ControllerManager::clearAllLearned() {
    learnMap.modify([](MIDILearnMap& map) { map.clearAll(); });
    saveLearned();
}

bool ControllerManager::learn(const MIDIMessage& message, const std::string& source) {
    if (!learning()) return false;
    const LearnAction* action = LearnCatalog::action(*learning());
    if (!action) return false;

    switch (message.status & 0xF0) {
    case 0x80: return true; // a release: still waiting
    case 0xB0:
        if (message.data1 >= 32 && message.data1 <= 63) return true; // a 14-bit LSB is never learned
        break;
    case 0x90:
        if (message.data2 == 0) return true;
        if (action->kind == LearnAction::Kind::continuous) {
            learnHint = "\u201C" + action->title + "\u201D needs a knob or fader, not a button.";
            return true;
        }
        break;
    default: return true; // pressure, program change, pitch bend: swallowed
    }

    const std::string id = action->id;
    learnMap.modify([&](MIDILearnMap& map) { map.bind(message, id); });
    saveLearned();
    learning = std::nullopt;
    learnHint = std::nullopt;
    log::info(log::Category::Controller, "Learned " + id + " from " + source);
    return true;
}

} // namespace qf
