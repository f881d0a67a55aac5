#pragma once
// One walk of a folder tree for the event streams: symbolic links to folders
// are never entered, nor folders whose name starts with "." or ends with
// ".download" (any case). Names that are not valid UTF-8 are skipped.
#include <QString>

#include <functional>

namespace qf::files {

// True for a folder name the streams never enter.
bool isSkippedFolderName(const QString& name);

// Calls onFolder for the root and every entered folder below it (parents
// first), onFile (when given) for every other entry that is not a folder.
// Without onFile, entries the listing marks as plain files are not even
// decoded. Returns false
// when the root itself could not be opened. `stopped` (when given) is asked
// before each folder; once it says true the walk ends early.
bool walkTree(const QString& root, const std::function<void(const QString&)>& onFolder,
              const std::function<void(const QString&)>& onFile, const std::function<bool()>& stopped = {});

} // namespace qf::files
