/*
 * Turns duplicate groups and their tracks into the words shown on screen and read out for
 * accessibility. The functions keep no state and work from their arguments, except that fileSize
 * follows the default locale. rowName calls the single-field helpers and joins their results, so a
 * change to one helper also changes the spoken row.
 */
#include "ZentropeUI/LibraryTools/DuplicatesTexts.h"

#include "ZentropeUI/Foundation/TimeFormat.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace qf::DuplicatesTexts {

QString subtitle(const std::vector<DuplicateGroup>& groups) {
    if (groups.empty()) return QStringLiteral("Songs that are in the library more than once (same artist, title and length).");
    std::size_t extra = 0;
    // One copy per group stays, so groups of 3 and 2 tracks give 2 + 1 = 3 extras. An empty group
    // counts 0, since its unsigned size minus 1 would wrap round.
    for (const auto& g : groups) extra += g.tracks.empty() ? 0 : g.tracks.size() - 1;
    return QString::number(groups.size()) + (groups.size() == 1 ? QStringLiteral(" song") : QStringLiteral(" songs")) +
           QStringLiteral(" with ") + QString::number(extra) +
           (extra == 1 ? QStringLiteral(" extra copy") : QStringLiteral(" extra copies")) +
           QStringLiteral(". The copy to keep is picked for you: the one with your cues, rating and plays, then the "
                          "best audio.");
}

QString songName(const LibraryTrack& track) {
    const QString title = QString::fromStdString(track.title);
    if (track.artist.empty()) return title;
    return QString::fromStdString(track.artist) + QStringLiteral(" – ") + title;
}

QString format(const QString& path) { return QFileInfo(path).suffix().toUpper(); }

QString bitRate(double duration, std::int64_t fileSize) {
    // Also false for NaN; an infinite length gives no rate either.
    if (!(duration > 1) || !std::isfinite(duration) || fileSize < 1) return {};
    // 8,000,000 bytes over 200 s are 64,000,000 bits, so 320,000 a second, shown as 320 kbps.
    return QString::number(std::lround(double(fileSize) * 8 / duration / 1000)) + QStringLiteral(" kbps");
}

QString fileSize(std::int64_t bytes) {
    return QLocale().formattedDataSize(std::max<std::int64_t>(bytes, 0), 1, QLocale::DataSizeSIFormat);
}

QString cues(std::int64_t n) { return QString::number(n) + QStringLiteral(" cues"); }
QString plays(std::int64_t n) { return QString::number(n) + QStringLiteral(" plays"); }

QString stars(std::int64_t rating) {
    if (rating <= 0) return QStringLiteral("–");
    // Capped before the cast to int, so a huge 64-bit rating can't wrap; 7 gives five stars.
    return QString(int(std::min<std::int64_t>(rating, 5)), QChar(0x2605));
}

QString folder(const QString& path, const QString& home) {
    const int slash = path.lastIndexOf(u'/');
    const QString dir = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : path.left(slash);
    if (home.isEmpty() || home == QStringLiteral("/")) return dir;
    if (dir == home) return QStringLiteral("~");
    // The added slash makes the match end at a folder name: with home "/home/al", "/home/al/Music"
    // becomes "~/Music" but "/home/alice" stays whole.
    if (dir.startsWith(home + u'/')) return u'~' + dir.mid(home.size());
    return dir;
}

QString rowName(const LibraryTrack& t, bool keeper, std::int64_t cueCount, const QString& home) {
    const QString path = QString::fromStdString(t.path);
    QStringList parts{keeper ? QStringLiteral("KEEP") : QStringLiteral("extra"), format(path),
                      bitRate(t.duration, t.fileSize), TimeFormat::minutes(t.duration), fileSize(t.fileSize),
                      cues(cueCount), t.rating > 0 ? QString::number(std::min<std::int64_t>(t.rating, 5)) +
                                                         QStringLiteral(" stars")
                                                   : QStringLiteral("unrated"),
                      plays(t.playCount), folder(path, home)};
    // Format, bit rate and folder can be empty; dropping them avoids bare commas in the spoken
    // name.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

} // namespace qf::DuplicatesTexts
