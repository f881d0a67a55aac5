/*
 * Combines two cached desktop settings into one yes-or-no answer. A call to reducedMotion() more
 * than a second after the last refresh rereads kdeglobals on the spot and sends a portal request,
 * whose reply lands in the same cache later from the event loop. So the KDE half is current at
 * once, while a change in the GNOME half shows up in a later call.
 */
#include "Desktop/ReducedMotion.h"

#include "Tasks/Clock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSettings>
#include <QStandardPaths>

namespace qf::desktop {

namespace {

std::function<bool()>& testSource() {
    static std::function<bool()> source;
    return source;
}

struct PortalCache {
    bool animationsOff = false; // the portal's answer
    bool kdeOff = false;
    // Far below any uptime, so the first call passes the 1 s test and refreshes.
    double readAt = -1e9; // uptime of the last refresh started
    bool pending = false;
};

PortalCache& cache() {
    static PortalCache c;
    return c;
}

// Unwraps the portal's variant-in-variant answer.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

void refreshPortal() {
    PortalCache& c = cache();
    if (c.pending) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    c.pending = true;
    // A silent portal ends in an error reply after 2000 ms, so finished still fires and pending is
    // cleared.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* w) {
        PortalCache& c = cache();
        c.pending = false;
        const QDBusMessage reply = w->reply();
        // An error or a value that is no bool leaves the last known answer in place.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariant value = unwrap(reply.arguments().constFirst());
            if (value.typeId() == QMetaType::Bool) c.animationsOff = !value.toBool();
        }
        w->deleteLater();
    });
}

} // namespace

bool kdeAnimationsOff(const QString& kdeglobalsPath) {
    if (kdeglobalsPath.isEmpty()) return false;
    QSettings file(kdeglobalsPath, QSettings::IniFormat);
    bool ok = false;
    const double factor = file.value(QStringLiteral("KDE/AnimationDurationFactor")).toString().toDouble(&ok);
    return ok && factor == 0.0;
}

bool reducedMotion() {
    if (testSource()) return testSource()();
    PortalCache& c = cache();
    const double now = Uptime::now();
    if (now - c.readAt > 1.0) {
        // Set even if the bus turns out to be unreachable, so a failing refresh is retried at most
        // once a second.
        c.readAt = now;
        c.kdeOff = kdeAnimationsOff(
            QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals")));
        refreshPortal();
    }
    return c.animationsOff || c.kdeOff;
}

void setReducedMotionForTesting(std::function<bool()> source) { testSource() = std::move(source); }

} // namespace qf::desktop
