#include "ZentropeUI/Foundation/PanelListView.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

namespace qf {

PanelListView::PanelListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    // The viewport paints the panel colour itself, so it is opaque: a row's
    // repaint stops at the list instead of repainting the panel behind it.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setUniformItemSizes(false);
    setMovement(Static);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(true);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(NoEditTriggers);
}

void PanelListView::paintEvent(QPaintEvent* event) {
    {
        QPainter p(viewport());
        p.fillRect(event->rect(), Theme::panel());
    }
    QListView::paintEvent(event);
}

void PanelListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        removeSelected();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void PanelListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    if (QMenu* menu = makeRowMenu(index.row())) menu->popup(event->globalPos());
}

void PanelListView::startDrag(Qt::DropActions) {
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(indexes));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

} // namespace qf
