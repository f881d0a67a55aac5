#pragma once
// File facts read with lstat(): links are never followed, so a symbolic link
// has no size and its own change time. Paths are QStrings in the file
// system's encoding (QFile::encodeName).
#include <QString>

#include <cstdint>
#include <optional>

namespace qf::files {

// The status-change time (st_ctim) in Unix seconds. Creating, copying, or
// renaming or moving a file into a folder sets it, so it is never earlier
// than the file's arrival in its folder (Linux keeps no added-to-folder date).
std::optional<double> changeTime(const QString& path);

// The size of a regular file in bytes; nothing for folders, links, special
// files and paths that cannot be read.
std::optional<std::int64_t> regularFileSize(const QString& path);

// The current wall-clock time in Unix seconds, on the same scale as changeTime.
double nowUnixSeconds();

// True when the name survives the round trip through QString unchanged, i.e.
// it was valid UTF-8 on disk.
bool isRepresentable(const QByteArray& encodedName);

} // namespace qf::files
