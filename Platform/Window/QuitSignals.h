#pragma once
// SIGTERM, SIGINT and SIGHUP end the program through the event loop: the
// handler only writes a byte to a pipe, and the main thread's notifier on
// the other end calls QCoreApplication::quit(). Install once, on the main
// thread, after the application exists.
namespace qf::window {

// False when the pipe or a handler could not be set up (logged).
bool installQuitSignals();

} // namespace qf::window
