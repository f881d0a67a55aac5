#pragma once
// What the BPM Groups and Next Track lists share: their look (frameless,
// transparent, vertical only, no selection), the track actions menu opened
// over a row, and a row's drag of its file. Main thread.
#include "ZentropeUI/LibraryTools/TrackActions.h"

#include <QAbstractItemView>
#include <QMenu>

namespace qf {

namespace ToolLists {

// Styled as the side panels' scroll areas are.
void style(QAbstractItemView& view);
// The track actions menu for `track`, opened with popup() at `globalPos`;
// deleted when it closes.
QMenu* popupTrackActions(QWidget* parent, const LibraryTrack& track, LibraryViewModel& library,
                         const TrackActions::LoadFn& onLoad, QPoint globalPos);
// Drags the file of the row at `index` (the model's mimeData).
void dragRow(QAbstractItemView& view, const QModelIndex& index);
// Qt drags only selected rows, and these lists select none: the row pressed
// at `pressedAt` is dragged once the pointer has moved far enough. True
// when the move started a drag.
bool dragOnMove(QAbstractItemView& view, QModelIndex& pressed, QPoint pressedAt, const QMouseEvent& move);

} // namespace ToolLists

} // namespace qf
