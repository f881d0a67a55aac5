#include "Library/ArtworkStore.h"

#include "Core/Log.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace qf {

ArtworkStore::ArtworkStore(std::string directory) : directory_(std::move(directory)) {
    QDir().mkpath(QString::fromStdString(directory_));
}

std::string ArtworkStore::url(std::int64_t trackID) const {
    return (QDir(QString::fromStdString(directory_)).filePath(QString::number(trackID) + QStringLiteral(".jpg")))
        .toStdString();
}

bool ArtworkStore::save(const Bytes& imageBytes, std::int64_t trackID) const {
    if (imageBytes.empty()) return false;
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(imageBytes.data()),
                                                    qsizetype(imageBytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    // Qt's default allocation limit stays: a decompression bomb fails here.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.isNull()) return false;
    const int longest = std::max(image.width(), image.height());
    if (longest > thumbnailSize) {
        // Our own rounding keeps a very thin cover at least one pixel wide.
        const double scale = double(thumbnailSize) / double(longest);
        const QSize size(std::max(1, int(std::lround(image.width() * scale))),
                         std::max(1, int(std::lround(image.height() * scale))));
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull()) return false;
    }
    if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGB32);

    // Written beside and renamed into place: a reader never sees half a file,
    // and a failed write leaves the old thumbnail.
    QSaveFile file(QString::fromStdString(url(trackID)));
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        QImageWriter writer(&file, "jpeg");
        writer.setQuality(jpegQuality);
        written = writer.write(image);
        if (written)
            written = file.commit();
        else
            file.cancelWriting();
    }
    if (!written) {
        log::error(log::Category::Artwork, "Couldn\u2019t write artwork for track " + std::to_string(trackID));
        return false;
    }
    return true;
}

} // namespace qf
