/*
 * Lets the user pick files, or folders too in library mode, and reports them as local file URLs
 * through one signal. A pick without folders goes through Qt's own accept, whose filesSelected
 * signal the constructor turns into URLs; a library pick holding a folder is gathered and emitted
 * by accept itself. Both ways remember the first path under the window title, which is also the
 * key the constructor reads the start folder by.
 */
#include "ZentropeUI/Shell/FileChooser.h"

#include "Desktop/Panels.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QFileSystemModel>

namespace qf {

const QString FileChooser::audioFilter = QStringLiteral(
    "Audio files (*.mp3 *.m4a *.aac *.mp4 *.wav *.wave *.aif *.aiff *.aifc *.flac *.caf)");

FileChooser::FileChooser(ImporterMode mode, QWidget* parent) : QFileDialog(parent), mode_(mode) {
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilter(audioFilter);
    const bool library = mode.kind == ImporterMode::Kind::importToLibrary;
    setFileMode(library ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    setWindowTitle(library ? QStringLiteral("Import to Library") : QStringLiteral("Load Track"));
    // Where this panel last chose something, not the working directory.
    setDirectory(desktop::openPanelStartFolder(windowTitle()));
    // The non-native dialog announces paths only.
    connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        if (!files.isEmpty()) desktop::rememberOpenPanelChoice(windowTitle(), files.front());
        QList<QUrl> urls;
        for (const QString& file : files) urls.append(QUrl::fromLocalFile(file));
        emit chosen(urls);
    });
}

void FileChooser::accept() {
    if (mode_.kind == ImporterMode::Kind::importToLibrary) {
        // The dialog's own accept would open a selected folder instead of
        // choosing it: take folders here, with any files beside them.
        QStringList paths = selectedFiles();
        for (auto* view : findChildren<QAbstractItemView*>()) {
            if (!view->isVisible() || !view->selectionModel()) continue;
            // One index per selected row, so a row with several columns gives its path once.
            for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
                const QString path = index.data(QFileSystemModel::FilePathRole).toString();
                if (!path.isEmpty() && !paths.contains(path)) paths.append(path);
            }
        }
        bool anyFolder = false;
        QList<QUrl> urls;
        for (const QString& path : paths) {
            const QFileInfo info(path);
            // Names that match nothing on disk are dropped before they can become URLs.
            if (!info.exists()) continue;
            anyFolder = anyFolder || info.isDir();
            urls.append(QUrl::fromLocalFile(info.absoluteFilePath()));
        }
        // QDialog's accept only closes the dialog and skips Qt's filesSelected, so the signal has
        // to be emitted here. With no folder the code falls through to Qt's accept, and the
        // constructor's handler emits instead; either way it goes out once.
        if (anyFolder) {
            if (!urls.isEmpty()) desktop::rememberOpenPanelChoice(windowTitle(), urls.front().toLocalFile());
            QDialog::accept();
            emit chosen(urls);
            return;
        }
    }
    QFileDialog::accept();
}

} // namespace qf
