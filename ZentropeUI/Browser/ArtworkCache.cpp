/*
 * Serves square thumbnails from memory and fills misses by decoding in the background. A request
 * looks at the file, then the index, then the decodes under way, and only then starts a task,
 * whose continuation stores the image and signals the path. The list keeps the order of use and
 * the index maps each key to its list node, so the two must change together.
 */
#include "ZentropeUI/Browser/ArtworkCache.h"

#include "Tasks/Tasks.h"

#include <QFileInfo>
#include <QImageReader>

namespace qf {

ArtworkCache& ArtworkCache::shared() {
    static ArtworkCache* cache = new ArtworkCache(); // lives for the run
    return *cache;
}

ArtworkCache::ArtworkCache(QObject* parent) : QObject(parent) {}

void ArtworkCache::clear() {
    entries_.clear();
    index_.clear();
}

std::optional<QImage> ArtworkCache::image(const QString& path, int pixels) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    const Key key{path, info.lastModified().toMSecsSinceEpoch(), info.size(), pixels};
    if (auto it = index_.find(key); it != index_.end()) {
        // Splicing moves the node without invalidating its iterator, so the index entry stays
        // correct.
        entries_.splice(entries_.begin(), entries_, it.value());
        return it.value()->image;
    }
    if (decoding_.contains(key)) return std::nullopt;
    decoding_.insert(key);
    Tasks::run(TaskPool::UserInitiated, [path, pixels] { return decode(path, pixels); })
        .then(this, [this, key](TaskResult<std::optional<QImage>> r) {
            // Removed before the result is checked, so that a failed decode can be started again.
            decoding_.remove(key);
            if (!r || !*r) return; // not remembered: tried again at the next display
            insert(key, std::move(**r));
            emit ready(key.path);
        });
    return std::nullopt;
}

void ArtworkCache::insert(const Key& key, QImage image) {
    if (auto it = index_.find(key); it != index_.end()) {
        entries_.erase(it.value());
        index_.erase(it);
    }
    entries_.push_front({key, std::move(image)});
    index_.insert(key, entries_.begin());
    while (int(entries_.size()) > countLimit) {
        // The index entry goes first, because its key is read from the node that pop_back
        // destroys.
        index_.remove(entries_.back().key);
        entries_.pop_back();
    }
}

std::optional<QImage> ArtworkCache::decode(const QString& path, int pixels) {
    if (pixels < 1) return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull()) return std::nullopt;
    // A 600×400 cover at 40 pixels scales to 60×40, then loses 10 columns on each side.
    img = img.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int x = (img.width() - pixels) / 2, y = (img.height() - pixels) / 2;
    return img.copy(x, y, pixels, pixels).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace qf
