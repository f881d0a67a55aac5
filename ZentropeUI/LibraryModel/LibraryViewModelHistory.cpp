// The play history: logging a play, deleting a night, exporting a night and
// copying its tracklist.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include "Core/Log.h"
#include "Desktop/DesktopServices.h"
#include "Desktop/Panels.h"

#include <QDateTime>
#include <QSaveFile>
#include <QTimeZone>

#include <cmath>

namespace qf {

void LibraryViewModel::logPlay(const LibraryTrack& track, std::int64_t deck, LibraryDate playedAt) {
    PlayRecord record;
    record.trackID = track.id;
    record.playedAt = playedAt;
    record.deck = deck;
    record.title = track.title;
    record.artist = track.artist;
    record.bpm = track.displayBPM();
    record.key = track.displayKey();
    record.path = track.path;

    auto fail = [](const LibraryRepository::Error& error) {
        log::error(log::Category::LibraryUI, "Couldn’t log a play: " + error.description());
    };
    if (auto stored = repository_->logPlay(record); !stored) return fail(stored.error());
    reloadHistory();
    auto row = repository_->track(track.id);
    if (!row) return fail(row.error());
    if (*row) replace(**row);
}

void LibraryViewModel::deleteHistory(const PlaySession& session) {
    std::vector<LibraryRepository::PlayID> ids;
    ids.reserve(session.plays.size());
    for (const auto& play : session.plays) ids.push_back(play.id);
    (void)repository_->deleteHistory(ids);
    reloadHistory();
    reload();
}

void LibraryViewModel::exportSession(const PlaySession& session, bool csv) {
    const QByteArray content = QByteArray::fromStdString(csv ? session.csv() : session.tracklist());
    // The night's first play as a UTC date; whole milliseconds, rounded down
    // so a play just before midnight stays on its day.
    const auto ms = std::int64_t(std::floor(secondsSince1970(session.start()) * 1000));
    const QString date = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).date().toString(Qt::ISODate);

    desktop::SaveRequest request;
    request.title = QStringLiteral("Export Tracklist");
    request.suggestedName = QStringLiteral("Tracklist ") + date + (csv ? QStringLiteral(".csv") : QStringLiteral(".txt"));
    request.nameFilters = {csv ? QStringLiteral("Comma-separated values (*.csv)") : QStringLiteral("Plain text (*.txt)")};

    QPointer<LibraryViewModel> self(this);
    desktop::services().savePanel->run(desktop::frontWindow(), request, [self, content](std::optional<QString> path) {
        if (!self || !path) return;
        // A temporary file beside the target, renamed over it at commit.
        // A failed write makes commit() fail, keeping the write's error text.
        QSaveFile file(*path);
        bool saved = file.open(QIODevice::WriteOnly);
        if (saved) {
            file.write(content);
            saved = file.commit();
        }
        if (!saved) self->message = QStringLiteral("Couldn’t save the tracklist: ") + file.errorString();
    });
}

void LibraryViewModel::copyTracklist(const PlaySession& session) {
    desktop::services().clipboard->setText(QString::fromStdString(session.tracklist()));
}

} // namespace qf
