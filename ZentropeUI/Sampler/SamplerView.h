#pragma once
// The Sampler tab: the toolbar (level, start on the beat, the hint, Stop All)
// over one row of eight pad cells, each with its number, name, tempo, menu,
// trigger, mode and SYNC chips and level. Every control reads the sampler
// model and calls it; the view keeps only the rename being typed. Each pad's
// menu loads from five sources (a file, the selected track, a saved
// Announcer drop, a bridge clip, and a drop on the pad) and renames,
// recolours or clears it. The "Sampler" alert shows the model's message.
// Main thread.
#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/Sampler/SamplerViewModel.h"
#include "ZentropeUI/Sampler/StarterPads.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace qf {

class BridgeViewModel;
class LibraryViewModel;
class PanelScroll;
class Popover;
class SamplerView;

// The pad number in a circle of the pad colour.
class PadBadge : public PaintedWidget {
public:
    explicit PadBadge(int index, QWidget* parent = nullptr);
    void setLook(QColor color, bool empty);
    QSize sizeHint() const override { return {18, 18}; }
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    int index_;
    QColor color_;
    bool empty_ = true;
};

// The pad's large button; its glow is drawn by the cell behind it.
class PadTrigger : public PaintedButton {
public:
    enum class Content { dropAudio, play, stop, waveform, spinner };
    static constexpr double triggerHeight = 32, radius = 8;
    explicit PadTrigger(QWidget* parent = nullptr);
    void setLook(QColor color, bool playing, bool hasSound, Content content);
    Content content() const { return content_; }
    bool isLit() const { return playing_; }
    QSize sizeHint() const override { return {60, int(triggerHeight)}; }
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QColor color_;
    bool playing_ = false, hasSound_ = false;
    Content content_ = Content::dropAudio;
};

class SamplerPadCell : public QWidget {
public:
    static constexpr double radius = 10, padding = 6, footerHeight = 20;
    SamplerPadCell(SamplerView& view, int index, FrameClock& clock, QWidget* parent = nullptr);
    int index() const { return index_; }
    void refresh();

    PadBadge* badge() const { return badge_; }
    LineText* nameText() const { return name_; }
    PaintedText* tempoText() const { return tempo_; }
    MenuButton* menuButton() const { return menu_; }
    PadTrigger* trigger() const { return trigger_; }
    RenderSpinner* spinner() const { return spinner_; }
    StemChip* modeChip() const { return mode_; }
    StemChip* syncChip() const { return sync_; }
    LineSlider* levelSlider() const { return level_; }
    QWidget* footer() const { return footer_; }
    // The menu as the button opens it.
    void fillMenu(QMenu& menu);
    // A drop of local files: the first loads, matched to a library track by its URL.
    bool dropFiles(const QList<QUrl>& urls);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeChips();
    void centreSpinner();

    SamplerView& view_;
    int index_;
    PadBadge* badge_;
    LineText* name_;
    PaintedText* tempo_;
    MenuButton* menu_;
    PadTrigger* trigger_;
    RenderSpinner* spinner_;
    QWidget* footer_;
    StemChip* mode_;
    StemChip* sync_;
    LineSlider* level_;
    RoundedGlow glow_;
    QColor color_;
    bool playing_ = false;
};

class SamplerView : public QWidget {
    Q_OBJECT
public:
    // The saved Announcer drops, newest first (empty: none).
    using DropsSource = std::function<SavedDrops()>;
    // `bridges` may be null (no clip source).
    SamplerView(SamplerViewModel& sampler, LibraryViewModel& library, DropsSource drops, BridgeViewModel* bridges,
                FrameClock& clock, QWidget* parent = nullptr);
    ~SamplerView() override;

    SamplerViewModel& sampler() const { return sampler_; }
    LibraryViewModel& library() const { return library_; }
    SavedDrops drops() const;
    BridgeViewModel* bridges() const { return bridges_; }

    PanelScroll* scroll() const { return scroll_; }
    QWidget* toolbar() const { return toolbar_; }
    LineSlider* volumeSlider() const { return volume_; }
    QCheckBox* quantizeBox() const { return quantize_; }
    LineText* hintText() const { return hint_; }
    ChipButton* stopAllButton() const { return stopAll_; }
    SamplerPadCell* cell(int i) const { return cells_.at(std::size_t(i)); }
    QMessageBox* alert() const { return alert_; }

    // The rename popover (open exactly while renaming() holds a pad).
    std::optional<int> renaming() const { return renaming_; }
    const QString& renameText() const { return renameText_; }
    Popover* renamePopover() const { return popover_; }
    QLineEdit* renameField() const { return renameField_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    void startRename(int pad);
    void commitRename();
    void cancelRename();

private:
    void refresh();
    void presentMessage();
    QWidget* makeToolbar();
    void makePopover();

    SamplerViewModel& sampler_;
    LibraryViewModel& library_;
    DropsSource drops_;
    QPointer<BridgeViewModel> bridges_;
    PanelScroll* scroll_;
    QWidget* toolbar_;
    LineSlider* volume_;
    QCheckBox* quantize_;
    LineText* hint_;
    ChipButton* stopAll_;
    std::array<SamplerPadCell*, SamplerViewModel::padCount> cells_{};
    QPointer<QMessageBox> alert_;
    std::optional<int> renaming_;
    QString renameText_;
    Popover* popover_ = nullptr;
    QLineEdit* renameField_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

// The pad colour of a colour index: its lowest three bits pick the cue colour.
QColor padColor(std::int64_t colorIndex);
// The tempo a LOOP pad shows: the rounded BPM, or none when it is not a
// usable number.
std::optional<QString> padTempoText(const SamplerPad& pad);

} // namespace qf
