/*
 * Answers the mode queries from one of two places: the override while its pointer is set,
 * otherwise the values parsed once from the launch arguments. The accessors all go through
 * current(), which looks at the override on each call, so one takes effect even after the
 * arguments were read, and its end brings them back.
 */
#include "ZentropeUI/Harness/DevFlags.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>

namespace qf {

namespace {
std::atomic<const DevFlags::Values*> overridden{nullptr};
DevFlags::Values overrideStore;
} // namespace

DevFlags::Values DevFlags::fromArguments(const QStringList& arguments) {
    Values v;
    v.snapshot = arguments.contains(QStringLiteral("--snapshot"), Qt::CaseSensitive);
    v.bench = arguments.contains(QStringLiteral("--bench"), Qt::CaseSensitive);
    v.tutorial = arguments.contains(QStringLiteral("--tutorial"), Qt::CaseSensitive);
    return v;
}

const DevFlags::Values& DevFlags::current() {
    if (const Values* o = overridden.load(std::memory_order_acquire)) return *o;
    static Values values;
    static std::once_flag once;
    std::call_once(once, [] {
        Q_ASSERT_X(QCoreApplication::instance(), "DevFlags", "read before the application object exists");
        values = fromArguments(QCoreApplication::arguments());
    });
    return values;
}

bool DevFlags::snapshot() { return current().snapshot; }
bool DevFlags::bench() { return current().bench; }
bool DevFlags::tutorial() { return current().tutorial; }

DevFlags::ScopedOverride::ScopedOverride(Values values) {
    Q_ASSERT(!overridden.load());
    // Filled before the release store below, so a reader whose acquire load sees the pointer also
    // sees these values.
    overrideStore = values;
    overridden.store(&overrideStore, std::memory_order_release);
}

DevFlags::ScopedOverride::~ScopedOverride() { overridden.store(nullptr, std::memory_order_release); }

} // namespace qf
