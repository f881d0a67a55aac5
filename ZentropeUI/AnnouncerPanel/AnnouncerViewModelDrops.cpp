// Saving the composed drop, renaming and deleting drops, importing drops and
// sounds, deleting sounds and auditioning a sound or stinger.
#include "ZentropeUI/AnnouncerPanel/AnnouncerViewModel.h"

#include "Announcer/AudioBuffers.h"
#include "ZentropeUI/AnnouncerPanel/AnnouncerMessages.h"

#include <QFileInfo>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <system_error>

namespace qf {

namespace fs = std::filesystem;

namespace {

// The first `count` user-perceived characters: "e" + U+0301 is one.
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype end = 0;
    // Each step moves `end` to the next grapheme boundary. For "e", U+0301, "x" the boundaries are
    // 2 and 3, so a count of 1 keeps two code units and a count of 2 keeps three. A shorter text
    // runs out of boundaries and is returned whole.
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
        ++taken;
    }
    return text.left(end);
}

void publishFailure(Published<std::optional<QString>>& message, const announcer::Result<void>& result) {
    // Success writes nothing, so a message published earlier stays visible.
    if (!result) message = QString::fromStdString(announcerError(result.error()).message);
}

} // namespace

void AnnouncerViewModel::saveDrop() {
    // The recipe and name are taken before the render, which may finish much later. Edits made
    // meanwhile therefore cannot put a different text or name on the finished audio.
    const DropRecipe taken = recipe();
    // A name of spaces only counts as missing and is replaced by the first 32 characters of the
    // trimmed script. A real name is passed on exactly as typed, outer spaces included.
    const QString name = dropName().trimmed().isEmpty() ? firstCharacters(script().trimmed(), 32) : dropName();
    // When the last render can be reused, this runs before render() returns; otherwise it runs in
    // a later turn of the main thread.
    render(taken, [this, taken, name](qf::Result<fs::path> url) {
        const auto fail = [this](const std::string& text) { errorMessage = QString::fromStdString(text); };
        if (!url) return fail(url.error().message);
        auto buffer = announcer::AudioBuffers::load(*url);
        if (!buffer) return fail(announcerError(buffer.error()).message);
        auto added = store.add(**buffer, name.toStdString(), taken);
        if (!added) return fail(announcerError(added.error()).message);
        // Cleared only once the store has accepted the drop, so after a failure the typed name is
        // still there for another try.
        dropName = QString();
        refresh();
    });
}

void AnnouncerViewModel::rename(const SavedDrop& drop, const QString& name) {
    // The store changes its list before it writes the index: a failed write
    // is said, or the next start would bring the old name back unannounced.
    publishFailure(errorMessage, store.rename(drop.id, name.toStdString()));
    refresh();
}

void AnnouncerViewModel::deleteDrop(const SavedDrop& drop) {
    // Playback of this drop ends before its file is deleted; another drop, a preview or an
    // audition keeps playing.
    if (playingID() == playID(drop)) stop();
    publishFailure(errorMessage, store.deleteDrop(drop.id));
    refresh();
}

void AnnouncerViewModel::importDrops(const QList<QUrl>& urls) { importFiles(urls, false); }

void AnnouncerViewModel::importSounds(const QList<QUrl>& urls) { importFiles(urls, true); }

// One bad file does not stop the rest. Failed names are collected and published together, since
// errorMessage holds a single text and a message per file would leave just the last.
void AnnouncerViewModel::importFiles(const QList<QUrl>& urls, bool sounds) {
    if (urls.isEmpty()) return;
    QStringList failed;
    for (const QUrl& url : urls) {
        // A URL that is not a local file leaves the path empty; it is never handed to the store
        // and is reported by the last part of its URL.
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        bool ok = false;
        if (!path.isEmpty()) {
            const fs::path source = path.toStdString();
            ok = sounds ? store.importSound(source).has_value() : store.importDrop(source).has_value();
        }
        if (!ok) failed << (path.isEmpty() ? url.fileName() : QFileInfo(path).fileName());
    }
    refresh();
    if (!failed.isEmpty()) errorMessage = announcer_text::couldNotImport(failed);
}

void AnnouncerViewModel::deleteSound(const CustomSound& sound) {
    publishFailure(errorMessage, store.deleteSound(sound));
    // The editor lets go of the deleted sound, so the next recipe does not refer to it. The
    // comparison is by reference: a stinger or another custom sound in either slot stays.
    const SoundRef ref = SoundRef::custom(sound.fileName);
    if (intro() == ref) intro = std::nullopt;
    if (outro() == ref) outro = std::nullopt;
    refresh();
}

void AnnouncerViewModel::audition(const SoundRef& sound) {
    const QString id = auditionID(sound);
    // Auditioning the sound that is already playing stops it, as preview and play do for theirs.
    if (playingID() == id) {
        stop();
        return;
    }
    // A custom sound already has a file in the sounds folder and is played from there. A stinger
    // is obtained as a buffer, and the player takes a path, so it first needs a WAV in the
    // temporary folder.
    if (!sound.isBuiltin()) {
        const auto url = fileInside(store.soundsDirectory(), sound.fileName());
        if (!url) {
            errorMessage = announcer_text::couldNotPlay(announcer_text::missingFile(sound.fileName()));
            return;
        }
        playFile(*url, id);
        return;
    }
    const auto folder = privateTemporaryDirectory(services_.temporaryDirectory());
    if (!folder) {
        errorMessage = QString::fromStdString(folder.error().message);
        return;
    }
    // Written once, then reused while the temporary folder keeps it.
    const fs::path url = *folder / ("qfn-sfx-" + std::string(sound.stinger().rawValue()) + ".wav");
    std::error_code ec;
    // The error_code overload does not throw: a file that cannot be examined counts as absent and
    // is written again.
    if (!fs::is_regular_file(url, ec)) {
        // Each failure from here on returns before playFile, so playingID keeps its value.
        auto buffer = store.buffer(sound);
        if (!buffer) {
            errorMessage = QString::fromStdString(announcerError(buffer.error()).message);
            return;
        }
        if (auto written = announcer::AudioBuffers::write(**buffer, url); !written) {
            errorMessage = QString::fromStdString(announcerError(written.error()).message);
            return;
        }
    }
    playFile(url, id);
}

} // namespace qf
