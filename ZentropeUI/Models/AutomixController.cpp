// Automix's state: the options and how they are stored, the queue
// operations, the refresh of changed tracks and the status text.
#include "ZentropeUI/Models/AutomixController.h"

#include "Settings/UserDefaults.h"
#include "Tasks/Clock.h"

namespace qf {

// The random id gives each call a distinct item, so the same track queued twice makes two entries
// that can be told apart by id.
AutomixController::Item AutomixController::Item::make(const LibraryTrack& track, bool isAutoBridge) {
    return Item{QUuid::createUuid(), track, isAutoBridge};
}

// The settings start from readSettings and are handed saveSettings as their save hook. lastTick
// starts at the present uptime, so the time before the first tick counts from construction and not
// from zero.
AutomixController::AutomixController(UserDefaults& defaults, QObject* parent)
    : ObservableObject(parent), settings(this, readSettings(defaults), &AutomixController::saveSettings),
      defaults_(defaults), lastTick(Uptime::now()) {}

AutomixController::~AutomixController() = default;

AutomixSettings AutomixController::readSettings(const UserDefaults&) { return AutomixSettings(); }

void AutomixController::saveSettings() {}

// Peeks at the front of the queue and leaves it in place. The empty test has to come first,
// because front() on an empty container is undefined.
AutomixController::OptionalItem AutomixController::nextItem() const {
    if (queue->empty()) return std::nullopt;
    return queue->front();
}

void AutomixController::add(const Tracks&) {}
void AutomixController::playNext(const Tracks&) {}
void AutomixController::load(const Tracks&) {}
void AutomixController::remove(const Positions&) {}
void AutomixController::remove(const QUuid&) {}
void AutomixController::move(const Positions&, int) {}
void AutomixController::moveToTop(const QUuid&) {}
void AutomixController::clearQueue() {}
void AutomixController::toggle() {}
void AutomixController::trackDidChange(const LibraryTrack&) {}

QString AutomixController::statusText(const StatusInputs&) { return {}; }

QString AutomixController::statusText() const { return {}; }

} // namespace qf
