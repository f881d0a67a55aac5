/*
 * Renames an unusable file to a free name beside it, stamped with the UTC time.
 */
#include "Settings/KeepAside.h"

#include <QDateTime>
#include <QFile>

namespace qf {

std::optional<QString> keepUnreadableAside(const QString& path, const QDateTime& now) {
    if (!QFile::exists(path)) return path;
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // If the stamped name is taken, "-1" is tried, then "-2", until one is free.
    for (int n = 1; QFile::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) return std::nullopt;
    return target;
}

} // namespace qf
