#pragma once
// Case- and diacritic-insensitive folding of UTF-8 text for matching tag words
// (genres, titles), the same on every machine: no locale is consulted.
#include <string>
#include <string_view>
#include <vector>

namespace qf::text {

// Latin letters with diacritics lose them (decomposed, combining marks dropped:
// "Guaguancó" → "guaguanco"), letters are case-folded ("ß" → "ss"), and
// stand-alone combining marks (U+0300 … U+036F, as in decomposed input) are
// dropped. Other characters pass unchanged; a malformed byte becomes U+FFFD.
// Pure; any thread.
std::string fold(std::string_view utf8);

// The runs of letters, "&" and "-" in the text, in order; everything else
// separates words. Digits, spaces, ASCII punctuation, Latin-1 symbols and the
// general punctuation and symbol blocks separate; other non-ASCII characters
// count as letters.
std::vector<std::string> words(std::string_view utf8);

// Appends one code point as UTF-8 (no validation: callers pass scalar values).
void appendUtf8(std::string& out, char32_t cp);

} // namespace qf::text
