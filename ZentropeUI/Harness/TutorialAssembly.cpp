/*
 * Builds one assembly job from the recording, the mix and the placed narration, and runs it.
 * assemble probes the video for its length, derives the mix's gain curve from the voices and
 * translates the assembler's error codes. assembleInBackground runs the same call on a pool.
 */
#include "ZentropeUI/Harness/TutorialAssembly.h"

#include "Media/Mp4Assembler.h"
#include "Media/MovieProbe.h"

#include <cmath>
#include <functional>

namespace qf::tutorial {

Result<void> assemble(const std::filesystem::path& video, const std::filesystem::path& mix,
                      const std::vector<VoicePlacement>& voices, const std::filesystem::path& output) {
    // The envelope needs the recording's length; a recording that does not
    // read fails in the assembler with its own error.
    auto probe = media::MovieProbe::read(video);
    media::Mp4Assembly job;
    job.video = video;
    job.music = mix;
    job.output = output;
    // A voice whose start or length is infinite or NaN is left out of the job.
    for (const auto& v : voices)
        if (std::isfinite(v.at) && std::isfinite(v.seconds)) job.voices.push_back({v.url, v.at});
    // Keeps its default state when the probe fails or finds no video stream.
    DuckEnvelope envelope;
    if (probe) {
        if (const auto* stream = probe->first(media::MovieStream::Kind::video))
            envelope = DuckEnvelope::make(voices, stream->duration);
    }
    // The job refers to envelope, which must therefore stay in scope until the blocking call below
    // returns.
    job.musicGain = [&envelope](double t) { return envelope.gain(t); };
    auto done = media::Mp4Assembler::assemble(job);
    if (done) return {};
    const Error& e = done.error();
    // A code not listed here keeps its own error.
    switch (e.code) {
    case media::Mp4Assembler::errorNoVideo: return std::unexpected(Failure(TutorialError::noVideoTrack()));
    case media::Mp4Assembler::errorNoWriter:
    case media::Mp4Assembler::errorExport: return std::unexpected(Failure(TutorialError::exportFailed(e.message)));
    default: return std::unexpected(Failure(e));
    }
}

harness::Task<Result<void>> assembleInBackground(std::filesystem::path video, std::filesystem::path mix,
                                                 std::vector<VoicePlacement> voices, std::filesystem::path output) {
    // No temporaries in the awaited expression: g++ 12 destroys a lambda
    // temporary of a co_await twice.
    std::function<Result<void>()> work = [=] { return assemble(video, mix, voices, output); };
    auto awaiter = harness::background(TaskPool::UserInitiated, std::move(work));
    Result<void> done = co_await awaiter;
    co_return done;
}

} // namespace qf::tutorial
