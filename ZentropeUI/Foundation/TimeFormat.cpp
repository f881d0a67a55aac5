/*
 * Splits seconds into minutes and seconds with whole-number division, after sane() has brought the
 * input into a range where the integer conversions are defined.
 */
#include "ZentropeUI/Foundation/TimeFormat.h"

#include <cmath>
#include <cstdint>

namespace qf::TimeFormat {

namespace {

// Far beyond any track; keeps the integer conversions defined.
constexpr double kLongest = 1e12;

double sane(double s) { return std::isfinite(s) && s > 0 ? std::min(s, kLongest) : 0.0; }

QString twoDigits(std::int64_t v) { return QString::number(v).rightJustified(2, u'0'); }

} // namespace

QString clock(double seconds) {
    const double s = sane(seconds);
    const auto whole = std::int64_t(s);
    // Cutting off rather than rounding: 75.96 leaves 0.96, 9.6 becomes 9, and the text is
    // "1:15.9".
    const auto tenths = std::int64_t((s - double(whole)) * 10);
    return QString::number(whole / 60) + u':' + twoDigits(whole % 60) + u'.' + QString::number(tenths);
}

QString minutes(double seconds) {
    // Rounding comes before the split, so 59.6 becomes 60 and reads "1:00", not "0:60".
    const auto total = std::int64_t(std::round(sane(seconds)));
    return QString::number(total / 60) + u':' + twoDigits(total % 60);
}

QString spoken(double seconds) {
    const auto whole = std::int64_t(sane(seconds));
    return QString::number(whole / 60) + QStringLiteral(" minutes ") + QString::number(whole % 60) +
           QStringLiteral(" seconds");
}

} // namespace qf::TimeFormat
