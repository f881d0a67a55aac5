#pragma once
// The stems strip of a deck card: "STEMS", then the split's progress, its
// failure, or the VOCALS / DRUMS / INST chips that mute and unmute the
// stems (Alt-click solos; the model reads Alt). Disabled unless the stems
// are ready. The progress bar is painted here, at fixed widths, so updates
// never move the layout. No state of its own. Main thread.
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/Painted.h"

#include <array>

namespace qf {

class StemChip;

class StemsView : public PaintedWidget {
public:
    static constexpr double stripHeight = 26, spacing = 5, barWidth = 90, barHeight = 4, progressTextWidth = 92;
    StemsView(DeckViewModel& deck, bool alignTrailing, QWidget* parent = nullptr);
    StemChip* chip(Stem stem) const { return chips_[std::size_t(stem)]; }
    // What the status content reads in text ("Splitting 42%", the failure),
    // empty while the chips show.
    QString statusText() const;
    // The progress shown, 0…1 (bad values clamped).
    double shownProgress() const;
    // Full-size rectangles of the parts, for layout and tests.
    QRectF labelRect() const;
    QRectF barRect() const;
    static QString chipTooltip(Stem stem, bool ready, bool hasVocalStem);
    static QString accessibleChipName(Stem stem, bool on);
    void refresh();
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    using Kind = DeckViewModel::StemStatus::Kind;
    double contentWidth() const;
    double startX() const;

    DeckViewModel& deck_;
    bool alignTrailing_;
    std::array<StemChip*, 3> chips_{};
};

} // namespace qf
