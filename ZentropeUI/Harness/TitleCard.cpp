#include "ZentropeUI/Harness/TitleCard.h"

#include <QPainter>

namespace qf::tutorial {

TitleCard::Layout TitleCard::layout(const QRectF& area) const { return {area, area, std::nullopt}; }

void TitleCard::paint(QPainter&, const QRectF&) const {}

} // namespace qf::tutorial
