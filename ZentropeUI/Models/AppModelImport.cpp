// Loading tracks onto decks and importing files through the hub: the rules
// every path onto a deck shares, the file importer's answer and drops on the
// window.
#include "ZentropeUI/Models/AppModel.h"

#include "Library/LibraryImporter.h"
#include "Library/MetadataReader.h"
#include "Tasks/Tasks.h"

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
    if (!isAudioFile(url)) {
        d.errorMessage = quotedName(url) + QStringLiteral(" isn’t a supported audio file. Quillfen Pro plays MP3, "
                                                          "AAC/M4A, WAV, AIFF and FLAC.");
        return;
    }
    importFiles({url}, false, [this, url, index, access](std::vector<LibraryTrack> tracks) {
        if (!tracks.empty()) return load(tracks.front(), index); // load() tests the playing deck again
        deck(index).errorMessage =
            quotedName(url) + QStringLiteral(" couldn’t be opened. It may be damaged or in an unsupported format.");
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

// Until the library model's own import pipeline is connected, a plain one:
// folders expanded and tags read off the main thread, new paths inserted and
// the library reloaded once, here.
void AppModel::importFiles(const QList<QUrl>& urls, bool, std::function<void(std::vector<LibraryTrack>)> done) {
    std::vector<std::string> items;
    for (const QUrl& url : urls) items.push_back(url.toLocalFile().toStdString());
    struct Read {
        std::string path;
        std::optional<ImportedMetadata> metadata;
    };
    Tasks::run(TaskPool::UserInitiated,
               [items] {
                   std::vector<Read> reads;
                   for (auto& path : LibraryImporter::audioFiles(items)) reads.push_back({path, MetadataReader::read(path)});
                   return reads;
               })
        .then(this, [this, done = std::move(done)](TaskResult<std::vector<Read>> result) {
            std::vector<LibraryTrack> tracks;
            if (result) {
                bool added = false;
                for (const Read& read : *result) {
                    if (auto known = library_->repository().trackID(read.path); known && *known) {
                        if (auto t = library_->track(**known)) tracks.push_back(*t);
                        continue;
                    }
                    if (!read.metadata) continue;
                    if (auto inserted = library_->repository().insert(read.path, *read.metadata, libraryNow())) {
                        tracks.push_back(*inserted);
                        added = true;
                    }
                }
                if (added) library_->reload();
                for (LibraryTrack& t : tracks)
                    if (auto fresh = library_->track(t.id)) t = *fresh;
            }
            done(std::move(tracks));
        });
}

// Beat sync's switch-off, as far as loading needs it: the master role passes
// to the next synced deck, and a master left alone leaves sync too.
void AppModel::disableSync(int index) {
    DeckViewModel& d = deck(index);
    d.syncEnabled = false;
    d.syncBend = 0;
    d.deck->setBend(d.jogBend);
    if (masterDeckIndex() != index) return;
    d.isSyncMaster = false;
    std::optional<int> next;
    for (int i = 0; i < int(decks_.size()); ++i)
        if (i != index && deck(i).syncEnabled()) {
            next = i;
            break;
        }
    masterDeckIndex = next;
    for (int i = 0; i < int(decks_.size()); ++i) deck(i).isSyncMaster = next && i == *next;
    if (!next) return;
    DeckViewModel& master = deck(*next);
    master.syncEnabled = true;
    master.syncBend = 0;
    master.deck->setBend(master.jogBend);
    int synced = 0;
    for (const auto& other : decks_) synced += other->syncEnabled() ? 1 : 0;
    if (synced == 1) {
        deck(*next).syncEnabled = false;
        deck(*next).isSyncMaster = false;
        masterDeckIndex = std::nullopt;
    }
}

} // namespace qf
