/*
 * Expands a mixed list of files and folders into a list of audio paths without duplicates.
 * audioFiles() feeds one Collector: files with a listed extension go straight to add(), folders go
 * through walk(), which recurses and ends in add() too. The Collector's set and list are shared by
 * the whole call, so a file given directly and met again in a folder keeps its first place.
 */
#include "Library/LibraryImporter.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include <algorithm>

namespace qf {
namespace {

// Folders that are one document to the user (bundles, half-done downloads,
// libraries of other programs): their insides are never listed.
constexpr std::array<std::string_view, 10> kPackageExtensions = {
    "app", "bundle", "framework", "plugin", "kext", "download", "logicx", "band", "photoslibrary", "musiclibrary",
};

bool isPackageFolder(const QString& name) {
    const std::string ext = LibraryImporter::lowerCaseExtension(name.toStdString());
    return std::find(kPackageExtensions.begin(), kPackageExtensions.end(), ext) != kPackageExtensions.end();
}

struct Collector {
    QSet<QString> seen;
    std::vector<std::string> result;

    void add(const QString& path) {
        const QString clean = QDir::cleanPath(path);
        if (seen.contains(clean)) return;
        seen.insert(clean);
        result.push_back(clean.toStdString());
    }

    // Our own walk, so that symlinked folders are never entered: a link
    // loop cannot make it run forever.
    void walk(const QString& folder) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            if (name.startsWith(QLatin1Char('.'))) continue;
            if (entry.isDir()) {
                // isDir() follows links, so a link to a folder also gets here and needs its own
                // test; it is then skipped altogether.
                if (!entry.isSymLink() && !isPackageFolder(name)) walk(entry.filePath());
            } else if (LibraryImporter::isAudioFile(name.toStdString())) {
                add(entry.filePath());
            }
        }
    }
};

} // namespace

std::string LibraryImporter::lowerCaseExtension(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // "Mix.01.FLAC" gives "flac" and ".hidden" nothing; a name that ends in a dot gives an empty
    // extension as well.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return ext;
}

bool LibraryImporter::isAudioFile(std::string_view path) {
    const std::string ext = lowerCaseExtension(path);
    return !ext.empty() && std::find(audioExtensions.begin(), audioExtensions.end(), ext) != audioExtensions.end();
}

std::vector<std::string> LibraryImporter::audioFiles(const std::vector<std::string>& items) {
    Collector c;
    for (const std::string& item : items) {
        const QFileInfo info(QString::fromStdString(item));
        if (!info.exists()) continue;
        const QString path = QDir::cleanPath(info.absoluteFilePath());
        // A folder given directly is walked even when it is a symlink or has a package extension:
        // those tests apply only to what walk() meets inside.
        if (info.isDir())
            c.walk(path);
        else if (isAudioFile(item))
            c.add(path);
    }
    // A member of a local object is not moved implicitly on return; without the move the whole
    // list would be copied.
    return std::move(c.result);
}

} // namespace qf
