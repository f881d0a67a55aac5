#pragma once
// The performance-pad block at the bottom of a deck card: a header of six
// mode chips and the controls of the chosen mode, over a row of eight pads
// whose meaning follows the deck's pad mode (hot cues, loops, rolls, slicer,
// beat jumps; the FX page's row). Every pad is a PadFace painted by the row;
// every action is one deck-model call. The only own state is the hot-cue
// rename popover.
//
// The header takes one line when the chips and the mode's controls fit the
// width (in the fullest form that fits), else two: the chips, and the
// fullest controls under them aligned right. It is decided from sizeHint
// widths alone. The block is drawn `margin` inside its own rectangle, so a
// lit pad's glow has room. Main thread.
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/DeckViews/LoopLengthSelector.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/PadFace.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace qf {

class FXRow;
class Popover;

// One pad: our painted button, no focus, its whole rectangle takes the
// pointer; the row paints its face. A click pad reports a completed click
// (`clicked`); a hold pad calls onHoldChange on the press and every move
// while held, and the ender it took at the press on the release, wherever
// the pointer is, or when the press loses its release (hidden, disabled,
// window deactivated or blocked, destroyed).
class PadButton : public QAbstractButton {
public:
    explicit PadButton(int index, QWidget* parent = nullptr);
    ~PadButton() override;

    int index() const { return index_; }
    PadFace face;
    bool holds = false; // a press-and-hold pad (roll, slicer)
    std::function<void()> onHoldChange;
    std::function<void()> onHoldEnd;
    bool isHeld() const { return bool(ender_); }
    // Ends the hold as a release would, at most once.
    void endHold();

protected:
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    int index_;
    std::function<void()> ender_;
};

// The ↻ switch over a set hot cue's top-right corner, 15 × 13.
class LoopSwitch : public PaintedButton {
public:
    static constexpr double width = 15, height = 13, inset = 2;
    explicit LoopSwitch(QWidget* parent = nullptr);
    bool savedLoop = false;
    QSize sizeHint() const override { return {int(width), int(height)}; }
    void paintControl(QPainter& p, QSizeF size) const override;
};

// A mode chip: a ChipButton that may carry the FX page's 5 × 5 dot.
class ModeChip : public ChipButton {
public:
    static constexpr double dotSide = 5;
    ModeChip(const QString& text, ThemeColor accent, QWidget* parent = nullptr);
    void setDot(std::optional<QColor> dot);
    std::optional<QColor> dot() const { return dot_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    std::optional<QColor> dot_;
};

// The slicer length control: ‹ "8 BEATS" ›.
class SlicerLengthControl : public PaintedWidget {
public:
    static constexpr double labelWidth = 56, buttonWidth = 14, spacing = 2, padding = 6, height = 26;
    explicit SlicerLengthControl(DeckViewModel& deck, QWidget* parent = nullptr);
    SymbolButton* fewer() const { return fewer_; }
    SymbolButton* more() const { return more_; }
    QString text() const;
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    DeckViewModel& deck_;
    SymbolButton* fewer_;
    SymbolButton* more_;
};

class PerformancePadsView : public QWidget {
public:
    using PadMode = DeckViewModel::PadMode;
    static constexpr double margin = PadFace::glowRadius; // room for the glow, each side
    static constexpr double chipHeight = 26, lineSpacing = 4, rowSpacing = 6, padHeight = 36, padSpacing = 5;
    static constexpr double chipSpacing = 4, controlSpacing = 3;
    // The least space between the chips and the controls, with the row's
    // spacing on both sides of it.
    static constexpr double fitGap = 12;
    static constexpr double oneLineHeight = chipHeight + rowSpacing + padHeight;                           // 68
    static constexpr double twoLineHeight = chipHeight + lineSpacing + chipHeight + rowSpacing + padHeight; // 98

    explicit PerformancePadsView(DeckViewModel& deck, QWidget* parent = nullptr);
    ~PerformancePadsView() override;

    // ---- texts ----
    static QString beatLabel(double beats);
    static QString modeHelp(PadMode mode);
    static QString hotCueHelp(int slot, const std::optional<HotCue>& cue, bool looping);
    static QString modeLabel(PadMode mode);

    // ---- header fitting ----
    struct Arrangement {
        int detail = 0;        // the controls' form: 0 fullest … 2
        bool twoLines = false; // chips, then controls(0) right-aligned under them
        bool operator==(const Arrangement&) const = default;
    };
    // The header's controls of the current mode at a detail level, in order.
    std::vector<QWidget*> modeControls(int detail) const;
    double controlsWidth(int detail) const;
    double chipsWidth() const;
    // The arrangement for a content width (full-size points, margins excluded).
    Arrangement arrangementFor(double width) const;
    Arrangement arrangement() const { return arrangement_; }
    // The block's content height at a content width: 68 or 98.
    double heightFor(double width) const;
    // The content width the header fits in, as its host measured it (so host
    // and block agree to the point); none: the block's own.
    void setFitWidth(std::optional<double> width) { fitWidth_ = width; }
    // The widget's full-size rectangle for a content rectangle of the panel.
    static QRectF outerRect(const QRectF& content) { return content.adjusted(-margin, -margin, margin, margin); }

    // ---- parts ----
    ModeChip* modeChip(PadMode mode) const { return chips_[std::size_t(mode)]; }
    PadButton* pad(int i) const { return pads_[std::size_t(i)]; }
    QWidget* padRow() const { return row_; }
    FXRow* fxRow() const { return fxRow_; }
    LoopSwitch* loopSwitch(int slot) const { return switches_[std::size_t(slot)]; }
    LoopLengthSelector* hotCueSelector() const { return hotCueSelector_; }
    ChipButton* loopInChip() const { return loopIn_; }
    ChipButton* loopOutChip() const { return loopOut_; }
    ChipButton* reloopChip() const { return reloop_; }
    LoopLengthSelector* loopSelector() const { return loopSelector_; }
    ChipButton* moveBackChip() const { return moveBack_; }
    ChipButton* moveForwardChip() const { return moveForward_; }
    SlicerLengthControl* slicerControl() const { return slicer_; }

    // ---- hot cues ----
    // The context menu of a hot-cue pad, built fresh (the view keeps it).
    QMenu* hotCueMenu(int slot);
    // Opens the rename popover on a set cue, the field holding its label.
    void beginRename(int slot);
    void commitRename();
    std::optional<int> renamingSlot() const { return renamingSlot_; }
    QString renameText() const { return renameText_; }
    Popover* renamePopover() const { return popover_; }
    QLineEdit* renameField() const { return field_; }

    // Rereads the deck and lays out again.
    void refresh();
    // Told after the block's height changed (the panel lays out again).
    std::function<void()> onHeightChange;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    void configurePad(int i);
    void hotCuePad(int i);
    void loopPad(int i);
    void rollPad(int i);
    void slicerPad(int i);
    void jumpPad(int i);
    void padClicked(int i);
    void openRename();
    bool isRunningLoop(const HotCue& cue) const;
    std::optional<HotCue> cueAt(int slot) const;

    DeckViewModel& deck_;
    std::array<ModeChip*, 6> chips_{};
    std::array<PadButton*, 8> pads_{};
    std::array<LoopSwitch*, 8> switches_{};
    QWidget* row_;
    FXRow* fxRow_;
    LoopLengthSelector* hotCueSelector_;
    ChipButton* loopIn_;
    ChipButton* loopOut_;
    ChipButton* reloop_;
    LoopLengthSelector* loopSelector_;
    ChipButton* moveBack_;
    ChipButton* moveForward_;
    SlicerLengthControl* slicer_;
    std::optional<PadMode> shownMode_;
    Arrangement arrangement_;
    double lastHeight_ = oneLineHeight;
    std::optional<double> fitWidth_;
    QPointer<QMenu> menu_;
    QPointer<Popover> popover_;
    QPointer<QLineEdit> field_;
    std::optional<int> renamingSlot_;
    QString renameText_;
};

} // namespace qf
