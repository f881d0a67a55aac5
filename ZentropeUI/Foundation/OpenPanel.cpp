/*
 * Builds the file type filters for picking audio or images and forwards a request to the desktop's
 * panel service.
 */
#include "ZentropeUI/Foundation/OpenPanel.h"

#include "Desktop/DesktopServices.h"
#include "Library/LibraryImporter.h"

#include <QImageReader>

namespace qf::OpenPanel {

FileType audio() {
    FileType t{QStringLiteral("Audio"), {}};
    // The length is passed explicitly because a string_view need not end in a null character.
    for (std::string_view e : LibraryImporter::audioExtensions)
        t.extensions << QString::fromLatin1(e.data(), qsizetype(e.size()));
    return t;
}

FileType images() {
    FileType t{QStringLiteral("Images"), {}};
    for (const QByteArray& format : QImageReader::supportedImageFormats()) t.extensions << QString::fromLatin1(format);
    return t;
}

void chooseFiles(const QString& title, const QString& prompt, const std::vector<FileType>& types, bool multiple,
                 std::function<void(QStringList)> completion) {
    auto* panels = desktop::services().panels;
    // Without a panel service nothing opens and `completion` is not called.
    if (panels) panels->chooseFiles({title, title, prompt, types, multiple}, std::move(completion));
}

} // namespace qf::OpenPanel
