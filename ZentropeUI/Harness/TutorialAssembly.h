#pragma once
// The finished tutorial: the window recording with the mix underneath,
// ducked around each narration line and faded out at the end, and the
// narration on top, as one MP4 (Mp4Assembler does the media work).
//
// The output is replaced only when the new file was written and read back;
// on any failure it stays as it was. The inputs are never touched.
#include "ZentropeUI/Harness/DuckEnvelope.h"
#include "ZentropeUI/Harness/Job.h"
#include "ZentropeUI/Harness/TutorialError.h"

#include <filesystem>
#include <vector>

namespace qf::tutorial {

// Blocking: run it off the main thread (assembleInBackground does).
// Fails with noVideoTrack, exportFailed, or an input's own error.
Result<void> assemble(const std::filesystem::path& video, const std::filesystem::path& mix,
                      const std::vector<VoicePlacement>& voices, const std::filesystem::path& output);

// assemble() on the user-initiated pool; resumes on the main thread.
harness::Task<Result<void>> assembleInBackground(std::filesystem::path video, std::filesystem::path mix,
                                                 std::vector<VoicePlacement> voices, std::filesystem::path output);

} // namespace qf::tutorial
