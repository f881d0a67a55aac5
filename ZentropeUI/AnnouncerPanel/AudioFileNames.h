#pragma once
// Which dropped files the Announcer's library takes: audio by the name's
// extension alone, as the system's type table knows it. No file is opened
// here; a file that only looks like audio fails in the import, by name.
#include <QList>
#include <QString>
#include <QUrl>

namespace qf {

// True when the extension of `fileName` maps to an "audio/" type or one
// inheriting from it.
bool isAudioFileName(const QString& fileName);
// The URLs whose file names pass, in order.
QList<QUrl> audioFileUrls(const QList<QUrl>& urls);

} // namespace qf
