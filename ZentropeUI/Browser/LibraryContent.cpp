/*
 * Chooses what fills the Library tab from the model's current state and supplies the texts for the
 * two kinds of placeholder; nothing is kept between calls.
 */
#include "ZentropeUI/Browser/LibraryContent.h"

#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

namespace qf {

LibraryContent libraryContent(const LibraryViewModel& library) {
    using Kind = LibraryViewModel::SidebarItem::Kind;
    // The history is tested first, so it opens even when the library has no tracks.
    if (library.sidebar().kind == Kind::history) return LibraryContent::history;
    if (library.tracks().empty()) return LibraryContent::emptyLibrary;
    if (library.visibleTracks().empty()) return LibraryContent::noMatch;
    return LibraryContent::table;
}

EmptyState noMatchState(const LibraryViewModel& library) {
    // A filter counts before the sidebar: an empty crate with a filter set says "No matches", and
    // only without one does it ask for tracks to be dragged in.
    if (library.effectiveFilter().isActive())
        return {QStringLiteral("search"), QStringLiteral("No matches"),
                QStringLiteral("Try another search or clear the filters. Search matches title, artist, genre, BPM "
                               "(e.g. 95) or key (e.g. 8A).")};
    const bool crate = library.sidebar().kind == LibraryViewModel::SidebarItem::Kind::crate;
    return {QStringLiteral("tray"), QStringLiteral("Nothing here yet"),
            crate ? QStringLiteral("Drag tracks from the library onto this crate in the sidebar.")
                  : QStringLiteral("No tracks in this view.")};
}

EmptyState emptyLibraryState() {
    return {QStringLiteral("library.empty"), QStringLiteral("Your library is empty"),
            QStringLiteral("Drag music files or folders anywhere onto this window, or import them. Quillfen Pro "
                           "detects BPM, beat grid, key and energy in the background.")};
}

} // namespace qf
