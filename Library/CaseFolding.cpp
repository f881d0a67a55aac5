/*
 * Folds and compares letter case for text in UTF-8. Each function first tests for pure ASCII and
 * then works byte by byte; other text goes through QString and Qt's Unicode tables, which costs
 * conversions.
 */
#include "Library/CaseFolding.h"

#include <QString>

namespace qf {

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowerASCII(c);
    return out;
}

} // namespace

bool isASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    // Empty text counts as ASCII.
    return true;
}

std::string caseFolded(std::string_view text) {
    if (isASCII(text)) return asciiLowered(text);
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded().toStdString();
}

std::string lowerCased(std::string_view text) {
    if (isASCII(text)) return asciiLowered(text);
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

std::string lowerCasedComposed(std::string_view text) {
    if (isASCII(text)) return asciiLowered(text);
    // Composing comes last, so it works on the letters that lowering produced.
    return QString::fromUtf8(text.data(), qsizetype(text.size()))
        .toLower()
        .normalized(QString::NormalizationForm_C)
        .toStdString();
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Both sides must be ASCII for the byte path: the Kelvin sign, three bytes long, folds to a
    // plain k, so a size check would wrongly reject it.
    if (isASCII(a) && isASCII(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
        return true;
    }
    return QString::compare(QString::fromUtf8(a.data(), qsizetype(a.size())),
                            QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

bool equalsCaseFolded(std::string_view text, std::string_view folded) {
    // Testing `text` alone is enough, because a non-ASCII byte in `folded` can never equal a
    // lowered ASCII byte.
    if (isASCII(text)) {
        if (text.size() != folded.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (lowerASCII(text[i]) != folded[i]) return false;
        return true;
    }
    return caseFolded(text) == folded;
}

} // namespace qf
