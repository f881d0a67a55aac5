/*
 * Ends the process through the installed function when there is one, otherwise by a hard exit or
 * by leaving the event loop.
 */
#include "ZentropeUI/Harness/HarnessJobs.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qf::harness {

namespace {
ProcessEnd& installedEnd() {
    static ProcessEnd end;
    return end;
}
} // namespace

void setProcessEnd(ProcessEnd end) { installedEnd() = std::move(end); }

void endProcess(int status, bool immediate) {
    if (auto& end = installedEnd()) {
        end(status, immediate);
        return;
    }
    // std::_Exit runs no destructors or atexit handlers and may leave buffered output unwritten,
    // so both streams are flushed first.
    if (immediate) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    QCoreApplication::exit(status);
}

} // namespace qf::harness
