/*
 * Turns genre and title text into a tempo style by matching folded text against the word lists.
 * Salsa words are tried first, so "Salsa House" is salsa, and the title counts only when the genre
 * leaves the style automatic.
 */
#include "Analysis/TempoStyle.h"

#include <algorithm>
#include <string>

#include "Analysis/TextFolding.h"

namespace qf {

namespace {

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

TempoStyle::Value styleOfGenre(std::string_view genre) {
    const std::string folded = text::fold(genre);
    const std::vector<std::string> words = text::words(folded);
    for (std::string_view w : TempoStyle::salsaWords) {
        const bool wholeWord = std::find(words.begin(), words.end(), w) != words.end();
        if (wholeWord || (w.size() > 4 && contains(folded, w))) return TempoStyle::salsa;
    }
    for (std::string_view w : TempoStyle::otherWords) {
        if (!contains(folded, w)) continue;
        // One exception word anywhere in the genre settles the result as automatic; later style
        // words are not tried.
        for (std::string_view e : TempoStyle::otherExceptions)
            if (contains(folded, e)) return TempoStyle::automatic;
        return TempoStyle::other;
    }
    return TempoStyle::automatic;
}

} // namespace

TempoStyle::TempoStyle(std::string_view genre) : value(styleOfGenre(genre)) {}

TempoStyle::TempoStyle(std::string_view genre, std::string_view title) : value(styleOfGenre(genre)) {
    if (value == automatic && contains(text::fold(title), "salsa")) value = salsa;
}

} // namespace qf
