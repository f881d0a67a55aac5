#pragma once
// The tutorial's full-window chapter card: black at 0.88 over the window,
// "QUILLFEN PRO" in the deck A accent, the title and an optional subtitle,
// centred. Painted by the overlay. Main thread.
#include "ZentropeUI/Harness/TutorialPresentation.h"

#include <QRectF>

class QPainter;

namespace qf::tutorial {

class TitleCard {
public:
    explicit TitleCard(Card card) : card_(std::move(card)) {}
    const Card& card() const { return card_; }

    struct Layout {
        QRectF brand, title;
        std::optional<QRectF> subtitle;
    };
    // Where the texts go in `area` (the title and subtitle wrap to its width).
    Layout layout(const QRectF& area) const;

    void paint(QPainter& painter, const QRectF& area) const;

private:
    Card card_;
};

} // namespace qf::tutorial
