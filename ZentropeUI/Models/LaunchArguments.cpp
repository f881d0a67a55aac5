/*
 * Reads the command line into flags and an optional library folder, which dataDirectory() prefers
 * over the standard application support folder. Unknown arguments cause no error and stay in the
 * stored list.
 */
#include "ZentropeUI/Models/LaunchArguments.h"

#include "Library/LibraryRepository.h"

#include <QCoreApplication>
#include <QDir>

namespace qf {

LaunchArguments LaunchArguments::parse(const QStringList& arguments) {
    LaunchArguments parsed;
    parsed.arguments = arguments;
    const qsizetype at = arguments.indexOf(QStringLiteral("--library"));
    // A trailing "--library" with no value is ignored. A relative folder is resolved now, so a
    // later change of working directory doesn't move it.
    if (at >= 0 && at + 1 < arguments.size()) parsed.libraryFolder = QDir::current().absoluteFilePath(arguments[at + 1]);
    parsed.snapshot = arguments.contains(QStringLiteral("--snapshot"));
    parsed.bench = arguments.contains(QStringLiteral("--bench"));
    return parsed;
}

LaunchArguments LaunchArguments::ofProcess() { return parse(QCoreApplication::arguments()); }

QString LaunchArguments::dataDirectory() const {
    if (libraryFolder) return *libraryFolder;
    return QString::fromStdString(LibraryRepository::appSupportDirectory().string());
}

} // namespace qf
