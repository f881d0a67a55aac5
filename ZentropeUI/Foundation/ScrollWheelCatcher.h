#pragma once
// Scroll input for the waveform views, called from their own wheel handling.
// A precise device (trackpad: pixel deltas) counts one point per pixel; a
// notched wheel counts 12 points per line (angleDelta / 120). The deltas keep
// the platform's signs, which already follow the user's scrolling direction
// (inverted() only reports that). When the handler declines, the event is
// ignored and goes on to the parent as usual. Main thread.
#include <QWheelEvent>
#include <functional>

namespace qf {

using ScrollHandler = std::function<bool(double dx, double dy)>;

// The scaled deltas of an event.
QPointF scrollDelta(const QWheelEvent& event);
// Offers the event to onScroll; true (and accepted) when it consumed it.
bool catchScroll(QWheelEvent* event, const ScrollHandler& onScroll);

} // namespace qf
