#pragma once
// The local song files listed in the library file the desktop music program
// exports ("Library.xml", an XML property list, in the user's Music folder).
// Synchronous and thread-agnostic; call it off the main thread.
#include <expected>
#include <string>
#include <vector>

class QString;

namespace qf {

struct MusicAppLibrary {
    struct Failure {
        enum class Kind { unavailable };
        Kind kind = Kind::unavailable;
        std::string detail;

        // "Couldn’t open the exported music library. " and the detail.
        std::string description() const;
        bool operator==(const Failure&) const = default;
    };

    // The export's songs in file order: tracks of type "File" that are no
    // podcast, film, TV show or video, whose location is a `file:` URL of an
    // existing file with an audio extension. Without an export, or with one
    // that is not a well-formed property list: unavailable. An empty list is
    // no failure.
    static std::expected<std::vector<std::string>, Failure> localTrackURLs();
    // The same for the export at `libraryFile`.
    static std::expected<std::vector<std::string>, Failure> localTrackURLs(const QString& libraryFile);
};

} // namespace qf
