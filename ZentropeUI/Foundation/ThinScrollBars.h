#pragma once
// The thin scroll bars of the panels' lists (the track table, the crate
// list, the controller views), as a style sheet for a scroll bar or for the
// scroll area holding it. Main thread.
#include <QString>

namespace qf {

inline QString thinScrollBarStyle() {
    return QStringLiteral(
        "QScrollBar { background: transparent; width: 10px; height: 10px; margin: 0; }"
        "QScrollBar::handle { background: rgba(255,255,255,40); border-radius: 4px; min-height: 24px; min-width: 24px; margin: 1px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
}

} // namespace qf
