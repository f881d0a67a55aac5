/*
 * Turns requests for files or a folder into Qt file dialogs and passes on only answers that were
 * accepted and hold something. Each request goes through a configure() overload, which also puts
 * the message line into the dialog's own layout. With a front window the dialog is attached to it,
 * returns at once and is rejected if that window closes or hides. File choices are then filtered
 * by type, and the folder of the first one is stored under the panel's title, where the next panel
 * of that title looks for its start.
 */
#include "Desktop/DesktopServices.h"
#include "Desktop/Panels.h"
#include "Settings/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>

namespace qf::desktop {

// A type named "Audio" with the extensions "wav" and "flac" gives "Audio (*.wav *.flac)", the form
// QFileDialog parses its patterns from.
QString FileType::nameFilter() const {
    QStringList patterns;
    for (const QString& e : extensions) patterns << QStringLiteral("*.") + e;
    return name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Only what follows the last dot is compared: "mix.old.WAV" has the suffix "WAV", which matches
// "wav". A name without a suffix matches no type.
bool FileType::matches(const QString& path) const {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty()) return false;
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const QString& e) { return e.compare(suffix, Qt::CaseInsensitive) == 0; });
}

QWidget* frontWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    QWidget* any = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Dialogs, popups and tool windows have another window type and are passed over here,
        // though the active window above may be one of them.
        if (!w->isVisible() || w->windowType() != Qt::Window) continue;
        if (qobject_cast<QMainWindow*>(w)) return w;
        // Remembers the first plain window but keeps looking, since a main window later in the
        // list is preferred.
        if (!any) any = w;
    }
    return any;
}

void addMessageLine(QFileDialog* dialog, const QString& text) {
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    // A native dialog has no grid of its own to extend; it is then left as it was, without the
    // message.
    if (!grid) return;
    auto* label = new QLabel(text, dialog);
    label->setObjectName(QStringLiteral("qf_panelMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Move the dialog's rows down one to make room at the top.
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    // Items are taken from the end, so the indexes of those still in the grid don't shift. Each
    // position must be read before takeAt(), which removes the item together with its place.
    while (grid->count() > 0) {
        Placed p{};
        grid->getItemPosition(grid->count() - 1, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(grid->count() - 1);
        placed.push_back(p);
    }
    // At least 1, because the label's column span below may not be zero.
    const int columns = std::max(1, grid->columnCount());
    // Walking the list backwards adds the items in their original order. An item from row 0 lands
    // in row 1 with its column and spans unchanged, which leaves row 0 to the label.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        grid->addItem(it->item, it->row + 1, it->column, it->rowSpan, it->columnSpan);
    grid->addWidget(label, 0, 0, 1, columns);
}

namespace {

// Rejects the dialog when its window closes under it, so no answer comes late.
class CloseWithWindow final : public QObject {
public:
    // The dialog owns the filter, so both go together, and Qt drops a destroyed filter from the
    // window by itself. Callers can therefore create one and keep no pointer.
    CloseWithWindow(QFileDialog* dialog, QWidget* window) : QObject(dialog), dialog_(dialog) { window->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // Rejecting hides the dialog, so when a Hide follows a Close the visibility test keeps it
        // from being rejected twice.
        if ((event->type() == QEvent::Close || event->type() == QEvent::Hide) && dialog_ && dialog_->isVisible())
            dialog_->reject();
        // The event is only observed: returning true would keep the window from closing.
        return false;
    }

private:
    QPointer<QFileDialog> dialog_;
};

// Keyed by title alone, so panels with equal titles share one remembered folder, and a changed
// title starts afresh.
QString folderKey(const QString& title) { return QStringLiteral("openPanel.folder.") + title; }

} // namespace

QString openPanelStartFolder(const QString& title) {
    // The stored folder may have been removed or replaced by a file since, so it is used only
    // while it is still a directory.
    if (const auto kept = UserDefaults::standard().string(folderKey(title)); kept && QFileInfo(*kept).isDir())
        return *kept;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) return music;
    return QDir::homePath();
}

void rememberOpenPanelChoice(const QString& title, const QString& chosen) {
    const QFileInfo info(chosen);
    // Choosing "/music/a.wav" keeps "/music"; choosing the directory "/music" keeps "/music"
    // itself, not its parent.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!folder.isEmpty()) UserDefaults::standard().setString(folderKey(title), folder);
}

namespace {

// The dialog's name filters decide what is listed, not what can be typed into the name field, so
// the types are checked again on the result. Order is kept, and a directory is dropped even if its
// name ends in a matching extension.
QStringList acceptedFiles(const QFileDialog& dialog, const std::vector<FileType>& types) {
    QStringList kept;
    for (const QString& path : dialog.selectedFiles()) {
        if (QFileInfo(path).isDir()) continue;
        if (std::any_of(types.begin(), types.end(), [&](const FileType& t) { return t.matches(path); })) kept << path;
    }
    return kept;
}

void configure(QFileDialog& dialog, const OpenRequest& request) {
    // Set before the rest, because it makes Qt build the dialog from widgets; addMessageLine() at
    // the end needs the grid layout that comes with them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setDirectory(openPanelStartFolder(request.title));
    QStringList filters;
    for (const FileType& t : request.types) filters << t.nameFilter();
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    addMessageLine(&dialog, request.message);
}

void configure(QFileDialog& dialog, const FolderRequest& request) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    // Has an effect only in Directory mode, which the line above selects.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, request.prompt);
    dialog.setDirectory(request.startFolder);
    addMessageLine(&dialog, request.message);
}

class SystemPanels final : public Panels {
public:
    void chooseFolder(const FolderRequest& request, std::function<void(QString)> completion) override {
        QWidget* window = frontWindow();
        auto* dialog = new QFileDialog(window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        configure(*dialog, request);
        dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        // Rejecting on close ends in the handler below with a result other than Accepted, so
        // `completion` is not called.
        if (window) new CloseWithWindow(dialog, window);
        QObject::connect(dialog, &QFileDialog::finished, dialog,
                         [dialog, completion = std::move(completion)](int result) {
                             if (result != QDialog::Accepted) return;
                             // value(0) gives an empty string for an empty list, where first()
                             // would not be allowed.
                             const QString folder = dialog->selectedFiles().value(0);
                             if (!folder.isEmpty()) completion(folder);
                         });
        // open() would make it window-modal whatever was set.
        if (window)
            dialog->open();
        else
            dialog->show();
    }

    void chooseFiles(const OpenRequest& request, std::function<void(QStringList)> completion) override {
        QWidget* window = frontWindow();
        if (!window) {
            // No window to attach to: answer before returning.
            QFileDialog dialog;
            configure(dialog, request);
            dialog.setWindowModality(Qt::ApplicationModal);
            // exec() runs its own event loop until the dialog closes, so the dialog can live on
            // the stack and the request can be read directly afterwards.
            if (dialog.exec() != QDialog::Accepted) return;
            const QStringList files = acceptedFiles(dialog, request.types);
            if (files.isEmpty()) return;
            // Stored before `completion` runs, so a panel of the same title opened from inside it
            // already starts in the new folder.
            rememberOpenPanelChoice(request.title, files.front());
            completion(files);
            return;
        }
        auto* dialog = new QFileDialog(window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        configure(*dialog, request);
        dialog->setWindowModality(Qt::WindowModal);
        new CloseWithWindow(dialog, window);
        // The title and types are copied because `request` is a reference the caller may have let
        // go by the time the dialog finishes.
        QObject::connect(dialog, &QFileDialog::finished, dialog,
                         [dialog, title = request.title, types = request.types,
                          completion = std::move(completion)](int result) {
                             if (result != QDialog::Accepted) return;
                             const QStringList files = acceptedFiles(*dialog, types);
                             if (files.isEmpty()) return;
                             rememberOpenPanelChoice(title, files.front());
                             completion(files);
                         });
        dialog->open();
    }
};

} // namespace

std::unique_ptr<Panels> makeSystemPanels() { return std::make_unique<SystemPanels>(); }

} // namespace qf::desktop
