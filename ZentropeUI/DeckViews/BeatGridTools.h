#pragma once
// The beat-grid tools of a deck: the GRID chip in the transport row, showing
// the track's stored BPM, and the popover it opens: tap tempo, a typed BPM,
// half and double, grid nudges and the downbeat at the playhead. Every edit
// is one deck-model call (the library stores it with undo); the tools keep
// only the field's text. The popover is a window of its own, not scaled by
// the deck row. Main thread.
#include "ZentropeUI/Foundation/Controls.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace qf {

class DeckViewModel;
class Popover;

// The track's bpm, else its tagBPM, with two decimals; empty without a
// track or either.
QString storedBPMText(const DeckViewModel& deck);

// The BPM field: a frameless line edit that takes focus only on a click.
class BPMField : public QLineEdit {
public:
    explicit BPMField(QWidget* parent = nullptr);
    std::function<void()> onFocusLost;

protected:
    void focusOutEvent(QFocusEvent* e) override;
};

class BeatGridToolsView : public QWidget {
public:
    explicit BeatGridToolsView(DeckViewModel& deck, QWidget* parent = nullptr);

    // A typed BPM: "," reads as ".", spaces and tabs are trimmed, then the
    // whole text must be one number (a leading "+" allowed); none otherwise.
    // Never through a locale.
    static std::optional<double> parseBPM(const QString& text);

    ChipButton* tapChip() const { return tap_; }
    BPMField* field() const { return field_; }
    ChipButton* halfChip() const { return half_; }
    ChipButton* doubleChip() const { return double_; }
    ChipButton* earlierChip() const { return earlier_; }
    ChipButton* laterChip() const { return later_; }
    ChipButton* downbeatChip() const { return downbeat_; }

    // The stored text into the field unless it has focus.
    void syncText();
    void commit();
    void refresh();

protected:
    void showEvent(QShowEvent*) override;

private:
    DeckViewModel& deck_;
    ChipButton* tap_;
    BPMField* field_;
    ChipButton* half_;
    ChipButton* double_;
    ChipButton* earlier_;
    ChipButton* later_;
    ChipButton* downbeat_;
};

// The GRID chip: on while its popover shows, disabled without a track.
class GridButton : public ChipButton {
public:
    explicit GridButton(DeckViewModel& deck, QWidget* parent = nullptr);
    ~GridButton() override;

    bool showing() const { return showing_; }
    // The popover while it shows (and the last one after it closed).
    Popover* popover() const { return popover_; }
    BeatGridToolsView* tools() const { return tools_; }
    void toggle();
    void refresh();

private:
    void open();

    DeckViewModel& deck_;
    bool showing_ = false;
    QPointer<Popover> popover_;
    QPointer<BeatGridToolsView> tools_;
};

} // namespace qf
