// The launch arguments a run acts on once it is built: files to load on the
// decks, the browser tab, a folder to import and its demonstration set.
// "--library" is read earlier, by dataDirectory().
#include "ZentropeUI/AppModel/AppModel.h"

#include <QFileInfo>
#include <QMetaObject>

namespace qf {

namespace {

// Used literally: relative to the working directory, no "~", no
// percent-decoding, so "#" and "?" stay part of the name.
QUrl fileURL(const QString& path) { return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()); }

} // namespace

void AppModel::handleLaunchArguments() {
    const LaunchArguments& args = arguments_;
    if (!launchImport.importFiles)
        launchImport.importFiles = [this](const QUrl& folder, std::function<void(LaunchImport::IDs)> done) {
            importFiles({folder}, false, [done = std::move(done)](std::vector<LibraryTrack> tracks) {
                LaunchImport::IDs ids;
                for (const auto& t : tracks) ids.push_back(t.id);
                done(std::move(ids));
            });
        };
    if (!launchImport.createSet)
        launchImport.createSet = [this](const QString& name) -> std::optional<std::int64_t> {
            if (auto set = library_->createSet(name)) return set->id;
            return std::nullopt;
        };
    if (!launchImport.appendToSet)
        launchImport.appendToSet = [this](const LaunchImport::IDs& ids) { library_->appendToSet(ids); };
    // Queued on this model, so they run after the constructor has returned
    // and never once the model is gone.
    const auto queueLoad = [this](const QString& path, int deck) {
        QMetaObject::invokeMethod(
            this, [this, url = fileURL(path), deck] { loadFile(url, deck); }, Qt::QueuedConnection);
    };
    if (auto path = args.value(u"--load")) queueLoad(*path, 0);
    if (auto path = args.value(u"--load-b")) queueLoad(*path, 1);
    if (auto name = args.value(u"--tab")) browserTab = BrowserTabs::matchingArgument(*name).value_or(browserTab());
    if (auto folder = args.value(u"--import")) {
        const bool demoSet = args.has(u"--demo-set");
        QMetaObject::invokeMethod(
            this, [this, url = fileURL(*folder), demoSet] { importAtLaunch(url, demoSet); }, Qt::QueuedConnection);
    }
    if (services_.launchJobs) services_.launchJobs(*this);
}

void AppModel::importAtLaunch(const QUrl& folder, bool demoSet) {
    if (!launchImport.importFiles) return;
    const QPointer<AppModel> self(this);
    launchImport.importFiles(folder, [self, demoSet](LaunchImport::IDs ids) {
        if (!self || !demoSet || !self->library_->sets().empty()) return;
        if (!self->launchImport.createSet) return;
        // A set that could not be made gets nothing: appending would make a
        // "New Set" nobody asked for.
        if (!self->launchImport.createSet(QStringLiteral("Demo Set"))) return;
        if (self->launchImport.appendToSet) self->launchImport.appendToSet(ids);
    });
}

} // namespace qf
