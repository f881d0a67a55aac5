/*
 * Gives the optional requests their default answers: no cover path, and grid or tempo edits
 * dropped, unless a subclass overrides them.
 */
#include "ZentropeUI/LibraryModel/LibraryLink.h"

namespace qf {

LibraryLink::~LibraryLink() = default;

std::optional<QString> LibraryLink::artworkPath(const LibraryTrack&) const { return std::nullopt; }

void LibraryLink::setGrid(const BeatGrid&, std::int64_t, const QString&, const std::optional<QString>&) {}

void LibraryLink::scaleBPM(const std::vector<std::int64_t>&, double, const QString&) {}

} // namespace qf
