/*
 * Builds a drop's subtitle from its voice and its length, and formats that length for it.
 */
#include "ZentropeUI/AnnouncerPanel/AnnouncerLibraryTexts.h"

#include <charconv>

namespace qf {

QString durationText(double seconds) {
    // Room for the longest fixed form of a double (about 310 digits).
    char text[400];
    // Fails only when the digits overrun the buffer, which then reads as "? s"; 2.96 rounds to
    // "3.0".
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1);
    const QString number = error == std::errc() ? QString::fromLatin1(text, end - text) : QStringLiteral("?");
    return number + QStringLiteral(" s");
}

QString dropSubtitle(const announcer::SavedDrop& drop) {
    const QString voice =
        drop.isImported() ? QStringLiteral("Imported") : QString::fromStdString(drop.recipe.voiceSummary());
    return voice + QStringLiteral(" \u00b7 ") + durationText(drop.duration);
}

} // namespace qf
