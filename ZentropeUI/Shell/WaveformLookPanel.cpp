/*
 * Builds the waveform settings panel by hand, with fixed coordinates and no layout manager, and
 * binds its controls to LayoutSettings. A user's choice goes one way, from the control's callback
 * into the settings; the settings' changed signal then runs refresh(), which sets every control
 * from the stored values. The panel keeps no copy of the settings, so changes made elsewhere show
 * up here too. The settings object is held by reference and must outlive the panel.
 */
#include "ZentropeUI/Shell/WaveformLookPanel.h"

#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/SegmentedPicker.h"
#include "ZentropeUI/Foundation/SmallSwitch.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QPainter>
#include <cmath>

namespace qf {

namespace {

// A symbol beside a title, drawn as one piece.
class TitleMark : public PaintedWidget {
public:
    using PaintedWidget::PaintedWidget;
    // Centres the 14-point symbol in the height and starts the text at 22, which leaves 8 between
    // them.
    void paintControl(QPainter& p, QSizeF size) const override {
        drawSymbol(p, Symbol::waveform, QRectF(0, (size.height() - 14) / 2, 14, 14), Theme::deckA());
        p.setFont(Theme::font(13, Theme::Weight::bold));
        p.setPen(Theme::text());
        p.drawText(QRectF(22, 0, size.width() - 22, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QStringLiteral("Waveforms"));
    }
};

} // namespace

int WaveformLookPanel::heightPresetIndex(double height) {
    const auto& presets = LayoutSettings::heightPresets;
    int held = 0;
    // The strict comparison keeps the earlier preset on a tie: with presets at 100 and 140, a
    // height of 120 is 20 from both and stays on the first. Heights dragged to a value between
    // presets still get an index this way.
    for (int i = 1; i < int(presets.size()); ++i)
        if (std::abs(presets[std::size_t(i)].second - height) < std::abs(presets[std::size_t(held)].second - height))
            held = i;
    return held;
}

// The variable y runs down the panel as the rows are placed, and its last value becomes the
// panel's height. A new row therefore needs no other position changed, as long as it advances y.
WaveformLookPanel::WaveformLookPanel(LayoutSettings& layout, QWidget* parent) : QWidget(parent), layout_(layout) {
    const int inner = panelWidth - 2 * padding;
    int y = padding;

    auto* title = new TitleMark(this);
    show_ = new SmallSwitch(QStringLiteral("Show"), this);
    show_->setToolTip(QStringLiteral("Hide the waveforms to give the decks and library more room (Ctrl+Shift+W)"));
    show_->onToggled = [this](bool on) { layout_.waveformsVisible = on; };
    const QSize sw = show_->sizeHint();
    title->setGeometry(padding, y, inner - sw.width(), 22);
    show_->setGeometry(padding + inner - sw.width(), y + (22 - sw.height()) / 2, sw.width(), sw.height());
    y += 22 + rowSpacing;

    struct Row {
        QString label, tooltip;
        std::vector<SegmentedPicker::Segment> segments;
    };
    // Filled in the order of the arrays they come from, because a segment's index is later used
    // directly as an index into the same array.
    std::vector<SegmentedPicker::Segment> positions, colours, heights;
    for (WaveformPosition v : allWaveformPositions) positions.push_back({label(v), symbolForIcon(iconId(v))});
    for (WaveformColors v : allWaveformColors) colours.push_back({label(v), std::nullopt});
    for (const auto& preset : LayoutSettings::heightPresets) heights.push_back({QString::fromLatin1(preset.first), {}});
    const std::array<Row, 4> rows = {{
        {QStringLiteral("Position"), QStringLiteral("Top: under the header. Below Decks: just above the library."), positions},
        {QStringLiteral("Colours"),
         QStringLiteral("Spectrum: lows, mids and highs in the theme\u2019s colours. Deck Colour: each deck in its own "
                        "colour. Mono: shades of grey."),
         colours},
        {QStringLiteral("Height"), QStringLiteral("Or drag the bar beside the waveforms for any height"), heights},
        {QStringLiteral("Beat Grid"), QStringLiteral("Beat ticks and bar lines with bar numbers"),
         {{QStringLiteral("On"), {}}, {QStringLiteral("Off"), {}}}},
    }};
    // With an inner width of 332, the picker starts at 14 + 70 + 8 = 92 and is 254 wide, so it
    // ends at 346, 14 short of the panel's edge.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* label = new PaintedText(rows[i].label, Theme::font(11, Theme::Weight::semibold),
                                      ThemeColor([] { return Theme::text(); }),
                                      Qt::AlignLeft | Qt::AlignVCenter, this);
        label->setGeometry(padding, y, labelWidth, int(SegmentedPicker::height));
        label->setToolTip(rows[i].tooltip);
        auto* picker = new SegmentedPicker(rows[i].segments, this);
        picker->setAccessibleName(rows[i].label);
        picker->setToolTip(rows[i].tooltip);
        picker->setGeometry(padding + labelWidth + 8, y, inner - labelWidth - 8, int(SegmentedPicker::height));
        pickers_[i] = picker;
        y += int(SegmentedPicker::height) + rowSpacing;
    }
    // The callbacks go by row number, so the order of the rows above and these indices must change
    // together.
    pickers_[0]->onChosen = [this](int i) { layout_.waveformPosition = allWaveformPositions[std::size_t(i)]; };
    pickers_[1]->onChosen = [this](int i) { layout_.waveformColors = allWaveformColors[std::size_t(i)]; };
    pickers_[2]->onChosen = [this](int i) { layout_.waveformHeight = LayoutSettings::heightPresets[std::size_t(i)].second; };
    pickers_[3]->onChosen = [this](int i) { layout_.beatGridVisible = i == 0; };

    // Only the position is stored here; paintEvent() draws the line. The last row has already
    // added its spacing, so the gap is 12 on both sides.
    dividerY_ = y;
    y += 1 + rowSpacing;
    auto* hint = new PaintedText(QStringLiteral("Drag the bars between sections to resize them."),
                                 Theme::font(10, Theme::Weight::regular), ThemeColor([] { return Theme::dimText(); }),
                                 Qt::AlignLeft | Qt::AlignVCenter,
                                 this);
    auto* reset = new PillButton(QStringLiteral("Reset Layout"), this);
    reset->setToolTip(QStringLiteral("Waveforms on top at the default height, full-size decks"));
    connect(reset, &QAbstractButton::clicked, this, [this] { layout_.reset(); });
    const QSize rs = reset->sizeHint();
    reset->setGeometry(padding + inner - rs.width(), y, rs.width(), rs.height());
    hint->setGeometry(padding, y, inner - rs.width() - 8, rs.height());
    reset_ = reset;
    y += rs.height() + padding;
    height_ = y;

    // The size is fixed once all rows are placed. The connection comes before the first refresh(),
    // which fills in the current settings.
    setFixedSize(panelWidth, height_);
    connect(&layout_, &ObservableObject::changed, this, &WaveformLookPanel::refresh);
    refresh();
}

QSize WaveformLookPanel::sizeHint() const { return {panelWidth, height_}; }

void WaveformLookPanel::refresh() {
    const bool visible = layout_.waveformsVisible();
    show_->setOn(visible);
    // With the waveforms hidden the pickers can't be used but still show the stored choices; the
    // Show switch stays usable to bring them back.
    for (SegmentedPicker* p : pickers_) p->setEnabled(visible);
    // The distance from the array's start is the segment's index, which matches because the
    // segments were added in array order.
    pickers_[0]->setSelected(int(std::find(allWaveformPositions.begin(), allWaveformPositions.end(),
                                           layout_.waveformPosition()) - allWaveformPositions.begin()));
    pickers_[1]->setSelected(
        int(std::find(allWaveformColors.begin(), allWaveformColors.end(), layout_.waveformColors()) - allWaveformColors.begin()));
    pickers_[2]->setSelected(heightPresetIndex(layout_.waveformHeight()));
    pickers_[3]->setSelected(layout_.beatGridVisible() ? 0 : 1);
}

void WaveformLookPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(padding, dividerY_, panelWidth - 2 * padding, 1), Theme::stroke);
}

} // namespace qf
