#pragma once
// A hot cue of one performance pad: a remembered position with a colour and
// a label; with a loop length in beats it is a saved loop.
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace qf {

struct HotCue {
    static constexpr int slotCount = 8;

    // The pad's own colour; the remainder keeps the slot's sign.
    static int defaultColor(int slot) { return slot % slotCount; }

    // An absent colour takes the slot's default; a loop length stays only
    // when it is finite and above 0.
    HotCue(int slot, double position, std::optional<int> colorIndex = std::nullopt, std::string label = {},
           std::optional<double> loopBeats = std::nullopt)
        : slot(slot), position(position), colorIndex(colorIndex.value_or(defaultColor(slot))), label(std::move(label)),
          loopBeats(validLoopBeats(loopBeats)) {}

    int slot;       // 0-7; also the cue's identity
    double position; // seconds from the start of the file
    int colorIndex;
    std::string label;
    std::optional<double> loopBeats;

    int id() const { return slot; }
    bool isLoop() const { return loopBeats.has_value(); }

    static std::optional<double> validLoopBeats(std::optional<double> beats) {
        if (beats && std::isfinite(*beats) && *beats > 0) return beats;
        return std::nullopt;
    }

    bool operator==(const HotCue&) const = default;
};

} // namespace qf

template <>
struct std::hash<qf::HotCue> {
    std::size_t operator()(const qf::HotCue& c) const noexcept;
};
