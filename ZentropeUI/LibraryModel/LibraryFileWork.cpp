/*
 * Implements the file work by forwarding each call to the analyser, the tag reader or the music
 * library, and passes their results and errors on unchanged. The two analysis calls also carry a
 * stop test, which ends them early at shutdown.
 */
#include "ZentropeUI/LibraryModel/LibraryFileWork.h"

#include "Analysis/TrackAnalyzer.h"
#include "Library/MetadataReader.h"
#include "Tasks/Tasks.h"

namespace qf {
namespace {

// A closing app does not wait for a whole track's analysis.
const TrackAnalyzer::Cancelled stopping = [] { return Tasks::isStopping(); };

class SystemFileWork final : public LibraryFileWork {
public:
    std::expected<TrackAnalysis, AnalysisError> analyze(const std::string& path, BPMRange range,
                                                        TempoStyle style) override {
        return TrackAnalyzer::analyze(path, range, style, stopping);
    }
    std::expected<StructureFeatures, AnalysisError> structureFeatures(const std::string& path) override {
        return TrackAnalyzer::structureFeatures(path, stopping);
    }
    std::optional<ImportedMetadata> readMetadata(const std::string& path) override {
        return MetadataReader::read(path);
    }
    std::expected<std::vector<std::string>, MusicAppLibrary::Failure> musicLibraryFiles() override {
        return MusicAppLibrary::localTrackURLs();
    }
};

} // namespace

std::shared_ptr<LibraryFileWork> LibraryFileWork::system() {
    // Built on the first call, which the language makes safe across threads; later calls share the
    // same object, which holds no state of its own.
    static const std::shared_ptr<LibraryFileWork> work = std::make_shared<SystemFileWork>();
    return work;
}

} // namespace qf
