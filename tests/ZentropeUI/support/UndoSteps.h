#pragma once
// An undo manager for tests whose user actions are each their own event:
// draining the main queue closes the open undo group, as the return to the
// event loop does.
#include "Core/MainQueue.h"
#include "Model/UndoManager.h"

namespace qf::test {

struct UndoSteps {
    // Ends the current user event: the undo group closes.
    static void endEvent() { MainQueue::drain(); }
    void undoStep() {
        endEvent();
        undo.undo();
        endEvent();
    }
    void redoStep() {
        endEvent();
        undo.redo();
        endEvent();
    }

    UndoManager undo;
};

} // namespace qf::test
