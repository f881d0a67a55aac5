#pragma once
// The theme's colours on Qt's own widgets (fields, check boxes, pop-ups,
// scroll bars) inside a painted sheet or panel, whatever the desktop's
// palette is. Main thread.
#include <QColor>

class QWidget;

namespace qf {

// `base` fills fields; selections are the deck A blue with white text.
void applyStockPalette(QWidget* widget, const QColor& base);

} // namespace qf
