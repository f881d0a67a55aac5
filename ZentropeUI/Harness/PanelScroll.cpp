#include "ZentropeUI/Harness/PanelScroll.h"

#include "ZentropeUI/Harness/DevFlags.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qf {

PanelScroll::PanelScroll(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    if (DevSnapshot::isActive()) {
        content->setParent(this);
        placeFlat();
        return;
    }
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area_->setWidgetResizable(true);
    area_->viewport()->setAutoFillBackground(false);
    area_->setAutoFillBackground(false);
    area_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area_->setWidget(content);
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area_);
}

void PanelScroll::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!area_) placeFlat();
}

// The content's own height for the panel's width, placed from the top; a
// child is clipped by its parent, so what lies below is cut off.
void PanelScroll::placeFlat() {
    if (!content_) return;
    const int w = width();
    const int h = content_->hasHeightForWidth() ? content_->heightForWidth(w) : content_->sizeHint().height();
    content_->setGeometry(0, 0, w, std::max(h, 0));
}

} // namespace qf
