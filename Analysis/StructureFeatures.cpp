/*
 * Holds the five feature planes as one value and turns them into and out of a single flat byte
 * blob; both directions rely on the same plane order, so changing one side alone would swap the
 * planes of stored tracks.
 */
#include "Analysis/StructureFeatures.h"

namespace qf {

StructureFeatures::StructureFeatures(std::vector<std::uint8_t> loud_, std::vector<std::uint8_t> bass_,
                                     std::vector<std::uint8_t> mid_, std::vector<std::uint8_t> high_,
                                     std::vector<std::uint8_t> onset_)
    : loud(std::move(loud_)), bass(std::move(bass_)), mid(std::move(mid_)), high(std::move(high_)),
      onset(std::move(onset_)) {}

std::vector<std::uint8_t> StructureFeatures::encoded() const {
    std::vector<std::uint8_t> out;
    out.reserve(loud.size() + bass.size() + mid.size() + high.size() + onset.size());
    for (const auto* plane : {&loud, &bass, &mid, &high, &onset}) out.insert(out.end(), plane->begin(), plane->end());
    return out;
}

std::optional<StructureFeatures> StructureFeatures::decode(std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() % 5 != 0) return std::nullopt;
    // The blob carries no plane lengths, so unequal planes are not recovered: 15 bytes decode as
    // five planes of 3, whatever lengths were encoded.
    const std::size_t n = data.size() / 5;
    const auto plane = [&](std::size_t k) {
        auto part = data.subspan(k * n, n);
        return std::vector<std::uint8_t>(part.begin(), part.end());
    };
    return StructureFeatures(plane(0), plane(1), plane(2), plane(3), plane(4));
}

} // namespace qf
