/*
 * Encodes an image as PNG straight into its destination file, and removes that file if the
 * encoding or the flush fails.
 */
#include "ZentropeUI/Harness/DevSnapshot.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

namespace qf::DevSnapshot {

bool writePNG(const QImage& image, const QString& path) {
    if (image.isNull() || path.isEmpty() || QFileInfo(path).isDir()) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QImageWriter writer(&file, "png");
    // The flush brings out write errors still waiting in the buffer.
    const bool ok = writer.write(image) && file.flush();
    file.close();
    if (!ok) file.remove();
    return ok;
}

} // namespace qf::DevSnapshot
