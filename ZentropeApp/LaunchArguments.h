#pragma once
// What the launch arguments choose before anything starts.
#include <QString>
#include <QStringList>

namespace qf::app {

// The value after the first "--library", when one follows it (relative to
// the working directory); otherwise the program's data folder. The folder
// need not exist yet.
QString libraryFolder(const QStringList& arguments);

} // namespace qf::app
