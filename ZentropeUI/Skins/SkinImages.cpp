/*
 * Loads the pictures behind deck skins and keeps them in one process-wide cache. cloth() reads a
 * file as stored and at full size, while photo() goes through readPhoto(), which orients it and
 * limits its longer side. Only successful loads are cached, so a failed one is tried again on the
 * next call. The cache has no lock, so calls must come from one thread.
 */
#include "ZentropeUI/Skins/SkinImages.h"

#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Skins/FlagArtwork.h"

#include <QDir>
#include <QHash>
#include <QImageReader>

namespace qf::SkinImages {

namespace {

constexpr int photoLimit = 2560;

QHash<QString, QImage>& pictures() {
    static QHash<QString, QImage> cache;
    return cache;
}

QImage readPhoto(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // Some formats cannot tell their size before decoding; those are read at full size.
    if (size.isValid() && size.width() > 0 && size.height() > 0) {
        const bool swapped = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        QSize shown = swapped ? size.transposed() : size;
        // For a 6000 by 4000 file with a quarter turn, shown is 4000 by 6000 and shrinks to 1706
        // by 2560; the reader is then given 2560 by 1706.
        if (std::max(shown.width(), shown.height()) > photoLimit) {
            shown = shown.scaled(photoLimit, photoLimit, Qt::KeepAspectRatio);
            // The reader scales before it orients.
            reader.setScaledSize(swapped ? shown.transposed() : shown);
        }
    }
    return reader.read();
}

} // namespace

QImage cloth(const DeckSkin& skin) {
    auto& cache = pictures();
    switch (skin.kind) {
    case DeckSkin::Kind::none: return {};
    case DeckSkin::Kind::puertoRico: {
        if (auto it = cache.constFind(QStringLiteral("pr")); it != cache.constEnd()) return *it;
        QImage flag = FlagArtwork::puertoRico(1200);
        if (!flag.isNull()) cache.insert(QStringLiteral("pr"), flag);
        return flag;
    }
    case DeckSkin::Kind::image: {
        if (!skin.imageFile) return {};
        if (auto it = cache.constFind(*skin.imageFile); it != cache.constEnd()) return *it;
        const std::optional<QString> path = ThemeStore::shared().imagePath(skin);
        if (!path) return {};
        QImageReader reader(*path);
        QImage image = reader.read();
        if (!image.isNull()) cache.insert(*skin.imageFile, image);
        return image;
    }
    }
    return {};
}

QImage photo(const DeckSkin& skin, bool allowAbsolute) {
    if (skin.kind != DeckSkin::Kind::image || !skin.imageFile || skin.imageFile->isEmpty()) return {};
    auto& cache = pictures();
    // The prefix keeps this oriented, reduced copy apart from the one cloth() caches under the
    // bare file name.
    const QString key = QStringLiteral("photo:") + *skin.imageFile;
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    std::optional<QString> path;
    if (skin.imageFile->startsWith(QLatin1Char('/'))) {
        if (allowAbsolute) path = *skin.imageFile;
    } else {
        path = ThemeStore::shared().imagePath(skin);
    }
    if (!path) return {};
    QImage image = readPhoto(*path);
    if (!image.isNull()) cache.insert(key, image);
    return image;
}

void clearForTesting() { pictures().clear(); }

} // namespace qf::SkinImages
