#include "Desktop/Modifiers.h"

#include <QGuiApplication>

namespace qf::desktop {
namespace {
std::function<bool()>& altQuery() {
    static std::function<bool()> query;
    return query;
}
} // namespace

bool isAltHeld() {
    if (altQuery()) return altQuery()();
    // Without a GUI application there is no input, so no key is held.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
}

void setAltQueryForTesting(std::function<bool()> query) { altQuery() = std::move(query); }

} // namespace qf::desktop
