/*
 * Checks one decoded event by visiting the variant and testing the fields its type turns out to
 * have. Fields are found by name at compile time, so a new event type with a deck or slot is
 * checked without a change here. A broken property aborts the process through QF_FUZZ_CHECK.
 */
#pragma once
// The properties every controller event must have, whatever bytes made it:
// deck 0 or 1, a slot in range, finite values within their conventions.
#include "Controller/ControllerEvent.h"
#include "FuzzCheck.h"

#include <cmath>
#include <type_traits>
#include <variant>

namespace qf::fuzz {

inline bool unipolar(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
inline bool bipolar(double v) { return std::isfinite(v) && v >= -1 && v <= 1; }

inline void checkEvent(const ControllerEvent& event) {
    using E = ControllerEvent;
    std::visit(
        [](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (requires { c.deck; }) QF_FUZZ_CHECK(c.deck == 0 || c.deck == 1);
            // These two come first because their slots end at 2; the general branch would let 3 to
            // 7 through.
            if constexpr (std::is_same_v<C, E::FXToggle> || std::is_same_v<C, E::FXNextType>) {
                QF_FUZZ_CHECK(c.slot >= 0 && c.slot <= 2);
            } else if constexpr (requires { c.slot; }) {
                QF_FUZZ_CHECK(c.slot >= 0 && c.slot <= 7);
            }
            // Types with a 0 to 1 value must be listed here: any other falls to the bipolar check,
            // which accepts -0.5.
            if constexpr (std::is_same_v<C, E::ChannelFader> || std::is_same_v<C, E::FXAmount> ||
                          std::is_same_v<C, E::FXBeats> || std::is_same_v<C, E::MasterVolume>) {
                QF_FUZZ_CHECK(unipolar(c.value));
            } else if constexpr (requires { c.value; }) {
                QF_FUZZ_CHECK(bipolar(c.value));
            }
            if constexpr (requires { c.position; }) QF_FUZZ_CHECK(bipolar(c.position));
            if constexpr (requires { c.beats; }) QF_FUZZ_CHECK(std::isfinite(c.beats));
            // Steps span the signed seven-bit range, -64 to 63.
            if constexpr (requires { c.ticks; }) QF_FUZZ_CHECK(c.ticks >= -64 && c.ticks <= 63);
            if constexpr (requires { c.delta; }) QF_FUZZ_CHECK(c.delta >= -64 && c.delta <= 63);
            if constexpr (requires { c.direction; }) QF_FUZZ_CHECK(c.direction == -1 || c.direction == 1);
        },
        event.value);
}

} // namespace qf::fuzz
