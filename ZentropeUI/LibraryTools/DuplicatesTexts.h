#pragma once
// The duplicates sheet's texts, without widgets: the subtitle, a card's
// song name, the fields of a copy's row and the folder written from home.
// Main thread (the locale).
#include "Library/DuplicateFinder.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace qf::DuplicatesTexts {

QString subtitle(const std::vector<DuplicateGroup>& groups);
// "Artist – Title", or the title alone.
QString songName(const LibraryTrack& track);
// The extension upper-cased; empty without one.
QString format(const QString& path);
// "320 kbps" from size and length, halves away from zero; empty unless the
// length is above 1 s and the size at least 1 byte.
QString bitRate(double duration, std::int64_t fileSize);
// Decimal units ("8.0 MB", "999 bytes").
QString fileSize(std::int64_t bytes);
QString cues(std::int64_t n);  // plural for 1 too
QString plays(std::int64_t n); // plural for 1 too
// "★" per point of rating up to 5, "–" for none.
QString stars(std::int64_t rating);
// The path without its file name, a leading `home` written "~".
QString folder(const QString& path, const QString& home);
// The row as one accessible name: its fields joined.
QString rowName(const LibraryTrack& track, bool keeper, std::int64_t cueCount, const QString& home);

} // namespace qf::DuplicatesTexts
