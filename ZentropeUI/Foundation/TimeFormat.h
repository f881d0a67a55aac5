#pragma once
// Seconds as text: running clocks, durations and spoken values. Never fails:
// negative, NaN and infinite inputs read as zero.
#include <QString>

namespace qf::TimeFormat {

QString clock(double seconds);   // "1:15.9": tenths truncated, minutes not wrapped
QString minutes(double seconds); // "1:29": rounded to the nearest second
QString spoken(double seconds);  // "1 minutes 1 seconds"

} // namespace qf::TimeFormat
