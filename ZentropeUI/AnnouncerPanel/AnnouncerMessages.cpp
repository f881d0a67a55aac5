/*
 * Words the announcer's failures for the user and turns its error type into the program's general
 * one.
 */
#include "ZentropeUI/AnnouncerPanel/AnnouncerMessages.h"

#include <QStringList>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qf::announcer_text {

QString couldNotPlay(const std::string& reason) {
    return QStringLiteral("Couldn\u2019t play: ") + QString::fromStdString(reason);
}

QString couldNotImport(const QStringList& names) {
    return QStringLiteral("Couldn\u2019t import: ") + names.join(QStringLiteral(", ")) +
           QStringLiteral(". Use WAV, AIFF, MP3, M4A or FLAC files.");
}

// Only the last part of the name is quoted, so "../a/b.wav" reads as "b.wav"; the reason is the
// system's own text for a missing file.
std::string missingFile(const std::string& name) {
    // As the drops player words a file it cannot open.
    return "Could not open \u201c" + std::filesystem::path(name).filename().string() + "\u201d: " + std::strerror(ENOENT);
}

} // namespace qf::announcer_text

namespace qf {

qf::Error announcerError(const announcer::Error& error) {
    // A platform error keeps its own code; the rest share code 1.
    if (const auto* platform = std::get_if<qf::Error>(&error)) return *platform;
    return qf::Error{1, announcer::description(error)};
}

} // namespace qf
