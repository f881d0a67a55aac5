#pragma once
// The context menu of one track in the library tools' lists (BPM Groups,
// Next Track): load on deck A or B, add to the current set or a crate, show
// the file. A plain item list built when the menu opens, in the track
// table's item type, so the rows turn it into a QMenu the same way. No item
// is disabled, asks first or has a shortcut. Main thread.
#include "ZentropeUI/Browser/TrackMenu.h"

#include <QMimeData>

namespace qf {

struct TrackActions {
    using LoadFn = TrackMenu::LoadFn;

    // The crates are read now; each call holds the library weakly, and
    // "Show in File Manager" skips a track that has left the library.
    static std::vector<TrackMenuItem> items(const LibraryTrack& track, LibraryViewModel& library, LoadFn onLoad);

    // A row's drag: the tracks' files as file URLs (text/uri-list); null for none.
    static QMimeData* fileMimeData(const std::vector<const LibraryTrack*>& tracks);
};

} // namespace qf
