/*
 * Gets the folder through LaunchArguments, the class AppDelegate also reads it from.
 */
#include "ZentropeApp/LaunchArguments.h"

#include "ZentropeUI/AppModel/LaunchArguments.h"

namespace qf::app {

QString libraryFolder(const QStringList& arguments) { return LaunchArguments::parse(arguments).dataDirectory(); }

} // namespace qf::app
