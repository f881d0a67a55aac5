#pragma once
// Pins the locale (en_US) and the time zone (US Eastern, as a POSIX rule, so
// no zone data is needed) for tests whose texts depend on them.
#include <QLocale>

#include <cstdlib>
#include <ctime>

namespace qf::test {

inline void pinLocaleAndZone() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    ::tzset();
}

} // namespace qf::test
