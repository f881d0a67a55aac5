#pragma once
// A two-button question shown without a nested event loop.
//
// Main thread only.
#include <QString>

#include <functional>

class QWidget;

namespace qf::desktop {

struct Question {
    QString text;            // plain text, like every part of the box
    QString informativeText;
    QString acceptButton;    // the default, unless destructive
    QString rejectButton;    // also Escape and closing the box
    // The accept button destroys something: the reject button is the
    // default, so Return never destroys.
    bool destructive = false;
    bool operator==(const Question&) const = default;
};

// Window-modal on `window` (else the front window) while it is visible and
// shows no other dialog; application-modal otherwise. Returns at once;
// `done` runs once with whether the accept button was chosen.
void ask(QWidget* window, const Question& question, std::function<void(bool accepted)> done);

} // namespace qf::desktop
