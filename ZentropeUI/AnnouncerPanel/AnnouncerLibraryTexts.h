#pragma once
// The library pane's row texts: a saved drop's subtitle and a duration in
// seconds with one decimal, rounded as "%.1f" rounds (2.25 gives "2.2"),
// never through the C locale.
#include "Announcer/DropStore.h"

#include <QString>

namespace qf {

// "3.0 s"; a damaged length prints as to_chars gives it ("nan s", "-1.0 s").
QString durationText(double seconds);
// The voice summary (composed) or "Imported", " · ", the duration.
QString dropSubtitle(const announcer::SavedDrop& drop);

} // namespace qf
