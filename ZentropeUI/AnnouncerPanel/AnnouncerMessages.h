#pragma once
// The Announcer model's fixed texts and its errors as the user reads them.
#include "Announcer/AnnouncerError.h"
#include "Core/Error.h"

#include <QString>
#include <QStringList>

#include <string>

namespace qf::announcer_text {

inline constexpr const char* cloudOff = "ElevenLabs is turned off. Choose Supertonic or System Voices.";
// Before the player's or the decoder's text.
QString couldNotPlay(const std::string& reason);
// "Couldn’t import: a.txt, b. Use WAV, AIFF, MP3, M4A or FLAC files."
QString couldNotImport(const QStringList& names);
// The player's text for a file it cannot find, for a name that is never
// opened (a drop's file name that is not a bare name).
std::string missingFile(const std::string& name);

} // namespace qf::announcer_text

namespace qf {

// A platform error as it came; any other as its description.
qf::Error announcerError(const announcer::Error& error);

} // namespace qf
