// The local voice model's download and removal, the cloud key in the
// keyring and its test against the two built-in voices, and the outside
// pages. The key lives only in locals of these calls: it is never a member,
// never logged, never written anywhere but the keyring.
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"

#include "Core/MainQueue.h"
#include "Net/HttpClient.h"

#include <QFile>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qf {

namespace {

// One store call at a time writes a model folder: a download started right
// after a cancel waits here until the cancelled call has returned.
std::mutex& modelFolderWriter() {
    static std::mutex m;
    return m;
}

double progressFraction(double p) { return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0; }

const QString& webSiteOrigin() {
    static const QString origin = QStringLiteral("https://elevenlabs.io");
    return origin;
}

const QString& voicesHelpResource() {
    static const QString path = QStringLiteral(":/announcer/AddingSystemVoices.html");
    return path;
}

} // namespace

// ---------------------------------------------------------------- local model

void AnnouncerViewModel::downloadSupertonic() {
    if (downloadTask) return;
    supertonicDownload = 0.0;
    const std::uint64_t serial = ++downloadSerial_;
    CancellationToken token;
    downloadTask = DownloadTask{token, serial};
    const announcer::SupertonicModelStore store = supertonicStore;
    const std::string base = services_.supertonicDownloadBase.empty() ? announcer::SupertonicCatalog::hubBaseURL()
                                                                       : services_.supertonicDownloadBase;
    QPointer<AnnouncerViewModel> weak(this);
    auto job = [store, base, token, serial, weak]() -> announcer::Result<void> {
        const std::lock_guard writer(modelFolderWriter());
        if (token.isCancelled()) return std::unexpected(announcer::Error(announcer::Cancelled{}));
        // Each report is its own main-thread post, in the order made.
        const auto progress = [weak, serial](double fraction) {
            MainQueue::post([weak, serial, fraction] {
                if (!weak || !weak->downloadTask || weak->downloadTask->serial != serial) return;
                weak->supertonicDownload = progressFraction(fraction);
            });
        };
        return store.download(net::Session::shared(), progress, token, announcer::SupertonicCatalog::files(), base);
    };
    Tasks::run(TaskPool::UserInitiated, std::move(job)).then(this, [this, serial](TaskResult<announcer::Result<void>> r) {
        if (!r) errorMessage = QString::fromStdString(r.error().description());
        else if (!*r) errorMessage = QString::fromStdString(announcer::description(r->error()));
        supertonicInstalled = supertonicStore.isInstalled();
        // A cancelled task that ends late leaves a newer download alone.
        if (downloadTask && downloadTask->serial == serial) {
            supertonicDownload = std::nullopt;
            downloadTask = std::nullopt;
        }
    });
}

void AnnouncerViewModel::cancelSupertonicDownload() {
    if (!downloadTask) return;
    downloadTask->token.cancel();
    downloadTask = std::nullopt;
    supertonicDownload = std::nullopt;
}

void AnnouncerViewModel::removeSupertonic() {
    QPointer<AnnouncerViewModel> weak(this);
    MainQueue::post([weak] {
        if (!weak) return;
        const auto finish = [weak] {
            if (!weak) return;
            (void)weak->supertonicStore.remove(); // what remains shows in supertonicInstalled
            weak->supertonicInstalled = weak->supertonicStore.isInstalled();
        };
        if (!weak->services_.unloadSupertonic) return finish();
        weak->services_.unloadSupertonic().then(weak.data(), [finish](auto) { finish(); });
    });
}

// ---------------------------------------------------------------- cloud key

void AnnouncerViewModel::saveAPIKey(const QString& key) {
    if (!services_.saveKey) return;
    const auto saved = services_.saveKey(key.toStdString());
    if (!saved) {
        keyStatus = QString::fromStdString(saved.error().description());
        return;
    }
    hasAPIKey = services_.loadKey && services_.loadKey().key.has_value();
    testAPIKey();
}

void AnnouncerViewModel::testAPIKey() {
    const auto loaded = services_.loadKey ? services_.loadKey() : announcer::APIKeyStore::Loaded{};
    if (!loaded.key) {
        keyStatus = QString::fromStdString(announcer::description(announcer::ElevenLabsError::missingKey));
        return;
    }
    keyStatus = QStringLiteral("Checking…");
    const std::string base =
        services_.elevenLabsBaseURL.empty() ? announcer::ElevenLabsClient::defaultBaseURL() : services_.elevenLabsBaseURL;
    auto job = [key = *loaded.key, base]() -> QString {
        const announcer::ElevenLabsClient client{key, net::Session::shared(), base};
        QStringList lines;
        for (const auto& voice : announcer::ElevenLabsCatalog::voices()) {
            const auto checked = client.checkAccess(voice.id);
            const QString name = QString::fromStdString(voice.name);
            if (checked) {
                lines << QStringLiteral("✓ ") + name + QStringLiteral(" ready");
                continue;
            }
            if (checked.error() == announcer::ElevenLabsError::invalidKey)
                return QString::fromStdString(announcer::description(checked.error()));
            lines << QStringLiteral("✗ ") + name + QStringLiteral(": ") +
                         QString::fromStdString(announcer::description(checked.error()));
        }
        return lines.join(QLatin1Char('\n'));
    };
    // Two tests both run; the one that ends last sets the status.
    Tasks::run(TaskPool::UserInitiated, std::move(job)).then(this, [this](TaskResult<QString> r) {
        keyStatus = r ? *r : QString::fromStdString(r.error().description());
    });
}

void AnnouncerViewModel::removeAPIKey() {
    if (services_.deleteKey) services_.deleteKey();
    hasAPIKey = false;
    keyStatus = QStringLiteral("Key removed from the keyring.");
}

// ---------------------------------------------------------------- outside pages

void AnnouncerViewModel::openAPIKeyPage() {
    if (services_.openURL) (void)services_.openURL(QUrl(webSiteOrigin() + QStringLiteral("/app/settings/api-keys")));
}

void AnnouncerViewModel::openVoicePage(const ElevenLabsVoice& voice) {
    if (services_.openURL) (void)services_.openURL(QUrl(QString::fromStdString(voice.pageURL())));
}

// Linux has no settings pane for spoken content: our own help page, written
// to the private temporary folder, stands in for it; the speech engine's
// online language list when that cannot be shown.
void AnnouncerViewModel::openVoiceSettings() {
    if (!services_.openURL) return;
    const auto opened = [this]() -> bool {
        if (!services_.temporaryDirectory) return false;
        const auto folder = privateTemporaryDirectory(services_.temporaryDirectory());
        if (!folder) return false;
        QFile resource(voicesHelpResource());
        if (!resource.open(QIODevice::ReadOnly)) return false;
        const QString path = QString::fromStdString((*folder / "Adding system voices.html").string());
        QSaveFile page(path);
        if (!page.open(QIODevice::WriteOnly) || page.write(resource.readAll()) < 0 || !page.commit()) return false;
        return services_.openURL(QUrl::fromLocalFile(path));
    }();
    if (!opened)
        (void)services_.openURL(QUrl(QStringLiteral("https://github.com/espeak-ng/espeak-ng/blob/master/docs/languages.md")));
}

} // namespace qf
