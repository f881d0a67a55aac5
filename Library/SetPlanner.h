#pragma once
// Running orders for a saved set (rising or falling tempo, or a gentle wave
// that climbs through two thirds of the tracks and comes back down), and the
// rating of every step with whether it calls for a bridge track. Pure.
#include "Library/LibraryTrack.h"
#include "Library/TransitionRating.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

enum class SetOrder { bpmAscending, bpmDescending, gentleWave };

struct SetOrders {
    static constexpr std::array<SetOrder, 3> allCases = {SetOrder::bpmAscending, SetOrder::bpmDescending,
                                                         SetOrder::gentleWave};
    // The order menu's text, also the order's identity: "BPM ↑", "BPM ↓", "Gentle Wave".
    static std::string_view rawValue(SetOrder order);
    static std::optional<SetOrder> fromRawValue(std::string_view raw);
};

struct SetTransition {
    LibraryTrack from;
    LibraryTrack to;
    std::optional<TransitionRating> rating{}; // absent when either tempo is unknown

    // "12-40": the two track ids.
    std::string id() const;
    // A hard step between two tracks that are not bridges.
    bool needsBridge() const;

    bool operator==(const SetTransition&) const = default;
};

struct SetPlanner {
    // Bridge tracks dropped; tracks with a tempo (analysed, else tag) sorted
    // by tempo, then energy (unknown as 0), stably; tracks without one last,
    // in their given order.
    static std::vector<LibraryTrack> order(const std::vector<LibraryTrack>& tracks, SetOrder by);
    // One step per pair of neighbours, rated from the first one's exit tempo
    // to the second one's entry tempo.
    static std::vector<SetTransition> transitions(const std::vector<LibraryTrack>& tracks);
};

} // namespace qf
