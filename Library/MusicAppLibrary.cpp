/*
 * Reads an exported XML property list and returns the paths of the local songs in it.
 * localTrackURLs() opens the export, by default the one in the user's Music folder, and passes it
 * to a PlistReader that goes through it once from front to back. The reader finds the "Tracks"
 * dictionary, gathers a few properties of each track into a TrackEntry and keeps the path if the
 * entry passes the song checks. Any parse error, even late in the walk, discards the paths
 * gathered so far and becomes a Failure.
 */
#include "Library/MusicAppLibrary.h"

#include "Library/LibraryImporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

namespace qf {
namespace {

using Failure = MusicAppLibrary::Failure;

// What the song checks need from one track; a property that is absent keeps its default.
struct TrackEntry {
    QString type;
    QString location;
    bool video = false; // a podcast, film, TV show or video
};

// A property-list reader over one export. QXmlStreamReader resolves no
// external entity and fetches no DTD, so a hostile export reads nothing but
// itself.
class PlistReader {
public:
    // The file must already be open and must outlive the reader, which pulls from it while
    // parsing.
    explicit PlistReader(QFile& file) : xml_(&file) {}

    std::expected<std::vector<std::string>, Failure> songs() {
        std::vector<std::string> result;
        if (enterRootDict()) {
            // Keys and values are siblings in a property list, so each round reads a key and then
            // the element after it as its value. Every value must be consumed in full, or the next
            // round would start inside it.
            while (nextInDict()) {
                if (xml_.name() != u"key") {
                    xml_.skipCurrentElement();
                    continue;
                }
                const QString key = xml_.readElementText();
                // False here means a key without a value or a parse error; the check after the
                // loop tells the two apart.
                if (!xml_.readNextStartElement()) break;
                if (key == u"Tracks" && xml_.name() == u"dict")
                    readTracks(result);
                else
                    xml_.skipCurrentElement();
            }
        }
        // Catches malformed XML as well as the errors raised in enterRootDict(), since both set
        // the same reader state.
        if (xml_.hasError())
            return std::unexpected(Failure{Failure::Kind::unavailable,
                                           xml_.errorString().toStdString() + " (line " +
                                               std::to_string(xml_.lineNumber()) + ")"});
        return result;
    }

private:
    // Leaves the reader inside <plist><dict>; false when the file is no plist.
    bool enterRootDict() {
        if (!xml_.readNextStartElement()) return false;
        if (xml_.name() != u"plist") {
            xml_.raiseError(QStringLiteral("The file is no property list"));
            return false;
        }
        // An empty plist element stops here without an error, so songs() returns an empty list for
        // it.
        if (!xml_.readNextStartElement()) return false;
        if (xml_.name() != u"dict") {
            xml_.raiseError(QStringLiteral("The property list holds no dictionary"));
            return false;
        }
        return true;
    }

    // The next element of the current dictionary, false at its end.
    bool nextInDict() { return xml_.readNextStartElement(); }

    void readTracks(std::vector<std::string>& result) {
        while (nextInDict()) {
            if (xml_.name() == u"dict") {
                const TrackEntry t = readTrack();
                // A track cut off by an error is only half read and must not be judged.
                if (xml_.hasError()) return;
                keepIfSong(t, result);
            } else {
                xml_.skipCurrentElement(); // the track id keys
            }
        }
    }

    // Remembers the latest key until its value arrives. The order of the properties within a track
    // does not matter.
    TrackEntry readTrack() {
        TrackEntry t;
        QString key;
        while (nextInDict()) {
            // The name is a view into the reader's data, so it has to be compared before the next
            // read moves on.
            const auto name = xml_.name();
            if (name == u"key") {
                key = xml_.readElementText();
                continue;
            }
            if (name == u"string") {
                const QString text = xml_.readElementText();
                if (key == u"Track Type") t.type = text;
                else if (key == u"Location") t.location = text;
            } else if (name == u"true") {
                if (key == u"Podcast" || key == u"Movie" || key == u"TV Show" || key == u"Music Video" ||
                    key == u"Has Video")
                    t.video = true;
                // Consumes the end tag too; otherwise nextInDict() would take it for the end of
                // the dictionary and drop the remaining properties.
                xml_.skipCurrentElement();
            } else {
                xml_.skipCurrentElement();
            }
            // A value that has no key of its own must not be credited to the previous one.
            key.clear();
        }
        return t;
    }

    static void keepIfSong(const TrackEntry& t, std::vector<std::string>& result) {
        if (t.type != u"File" || t.video || t.location.isEmpty()) return;
        const QUrl url(t.location);
        // Older exports write "file://localhost/…"; any other host is a network share.
        if (!url.isValid() || url.scheme() != u"file" || !(url.host().isEmpty() || url.host() == u"localhost")) return;
        const QString path = url.path(QUrl::FullyDecoded);
        if (!path.startsWith(QLatin1Char('/')) || !LibraryImporter::isAudioFile(path.toStdString())) return;
        const QFileInfo info(path);
        if (!info.exists() || info.isDir()) return;
        // Removes "." and ".." parts and doubled slashes. A file listed twice is returned twice.
        result.push_back(QDir::cleanPath(path).toStdString());
    }

    QXmlStreamReader xml_;
};

} // namespace

std::string MusicAppLibrary::Failure::description() const {
    return "Couldn\u2019t open the exported music library. " + detail;
}

std::expected<std::vector<std::string>, MusicAppLibrary::Failure> MusicAppLibrary::localTrackURLs() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return localTrackURLs(QDir(folder).filePath(QStringLiteral("Library.xml")));
}

std::expected<std::vector<std::string>, MusicAppLibrary::Failure>
MusicAppLibrary::localTrackURLs(const QString& libraryFile) {
    QFile file(libraryFile);
    const QString folder = QFileInfo(libraryFile).absolutePath();
    // isFile() turns away a folder of that name as well as a missing file.
    if (!QFileInfo(libraryFile).isFile() || !file.open(QIODevice::ReadOnly))
        return std::unexpected(Failure{Failure::Kind::unavailable,
                                       "There is no readable \u201CLibrary.xml\u201D in \u201C" +
                                           folder.toStdString() + "\u201D."});
    return PlistReader(file).songs();
}

} // namespace qf
