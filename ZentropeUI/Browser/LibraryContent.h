#pragma once
// What the Library tab shows, decided from the library model alone: the
// history, the empty-library placeholder, the no-match placeholder or the
// track table, the first that applies in that order; and the texts of the
// no-match placeholder. Main thread.
#include <QString>

namespace qf {

class LibraryViewModel;

enum class LibraryContent { history, emptyLibrary, noMatch, table };

struct EmptyState {
    QString iconId; // our icon id
    QString title;
    QString description;
};

LibraryContent libraryContent(const LibraryViewModel& library);
EmptyState noMatchState(const LibraryViewModel& library);
EmptyState emptyLibraryState();

} // namespace qf
