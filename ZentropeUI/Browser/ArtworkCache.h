#pragma once
// Decoded cover thumbnails for the track cells, shared by every view. An
// image is keyed by the file's path, modification time and size (and the
// pixel size asked for), so a rewritten cover or a track id used again
// after a removal reads the new file. Decoding runs on a pool; `ready`
// tells the views to repaint. At most 500 images, the least recently used
// leaving first. A failed read is not remembered: the next display tries
// again. Main thread.
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <list>
#include <optional>

namespace qf {

class ArtworkCache : public QObject {
    Q_OBJECT
public:
    static constexpr int countLimit = 500;

    static ArtworkCache& shared();
    explicit ArtworkCache(QObject* parent = nullptr);

    // The square image cut to fill `pixels` × `pixels`, when decoded for the
    // file as it is now; otherwise starts decoding it (once) and gives
    // nothing. A missing file gives nothing and starts nothing.
    std::optional<QImage> image(const QString& path, int pixels);

    int count() const { return int(entries_.size()); }
    void clear();

    // Off the main thread: reads, scales by expanding and cuts the centre.
    static std::optional<QImage> decode(const QString& path, int pixels);

signals:
    // A decode for this path finished with an image.
    void ready(const QString& path);

private:
    struct Key {
        QString path;
        qint64 modified; // ms since 1970
        qint64 size;
        int pixels;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& k, size_t seed) {
        return qHashMulti(seed, k.path, k.modified, k.size, k.pixels);
    }
    struct Entry {
        Key key;
        QImage image;
    };
    void insert(const Key& key, QImage image);

    std::list<Entry> entries_; // most recent first
    QHash<Key, std::list<Entry>::iterator> index_;
    QSet<Key> decoding_;
};

} // namespace qf
