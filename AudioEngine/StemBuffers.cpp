/*
 * Converts stem names to and from text, and builds the stem planes for one track. make allocates
 * four zeroed planes, then hands them with the track to the constructor, which also records their
 * raw pointers in the descriptor. A null track or a failed allocation gives null, so a returned
 * object has all four planes.
 */
#include "AudioEngine/StemBuffers.h"

#include <cstdlib>
#include <new>

namespace qf {

std::string_view rawValue(Stem stem) {
    switch (stem) {
    case Stem::vocals: return "vocals";
    case Stem::drums: return "drums";
    case Stem::instrumental: return "instrumental";
    }
    return {};
}

std::optional<Stem> stemFromRawValue(std::string_view text) {
    for (Stem s : {Stem::vocals, Stem::drums, Stem::instrumental})
        if (rawValue(s) == text) return s;
    return std::nullopt;
}

// Members are initialised in the order the class declares them: frameCount_ reads the track before
// track_ takes it over, and descriptor_ comes last because it copies pointers from the planes and
// track_.
StemBuffers::StemBuffers(Token, std::shared_ptr<const DecodedTrack> track, bool hasVocals, FloatPlane vl,
                         FloatPlane vr, FloatPlane dl, FloatPlane dr)
    : frameCount_(track->frameCount()), vocalsLeft_(std::move(vl)), vocalsRight_(std::move(vr)),
      drumsLeft_(std::move(dl)), drumsRight_(std::move(dr)), hasVocals_(hasVocals), track_(std::move(track)),
      descriptor_{track_->descriptor(), vocalsLeft_.get(), vocalsRight_.get(), drumsLeft_.get(), drumsRight_.get(),
                  frameCount_} {}

std::shared_ptr<StemBuffers> StemBuffers::make(std::shared_ptr<const DecodedTrack> track, bool hasVocals) {
    if (!track) return nullptr;
    // calloc: the zero pages come from the kernel, so untouched stems cost nothing.
    const std::size_t n = std::size_t(std::max<std::int64_t>(track->frameCount(), 1));
    auto plane = [n] { return FloatPlane(allocatePlane(n, true)); };
    FloatPlane vl = plane(), vr = plane(), dl = plane(), dr = plane();
    if (!vl || !vr || !dl || !dr) return nullptr;
    try {
        return std::make_shared<StemBuffers>(Token{}, std::move(track), hasVocals, std::move(vl), std::move(vr),
                                             std::move(dl), std::move(dr));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace qf
