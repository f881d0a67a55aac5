/*
 * Turns the argument list into a value by searching it for exact names, and settles the data
 * folder from it: the one given on the command line, otherwise the library's own support
 * directory.
 */
#include "ZentropeUI/AppModel/LaunchArguments.h"

#include "Library/LibraryRepository.h"

#include <QCoreApplication>
#include <QDir>

namespace qf {

LaunchArguments LaunchArguments::parse(const QStringList& arguments) {
    LaunchArguments parsed;
    parsed.arguments = arguments;
    // Resolved once, here, so a later change of working directory does not move the library:
    // started in /home/me, "--library sets" gives /home/me/sets.
    if (auto folder = parsed.value(u"--library")) parsed.libraryFolder = QDir::current().absoluteFilePath(*folder);
    parsed.snapshot = parsed.has(u"--snapshot");
    parsed.bench = parsed.has(u"--bench");
    return parsed;
}

std::optional<QString> LaunchArguments::value(QStringView name) const {
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size() || arguments[at + 1].isEmpty()) return std::nullopt;
    return arguments[at + 1];
}

bool LaunchArguments::has(QStringView name) const { return arguments.contains(name); }

LaunchArguments LaunchArguments::ofProcess() { return parse(QCoreApplication::arguments()); }

QString LaunchArguments::dataDirectory() const {
    if (libraryFolder) return *libraryFolder;
    return QString::fromStdString(LibraryRepository::appSupportDirectory().string());
}

} // namespace qf
