#pragma once
// Letter case without a locale. Whole-text comparison ignoring letter case only (no diacritics, no locale),
// the way Qt's case-insensitive comparison folds: byte-wise for ASCII, Qt's
// simple case folding otherwise.
#include <string>
#include <string_view>

namespace qf {

bool isASCII(std::string_view text);
// The text with its case folded; ASCII is lower-cased byte by byte.
std::string caseFolded(std::string_view text);
bool equalIgnoringCase(std::string_view a, std::string_view b);
// equalIgnoringCase(text, x) for a `folded` that is caseFolded(x): one side folded once for many texts.
bool equalsCaseFolded(std::string_view text, std::string_view folded);
// The text lower-cased without a locale (Qt's Unicode mapping; ASCII byte by byte).
std::string lowerCased(std::string_view text);
// lowerCased, then composed (NFC): a letter stored as base + combining mark
// and the same letter typed precomposed give the same bytes.
std::string lowerCasedComposed(std::string_view text);

} // namespace qf
