#pragma once
// The file work the library model hands to background tasks: analysing a
// track, reading its tags and listing the exported music library. Behind one
// interface so tests can hold, fail or count the work; the system one calls
// TrackAnalyzer, MetadataReader and MusicAppLibrary.
//
// Called on pool threads, several at once: implementations keep no unguarded state.
#include "Analysis/AnalysisError.h"
#include "Analysis/BPMRange.h"
#include "Analysis/StructureFeatures.h"
#include "Analysis/TempoStyle.h"
#include "Analysis/TrackAnalysis.h"
#include "Library/LibraryTrack.h"
#include "Library/MusicAppLibrary.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qf {

class LibraryFileWork {
public:
    virtual ~LibraryFileWork() = default;
    virtual std::expected<TrackAnalysis, AnalysisError> analyze(const std::string& path, BPMRange range,
                                                                TempoStyle style) = 0;
    virtual std::expected<StructureFeatures, AnalysisError> structureFeatures(const std::string& path) = 0;
    // Nothing when the file is no audio we can read.
    virtual std::optional<ImportedMetadata> readMetadata(const std::string& path) = 0;
    virtual std::expected<std::vector<std::string>, MusicAppLibrary::Failure> musicLibraryFiles() = 0;

    // The analyser, tag reader and exported library of the system; shared.
    static std::shared_ptr<LibraryFileWork> system();
};

} // namespace qf
