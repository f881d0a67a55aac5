#include "ZentropeUI/Automix/AutomixControls.h"

#include "ZentropeUI/Automix/AutomixForecast.h"
#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/WrappedText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace qf {

namespace {

constexpr int padding = 12, columnGap = 14, itemGap = 8, transportWidth = 230, optionsWidth = 292;

void roundedFill(QPainter& p, const QRectF& r, double radius, const QColor& c) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
}

PaintedText* caps(const QString& text, QWidget* parent) {
    auto* label = new PaintedText(text, Theme::font(9, Theme::Weight::bold), [] { return Theme::dimText(); },
                                  Qt::AlignLeft | Qt::AlignVCenter, parent);
    label->setFixedHeight(int(std::ceil(label->naturalSize().height())));
    return label;
}

QCheckBox* checkBox(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setFont(Theme::font(11, Theme::Weight::regular));
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

const std::array<std::int64_t, 3> rampChoices = {4, 8, 16};

} // namespace

void applyPanelPalette(QWidget* widget) {
    QPalette palette = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, Theme::text());
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Theme::dimText());
    palette.setColor(QPalette::Disabled, QPalette::Text, Theme::dimText());
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::dimText());
    palette.setColor(QPalette::Button, Theme::panelRaised());
    palette.setColor(QPalette::Base, Theme::panelRaised());
    palette.setColor(QPalette::Window, Theme::panel());
    palette.setColor(QPalette::Highlight, Theme::automix);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    widget->setPalette(palette);
}

// ---------------------------------------------------------------- buttons and bar

AutomixPlayButton::AutomixPlayButton(QWidget* parent) : PaintedButton(parent) {
    setFixedHeight(32);
    setRunning(false);
}

void AutomixPlayButton::setRunning(bool running) {
    const auto look = AutomixForecast::playLook(running ? AutomixController::Status::playing
                                                        : AutomixController::Status::off);
    running_ = running;
    setText(look.title);
    setToolTip(look.tooltip);
    setAccessibleName(look.title);
    update();
}

void AutomixPlayButton::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(0, 0), size);
    p.save();
    if (isDown()) p.setOpacity(p.opacity() * 0.8);
    QColor fill = running_ ? Theme::systemRed : Theme::automix;
    if (running_) fill.setAlphaF(0.75f);
    roundedFill(p, r, 8, fill);
    const QColor ink = running_ ? QColor(Qt::white) : QColor(Qt::black);
    const QFont font = Theme::font(13, Theme::Weight::bold);
    const double glyph = 13, gap = 6;
    const double textW = QFontMetricsF(font).horizontalAdvance(text());
    double x = r.center().x() - (glyph + gap + textW) / 2;
    drawIcon(p, running_ ? u"stop.fill" : u"infinity", QRectF(x, r.center().y() - glyph / 2, glyph, glyph), ink);
    x += glyph + gap;
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x, 0, textW + 2, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    p.restore();
}

AutomixMixNowButton::AutomixMixNowButton(QWidget* parent) : PaintedButton(parent) {
    setFixedHeight(26);
    setText(QStringLiteral("Mix Now"));
    setAccessibleName(text());
    setToolTip(QStringLiteral("Start the transition into the next track at the next downbeat"));
}

void AutomixMixNowButton::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) setDrawOpacity(isEnabled() ? 1.0 : disabledOpacity);
    PaintedButton::changeEvent(e);
}

void AutomixMixNowButton::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(0, 0), size);
    p.save();
    if (isDown()) p.setOpacity(p.opacity() * 0.75);
    roundedFill(p, r, 7, Theme::panelRaised());
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6.5, 6.5);
    const QFont font = Theme::font(12, Theme::Weight::semibold);
    const double glyph = 11, gap = 6;
    const double textW = QFontMetricsF(font).horizontalAdvance(text());
    double x = r.center().x() - (glyph + gap + textW) / 2;
    drawIcon(p, u"forward.end.fill", QRectF(x, r.center().y() - glyph / 2, glyph, glyph), Theme::text());
    x += glyph + gap;
    p.setFont(font);
    p.setPen(Theme::text());
    p.drawText(QRectF(x, 0, textW + 2, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    p.restore();
}

AutomixProgressBar::AutomixProgressBar(QWidget* parent) : PaintedWidget(parent) { setFixedHeight(4); }

void AutomixProgressBar::setLook(double fraction, double opacity) {
    if (fraction == fraction_ && opacity == opacity_) return;
    fraction_ = fraction;
    opacity_ = opacity;
    update();
}

void AutomixProgressBar::paintControl(QPainter& p, QSizeF size) const {
    const QRectF r(QPointF(0, 0), size);
    p.save();
    p.setOpacity(p.opacity() * opacity_);
    roundedFill(p, r, 2, QColor::fromRgbF(1, 1, 1, 0.1f));
    if (fraction_ > 0) roundedFill(p, QRectF(0, 0, size.width() * fraction_, size.height()), 2, Theme::automix);
    p.restore();
}

// ---------------------------------------------------------------- length

AutomixLengthPicker::AutomixLengthPicker(QWidget* parent) : PaintedWidget(parent) {
    setFixedHeight(24);
    setAccessibleName(QStringLiteral("Length"));
    setToolTip(QStringLiteral("Bars per blend (Power Cut always takes 1 bar; blends into a Bridge fit its intro)"));
}

void AutomixLengthPicker::setBars(std::int64_t bars) {
    int lit = -1;
    for (int i = 0; i < int(AutomixSettings::barChoices.size()); ++i)
        if (AutomixSettings::barChoices[std::size_t(i)] == bars) lit = i;
    if (lit == lit_) return;
    lit_ = lit;
    update();
}

QRectF AutomixLengthPicker::segmentRect(int i) const {
    const double w = fullSize().width() / double(AutomixSettings::barChoices.size());
    return {i * w, 0, w, fullSize().height()};
}

void AutomixLengthPicker::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPointF at = toFull(e->position());
    for (int i = 0; i < int(AutomixSettings::barChoices.size()); ++i)
        if (segmentRect(i).contains(at)) {
            if (onChosen) onChosen(AutomixSettings::barChoices[std::size_t(i)]);
            return;
        }
}

void AutomixLengthPicker::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    const QRectF whole(QPointF(0.5, 0.5), size - QSizeF(1, 1));
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(Theme::panelIsLight() ? QColor(0, 0, 0, 18) : QColor(0, 0, 0, 90));
    p.drawRoundedRect(whole, 6, 6);
    p.setFont(Theme::font(11, Theme::Weight::semibold));
    const double w = size.width() / double(AutomixSettings::barChoices.size());
    for (int i = 0; i < int(AutomixSettings::barChoices.size()); ++i) {
        const QRectF box(i * w, 0, w, size.height());
        const bool lit = i == lit_;
        if (lit) roundedFill(p, box.adjusted(2, 2, -2, -2), 4, Theme::panelRaised());
        p.setPen(lit ? Theme::text() : Theme::labelText());
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                   QString::number(AutomixSettings::barChoices[std::size_t(i)]));
    }
    p.restore();
}

// ---------------------------------------------------------------- the controls

AutomixControls::AutomixControls(AutomixController& automix, QWidget* parent)
    : QScrollArea(parent), automix_(&automix) {
    setObjectName(QStringLiteral("automixControls"));
    setFixedWidth(panelWidth);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    // Opaque in the panel colour: the 33 ms progress repaint stops here.
    QPalette fill = viewport()->palette();
    fill.setColor(QPalette::Window, Theme::panel());
    viewport()->setPalette(fill);
    viewport()->setAutoFillBackground(true);

    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(columnGap);

    auto* transport = new QWidget(inner);
    transport->setFixedWidth(transportWidth);
    auto* t = new QVBoxLayout(transport);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(itemGap);
    play_ = new AutomixPlayButton(transport);
    mixNow_ = new AutomixMixNowButton(transport);
    status_ = new WrappedText(Theme::font(11, Theme::Weight::semibold), 2, transport);
    progress_ = new AutomixProgressBar(transport);
    notice_ = new WrappedText(Theme::font(10, Theme::Weight::regular), 3, transport);
    notice_->setColor(Theme::warning);
    notice_->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{play_, mixNow_, status_, progress_, notice_}) t->addWidget(w);
    t->addStretch(1);

    auto* options = new QWidget(inner);
    options->setFixedWidth(optionsWidth);
    auto* o = new QVBoxLayout(options);
    o->setContentsMargins(0, 0, 0, 0);
    o->setSpacing(itemGap);
    o->addWidget(caps(QStringLiteral("LENGTH"), options));
    length_ = new AutomixLengthPicker(options);
    o->addWidget(length_);
    o->addWidget(caps(QStringLiteral("TRANSITION"), options));
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    for (int i = 0; i < int(chips_.size()); ++i) {
        const AutomixStyle style = AutomixStyle::allCases[std::size_t(i)];
        const auto raw = style.rawValue(), help = style.help();
        auto* chip = new ChipButton(QString::fromUtf8(raw.data(), qsizetype(raw.size())), Theme::automix, false, options);
        chip->setToolTip(QString::fromUtf8(help.data(), qsizetype(help.size())));
        chip->setAccessibleName(chip->text());
        chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        chip->setFixedHeight(26);
        connect(chip, &QAbstractButton::clicked, this, [this, style] { edit([style](AutomixSettings& s) { s.style = style; }); });
        chips_[std::size_t(i)] = chip;
        grid->addWidget(chip, i / 3, i % 3);
    }
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    o->addLayout(grid);

    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(3);
    sync_ = checkBox(QStringLiteral("Beat-match each transition (sync)"), options);
    glide_ = checkBox(QStringLiteral("Glide back to each track\u2019s own tempo"), options);
    loudness_ = checkBox(QStringLiteral("Match each track\u2019s loudness"), options);
    loudness_->setToolTip(QStringLiteral("Sets the new track\u2019s trim so it comes in as loud as the one playing"));
    bridges_ = checkBox(QStringLiteral("Bridges for big BPM jumps"), options);
    ramp_ = new QComboBox(options);
    ramp_->setFixedWidth(104);
    ramp_->setFocusPolicy(Qt::NoFocus);
    ramp_->setAccessibleName(QStringLiteral("Ramp"));
    ramp_->setFont(Theme::font(11, Theme::Weight::regular));
    for (std::int64_t bars : rampChoices) ramp_->addItem(QString::number(bars) + QStringLiteral("-bar ramp"));
    boxes->addWidget(sync_);
    boxes->addWidget(glide_);
    boxes->addWidget(loudness_);
    auto* bridgeRow = new QHBoxLayout;
    bridgeRow->setSpacing(0);
    bridgeRow->addWidget(bridges_);
    bridgeRow->addSpacing(4);
    bridgeRow->addStretch(1);
    bridgeRow->addWidget(ramp_);
    boxes->addLayout(bridgeRow);
    o->addLayout(boxes);
    caption_ = new WrappedText(Theme::font(10, Theme::Weight::regular), 0, options);
    caption_->setColor(Theme::dimText());
    o->addWidget(caption_);
    o->addStretch(1);

    row->addWidget(transport, 0, Qt::AlignTop);
    row->addWidget(options, 0, Qt::AlignTop);
    setWidget(inner);
    // setWidget turns the fill on; the panel shows through instead.
    inner->setAutoFillBackground(false);
    for (QWidget* w : std::initializer_list<QWidget*>{sync_, glide_, loudness_, bridges_, ramp_}) applyPanelPalette(w);

    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (automix_) automix_->toggle();
    });
    connect(mixNow_, &QAbstractButton::clicked, this, [this] {
        if (automix_) automix_->mixNow();
    });
    length_->onChosen = [this](std::int64_t bars) { edit([bars](AutomixSettings& s) { s.bars = bars; }); };
    connect(sync_, &QCheckBox::clicked, this, [this](bool on) { edit([on](AutomixSettings& s) { s.matchTempo = on; }); });
    connect(glide_, &QCheckBox::clicked, this, [this](bool on) { edit([on](AutomixSettings& s) { s.glideBack = on; }); });
    connect(loudness_, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](AutomixSettings& s) { s.matchLoudness = on; }); });
    connect(bridges_, &QCheckBox::clicked, this, [this](bool on) { edit([on](AutomixSettings& s) { s.useBridges = on; }); });
    connect(ramp_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(rampChoices.size())) return;
        const std::int64_t bars = rampChoices[std::size_t(index)];
        edit([bars](AutomixSettings& s) { s.bridgeRampBars = bars; });
    });
    refresh();
}

template <class Change>
void AutomixControls::edit(Change&& change) {
    if (!automix_) return;
    AutomixSettings settings = automix_->settings();
    change(settings);
    automix_->settings = settings;
}

void AutomixControls::refresh() {
    if (!automix_) return;
    const AutomixController& a = *automix_;
    const auto status = a.status();
    if (play_->isRunning() != a.isOn()) play_->setRunning(a.isOn());
    const bool mixNow = AutomixForecast::mixNowEnabled(status, a.queue().size());
    if (mixNow_->isEnabled() != mixNow) mixNow_->setEnabled(mixNow);
    status_->setText(a.statusText());
    status_->setColor(a.isOn() ? Theme::text() : Theme::dimText());
    const auto look = AutomixForecast::progressLook(status, a.progress());
    progress_->setLook(look.fraction, look.opacity);
    const auto& message = a.message();
    notice_->setText(message.value_or(QString()));
    if (notice_->isVisibleTo(this) != message.has_value()) notice_->setVisible(message.has_value());

    const AutomixSettings& s = a.settings();
    length_->setBars(s.bars);
    for (int i = 0; i < int(chips_.size()); ++i) {
        const bool on = AutomixStyle::allCases[std::size_t(i)] == s.style;
        if (chips_[std::size_t(i)]->isOn() != on) chips_[std::size_t(i)]->setOn(on);
    }
    auto check = [](QCheckBox* box, bool on) {
        if (box->isChecked() == on) return;
        const QSignalBlocker block(box);
        box->setChecked(on);
    };
    check(sync_, s.matchTempo);
    check(glide_, s.glideBack);
    check(loudness_, s.matchLoudness);
    check(bridges_, s.useBridges);
    int ramp = -1;
    for (int i = 0; i < int(rampChoices.size()); ++i)
        if (rampChoices[std::size_t(i)] == s.bridgeRampBars) ramp = i;
    if (ramp_->currentIndex() != ramp) {
        const QSignalBlocker block(ramp_);
        ramp_->setCurrentIndex(ramp);
    }
    if (ramp_->isEnabled() != s.useBridges) ramp_->setEnabled(s.useBridges);
    caption_->setText(AutomixForecast::caption(s.maxSyncChange));
}

} // namespace qf
