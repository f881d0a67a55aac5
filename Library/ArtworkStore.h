#pragma once
// One small JPEG cover per library track, in a folder of its own ("42.jpg"
// for track 42); the database only flags that a track has one. No mutable
// state after construction: save() may run on any thread (QImage only).
#include "Library/SQLiteDatabase.h"

#include <cstdint>
#include <string>

namespace qf {

class ArtworkStore {
public:
    // The longest side of a thumbnail, in pixels.
    static constexpr int thumbnailSize = 160;
    static constexpr int jpegQuality = 85;

    // Creates the folder with its parents; when that fails, saves fail.
    explicit ArtworkStore(std::string directory);

    const std::string& directory() const { return directory_; }
    // Where the thumbnail of the track is, whether or not it exists.
    std::string url(std::int64_t trackID) const;

    // Writes the thumbnail of the encoded image (any format Qt's image
    // readers know), upright and scaled down to fit thumbnailSize; true when
    // it was written. Bytes that are no image, or too big to decode within
    // Qt's allocation limit, give false and leave nothing. The file is
    // replaced whole or not at all; a failed write is logged ("Artwork").
    bool save(const Bytes& imageBytes, std::int64_t trackID) const;

private:
    std::string directory_;
};

} // namespace qf
