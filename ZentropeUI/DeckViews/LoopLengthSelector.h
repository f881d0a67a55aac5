#pragma once
// The loop-length selector of the pad block: ‹ [length / LOOP] › on one
// raised background, bordered in the loop colour while looping. The
// chevrons step the deck's loop length (a running loop halves or doubles),
// the middle button starts or leaves a loop of that length. No state of its
// own; every control is one deck-model call. Main thread.
#include "ZentropeUI/DeckModel/DeckViewModel.h"
#include "ZentropeUI/Foundation/PaintedText.h"

namespace qf {

// The middle button: the length over "LOOP", filled in the loop colour
// while looping.
class LoopButton : public PaintedButton {
public:
    static constexpr double buttonWidth = 38, buttonHeight = 24, radius = 4;
    explicit LoopButton(QWidget* parent = nullptr);
    QString label; // the length, beatLabel(loopLength)
    bool looping = false;
    QSize sizeHint() const override { return {int(buttonWidth), int(buttonHeight)}; }
    void paintControl(QPainter& p, QSizeF size) const override;
};

class LoopLengthSelector : public PaintedWidget {
public:
    static constexpr double chevronWidth = 18, selectorWidth = 74, selectorHeight = 26; // 18 + 38 + 18
    explicit LoopLengthSelector(DeckViewModel& deck, QWidget* parent = nullptr);
    SymbolButton* shorter() const { return shorter_; }
    LoopButton* loopButton() const { return loop_; }
    SymbolButton* longer() const { return longer_; }
    // The border's colour now.
    QColor borderColor() const;
    void refresh();
    QSize sizeHint() const override { return {int(selectorWidth), int(selectorHeight)}; }
    void paintControl(QPainter& p, QSizeF size) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    DeckViewModel& deck_;
    SymbolButton* shorter_;
    LoopButton* loop_;
    SymbolButton* longer_;
};

} // namespace qf
