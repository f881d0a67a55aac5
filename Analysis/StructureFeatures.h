#pragma once
// A compact per-track summary, eight frames a second, from which the song
// structure is worked out without decoding the audio again. Each frame holds
// five bytes: overall level, bass, mid and high band levels (on the level
// scale: -90 dB → 0 … 0 dB → 255) and the onset strength.
//
// Stored by the library as the blob of encoded(): the five planes one after
// the other, no header (the layout version is kept beside the blob).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qf {

struct OnsetEnvelope;

struct StructureFeatures {
    std::vector<std::uint8_t> loud;
    std::vector<std::uint8_t> bass;
    std::vector<std::uint8_t> mid;
    std::vector<std::uint8_t> high;
    std::vector<std::uint8_t> onset;

    static constexpr int version = 1;   // layout of the stored blob
    static constexpr int frameRate = 8; // frames per second

    static constexpr std::int64_t frameSize = 2048; // samples under one frame's spectrum
    static constexpr double bassTopHz = 150.0;
    static constexpr double midTopHz = 2000.0;

    StructureFeatures() = default;
    // The planes as given; their lengths are not checked.
    StructureFeatures(std::vector<std::uint8_t> loud, std::vector<std::uint8_t> bass, std::vector<std::uint8_t> mid,
                      std::vector<std::uint8_t> high, std::vector<std::uint8_t> onset);

    // The features of a mono stream and the onset envelope of the same
    // samples: one frame every sampleRate / 8 samples (truncated), each over
    // the frameSize samples from its start. Fewer than frameSize samples, or
    // a rate below 8 Hz or not finite, give five empty planes. Band edges
    // are kept inside the spectrum at any rate. Never fails; any thread.
    static StructureFeatures compute(std::span<const float> samples, double sampleRate, const OnsetEnvelope& envelope);

    // A level in dB on the byte scale: (dB + 90) / 90 × 255 rounded (halves
    // away from zero), limited to 0 … 255; not a number gives 0.
    static std::uint8_t levelByte(double dB);

    std::size_t count() const { return loud.size(); }
    double duration() const { return double(count()) * 0.125; }

    // loud, bass, mid, high, onset, each whole, in that order (5 × count bytes
    // for planes of one length).
    std::vector<std::uint8_t> encoded() const;
    // Absent for an empty blob or a length that is not a multiple of 5.
    static std::optional<StructureFeatures> decode(std::span<const std::uint8_t> data);

    bool operator==(const StructureFeatures&) const = default;
};

} // namespace qf
