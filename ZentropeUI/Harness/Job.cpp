/*
 * Starts a job and reports its failure: start stores the handlers in the coroutine's promise,
 * where unhandled_exception later looks for them.
 */
#include "ZentropeUI/Harness/Job.h"

#include "Core/Log.h"

#include <exception>
#include <stdexcept>

namespace qf::harness {

void Job::promise_type::unhandled_exception() {
    auto e = std::current_exception();
    if (onError) {
        onError(e);
        return;
    }
    // Rethrowing is the way to reach the message, since an exception_ptr does not expose what it
    // holds.
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        log::error(log::Category::App, std::string("A developer job failed: ") + x.what());
    } catch (...) {
        log::error(log::Category::App, "A developer job failed");
    }
}

void Job::start(Handler onError, std::function<void()> onDone) {
    // The handle is given up before the resume because the frame frees itself at the end, and ~Job
    // would destroy it again. A second start finds null and does nothing.
    auto h = std::exchange(handle_, {});
    if (!h) return;
    h.promise().onError = std::move(onError);
    h.promise().onDone = std::move(onDone);
    h.resume();
}

} // namespace qf::harness
