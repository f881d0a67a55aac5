// Loading tracks onto decks and importing files through the hub: the rules
// every path onto a deck shares, the file importer's answer and drops on the
// window.
#include "ZentropeUI/AppModel/AppModel.h"

#include "Library/LibraryImporter.h"
#include "Media/AudioFileReader.h"

#include <QFileInfo>

#include <memory>

namespace qf {

namespace {

// Access to a file the user chose, for as long as the work on it lasts.
// Linux grants it without asking, so opening and closing do nothing; the
// guard keeps both on one path.
class FileAccess {
public:
    explicit FileAccess(const QList<QUrl>&) {}
};

QString quotedName(const QUrl& url) { return QStringLiteral("“") + url.fileName() + QStringLiteral("”"); }

QString cannotOpenText(const QUrl& url) {
    return quotedName(url) + QStringLiteral(" couldn’t be opened. It may be damaged or in an unsupported format.");
}

QString playingText(const DeckViewModel& deck) {
    return QStringLiteral("Deck ") + deck.label + QStringLiteral(" is playing. Pause it before loading another track.");
}

bool isFolder(const QUrl& url) { return QFileInfo(url.toLocalFile()).isDir(); }

bool isAudioFile(const QUrl& url) { return LibraryImporter::isAudioFile(url.toLocalFile().toStdString()); }

// Where a track without a chosen deck goes: the active deck, then the others.
std::vector<int> freeDeckOrder(int active, int count) {
    std::vector<int> order{active};
    for (int i = 0; i < count; ++i)
        if (i != active) order.push_back(i);
    return order;
}

} // namespace

void AppModel::load(const LibraryTrack& track, int index) {
    if (index < 0 || std::size_t(index) >= decks_.size()) return;
    DeckViewModel& d = deck(index);
    if (d.isPlaying()) {
        d.errorMessage = playingText(d);
        return;
    }
    if (d.syncEnabled()) disableSync(index);
    d.load(track);
    activeDeckIndex = index;
}

void AppModel::loadToFreeDeck(const LibraryTrack& track) {
    for (int i : freeDeckOrder(activeDeckIndex(), int(decks_.size())))
        if (!deck(i).isPlaying()) return load(track, i);
    library_->message = QStringLiteral("Both decks are playing. Pause one, or drag the track onto a deck.");
}

void AppModel::loadSelection(int index) {
    const auto& selected = library_->selection();
    for (const LibraryTrack& row : library_->visibleTracks()) {
        if (!selected.count(row.id)) continue;
        if (const auto current = library_->track(row.id)) load(*current, index);
        return;
    }
}

void AppModel::loadFile(const QUrl& url, int index) {
    if (index < 0 || std::size_t(index) >= decks_.size()) return;
    auto access = std::make_shared<FileAccess>(QList<QUrl>{url});
    DeckViewModel& d = deck(index);
    // The playing deck is reported before the file's type.
    if (d.isPlaying()) {
        d.errorMessage = playingText(d);
        return;
    }
    // A folder named like audio ("x.mp3") is not a file to play: importing
    // it would bring in everything inside.
    if (!isAudioFile(url) || isFolder(url)) {
        d.errorMessage = quotedName(url) + QStringLiteral(" isn’t a supported audio file. Quillfen Pro plays MP3, "
                                                          "AAC/M4A, WAV, AIFF and FLAC.");
        return;
    }
    // A FIFO or device under an audio name would block whoever reads it.
    if (!media::AudioFileReader::isRegularFile(url.toLocalFile().toStdString())) {
        d.errorMessage = cannotOpenText(url);
        return;
    }
    importFiles({url}, false, [this, url, index, access](std::vector<LibraryTrack> tracks) {
        if (!tracks.empty()) return load(tracks.front(), index); // load() tests the playing deck again
        deck(index).errorMessage = cannotOpenText(url);
    });
}

void AppModel::presentImporter(ImporterMode mode) {
    importerMode = mode;
    isImporterPresented = true;
}

void AppModel::handleImport(const std::expected<QList<QUrl>, QString>& result) {
    if (!result) {
        library_->message = result.error();
        return;
    }
    if (importerMode().kind == ImporterMode::Kind::importToLibrary)
        importToLibrary(*result);
    else if (!result->isEmpty())
        loadFile(result->front(), importerMode().deck);
}

void AppModel::importToLibrary(const QList<QUrl>& urls) {
    auto access = std::make_shared<FileAccess>(urls);
    importFiles(urls, false, [access](std::vector<LibraryTrack>) {});
}

bool AppModel::handleDrop(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return false;
    if (urls.size() == 1 && !isFolder(urls.front()) && isAudioFile(urls.front())) {
        // With every deck playing, the active deck reports it.
        int target = activeDeckIndex();
        for (int i : freeDeckOrder(activeDeckIndex(), int(decks_.size())))
            if (!deck(i).isPlaying()) {
                target = i;
                break;
            }
        loadFile(urls.front(), target);
        return true;
    }
    importToLibrary(urls);
    return true;
}

// The library model's import pipeline: progress, artwork, analysis and the
// read-failure notice (unless quiet) are its.
void AppModel::importFiles(const QList<QUrl>& urls, bool quiet, std::function<void(std::vector<LibraryTrack>)> done) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) paths.push_back(url.toLocalFile().toStdString());
    library_->importFiles(paths, quiet, std::move(done));
}

} // namespace qf
