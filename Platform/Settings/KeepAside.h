#pragma once
// A file the program could not use is never overwritten: before the first
// write it is renamed to "<name>.unreadable-<UTC time>" (a "-N" suffix when
// that name is taken), so the user's data can still be recovered by hand.
#include <QDateTime>
#include <QString>

#include <optional>

namespace qf {

// The name the file was kept under, or nothing when the rename failed.
// A missing file needs nothing and gives its own path back. `now` names the
// copy (stores with an injected clock pass theirs).
std::optional<QString> keepUnreadableAside(const QString& path,
                                           const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace qf
