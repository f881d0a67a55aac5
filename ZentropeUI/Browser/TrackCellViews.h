#pragma once
// The cover thumbnail and the key badge as widgets, for the deck headers,
// painted with the table's cell painters. They paint in full-size points,
// so a deck row's scale applies. Main thread.
#include "Analysis/MusicalKey.h"
#include "ZentropeUI/Browser/TrackCellPainters.h"
#include "ZentropeUI/Browser/TrackCells.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/Painted.h"

#include <QString>

#include <optional>

namespace qf {

// A track's cover as a square of `side` points: the cached image for its
// file when decoded, else the placeholder. Decoding runs off the main
// thread; the thumbnail repaints when the cache has it.
class ArtworkThumbnail : public PaintedWidget {
public:
    explicit ArtworkThumbnail(double side, QWidget* parent = nullptr);
    void setPath(std::optional<QString> path);
    const std::optional<QString>& path() const { return path_; }
    double side() const { return side_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    double side_;
    std::optional<QString> path_;
};

// The large key badge of a deck: 15 bold, padded 8, at least 44 × 24,
// radius 4; "—" in the dim ink without a key. Follows the key notation.
class KeyBadge : public PaintedWidget {
public:
    static constexpr double minimumWidth = 44, height = 24;
    static CellPaint::KeyBadgeForm largeForm();

    explicit KeyBadge(QWidget* parent = nullptr, DisplaySettings& settings = DisplaySettings::shared());
    void setKey(std::optional<MusicalKey> key, bool fromTag);
    // The look now; none without a key.
    std::optional<KeyBadgeLook> look() const;
    // The text shown ("—" without a key).
    QString text() const;
    QSizeF naturalSize() const;
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    void refresh();

    DisplaySettings& settings_;
    std::optional<MusicalKey> key_;
    bool fromTag_ = true;
};

} // namespace qf
