#pragma once
// The sidebar's lasting actions as model calls, so a menu command can do
// what the sidebar's "+" menu does. Main thread.
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <optional>

namespace qf::SidebarActions {

// Creates "New Crate" and selects it; none when the store failed (the
// model's message says why), with the selection left as it was.
std::optional<Crate> newCrate(LibraryViewModel& library);
// The smart crate editor's end: an id selects that crate.
void editorDone(LibraryViewModel& library, std::optional<LibraryViewModel::CrateID> crate);

} // namespace qf::SidebarActions
