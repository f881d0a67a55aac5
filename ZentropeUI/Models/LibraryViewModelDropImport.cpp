// A minimal import of dropped files for the set and crate drop targets, until
// the model's own import (progress, duplicates, artwork, analysis) serves
// them: the audio files among the paths are read and stored on the main
// thread, then the library is reloaded once.
#include "ZentropeUI/Models/LibraryViewModel.h"

#include "Library/LibraryImporter.h"
#include "Library/MetadataReader.h"
#include "Tasks/Clock.h"

namespace qf {

std::vector<LibraryViewModel::TrackID> LibraryViewModel::importDroppedFiles(const QStringList& paths) {
    std::vector<std::string> items;
    for (const QString& p : paths) items.push_back(p.toStdString());
    const LibraryDate now = dateFromSecondsSince1970(WallClock::secondsSinceEpoch());
    std::vector<TrackID> ids;
    for (const auto& file : LibraryImporter::audioFiles(items)) {
        auto metadata = MetadataReader::read(file);
        if (!metadata) continue;
        if (auto stored = repository_->insert(file, *metadata, now)) ids.push_back(stored->id);
    }
    if (!ids.empty()) reload();
    return ids;
}

} // namespace qf
