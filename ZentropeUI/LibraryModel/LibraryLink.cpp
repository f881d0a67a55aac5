#include "ZentropeUI/LibraryModel/LibraryLink.h"

namespace qf {

LibraryLink::~LibraryLink() = default;

void LibraryLink::setGrid(const BeatGrid&, std::int64_t, const QString&, const std::optional<QString>&) {}

void LibraryLink::scaleBPM(const std::vector<std::int64_t>&, double, const QString&) {}

} // namespace qf
