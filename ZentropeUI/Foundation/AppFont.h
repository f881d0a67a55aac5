#pragma once
// Qt's own widgets (menus, tooltips, alerts, the file chooser) in the pinned
// family, so they read like the painted controls. Call once the QApplication
// exists. Main thread.
namespace qf {
void usePinnedApplicationFont();
} // namespace qf
