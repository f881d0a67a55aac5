/*
 * Keeps two stacks of handler groups and moves work between them. registerUndo() adds to the open
 * group on the undo stack or, while run() executes handlers, to a local group that building_
 * points at. run() then pushes that local group onto the opposite stack. undo() and redo() are
 * this one run() with the stacks swapped.
 */
#include "Model/UndoManager.h"

#include "Core/MainQueue.h"

#include <QPointer>

namespace qf {

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}
UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(Handler handler) {
    if (building_) {
        building_->handlers.push_back(std::move(handler));
        return;
    }
    // A close dropped by a reset of the main queue (tests) closes here.
    if (groupOpen_ && openedSince_ != MainQueue::resetCount()) closeGroup();
    if (!groupOpen_) {
        undoStack_.push_back({});
        groupOpen_ = true;
        openedSince_ = MainQueue::resetCount();
        // The number ties the posted close to this group: if undo() closes it and a new edit opens
        // another before the post runs, the numbers differ and the newer group stays open.
        const unsigned opened = ++generation_;
        MainQueue::post([self = QPointer<UndoManager>(this), opened] {
            if (self && self->groupOpen_ && self->generation_ == opened) self->closeGroup();
        });
    }
    undoStack_.back().handlers.push_back(std::move(handler));
    redoStack_.clear();
    emit changed();
}

void UndoManager::setActionName(const QString& name) {
    Group* target = building_ ? building_ : (!undoStack_.empty() && !undoing_ && !redoing_ ? &undoStack_.back() : nullptr);
    if (!target) return;
    target->name = name;
    target->nameSet = true;
    if (!building_) emit changed();
}

void UndoManager::closeGroup() { groupOpen_ = false; }

bool UndoManager::canUndo() const { return !undoStack_.empty(); }
bool UndoManager::canRedo() const { return !redoStack_.empty(); }
QString UndoManager::undoActionName() const { return undoStack_.empty() ? QString() : undoStack_.back().name; }
QString UndoManager::redoActionName() const { return redoStack_.empty() ? QString() : redoStack_.back().name; }

void UndoManager::run(std::vector<Group>& from, std::vector<Group>& to, bool& flag) {
    if (undoing_ || redoing_) return;
    closeGroup();
    if (from.empty()) return;
    // The group leaves its stack before a handler runs, so a handler that calls removeAllActions()
    // cannot destroy the handlers being iterated.
    Group done = std::move(from.back());
    from.pop_back();
    Group reverse;
    flag = true;
    building_ = &reverse;
    for (auto it = done.handlers.rbegin(); it != done.handlers.rend(); ++it) (*it)();
    building_ = nullptr;
    flag = false;
    if (!reverse.handlers.empty()) {
        if (!reverse.nameSet) reverse.name = done.name;
        to.push_back(std::move(reverse));
    }
    emit changed();
}

void UndoManager::undo() { run(undoStack_, redoStack_, undoing_); }
void UndoManager::redo() { run(redoStack_, undoStack_, redoing_); }

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
    groupOpen_ = false;
    emit changed();
}

} // namespace qf
