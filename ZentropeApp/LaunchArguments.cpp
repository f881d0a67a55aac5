#include "ZentropeApp/LaunchArguments.h"

#include "Library/LibraryRepository.h"

namespace qf::app {

QString libraryFolder(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--library"));
    if (at >= 0 && at + 1 < arguments.size()) return arguments[at + 1];
    return QString::fromStdString(LibraryRepository::appSupportDirectory().string());
}

} // namespace qf::app
