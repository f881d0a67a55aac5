/*
 * Words library dates for the reader: a short added date, a date with its time, and a relative
 * "last played". Each uses an ICU formatter built once per locale, or Qt's own short format where
 * ICU made none. The two absolute formatters stand on GMT and are fed local wall-clock fields
 * labelled as GMT, so Qt alone decides what local time is. The caches are plain statics without a
 * lock, so calls must stay on one thread.
 */
#include "ZentropeUI/Browser/TrackDates.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>
#include <unordered_map>

namespace qf::TrackDates {

namespace {

// Both libraries hold UTF-16, so the buffer can be read as QChar. The length is passed because
// getBuffer doesn't promise a terminating zero, and QString makes its own copy.
QString toQString(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

struct Formatters {
    std::unique_ptr<icu::SimpleDateFormat> added;
    std::unique_ptr<icu::SimpleDateFormat> playedAt;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
};

// Takes a finished pattern, not a skeleton: the caller has already run getBestPattern. Null on
// failure, which `format` answers with Qt's text.
std::unique_ptr<icu::SimpleDateFormat> fromSkeleton(icu::DateTimePatternGenerator& gen, const icu::Locale& loc,
                                                    const icu::UnicodeString& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto f = std::make_unique<icu::SimpleDateFormat>(pattern, loc, status);
    if (U_FAILURE(status)) return nullptr;
    // The formatter takes ownership of the zone. It has to stay GMT to match wallUDate; a local
    // zone would apply the offset twice.
    f->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
    (void)gen;
    return f;
}

// Built on first use of a locale; a formatter ICU cannot make stays null.
Formatters& formatters(const QLocale& locale) {
    // References into an unordered_map survive later inserts, so the one returned stays good when
    // another locale is added.
    static std::unordered_map<std::string, Formatters> cache;
    const std::string name = locale.name().toStdString();
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;

    Formatters f;
    const icu::Locale loc(name.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(loc, status));
    if (U_SUCCESS(status)) {
        status = U_ZERO_ERROR;
        icu::UnicodeString shortDate = gen->getBestPattern(u"yyMMdd", status);
        if (U_SUCCESS(status)) f.added = fromSkeleton(*gen, loc, shortDate);

        // ICU functions do nothing once the status holds an error. Resetting it keeps a failed
        // short date from spoiling this group, and one check after the three calls covers them
        // all.
        status = U_ZERO_ERROR;
        icu::UnicodeString date = gen->getBestPattern(u"yMMMd", status);
        icu::UnicodeString time = gen->getBestPattern(u"jmm", status);
        icu::UnicodeString glue = gen->getDateTimeFormat(UDAT_LONG, status);
        if (U_SUCCESS(status)) {
            // The glue is "{1} 'at' {0}": {1} the date, {0} the time.
            icu::UnicodeString pattern = glue;
            // Patterns are put into the glue, not formatted texts, so quoted words such as 'at'
            // keep their quotes until the formatter reads the whole.
            pattern.findAndReplace(u"{1}", date);
            pattern.findAndReplace(u"{0}", time);
            f.playedAt = fromSkeleton(*gen, loc, pattern);
        }
    }
    status = U_ZERO_ERROR;
    auto rel = std::make_unique<icu::RelativeDateTimeFormatter>(loc, nullptr, UDAT_STYLE_LONG,
                                                                UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_SUCCESS(status)) f.relative = std::move(rel);
    // A set with null members is stored too, so a failed build isn't tried again at each repaint.
    return cache.emplace(name, std::move(f)).first->second;
}

QDateTime local(LibraryDate date) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSince1970(date) * 1000)), Qt::LocalTime);
}

// The local wall-clock fields as if they were GMT, for formatters on GMT.
UDate wallUDate(LibraryDate date) {
    // For 14:30 at two hours ahead of GMT this returns 14:30 GMT, not 12:30, and the GMT formatter
    // prints 14:30. The result is no real moment, so don't compare it with one.
    const QDateTime t = local(date);
    return UDate(QDateTime(t.date(), t.time(), QTimeZone::utc()).toMSecsSinceEpoch());
}

QString format(icu::SimpleDateFormat* f, LibraryDate date, const QLocale& locale, QLocale::FormatType fallback) {
    if (!f) return locale.toString(local(date), fallback);
    icu::UnicodeString out;
    f->format(wallUDate(date), out);
    return toQString(out);
}

} // namespace

QString added(LibraryDate date, const QLocale& locale) {
    // A table repaint asks for the same few days again and again.
    static QString cachedLocale;
    static QHash<qint64, QString> byDay;
    const QDate day = local(date).date();
    // The entries are keyed by day alone, so they hold for one locale at a time and a change of
    // locale must empty them.
    if (locale.name() != cachedLocale || byDay.size() > 4096) {
        byDay.clear();
        cachedLocale = locale.name();
    }
    if (auto it = byDay.constFind(day.toJulianDay()); it != byDay.constEnd()) return *it;
    QString text = format(formatters(locale).added.get(), date, locale, QLocale::ShortFormat);
    byDay.insert(day.toJulianDay(), text);
    return text;
}

QString playedAt(LibraryDate date, const QLocale& locale) {
    return format(formatters(locale).playedAt.get(), date, locale, QLocale::ShortFormat);
}

QString lastPlayed(const std::optional<LibraryDate>& date, LibraryDate now, const QLocale& locale) {
    if (!date) return QStringLiteral("Never");
    // The largest calendar unit that has passed, as the locale names it.
    QDateTime from = local(*date), to = local(now);
    const bool past = from <= to;
    // Puts the earlier moment first, so the counting below runs forward for future dates too;
    // `past` keeps the direction for the sign.
    if (!past) std::swap(from, to);
    // Counted on the calendar, since months and years differ in length. Each try starts from the
    // same base, so short months don't add up: from 31 January to 30 March is one month, because
    // two months lead to 31 March.
    int years = 0, months = 0;
    while (from.addYears(years + 1) <= to) ++years;
    QDateTime cursor = from.addYears(years);
    while (cursor.addMonths(months + 1) <= to) ++months;
    cursor = cursor.addMonths(months);
    const qint64 seconds = cursor.secsTo(to);
    // Totals, not remainders: 50 hours give 2 days, 50 hours and 3000 minutes. The chain below
    // takes the first unit that applies, so the smaller ones don't matter then.
    const qint64 days = seconds / 86400, hours = seconds / 3600, minutes = seconds / 60;

    double value;
    URelativeDateTimeUnit unit;
    // What is left below the chosen unit is dropped, not rounded: 13 days give 13 / 7 = 1 week,
    // and 20 months give 1 year.
    if (years) value = years, unit = UDAT_REL_UNIT_YEAR;
    else if (months) value = months, unit = UDAT_REL_UNIT_MONTH;
    else if (days >= 7) value = double(days / 7), unit = UDAT_REL_UNIT_WEEK;
    else if (days) value = double(days), unit = UDAT_REL_UNIT_DAY;
    else if (hours) value = double(hours), unit = UDAT_REL_UNIT_HOUR;
    else if (minutes) value = double(minutes), unit = UDAT_REL_UNIT_MINUTE;
    else value = double(seconds), unit = UDAT_REL_UNIT_SECOND;
    // ICU reads a negative value as the past, so −3 days becomes "3 days ago" in English, and −1
    // day may become "yesterday".
    if (past) value = -value;

    auto* f = formatters(locale).relative.get();
    // The fallback shows `date` itself, because after the swap `from` can hold the present.
    if (!f) return locale.toString(local(*date), QLocale::ShortFormat);
    icu::UnicodeString out;
    UErrorCode status = U_ZERO_ERROR;
    f->format(value, unit, out, status);
    if (U_FAILURE(status)) return locale.toString(local(*date), QLocale::ShortFormat);
    return toQString(out);
}

QString playsTooltip(const std::optional<LibraryDate>& lastPlayedDate, const QLocale& locale) {
    if (!lastPlayedDate) return QStringLiteral("Not played yet");
    return QStringLiteral("Last played ") + playedAt(*lastPlayedDate, locale);
}

} // namespace qf::TrackDates
