/*
 * Carries out desktop requests through Qt and the session bus, each behind the interface its
 * callers see. services() is the way in: it answers with the installed set if there is one, else
 * with a system set built on the first such call and kept from then on. Saving and showing files
 * return before their outcome is known, so their callbacks own what they need or check that their
 * object still lives. Showing files first asks the desktop's file manager over D-Bus and falls
 * back to opening plain folders when that fails.
 */
#include "Desktop/DesktopServices.h"

#include "Core/Log.h"
#include "Core/MainQueue.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace qf::desktop {
namespace {

class SystemSavePanel final : public SavePanel {
public:
    void run(QWidget* window, const SaveRequest& request, std::function<void(std::optional<QString>)> done) override {
        auto* dialog = new QFileDialog(window, request.title);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // A Documents folder that doesn't exist on disk gives way to the home folder, so the panel
        // starts somewhere real.
        dialog->setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
        dialog->selectFile(request.suggestedName);
        // The selection is read while the dialog still exists, since it deletes itself after
        // closing. Accepting with no file selected is reported like a cancel, so `done` gets an
        // answer on both paths.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            const QStringList files = dialog->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty()) done(files.first());
            else done(std::nullopt);
        });
        dialog->open();
    }
};

class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override {
        if (auto* c = clipboard()) c->setText(text);
    }
    QString text() const override {
        auto* c = clipboard();
        return c ? c->text() : QString();
    }

private:
    // Null unless the running application is a GUI one, because the clipboard belongs to
    // QGuiApplication. Under a plain QCoreApplication, or with no application yet, setText() then
    // does nothing and text() gives an empty string.
    static QClipboard* clipboard() {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    }
};

class SystemTrash final : public Trash {
public:
    Result<QString> moveToTrash(const QString& path) override {
        QFile file(path);
        // exists() follows symbolic links, so it is false for a link whose target is gone. The
        // second test lets such a link still be moved to the trash as an item of its own.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return makeError(2, "Couldn’t move “" + QFileInfo(path).fileName().toStdString() + "” to the trash: it does not exist.");
        if (!file.moveToTrash())
            return makeError(int(file.error()), "Couldn’t move “" + QFileInfo(path).fileName().toStdString() +
                                                    "” to the trash: " + file.errorString().toStdString());
        return file.fileName(); // the path in the trash
    }
};

class SystemFileManager final : public FileManager {
public:
    explicit SystemFileManager(std::function<bool(const QUrl&)> openFolder) : openFolder_(std::move(openFolder)) {
        // After this openFolder_ is never empty, so openFolderDirectly() calls it without a check;
        // calling an empty std::function would throw.
        if (!openFolder_) openFolder_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }

    void showItems(const QStringList& paths) override {
        if (paths.isEmpty()) return;
        // The fallback holds a bare `this`. That holds up because ask() runs it either before
        // returning or after checking `alive_`.
        ask(QStringLiteral("ShowItems"), paths, [this, paths] { openFolders(paths); });
    }

    void openFolder(const QString& folder) override {
        ask(QStringLiteral("ShowFolders"), {folder}, [this, folder] { openFolderDirectly(folder); });
    }

private:
    // One call of the freedesktop file manager interface, asynchronous
    // (activating a file manager may take a while); `fallback` runs without
    // a session bus or on an error.
    void ask(const QString& method, const QStringList& paths, std::function<void()> fallback) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus the fallback runs at once, inside the caller's own call; on a failed call
        // it runs later, from the event loop.
        if (!bus.isConnected()) return fallback();
        QStringList uris;
        for (const QString& p : paths) uris << QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded);
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"), method);
        // Both methods take the same two arguments in this order, the list of URIs and a startup
        // id, which is why one function can serve them.
        call << uris << QString();
        // The wait for a reply is limited to 5000 ms; running out of time arrives as an error and
        // so leads to the fallback too.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [alive = std::weak_ptr<int>(alive_), method, fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
                             // The watcher has no parent, so nothing else deletes it. This comes
                             // before the early return so that it is freed on that path as well.
                             w->deleteLater();
                             // The weak pointer has expired if the file manager was destroyed
                             // while the call was under way. The fallback would then use a
                             // dangling `this`, so the reply is dropped.
                             if (!alive.lock()) return;
                             if (w->isError()) {
                                 log::info(log::Category::App, QStringLiteral("The file manager could not be asked to ") + method +
                                                                   QStringLiteral(": ") + w->error().message());
                                 fallback();
                             }
                         });
    }

    void openFolderDirectly(const QString& folder) {
        // The caller has long since returned or has no result to read, so a folder that doesn't
        // open is only logged.
        if (!openFolder_(QUrl::fromLocalFile(folder))) log::notice(log::Category::App, QStringLiteral("Couldn’t open the folder ") + folder);
    }

    // Opens each parent folder once, in order of first appearance: "/a/x", "/a/y" and "/b/z" open
    // "/a", then "/b". The items themselves are not selected this way.
    void openFolders(const QStringList& paths) {
        QStringList folders;
        for (const QString& p : paths) {
            const QString folder = QFileInfo(p).absolutePath();
            if (!folders.contains(folder)) folders << folder;
        }
        for (const QString& f : folders) openFolderDirectly(f);
    }

    std::function<bool(const QUrl&)> openFolder_;
    // Only its lifetime matters, not the number in it. It must stay the sole strong reference, so
    // that destroying this object is what expires the weak copies held by pending calls.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class SystemWebPages final : public WebPages {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// Not owned: whoever installs a set keeps it alive until it is replaced or cleared.
const Services* g_installed = nullptr;

} // namespace

std::unique_ptr<SavePanel> makeSystemSavePanel() { return std::make_unique<SystemSavePanel>(); }
std::unique_ptr<Clipboard> makeSystemClipboard() { return std::make_unique<SystemClipboard>(); }
std::unique_ptr<Trash> makeSystemTrash() { return std::make_unique<SystemTrash>(); }
std::unique_ptr<WebPages> makeSystemWebPages() { return std::make_unique<SystemWebPages>(); }
std::unique_ptr<FileManager> makeSystemFileManager(std::function<bool(const QUrl&)> openFolder) {
    return std::make_unique<SystemFileManager>(std::move(openFolder));
}

const Services& services() {
    // Checked on every call, so installing or clearing a set takes effect at once, even after the
    // system set has been built. References handed out earlier still point at the former set.
    if (g_installed) return *g_installed;
    // Lives as long as the process.
    static const Services* system = [] {
        // Services holds raw pointers and deletes nothing, so release() passes each object to it
        // for good. Never deleting them also keeps them usable during static destruction at exit.
        auto* s = new Services;
        s->savePanel = makeSystemSavePanel().release();
        s->clipboard = makeSystemClipboard().release();
        s->trash = makeSystemTrash().release();
        s->fileManager = makeSystemFileManager().release();
        s->panels = makeSystemPanels().release();
        s->webPages = makeSystemWebPages().release();
        return s;
    }();
    return *system;
}

void setServicesForTesting(const Services* installed) { g_installed = installed; }

} // namespace qf::desktop
