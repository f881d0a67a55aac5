#pragma once
// "Alt held at the time of the call": read from the last input event the
// application received (not a fresh query of the keyboard), behind a query
// tests replace.
//
// Main thread only.
#include <functional>

namespace qf::desktop {

bool isAltHeld();

// Testing: `query` answers isAltHeld() until called with an empty function.
void setAltQueryForTesting(std::function<bool()> query);

} // namespace qf::desktop
