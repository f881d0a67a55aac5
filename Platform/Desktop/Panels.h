#pragma once
// The file-choosing panels views open, behind one interface so models and
// views are tested with the recording fake (RecordingServices.h). Choosing a
// folder joins this interface beside chooseFiles. Paths come back as they
// are, whatever they hold.
//
// Main thread only.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QFileDialog;
class QWidget;

namespace qf::desktop {

// What a panel may pick: a name for the filter and its extensions (no dot,
// matched in any letter case).
struct FileType {
    QString name;
    QStringList extensions;
    bool operator==(const FileType&) const = default;
    // "Name (*.ext …)"
    QString nameFilter() const;
    bool matches(const QString& path) const;
};

struct OpenRequest {
    QString title;
    QString message; // the line above the file view
    QString prompt;  // the accept button
    std::vector<FileType> types;
    bool multiple = false;
    bool operator==(const OpenRequest&) const = default;
};

// A folder to choose: the panel starts in `startFolder`.
struct FolderRequest {
    QString title;
    QString message; // the line above the file view
    QString prompt;  // the accept button
    QString startFolder;
    bool operator==(const FolderRequest&) const = default;
};

class Panels {
public:
    virtual ~Panels() = default;
    // One existing folder. Window-modal over the front window, else
    // application-modal; always returning at once (never a nested event
    // loop). `completion` runs once with the folder, never for a cancel.
    virtual void chooseFolder(const FolderRequest& request, std::function<void(QString)> completion) = 0;
    // Existing files only, never folders. Window-modal over the active
    // window (else the main window) and returning at once; with no window at
    // all, application-modal, answering before it returns. `completion` runs
    // once with the accepted paths of the given types, in the panel's order,
    // and never for a cancel or an empty list.
    virtual void chooseFiles(const OpenRequest& request, std::function<void(QStringList)> completion) = 0;
};

// Where a file-open panel titled `title` starts: the folder of what was
// last chosen in a panel of that title (kept in the user's defaults under
// "openPanel.folder.<title>"), while it exists; else the Music folder, else
// home.
QString openPanelStartFolder(const QString& title);
// Keeps `chosen`'s folder (a chosen folder itself) for the panel `title`.
void rememberOpenPanelChoice(const QString& title, const QString& chosen);

// The window a panel attaches to: the active window, else the main window
// (the first visible top-level main window, else any visible top-level
// window); null when there is none.
QWidget* frontWindow();
// A plain-text line above a non-native dialog's file view, for the panel's
// message (GNOME attaches modal dialogs without a title bar).
void addMessageLine(QFileDialog* dialog, const QString& text);

} // namespace qf::desktop
