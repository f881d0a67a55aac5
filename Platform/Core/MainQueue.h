#pragma once
// The main-thread queue: work posted from any thread runs on the main thread.
// With a Qt event loop running it rides on the loop; tests switch it to a
// manual mode and drain it themselves, with a virtual clock for postAfter.
#include <functional>

namespace qf::MainQueue {

using Task = std::function<void()>;

// Any thread. Not from a render thread (allocates and locks).
void post(Task task);
void postAfter(double seconds, Task task);

bool isMainThread();

// Testing: in manual mode nothing runs until drain() or advance().
void setManualForTesting(bool manual);
bool isManual();
// Runs every task that is due (manual mode), or processes pending Qt events.
// Returns the number of tasks run in manual mode.
int drain();
// Manual mode: moves the virtual clock on and runs what became due, in order.
int advance(double seconds);
// Manual mode: how many tasks wait, due or not (any thread).
int queuedForTesting();
// Manual mode: drops every queued task and sets the virtual clock back to 0
// (between tests).
void resetForTesting();
// How many resets so far: an object that posted once and waits for it to run
// (a coalesced notice) sees that the post was dropped. Main thread.
unsigned resetCount();

} // namespace qf::MainQueue
