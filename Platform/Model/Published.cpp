/*
 * Emits willChange() at once but keeps a single changed() pending in the main queue; a queue reset
 * that dropped it shows in the count, so another is posted.
 */
#include "Model/Published.h"

#include "Core/MainQueue.h"

#include <QPointer>

namespace qf {

ObservableObject::ObservableObject(QObject* parent) : QObject(parent) {}

void ObservableObject::announceWillChange() {
    emit willChange();
    if (changePending_ && pendingSince_ == MainQueue::resetCount()) return;
    changePending_ = true;
    pendingSince_ = MainQueue::resetCount();
    MainQueue::post([self = QPointer<ObservableObject>(this)] {
        if (!self) return;
        self->changePending_ = false;
        emit self->changed();
    });
}

} // namespace qf
