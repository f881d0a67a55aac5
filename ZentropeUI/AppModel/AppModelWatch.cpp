// Choosing the watched folder, and the offer to import what it already holds.
// The chooser and the question are the application's (Services): the model
// only says what to ask and what an answer does.
#include "ZentropeUI/AppModel/AppModel.h"

#include "Tasks/Clock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace qf {

namespace {

// The change is purely textual: a relative path is resolved against the working directory, then
// "." and ".." parts, doubled separators and a trailing slash go, so "/music/./new/" becomes
// "/music/new". Links are not followed. The trailing slash matters to startWatching, because
// QFileInfo::fileName() would give an empty name for the question.
QString standardizedFolder(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

} // namespace

void AppModel::chooseWatchFolder() {
    // Taken before the chooser opens, and one second back, so the time spent in the dialog lies
    // after it: opened at second 1000, the watch counts from 999 even if the answer comes at 1060.
    const LibraryDate since = dateFromSecondsSince1970(WallClock::secondsSinceEpoch() - 1);
    if (!services_.chooseFolder) return;
    FolderRequest request;
    request.title = QStringLiteral("Watch a Folder for New Music");
    request.message = QStringLiteral("New music that lands in this folder (downloads, copies, unzipped albums) is "
                                     "added to the library and analysed automatically.");
    request.prompt = QStringLiteral("Watch");
    request.startFolder = library_->watchedFolder().value_or(
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    const QPointer<AppModel> weak(this);
    // An empty answer means no folder was chosen and leaves the current watch alone. The weak
    // pointer covers an answer that arrives after the model is gone.
    services_.chooseFolder(request, [weak, since](QString folder) {
        if (weak && !folder.isEmpty()) weak->startWatching(folder, since);
    });
}

void AppModel::startWatching(const QString& folder, LibraryDate since) {
    library_->watchFolder(folder, since);
    const QString watched = standardizedFolder(folder);
    const QPointer<AppModel> weak(this);
    // The watch is already set when the count is asked for, so rejecting the question below skips
    // only the import and keeps the watch.
    library_->unimportedFilesInWatchedFolder([weak, watched](std::int64_t count) {
        if (!weak || count <= 0 || !weak->services_.ask) return;
        // The folder changed while counting: the count is not this folder's.
        if (weak->library_->watchedFolder() != std::optional<QString>(watched)) return;
        const QString n = QString::number(count);
        Question question;
        question.text = QStringLiteral("Now watching “") + QFileInfo(watched).fileName() + QStringLiteral("”");
        question.informativeText =
            count == 1 ? QStringLiteral("It already has 1 audio file that isn’t in your library. Import it too?")
                       : QStringLiteral("It already has ") + n +
                             QStringLiteral(" audio files that aren’t in your library. Import them too?");
        question.acceptButton = count == 1 ? QStringLiteral("Import It") : QStringLiteral("Import All ") + n;
        question.rejectButton = QStringLiteral("Only New Music");
        weak->services_.ask(question, [weak](bool accepted) {
            if (weak && accepted) weak->library_->importWatchedFolderNow();
        });
    });
}

} // namespace qf
