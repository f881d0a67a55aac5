/*
 * Draws and runs the colour editor around one ColorEditorState that the controls share. A drag on
 * the wheel or bar goes through onMove into the state and then refresh(), which puts the state
 * back on the controls. A finished drag, a swatch, the reset or an accepted HEX text goes through
 * commit(), which refreshes first and then calls onChange_. Text coming from outside enters by
 * setHex() and does not call onChange_, so an echo of the editor's own change cannot loop.
 */
#include "ZentropeUI/Skins/ColorEditor.h"

#include "ZentropeUI/Skins/ThemeWindowStyle.h"

#include <QConicalGradient>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace qf {

namespace S = ThemeWindowStyle;

namespace coloreditor {

// The colour goes through its hex text, so what is painted has the precision of that text. The
// dereference has no fallback and relies on hex() giving text that color() can read.
QColor colorOf(const HexColor::HSB& hsb) { return *HexColor::color(HexColor::hex(hsb)); }

// A stroke inside the shape's edge.
void strokeInsideEdge(QPainter& p, const QRectF& r, double radius, const QColor& color, double width) {
    // Qt centres a pen on its path, so the path moves in by half the width: width 2 on radius 5
    // insets by 1 and leaves radius 4. The painter keeps this pen and an empty brush afterwards,
    // so callers must set their own before filling again.
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    const double h = width / 2;
    p.drawRoundedRect(r.adjusted(h, h, -h, -h), std::max(radius - h, 0.0), std::max(radius - h, 0.0));
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    QLabel* l = S::label(text, Theme::font(9, Theme::Weight::bold), parent);
    S::setInk(l, S::dimInk());
    return l;
}

class WorkingPreview : public QWidget {
public:
    // Keeps a reference to the editor's state, not a copy. Nothing tells the widget of a change,
    // so ColorEditor::refresh() has to call update() on it.
    WorkingPreview(const ColorEditorState& state, QWidget* parent) : QWidget(parent), state_(state) {
        setFixedSize(120, 56);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(*HexColor::color(state_.working()));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        strokeInsideEdge(p, QRectF(rect()), 8, QColor::fromRgbF(1, 1, 1, 0.25f), 1);
    }

private:
    const ColorEditorState& state_;
};

// Clear over the HEX field, its red border while the last submit failed.
class FieldBorder : public QWidget {
public:
    // It lies over the whole field, so mouse events must pass through or the field could not be
    // clicked.
    explicit FieldBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // Written by ColorEditor::refresh(), which asks for the repaint itself.
    bool invalid = false;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!invalid) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        strokeInsideEdge(p, QRectF(rect()), 5, Theme::recording, 1);
    }
};

class SwatchCell : public QWidget {
public:
    // The state is held by reference and read at each paint, so the ring moves to another swatch
    // only once refresh() repaints the cells.
    SwatchCell(const ThemeRules::Swatch& swatch, const ColorEditorState& state, std::function<void()> clicked,
               QWidget* parent)
        : QWidget(parent), hex_(QString::fromLatin1(swatch.hex)), state_(state), clicked_(std::move(clicked)) {
        setFixedSize(30, 22);
        setToolTip(QString::fromUtf8(swatch.name) + QLatin1Char(' ') + hex_);
        setAccessibleName(QString::fromUtf8(swatch.name));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(HexColor::color(hex_).value_or(Theme::gray));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
        // This compares text, including letter case, so a swatch is ringed only when the state's
        // hex is spelled exactly like its own.
        const bool chosen = hex_ == state_.hex();
        strokeInsideEdge(p, QRectF(rect()), 5, chosen ? QColor(Qt::white) : QColor::fromRgbF(1, 1, 1, 0.18f),
                     chosen ? 2 : 1);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The click counts on release and only inside the cell, so sliding off before letting go
        // cancels it.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && clicked_) clicked_();
    }

private:
    QString hex_;
    const ColorEditorState& state_;
    std::function<void()> clicked_;
};

} // namespace coloreditor

using namespace coloreditor;

// ---- the wheel ----------------------------------------------------------------

ColorWheel::ColorWheel(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Color wheel"));
    setFixedSize(190, 190);
}

void ColorWheel::setColor(HexColor::HSB hsb) {
    // During a drag refresh() hands back the colour follow() has just stored; when they are equal
    // no second repaint is asked for. Setting a colour here never calls onMove.
    if (hsb == hsb_) return;
    hsb_ = hsb;
    update();
}

void ColorWheel::paintEvent(QPaintEvent*) {
    // The same Wheel geometry, built from the current size, serves painting, hit testing and
    // follow(), so the marker lands where the pointer picks.
    const ThemeRules::Wheel wheel{QSizeF(size())};
    const QPointF c = wheel.centre();
    const double r = wheel.radius();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Qt's conic gradient turns counter-clockwise on screen; ours turns
    // clockwise, so hue i/12 sits at position 1 − i/12.
    QConicalGradient hues(c, 0);
    // Thirteen stops for twelve steps: i = 3 puts hue 0.25 at position 0.75. The last stop takes
    // hue 0 instead of 1, so both ends of the gradient meet in the same colour without a seam.
    for (int i = 0; i <= 12; ++i)
        hues.setColorAt(1.0 - i / 12.0, colorOf({i == 12 ? 0.0 : i / 12.0, 1, 1}));
    p.setBrush(hues);
    p.drawEllipse(c, r, r);
    // White fades from opaque at the centre to clear at the rim, which shows saturation falling
    // toward the centre.
    QRadialGradient white(c, r);
    white.setColorAt(0, QColor::fromRgbF(1, 1, 1, 1));
    white.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    p.setBrush(white);
    p.drawEllipse(c, r, r);
    // The veil darkens the wheel to the current brightness: 0.25 gives opacity 0.75. The floor of
    // 0.08 caps it at 0.92, so the hues stay faintly visible even at brightness 0.
    p.setBrush(QColor::fromRgbF(0, 0, 0, float(1 - std::max(hsb_.b, 0.08))));
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.2f), 1));
    p.drawEllipse(c, r - 0.5, r - 0.5);
    // The marker and its shadow.
    const QPointF m = wheel.marker(hsb_.h, hsb_.s);
    p.setPen(Qt::NoPen);
    // Two translucent discs of radius 10 and 9 overlap, so the shadow is darker near the marker
    // and lighter at its edge.
    for (int i = 2; i >= 1; --i) {
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.33f / 2));
        p.drawEllipse(m, 8.0 + i, 8.0 + i);
    }
    p.setBrush(colorOf(hsb_));
    p.drawEllipse(m, 8, 8);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 2));
    // A pen 2 wide on radius 7 covers 6 to 8, ending flush with the filled disc of radius 8.
    p.drawEllipse(m, 7, 7);
}

void ColorWheel::follow(QPointF pos) {
    // The wheel has no brightness of its own, so the current one is passed in and only hue and
    // saturation are taken back.
    const HexColor::HSB at = ThemeRules::Wheel{QSizeF(size())}.at(pos, hsb_.b);
    hsb_.h = at.h;
    hsb_.s = at.s;
    update();
    if (onMove) onMove(at.h, at.s);
}

void ColorWheel::mousePressEvent(QMouseEvent* e) {
    // The widget is square, so a press in a corner outside the disc is ignored and passes to the
    // parent; no drag starts.
    if (e->button() != Qt::LeftButton || !ThemeRules::Wheel{QSizeF(size())}.insideDisc(e->position())) {
        e->ignore();
        return;
    }
    dragging_ = true;
    follow(e->position());
}

void ColorWheel::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) follow(e->position());
}

void ColorWheel::mouseReleaseEvent(QMouseEvent* e) {
    // Releasing another button in the middle of a drag does not end it.
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    // The release position is applied before the commit, so the committed colour is the one under
    // the pointer at the end, even if no move event came for it.
    follow(e->position());
    if (onCommit) onCommit();
}

// ---- the brightness bar -------------------------------------------------------

BrightnessBar::BrightnessBar(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Brightness"));
    setFixedSize(320, 22); // 18 high and the handle's 2 above and below
}

void BrightnessBar::setColor(HexColor::HSB hsb) {
    if (hsb == hsb_) return;
    hsb_ = hsb;
    update();
}

double BrightnessBar::handleX() const { return ThemeRules::barHandleX(hsb_.b, width()); }

void BrightnessBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 2, width(), height() - 4);
    QLinearGradient fill(bar.topLeft(), bar.topRight());
    fill.setColorAt(0, Qt::black);
    // The right end is the hue at full brightness, not the working colour, so the gradient stays
    // still while the handle moves.
    fill.setColorAt(1, colorOf({hsb_.h, hsb_.s, 1}));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(bar, 5, 5);
    strokeInsideEdge(p, bar, 5, QColor::fromRgbF(1, 1, 1, 0.2f), 1);
    const QRectF handle(handleX(), 0, 4, height());
    // strokeInsideEdge() left its pen set; without this the handle and its shadow would be
    // outlined too.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.33f));
    p.drawRoundedRect(handle.adjusted(-1, -0.5, 1, 0.5), 2.5, 2.5);
    p.setBrush(Qt::white);
    p.drawRoundedRect(handle, 2, 2);
}

void BrightnessBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    // A plain click sets the value at once through the move handler, which returns early unless
    // dragging_ is already true.
    mouseMoveEvent(e);
}

void BrightnessBar::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    hsb_.b = ThemeRules::barValue(e->position().x(), width());
    update();
    if (onMove) onMove(hsb_.b);
}

void BrightnessBar::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    // The last position must be taken before dragging_ is cleared, or the move handler would drop
    // it and the commit would miss it.
    mouseMoveEvent(e);
    dragging_ = false;
    if (onCommit) onCommit();
}

// ---- the editor ---------------------------------------------------------------

ColorEditor::ColorEditor(ThemePalette::Role role, QString hex, std::function<void(QString)> onChange, QWidget* parent)
    : QWidget(parent), role_(role), state_(hex, ThemeRules::defaultHex(role)), onChange_(std::move(onChange)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    wheel_ = new ColorWheel(this);
    top->addWidget(wheel_, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(10);
    preview_ = new WorkingPreview(state_, this);
    side->addWidget(preview_);
    side->addWidget(captionLabel(QStringLiteral("HEX"), this));
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("#RRGGBB"));
    field_->setFont(S::mono(13, Theme::Weight::regular));
    field_->setFixedWidth(120);
    field_->setAccessibleName(QStringLiteral("HEX"));
    // A child of the field, so its geometry is in the field's own coordinates; refresh() fits it
    // to the field's rect.
    fieldBorder_ = new FieldBorder(field_);
    side->addWidget(field_);
    hint_ = S::label(QStringLiteral("Use #RRGGBB"), Theme::font(9, Theme::Weight::regular), this);
    S::setInk(hint_, Theme::recording);
    side->addWidget(hint_);
    reset_ = new QPushButton(QStringLiteral("Reset to Default"), this);
    side->addWidget(reset_, 0, Qt::AlignLeft);
    side->addStretch(1);
    top->addLayout(side);
    top->addStretch(1);
    column->addLayout(top);

    auto* brightness = new QVBoxLayout;
    brightness->setSpacing(4);
    brightness->addWidget(captionLabel(QStringLiteral("BRIGHTNESS"), this));
    bar_ = new BrightnessBar(this);
    brightness->addWidget(bar_);
    column->addLayout(brightness);

    auto* swatchColumn = new QVBoxLayout;
    swatchColumn->setSpacing(4);
    swatchColumn->addWidget(captionLabel(QStringLiteral("SWATCHES"), this));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    for (std::size_t i = 0; i < ThemeRules::swatches.size(); ++i) {
        const ThemeRules::Swatch& sw = ThemeRules::swatches[i];
        // choose() updates the state before commit() runs, so the refresh inside already shows the
        // new colour. The text is captured by value because the handler outlives the loop.
        auto* cell = new SwatchCell(sw, state_, [this, hex = QString::fromLatin1(sw.hex)] { commit(state_.choose(hex)); },
                                    this);
        swatches_.push_back(cell);
        // Eight to a row: swatch 10 goes to row 1, column 2.
        grid->addWidget(cell, int(i / 8), int(i % 8));
    }
    auto* gridBox = new QHBoxLayout;
    gridBox->addLayout(grid);
    gridBox->addStretch(1);
    swatchColumn->addLayout(gridBox);
    column->addLayout(swatchColumn);
    column->addStretch(1);

    // Moves change only the state and the controls; onChange_ waits for the commit on release, so
    // one drag reports once.
    wheel_->onMove = [this](double h, double s) {
        state_.setHue(h, s);
        refresh();
    };
    wheel_->onCommit = [this] { commit(state_.commitDrag()); };
    bar_->onMove = [this](double b) {
        state_.setBrightness(b);
        refresh();
    };
    bar_->onCommit = [this] { commit(state_.commitDrag()); };
    // textEdited fires for typing but not for setText(), so refresh() writing the field does not
    // come back here. There is no refresh while typing: the preview and the error marks stay as
    // they were until the next one.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { state_.hexText = text; });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        state_.hexText = field_->text();
        // A text that does not parse only refreshes, which shows the red border and the hint;
        // onChange_ is not called.
        if (const auto n = state_.commitHex()) commit(*n);
        else refresh();
    });
    connect(reset_, &QPushButton::clicked, this, [this] { commit(state_.choose(state_.defaultHex())); });
    ThemeWindowStyle::applyToTree(this);
    refresh();
}

void ColorEditor::setHex(const QString& hex) {
    state_.hexChanged(hex);
    refresh();
}

void ColorEditor::commit(const QString& text) {
    // The controls are brought up to date before the callback, which may itself come back through
    // setHex().
    refresh();
    if (onChange_) onChange_(text);
}

// Puts the state on the controls; the field's text only when it differs,
// so typing keeps its cursor.
void ColorEditor::refresh() {
    wheel_->setColor(state_.hsb());
    bar_->setColor(state_.hsb());
    if (field_->text() != state_.hexText) field_->setText(state_.hexText);
    // The cast holds because the constructor makes fieldBorder_ as a FieldBorder; the header keeps
    // only the QWidget type.
    static_cast<FieldBorder*>(fieldBorder_)->invalid = state_.hexInvalid();
    fieldBorder_->setGeometry(field_->rect());
    fieldBorder_->update();
    hint_->setVisible(state_.hexInvalid());
    reset_->setEnabled(state_.resetEnabled());
    // The preview and the swatches read the state when they paint, so they need just a repaint,
    // not new values.
    preview_->update();
    for (QWidget* s : swatches_) s->update();
}

} // namespace qf
