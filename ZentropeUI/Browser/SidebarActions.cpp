/*
 * Moves the library model's selection by assigning its sidebar item, and only when there is a
 * crate id, so an empty result selects nothing new.
 */
#include "ZentropeUI/Browser/SidebarActions.h"

namespace qf::SidebarActions {

std::optional<Crate> newCrate(LibraryViewModel& library) {
    auto crate = library.createCrate(QStringLiteral("New Crate"));
    if (crate) library.sidebar = LibraryViewModel::SidebarItem::crate(crate->id);
    return crate;
}

void editorDone(LibraryViewModel& library, std::optional<LibraryViewModel::CrateID> crate) {
    if (crate) library.sidebar = LibraryViewModel::SidebarItem::crate(*crate);
}

} // namespace qf::SidebarActions
