#pragma once
// The Bridges tab: the clip list, the capture column and the make-a-bridge
// column with its tempo-ramp chart, side by side, on BridgeViewModel. Every
// column re-reads what it shows on its models' changed; the views keep no
// state beyond the texts being typed. The "Bridges" alert shows the model's
// errorMessage. Main thread.
#include "ZentropeUI/Bridges/BridgeViewModel.h"
#include "ZentropeUI/Foundation/WrappedText.h"
#include "ZentropeUI/Bridges/BridgesText.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/FrameClock.h"
#include "ZentropeUI/Foundation/SmallControls.h" // LineText, RenderSpinner

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QMessageBox;
class QVBoxLayout;
class QChartView;
class QChart;
class QValueAxis;
class QLineSeries;

namespace qf {

class DeckViewModel;
class LibraryViewModel;
class PanelScroll;
class SegmentedPicker;

// The listen button and the stepper arrows: one drawIcon glyph, painted.
class GlyphButton : public PaintedButton {
public:
    GlyphButton(const QString& iconId, double size, QColor color, QWidget* parent = nullptr);
    void setGlyph(const QString& iconId, QColor color);
    QString glyph() const { return glyph_; }
    QColor glyphColor() const { return color_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString glyph_;
    double size_;
    QColor color_;
};

// One clip of the list: listen button, name and line, "IN USE" when selected.
class ClipRow : public QWidget {
    Q_OBJECT
public:
    ClipRow(BridgeViewModel& bridges, const BridgeClip& clip, QWidget* parent = nullptr);
    const BridgeClip& clip() const { return clip_; }
    GlyphButton* listenButton() const { return listen_; }
    QString nameText() const { return name_->text(); }
    QString lineText() const { return line_->text(); }
    bool isInUseShown() const { return !inUse_->isHidden(); }
    bool isSelected() const { return selected_; }
    // The context menu's actions (built when asked).
    QMenu* makeMenu();
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    BridgeViewModel& bridges_;
    BridgeClip clip_;
    GlyphButton* listen_;
    LineText* name_;
    LineText* line_;
    PaintedText* inUse_;
    bool selected_ = false;
};

class ClipListColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 330;
    explicit ClipListColumn(BridgeViewModel& bridges, QWidget* parent = nullptr);
    ChipButton* importButton() const { return import_; }
    QList<ClipRow*> rows() const { return rows_; }
    bool isEmptyShown() const { return empty_ != nullptr; }
    void importLoop();

private:
    void refresh();

    BridgeViewModel& bridges_;
    ChipButton* import_;
    QVBoxLayout* body_;
    QWidget* empty_ = nullptr;
    PanelScroll* scroll_ = nullptr;
    QList<ClipRow*> rows_;
    BridgeViewModel::Clips shownClips_;
    bool built_ = false;
};

class CaptureColumn : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 360;
    CaptureColumn(BridgeViewModel& bridges, std::vector<DeckViewModel*> decks, QWidget* parent = nullptr);
    SegmentedPicker* deckPicker() const { return deckPicker_; }
    QComboBox* barsBox() const { return bars_; }
    QLineEdit* nameField() const { return name_; }
    PillButton* atPlayheadButton() const { return atPlayhead_; }
    PillButton* activeLoopButton() const { return activeLoop_; }
    QString trackLineText() const { return trackLine_->text(); }
    QString suggestionsPlaceholder() const;
    // Title, time, Jump and Capture of each suggestion row.
    struct SuggestionRow {
        PaintedText* title;
        PaintedText* time;
        TextButton* jump;
        TextButton* capture;
    };
    const std::vector<SuggestionRow>& suggestionRows() const { return suggestionRows_; }
    DeckViewModel& shownDeck() const;
    int refreshCount() const { return refreshCount_; }

private:
    void refresh();
    void refreshSuggestionsIfNeeded();
    void rebuildSuggestions();

    BridgeViewModel& bridges_;
    std::vector<DeckViewModel*> decks_;
    SegmentedPicker* deckPicker_;
    QComboBox* bars_;
    LineText* trackLine_;
    QWidget* captureRow_;
    QLineEdit* name_;
    PillButton* atPlayhead_;
    PillButton* activeLoop_;
    PaintedText* placeholder_;
    QVBoxLayout* suggestionsBox_;
    std::vector<SuggestionRow> suggestionRows_;
    BridgeViewModel::Suggestions shownSuggestions_;
    std::vector<QMetaObject::Connection> deckConnections_;
    std::optional<BridgesText::SuggestionKey> lastKey_;
    int connectedDeck_ = -1;
    int refreshCount_ = 0;
};

// A tempo field: the value in the user's locale, Return clamps it to
// 40…220, leaving the field stores it as typed; two arrows step it by one.
class BpmField : public QWidget {
    Q_OBJECT
public:
    BpmField(const QString& label, Binding<double> value, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    GlyphButton* upButton() const { return up_; }
    GlyphButton* downButton() const { return down_; }
    void refresh();

private:
    Binding<double> value_;
    QLineEdit* field_;
    GlyphButton* up_;
    GlyphButton* down_;
};

// The chart of the bridge's tempo over its bars.
class TempoRampChartView : public QWidget {
    Q_OBJECT
public:
    explicit TempoRampChartView(QWidget* parent = nullptr);
    void setValues(double start, double end, std::int64_t intro, std::int64_t ramp, std::int64_t outro);
    QChartView* chartView() const { return view_; }
    QChart* chart() const;
    PaintedText* titleLabel() const { return label_; }
    // A bar and tempo mapped to this widget's coordinates.
    QPointF position(double bar, double bpm) const;

private:
    PaintedText* label_;
    QChartView* view_;
    std::optional<std::array<double, 5>> shown_;
};

class MakeBridgeColumn : public QWidget {
    Q_OBJECT
public:
    using LoadFn = std::function<void(const LibraryTrack&, std::optional<int>)>;
    MakeBridgeColumn(BridgeViewModel& bridges, LibraryViewModel& library, std::vector<DeckViewModel*> decks,
                     LoadFn onLoad, FrameClock& clock, QWidget* parent = nullptr);
    PanelScroll* controls() const { return scroll_; }
    LineText* clipNameText() const { return clipName_; }
    BpmField* fromField() const { return from_; }
    BpmField* toField() const { return to_; }
    PillButton* useDecksButton() const { return useDecks_; }
    QComboBox* picker(int i) const { return pickers_[std::size_t(i)]; } // intro, ramp, outro
    PillButton* previewButton() const { return preview_; }
    PillButton* saveButton() const { return save_; }
    PillButton* loadButton() const { return load_; }
    RenderSpinner* spinner() const { return spinner_; }
    WrappedText* statusText() const { return status_; }
    TextButton* legacyButton() const { return legacy_; }
    TempoRampChartView* chart() const { return chart_; }
    void save();
    void load();

private:
    void refresh();
    void refreshLegacy();

    BridgeViewModel& bridges_;
    LibraryViewModel& library_;
    std::vector<DeckViewModel*> decks_;
    LoadFn onLoad_;
    PanelScroll* scroll_;
    LineText* clipName_;
    BpmField* from_;
    BpmField* to_;
    PillButton* useDecks_;
    std::array<QComboBox*, 3> pickers_{};
    QWidget* actions_;
    PillButton* preview_;
    PillButton* save_;
    PillButton* load_;
    RenderSpinner* spinner_;
    WrappedText* status_;
    TextButton* legacy_;
    TempoRampChartView* chart_;
};

class BridgesView : public QWidget {
    Q_OBJECT
public:
    using LoadFn = MakeBridgeColumn::LoadFn;
    BridgesView(BridgeViewModel& bridges, LibraryViewModel& library, std::vector<DeckViewModel*> decks, LoadFn onLoad,
                FrameClock* clock = nullptr, QWidget* parent = nullptr);
    ~BridgesView() override;
    ClipListColumn* clipList() const { return clipList_; }
    CaptureColumn* capture() const { return capture_; }
    MakeBridgeColumn* makeBridge() const { return make_; }
    QMessageBox* alert() const { return alert_; }

private:
    void presentError();

    BridgeViewModel& bridges_;
    ClipListColumn* clipList_;
    CaptureColumn* capture_;
    MakeBridgeColumn* make_;
    QPointer<QMessageBox> alert_;
};

// The tab's section label: 9 bold in the secondary text colour.
PaintedText* sectionLabel(const QString& text, QWidget* parent = nullptr);

} // namespace qf
