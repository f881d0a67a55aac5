#pragma once
// Folders, files and texts for the theme store tests.
#include "ZentropeUI/Foundation/ThemeTemplate.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <string>

namespace qf::themetest {

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The compact file text of a look with `saved` templates, or of just the default.
inline QByteArray fileText(const ThemeTemplate& current = ThemeTemplate::quillfenDefault(),
                           const std::vector<ThemeTemplate>& saved = {}) {
    return QByteArray::fromStdString(ThemeFile{current, saved}.write().value());
}

} // namespace qf::themetest
