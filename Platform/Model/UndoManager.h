#pragma once
// The window's undo manager: steps are handlers, grouped by event.
//
// All registrations made while one event is handled form one group: the
// first opens it, and the return to the event loop (the next turn of the
// main queue) closes it; models never group themselves. Undoing a group runs
// its handlers in the reverse order of their registration; what they
// register forms the redo group (and what redo handlers register, the undo
// group), which takes the undone group's action name unless a handler sets
// another. A group whose handlers register nothing cannot be redone. A
// registration outside undo and redo clears redo.
//
// Models hold the manager weakly (QPointer); without one, an edit is made
// with no step.
//
// Main thread only.
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace qf {

class UndoManager : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    void registerUndo(Handler handler);
    // Names the group being built (the open one, or the one registered by
    // the undo or redo now running).
    void setActionName(const QString& name);

    bool canUndo() const;
    bool canRedo() const;
    QString undoActionName() const;
    QString redoActionName() const;
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // Closes an open group first. Does nothing when there is nothing to do
    // or while an undo or redo runs.
    void undo();
    void redo();
    void removeAllActions();

signals:
    void changed();

private:
    struct Group {
        std::vector<Handler> handlers;
        QString name;
        bool nameSet = false;
    };

    void closeGroup();
    void run(std::vector<Group>& from, std::vector<Group>& to, bool& flag);

    std::vector<Group> undoStack_;
    std::vector<Group> redoStack_;
    bool groupOpen_ = false;  // the top of undoStack_ still takes registrations
    unsigned generation_ = 0; // which open group a posted close belongs to
    unsigned openedSince_ = 0; // the main queue's reset count when the close was posted
    bool undoing_ = false;
    bool redoing_ = false;
    Group* building_ = nullptr; // the group an undo or redo is registering
};

} // namespace qf
