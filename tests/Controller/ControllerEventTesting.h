/*
 * Lets tests compare controller events with a tolerance and print them readably. Both uses rest on
 * one field visitor, which reports the known fields of an event's active case in a fixed order.
 * Comparison collects those fields from two events and checks them pairwise, while the printer
 * writes them after the case's name.
 */
#pragma once
// Printing and near-comparison of controller events for test failures and
// for continuous values, which are compared within a tolerance.
#include "Controller/ControllerEvent.h"

#include <array>
#include <cmath>
#include <ostream>
#include <string_view>
#include <vector>

namespace qf {

namespace test {

// Indexed by the variant's index, so the order must follow the alternatives of
// ControllerEvent::Case. Too many names fail to compile, but too few leave empty names at the end.
inline constexpr std::array<std::string_view, std::variant_size_v<ControllerEvent::Case>> kEventNames = {
    "play", "stutter", "cue", "jumpToStart", "sync", "keyLock", "tempoRange", "vinylMode", "headphoneCue",
    "tempo", "channelFader", "trim", "eq", "filter", "crossfader", "headphoneMix", "jogTouch", "jogTurn",
    "hotCue", "deleteHotCue", "autoLoop", "loopIn", "loopOut", "reloopExit", "loopHalve", "loopDouble",
    "loopMove", "loopLengthStep", "selectedLoop", "beatJump", "roll", "kill", "stem", "stemSolo",
    "stemsReset", "fxToggle", "fxNextType", "fxAmount", "fxBeats", "sampler", "samplerStop",
    "masterVolume", "browse", "browseShift", "load", "quantize", "automixToggle", "recordToggle",
    "browsePress", "browseShiftPress"};

// Calls f(name, value, exact) for each field the case has: integers, enums and
// flags are exact; values, positions, beats and times are continuous.
template <class C, class F>
void forEachField(const C& c, F&& f) {
    // Each test is made at compile time, so a case lacking the member skips the line. A field
    // under a new name must be added here to be compared or printed.
    if constexpr (requires { c.deck; }) f("deck", double(c.deck), true);
    if constexpr (requires { c.slot; }) f("slot", double(c.slot), true);
    // Enums go through int first, since a scoped enum's value is then cast to double like any
    // other number.
    if constexpr (requires { c.band; }) f("band", double(int(c.band)), true);
    if constexpr (requires { c.part; }) f("part", double(int(c.part)), true);
    if constexpr (requires { c.surface; }) f("surface", double(int(c.surface)), true);
    if constexpr (requires { c.ticks; }) f("ticks", double(c.ticks), true);
    if constexpr (requires { c.delta; }) f("delta", double(c.delta), true);
    if constexpr (requires { c.direction; }) f("direction", double(c.direction), true);
    if constexpr (requires { c.touched; }) f("touched", double(c.touched), true);
    if constexpr (requires { c.pressed; }) f("pressed", double(c.pressed), true);
    if constexpr (requires { c.value; }) f("value", c.value, false);
    if constexpr (requires { c.position; }) f("position", c.position, false);
    if constexpr (requires { c.beats; }) f("beats", c.beats, false);
    if constexpr (requires { c.time; }) f("time", c.time, false);
}

// Same case, exact fields equal, continuous ones within tolerance.
inline bool nearlyEqual(const ControllerEvent& a, const ControllerEvent& b, double tolerance = 1e-12) {
    // Must come first: std::get below throws if the second event holds another case.
    if (a.value.index() != b.value.index()) return false;
    bool same = true;
    std::visit(
        [&](const auto& ca) {
            using C = std::decay_t<decltype(ca)>;
            const C& cb = std::get<C>(b.value);
            std::vector<std::pair<double, bool>> fa, fb;
            forEachField(ca, [&](std::string_view, double v, bool exact) { fa.emplace_back(v, exact); });
            // The flag is a filler; whether a field is exact is taken from the first event's list.
            // Both lists have equal length because both come from the same type.
            forEachField(cb, [&](std::string_view, double v, bool) { fb.emplace_back(v, false); });
            for (std::size_t i = 0; i < fa.size(); ++i) {
                const double d = std::abs(fa[i].first - fb[i].first);
                // Written as a negated <= so that a NaN difference counts as unequal. With the
                // default tolerance, 0.5 and 0.500001 differ, and deck 1 never matches deck 2,
                // however large the tolerance.
                if (fa[i].second ? d != 0 : !(d <= tolerance)) same = false;
            }
        },
        a.value);
    return same;
}

// Events are paired by position, so the same events in another order are unequal; two empty lists
// are equal.
inline bool nearlyEqual(const std::vector<ControllerEvent>& a, const std::vector<ControllerEvent>& b,
                        double tolerance = 1e-12) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!nearlyEqual(a[i], b[i], tolerance)) return false;
    return true;
}

} // namespace test

// GoogleTest's printer: "jogTurn(deck: 1, surface: 1, ticks: -1, time: 2.5)".
inline void PrintTo(const ControllerEvent& e, std::ostream* os) {
    // Seventeen significant digits tell any two doubles apart, so a tiny mismatch stays visible.
    // The setting remains on the stream afterwards.
    os->precision(17);
    *os << test::kEventNames[e.value.index()] << "(";
    bool first = true;
    std::visit(
        [&](const auto& c) {
            test::forEachField(c, [&](std::string_view name, double v, bool) {
                *os << (first ? "" : ", ") << name << ": " << v;
                // Shared across the visitor's calls, so the comma precedes every field but the
                // first; a case without known fields prints empty brackets.
                first = false;
            });
        },
        e.value);
    *os << ")";
}

} // namespace qf
