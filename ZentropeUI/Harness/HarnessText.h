#pragma once
// Numbers in the developer tools' lines, always through std::to_chars: Qt
// sets the C locale from the user's, which would change printf's decimal
// point.
#include <string>

namespace qf::harness {

// printf's "%.Nf" and "%+.Nf" ("+" unless the text starts with "-").
std::string fixedText(double value, int decimals);
std::string signedFixedText(double value, int decimals);
// The shortest text that reads back as the same double, always with a
// fraction ("124.0", "127.83", "100000.0"); "nan", "inf", "-inf" as such.
std::string shortestText(double value);

} // namespace qf::harness
