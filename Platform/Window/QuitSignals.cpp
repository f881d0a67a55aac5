/*
 * Turns termination signals into an ordinary quit by passing one byte through a socket pair, since
 * very little may be done inside a signal handler.
 */
#include "Window/QuitSignals.h"

#include "Core/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qf::window {

namespace {
int pipeEnds[2] = {-1, -1};

extern "C" void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a pending quit.
    [[maybe_unused]] const auto n = ::write(pipeEnds[0], &byte, 1);
    errno = saved;
}
} // namespace

bool installQuitSignals() {
    if (pipeEnds[0] >= 0) return true;
    // Non-blocking at both ends: the handler must not stall on a full buffer, and the drain loop
    // ends when a read finds nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        log::error(log::Category::App, std::string_view("Couldn\u2019t make the signal pipe"));
        return false;
    }
    auto* notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[64];
        while (::read(pipeEnds[1], buf, sizeof buf) > 0) {
        }
        QCoreApplication::quit();
    });
    // Handlers go in last, once both ends and the notifier exist.
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    // The call stands before ok, so one failure does not keep the remaining signals from being
    // set.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    if (!ok) log::error(log::Category::App, std::string_view("Couldn\u2019t install the quit signals"));
    return ok;
}

} // namespace qf::window
