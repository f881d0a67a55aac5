#pragma once
// Desktop services behind interfaces, so models call them and tests record
// them: the save panel, the clipboard, the trash and showing files in the
// file manager, the file-choosing panels, and outside pages in the browser. Paths travel as arguments (D-Bus, Qt calls), never through a
// shell.
//
// Main thread only.
#include "Core/Error.h"
#include "Desktop/Panels.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qf::desktop {

struct SaveRequest {
    QString title;
    QString suggestedName;
    QStringList nameFilters; // "CSV (*.csv)"; empty: all files
};

class SavePanel {
public:
    virtual ~SavePanel() = default;
    // Shows the panel window-modal over `window` (or on its own without one),
    // starting in the Documents folder with the suggested name. `done` gets
    // the chosen path, or nothing when cancelled; it runs on the main thread
    // after this returns.
    virtual void run(QWidget* window, const SaveRequest& request, std::function<void(std::optional<QString>)> done) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0; // plain text
    virtual QString text() const = 0;
};

class Trash {
public:
    virtual ~Trash() = default;
    // Moves the file or folder to the freedesktop trash; the path it has there.
    virtual Result<QString> moveToTrash(const QString& path) = 0;
};

class FileManager {
public:
    virtual ~FileManager() = default;
    // Shows the items selected in the file manager, or opens their folders.
    virtual void showItems(const QStringList& paths) = 0;
    // Opens the folder itself (its contents) in the file manager.
    virtual void openFolder(const QString& folder) { showItems({folder}); }
};

class WebPages {
public:
    virtual ~WebPages() = default;
    // Opens the address with the desktop's handler for it (the browser for
    // web pages, the viewer for a file); false when no handler took it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The system implementations.
std::unique_ptr<SavePanel> makeSystemSavePanel();
std::unique_ptr<Clipboard> makeSystemClipboard();
std::unique_ptr<Trash> makeSystemTrash();
// `openFolder` opens a folder when the file manager cannot be asked over
// D-Bus (no session bus, no service, an error); by default QDesktopServices.
std::unique_ptr<FileManager> makeSystemFileManager(std::function<bool(const QUrl&)> openFolder = {});
std::unique_ptr<Panels> makeSystemPanels();
// QDesktopServices::openUrl.
std::unique_ptr<WebPages> makeSystemWebPages();

struct Services {
    SavePanel* savePanel = nullptr;
    Clipboard* clipboard = nullptr;
    Trash* trash = nullptr;
    FileManager* fileManager = nullptr;
    Panels* panels = nullptr;
    WebPages* webPages = nullptr;
};

// The system services, made on first use, unless a test installed others.
const Services& services();
// Testing: services() answers `installed` until called with nullptr.
void setServicesForTesting(const Services* installed);

} // namespace qf::desktop
