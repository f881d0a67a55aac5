#pragma once
// Whether the desktop asks for less motion. Linux has no single setting:
// GNOME's "enable-animations" (read through the settings portal) set to
// false, or KDE's AnimationDurationFactor=0 in kdeglobals, count.
//
// Main thread. The portal is read asynchronously over the session bus and
// cached: a read whose value is older than 1 s starts a refresh and answers
// the cached value, so a caller never waits on the bus.
#include <QString>

#include <functional>

namespace qf::desktop {

bool reducedMotion();

// Testing: reducedMotion() answers `source` until called with an empty one.
void setReducedMotionForTesting(std::function<bool()> source);

// True when the kdeglobals file at the path sets AnimationDurationFactor=0.
bool kdeAnimationsOff(const QString& kdeglobalsPath);

} // namespace qf::desktop
