#pragma once
// Error codes of the bridge clips' file operations. Operating-system failures
// carry their errno (always below these) and the system's text instead.
#include <string>
#include <string_view>

#include "Core/Decimal.h"
#include "Core/Error.h"

namespace qf::bridge {

// The clip a bridge names is not in the clip store.
inline constexpr int clipGone = 1;
// Audio that cannot be used or read.
inline constexpr int fileReadCorruptFile = 259;
// Audio that cannot be written.
inline constexpr int fileWriteUnknown = 512;

// “name”, in the typographic quotes of the user-facing texts.
inline std::string inQuotes(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

// A whole number as text, without the C library's locale.
using qf::decimal;
// A number with `decimals` places (fixed), without the locale.
std::string fixed(double v, int decimals);

} // namespace qf::bridge
