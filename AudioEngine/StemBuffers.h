#pragma once
// Separated vocals and drums of one decoded track. The instrumental part is
// not stored: the kernel plays it as the full mix minus the two. Made once
// per separation, immutable once handed out; keeps its track alive.
#include "AudioEngine/DecodedTrack.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace qf {

// The three stem level controls of a deck.
enum class Stem { vocals, drums, instrumental };

std::string_view rawValue(Stem stem);
// Exactly "vocals", "drums" or "instrumental".
std::optional<Stem> stemFromRawValue(std::string_view text);

class StemBuffers {
public:
    // Four zeroed planes of the track's length; null when the memory cannot be had.
    static std::shared_ptr<StemBuffers> make(std::shared_ptr<const DecodedTrack> track, bool hasVocals);

    StemBuffers(const StemBuffers&) = delete;
    StemBuffers& operator=(const StemBuffers&) = delete;

    std::int64_t frameCount() const { return frameCount_; }
    bool hasVocals() const { return hasVocals_; }
    const std::shared_ptr<const DecodedTrack>& track() const { return track_; }
    std::span<const float> vocalsLeft() const { return span(vocalsLeft_); }
    std::span<const float> vocalsRight() const { return span(vocalsRight_); }
    std::span<const float> drumsLeft() const { return span(drumsLeft_); }
    std::span<const float> drumsRight() const { return span(drumsRight_); }
    // Bytes of the four planes.
    std::int64_t byteSize() const { return frameCount_ * 16; }

    // The kernel's view; its track is the source track's descriptor.
    // Render thread: read only, valid while these stems live.
    const ZTStemBuffers* descriptor() const { return &descriptor_; }

    // Writable planes, for the separator while it fills them.
    float* vocalsLeftData() { return vocalsLeft_.get(); }
    float* vocalsRightData() { return vocalsRight_.get(); }
    float* drumsLeftData() { return drumsLeft_.get(); }
    float* drumsRightData() { return drumsRight_.get(); }

private:
    struct Token {};

public:
    StemBuffers(Token, std::shared_ptr<const DecodedTrack> track, bool hasVocals, FloatPlane vl, FloatPlane vr,
                FloatPlane dl, FloatPlane dr);

private:
    std::span<const float> span(const FloatPlane& p) const { return {p.get(), std::size_t(frameCount_)}; }

    std::int64_t frameCount_;
    FloatPlane vocalsLeft_, vocalsRight_, drumsLeft_, drumsRight_;
    bool hasVocals_;
    std::shared_ptr<const DecodedTrack> track_;
    ZTStemBuffers descriptor_;
};

} // namespace qf
