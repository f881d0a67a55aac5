/*
 * Wraps the cell painters in two widgets that hold a value and repaint when it changes. A cover
 * asks the artwork cache while painting, shows the placeholder if nothing is there yet, and paints
 * again when the cache's ready signal names its path. The badge stores only the key and its
 * origin; its look is worked out from these and the current notation at each use, so text, tooltip
 * and size agree.
 */
#include "ZentropeUI/Browser/TrackCellViews.h"

#include "ZentropeUI/Browser/ArtworkCache.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace qf {

// ---- the cover ----

ArtworkThumbnail::ArtworkThumbnail(double side, QWidget* parent) : PaintedWidget(parent), side_(side) {
    hideFromAccessibility(this);
    connect(&ArtworkCache::shared(), &ArtworkCache::ready, this, [this](const QString& path) {
        // The signal reaches each thumbnail whatever file it is about, so the path is compared
        // first to avoid needless repaints.
        if (path_ && *path_ == path) update();
    });
}

void ArtworkThumbnail::setPath(std::optional<QString> path) {
    if (path == path_) return;
    path_ = std::move(path);
    update();
}

QSize ArtworkThumbnail::sizeHint() const {
    const int s = int(std::ceil(side_));
    return {s, s};
}

void ArtworkThumbnail::paintControl(QPainter& p, QSizeF size) const {
    // The largest centred square: a widget of 60 × 40 gets a side of 40 starting at x = 10.
    const double side = std::min(size.width(), size.height());
    const QRectF r((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    if (path_) {
        // Decoded at the pixels it covers on screen.
        const double pixels = side * ScaleScope::scaleFor(this) * devicePixelRatioF();
        if (auto image = ArtworkCache::shared().image(*path_, int(std::lround(pixels)))) {
            CellPaint::drawArtwork(p, r, *image);
            return;
        }
    }
    CellPaint::drawPlaceholder(p, r);
}

// ---- the key badge ----

CellPaint::KeyBadgeForm KeyBadge::largeForm() { return {Theme::font(15, Theme::Weight::bold), 8, 4, 0.75}; }

KeyBadge::KeyBadge(QWidget* parent, DisplaySettings& settings) : PaintedWidget(parent), settings_(settings) {
    // The settings are held by reference and must outlive the badge.
    connect(&settings_, &ObservableObject::changed, this, &KeyBadge::refresh);
    refresh();
}

void KeyBadge::setKey(std::optional<MusicalKey> key, bool fromTag) {
    if (key == key_ && fromTag == fromTag_) return;
    key_ = key;
    fromTag_ = fromTag;
    refresh();
}

std::optional<KeyBadgeLook> KeyBadge::look() const {
    return TrackCells::keyBadge(key_, fromTag_, settings_.keyNotation());
}

QString KeyBadge::text() const {
    const auto l = look();
    return l ? l->text : TrackCells::missing;
}

void KeyBadge::refresh() {
    const auto l = look();
    setToolTip(l ? l->tooltip : QString());
    setAccessibleName(l ? l->accessibility : QStringLiteral("No key"));
    // A new key or notation can change the text's width, so the layout has to ask for the size
    // again; a repaint alone would keep the old one.
    updateGeometry();
    update();
}

QSizeF KeyBadge::naturalSize() const {
    const auto l = look();
    // The dash is measured in the font paintControl draws it with; change the two together.
    const QFont f = l ? largeForm().font : Theme::font(17, Theme::Weight::semibold);
    const double w = QFontMetricsF(f).horizontalAdvance(text()) + 2 * largeForm().padding;
    // A text 20 wide gives 20 + 16 = 36, raised to 44; one of 40 gives 56.
    return {std::max(minimumWidth, std::ceil(w)), height};
}

QSize KeyBadge::sizeHint() const {
    const QSizeF s = naturalSize();
    return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
}

void KeyBadge::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(0, 0), size);
    if (const auto l = look()) {
        CellPaint::drawKeyBadge(p, r, *l, largeForm());
        return;
    }
    p.setFont(Theme::font(17, Theme::Weight::semibold));
    p.setPen(Theme::dimText());
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, TrackCells::missing);
}

} // namespace qf
