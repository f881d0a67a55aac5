#pragma once
// The process's launch arguments, read once into a value: the data folder
// chosen with "--library" and the developer modes. Tests build one from a
// list. The arguments are kept whole for the later steps that read more.
#include <QString>
#include <QStringList>

#include <optional>

namespace qf {

struct LaunchArguments {
    QStringList arguments; // as given, the program's name first when from the process

    // The value after the first "--library" (exact, case-sensitive), made
    // absolute against the working directory; absent when "--library" is
    // missing, the last argument or followed by an empty value.
    std::optional<QString> libraryFolder;
    bool snapshot = false; // "--snapshot"
    bool bench = false;    // "--bench"

    static LaunchArguments parse(const QStringList& arguments);
    // QCoreApplication::arguments(), parsed.
    static LaunchArguments ofProcess();

    // The item after the first item equal to `name` (exact, case-sensitive,
    // whole items), even when it looks like a name; absent when the name is
    // missing or last, or the value is empty (an unset shell variable must
    // not make the working directory the library or the import).
    std::optional<QString> value(QStringView name) const;
    // Whether the name is anywhere in the list.
    bool has(QStringView name) const;

    bool isDeveloperMode() const { return snapshot || bench; }
    // libraryFolder, else the program's data folder (not created here).
    QString dataDirectory() const;
};

} // namespace qf
