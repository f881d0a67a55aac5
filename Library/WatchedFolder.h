#pragma once
// The watched folder's file rules: which paths may name a new audio file,
// when a file arrived in its folder, the folder's files that arrived since a
// date, and a regular file's size. Stateless; any thread.
#include "Library/LibraryDate.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qf {

struct WatchedFolder {
    // An audio extension, no component starting with ".", and no folder on
    // the way whose name ends with ".download" (any case).
    static bool isCandidate(const QString& path);
    // The file's status-change time (see Files/FileTimes.h): Linux keeps no
    // added-to-folder date, and arriving by creation, copy or move sets it.
    static std::optional<LibraryDate> arrivalDate(const QString& path);
    // The folder's candidate audio files that arrived at or after `since`, in
    // listing order; a file without an arrival date is included.
    static QStringList files(const QString& folder, LibraryDate since);
    static std::optional<std::int64_t> size(const QString& path);
};

} // namespace qf
