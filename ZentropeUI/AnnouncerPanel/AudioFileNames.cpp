/*
 * Keeps, from a list of URLs, those whose file name Qt's MIME database maps to an audio type.
 */
#include "ZentropeUI/AnnouncerPanel/AudioFileNames.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace qf {

bool isAudioFileName(const QString& fileName) {
    if (fileName.isEmpty()) return false;
    // By the name only: the extension decides, never the file's bytes.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return false;
    if (type.name().startsWith(u"audio/")) return true;
    // A type can be registered outside audio/ and still inherit from an audio one, so its
    // ancestors are searched before refusing.
    for (const QString& ancestor : type.allAncestors())
        if (ancestor.startsWith(u"audio/")) return true;
    return false;
}

QList<QUrl> audioFileUrls(const QList<QUrl>& urls) {
    QList<QUrl> kept;
    for (const QUrl& url : urls)
        if (isAudioFileName(url.fileName())) kept.append(url);
    return kept;
}

} // namespace qf
