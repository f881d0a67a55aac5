#pragma once
// The deck effect types as the user interface names them, in kernel id order
// (the raw values are the ZT_FX_* ids of zt_kernel.h).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qf {

enum class FXType : std::int32_t {
    echo = 0,
    echoOut = 1,
    reverb = 2,
    flanger = 3,
    phaser = 4,
    bitcrush = 5,
    trans = 6,
    pingPong = 7,
    sweep = 8,
    brake = 9,
    noise = 10,
};

struct FXTypes {
    static constexpr std::array<FXType, 11> allCases = {
        FXType::echo,     FXType::echoOut, FXType::reverb, FXType::flanger, FXType::phaser, FXType::bitcrush,
        FXType::trans,    FXType::pingPong, FXType::sweep, FXType::brake,   FXType::noise,
    };
    // The beat lengths the effect grid offers.
    static constexpr std::array<float, 8> beatChoices = {0.125f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 4.0f, 8.0f};

    static constexpr std::int32_t rawValue(FXType t) { return static_cast<std::int32_t>(t); }
    // No value outside 0..10.
    static std::optional<FXType> fromRawValue(std::int64_t raw);
    // Display name, e.g. "ECHO OUT".
    static std::string_view name(FXType t);
    // One sentence for the effect's tooltip.
    static std::string_view summary(FXType t);
    // "⅛", "¼", "½", "¾", whole numbers as integers, anything else in the
    // shortest decimal form (never through the C locale).
    static std::string beatLabel(float beats);
};

} // namespace qf
