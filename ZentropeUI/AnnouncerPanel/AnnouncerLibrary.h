#pragma once
// Fills the Announcer tab's right-hand column with the drops and sounds
// library, and shows the API key sheet, window-modal on the tab's window,
// exactly while the tab's showingKeySheet is true: built afresh at each
// showing, and any way of closing it clears the flag. Main thread.
namespace qf {

class AnnouncerLibraryPane;
class AnnouncerView;
class AnnouncerViewModel;
class APIKeySheet;
class AppModel;

AnnouncerLibraryPane* installAnnouncerLibrary(AnnouncerView& view, AnnouncerViewModel& model, AppModel& app);
// The sheet on show for `view`, or null.
APIKeySheet* shownKeySheet(AnnouncerView& view);

} // namespace qf
