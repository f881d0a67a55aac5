/*
 * Holds behaviour that several item lists share: a common look, a popup menu of track actions, and
 * dragging a row as a file. The drag works from a pressed index that the list stores on a press;
 * dragOnMove() decides when the pointer has gone far enough and hands over to dragRow().
 */
#include "ZentropeUI/LibraryTools/ToolLists.h"

#include "ZentropeUI/Browser/TrackTable.h"
#include "ZentropeUI/Foundation/DestructiveMenu.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>
#include <QMimeData>
#include <QScrollBar>

namespace qf::ToolLists {

// The background is left clear, so a list that needs a colour paints it itself before its rows.
void style(QAbstractItemView& view) {
    view.setFrameShape(QFrame::NoFrame);
    view.setAutoFillBackground(false);
    view.viewport()->setAutoFillBackground(false);
    view.setStyleSheet(QStringLiteral("QAbstractItemView { background: transparent; }"));
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setSelectionMode(QAbstractItemView::NoSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setMouseTracking(true);
    view.setDragEnabled(true);
    view.setDragDropMode(QAbstractItemView::DragOnly);
    view.setDefaultDropAction(Qt::CopyAction);
}

QMenu* popupTrackActions(QWidget* parent, const LibraryTrack& track, LibraryViewModel& library,
                         const TrackActions::LoadFn& onLoad, QPoint globalPos) {
    auto* menu = new DestructiveMenu(parent);
    menu->setObjectName(QStringLiteral("trackActions"));
    // popup() returns at once, so the menu lives on the heap and frees itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    TrackTable::fillMenu(*menu, TrackActions::items(track, library, onLoad));
    menu->popup(globalPos);
    return menu;
}

void dragRow(QAbstractItemView& view, const QModelIndex& index) {
    if (!index.isValid() || !view.model()) return;
    QMimeData* mime = view.model()->mimeData({index});
    if (!mime) return;
    auto* drag = new QDrag(&view);
    // The drag takes ownership of the data; exec() then blocks in its own event loop until the
    // drop or a cancel. Copy is the only action offered.
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool dragOnMove(QAbstractItemView& view, QModelIndex& pressed, QPoint pressedAt, const QMouseEvent& move) {
    if (!(move.buttons() & Qt::LeftButton) || !pressed.isValid() || !(pressed.flags() & Qt::ItemIsDragEnabled))
        return false;
    // The distance is the sum of both axes: with a threshold of 10, 6 across and 5 down make 11
    // and start the drag.
    if ((move.position().toPoint() - pressedAt).manhattanLength() < QApplication::startDragDistance()) return false;
    const QModelIndex index = pressed;
    // Cleared before the blocking drag, so moves handled meanwhile cannot start a second one.
    pressed = QModelIndex();
    dragRow(view, index);
    return true;
}

} // namespace qf::ToolLists
