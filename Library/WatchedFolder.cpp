/*
 * Narrows paths down to audio files that count as new: files() lists a folder through
 * LibraryImporter, then keeps a path by its name and by its status-change time.
 */
#include "Library/WatchedFolder.h"

#include "Files/FileTimes.h"
#include "Library/LibraryImporter.h"

namespace qf {

bool WatchedFolder::isCandidate(const QString& path) {
    if (!LibraryImporter::isAudioFile(path.toStdString())) return false;
    // Skipping empty parts keeps a leading slash from counting as a component.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return false;
    // The loop stops before the last component, so the .download test covers folders alone; the
    // file name itself gets only the dot test below.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].startsWith(u'.')) return false;
        if (parts[i].endsWith(QStringLiteral(".download"), Qt::CaseInsensitive)) return false;
    }
    return !parts.last().startsWith(u'.');
}

std::optional<LibraryDate> WatchedFolder::arrivalDate(const QString& path) {
    const auto ctime = files::changeTime(path);
    if (!ctime) return std::nullopt;
    return dateFromSecondsSince1970(*ctime);
}

QStringList WatchedFolder::files(const QString& folder, LibraryDate since) {
    QStringList out;
    for (const std::string& file : LibraryImporter::audioFiles({folder.toStdString()})) {
        const QString path = QString::fromStdString(file);
        if (!isCandidate(path)) continue;
        const auto arrived = arrivalDate(path);
        if (!arrived || *arrived >= since) out.push_back(path);
    }
    return out;
}

std::optional<std::int64_t> WatchedFolder::size(const QString& path) { return files::regularFileSize(path); }

} // namespace qf
