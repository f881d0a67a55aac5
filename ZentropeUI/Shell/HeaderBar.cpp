/*
 * Builds the top bar and keeps it in step with three models. A change in one of them leads to
 * refresh, which hands the new values to the child widgets and calls relayout only when something
 * that can move the row differs from last time; a resize calls relayout directly. relayout
 * measures the items and places them on both sides of one flexible space. Clicks go the other way,
 * into the models or the themes callback. The painted buttons and labels ignore a look or text
 * they already have, so refresh can run often.
 */
#include "ZentropeUI/Shell/HeaderBar.h"
#include "ZentropeUI/Foundation/HexColor.h"

#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Foundation/LayoutSettings.h"
#include "ZentropeUI/Foundation/LevelMeterView.h"
#include "ZentropeUI/Foundation/Popover.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"
#include "ZentropeUI/Shell/OutputDeviceMenu.h"
#include "ZentropeUI/Shell/TourAnchors.h"
#include "ZentropeUI/Shell/WaveformLookPanel.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QTextDocument>
#include <QContextMenuEvent>
#include <algorithm>
#include <cmath>

namespace qf {

namespace {

constexpr int headerButtonHeight = 22;
constexpr double headerCapsulePadding = 9;
constexpr double headerGlyphGap = 5;

// The capsule look: raised fill with a 1-point stroke inside its edge.
void drawCapsule(QPainter& p, const QRectF& box, QColor fill, QColor border) {
    // A 1-point pen is centred on its path, so the path is moved in by half a point to keep the
    // stroke within the box: a box 22 high gets an outline 21 high with radius 10.5.
    const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = inner.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner, r, r);
}


// Line feeds, carriage returns and U+2028 each become one space, so the text can be measured and
// drawn as a single line. The argument is a copy; the caller's text keeps its breaks.
QString headerLine(QString text) {
    text.replace(u'\n', u' ').replace(u'\r', u' ').replace(QChar(0x2028), u' ');
    return text;
}

// The capsule around the master section, behind its children. Opaque (it
// fills its corners with the bar's colour), so the volume's repaints stop here.
class MasterSection : public QWidget {
public:
    explicit MasterSection(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // With the opaque attribute set Qt does not clear the background first, so this fill must
        // cover the whole widget before the capsule is drawn.
        p.fillRect(rect(), Theme::panel());
        p.setRenderHint(QPainter::Antialiasing);
        drawCapsule(p, QRectF(rect()), Theme::panelRaised(), Theme::stroke);
    }
};

} // namespace

// ---- the volume slider -----------------------------------------------------------

HeaderVolumeSlider::HeaderVolumeSlider(QWidget* parent) : ValueControl(0, parent) {
    setAccessibleName(QStringLiteral("Master volume"));
    setToolTip(QStringLiteral("Master volume \u2014 drag, or double-click to reset"));
}

QString HeaderVolumeSlider::percentText(double v) {
    // NaN has to leave early: clamp would pass it on, and converting it to int is undefined.
    if (std::isnan(v)) return QStringLiteral("0");
    // Rounds down, so 0.999 reads 99 and only a full 1 reads 100. The tiny addition makes up for
    // binary error: 0.29 * 100 is just under 29 and would otherwise read 28.
    return QString::number(int(std::floor(std::clamp(v, 0.0, 1.0) * 100 + 1e-9)));
}

// Works from the value at the start of the drag, not the current one. In a slider 92 wide the
// track is 82, so 41 points to the right take 0.25 to 0.75; beyond the ends the value stays at 0
// or 1.
double HeaderVolumeSlider::dragValue(double start, QPointF translation) const {
    return std::clamp(start + translation.x() / track(fullSize().width()), 0.0, 1.0);
}

// Steps stop at the ends: 0.98 goes up to 1, not to 1.03.
void HeaderVolumeSlider::stepUp() { edit(std::min(value() + accessibleStep, 1.0)); }
void HeaderVolumeSlider::stepDown() { edit(std::max(value() - accessibleStep, 0.0)); }

void HeaderVolumeSlider::paintControl(QPainter& p, QSizeF size) const {
    const double v = value();
    const double t = track(size.width());
    const double cy = size.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
    p.drawRoundedRect(QRectF(0, cy - 2, size.width(), 4), 2, 2);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.55f));
    // The filled part ends under the middle of the knob, 5 being half its size. At width 92 and
    // value 0.5 the knob covers 41 to 51 and the fill ends at 46.
    p.drawRoundedRect(QRectF(0, cy - 2, 5 + t * v, 4), 2, 2);
    p.setBrush(QColor::fromRgbF(0.85f, 0.85f, 0.85f));
    p.drawEllipse(QRectF(t * v, cy - knobSize / 2, knobSize, knobSize));
}

// ---- buttons and labels -------------------------------------------------------------

HeaderButton::HeaderButton(double glyphSize, QFont font, std::optional<double> fixedWidth, QWidget* parent)
    : PaintedButton(parent), glyphSize_(glyphSize), font_(std::move(font)), fixedWidth_(fixedWidth) {}

void HeaderButton::setLook(const Look& look) {
    if (look == look_) return;
    // Within a look only the text affects the size hint, so a change of colour or glyph repaints
    // without a new geometry pass. This must be compared before look_ is overwritten.
    const bool resized = look.text != look_.text;
    look_ = look;
    // A look without text leaves the accessible name alone, so glyph-only buttons keep the one the
    // bar gave them.
    if (!look.text.isEmpty()) setAccessibleName(look.text);
    if (resized) updateGeometry();
    update();
}

// A fixed width wins and ignores the text. Otherwise it is padding, glyph, gap and text: a glyph
// of 10 with text 30 wide gives 18 + 10 + 5 + 30 = 63. An empty text takes no gap.
QSize HeaderButton::sizeHint() const {
    if (fixedWidth_) return {int(*fixedWidth_), headerButtonHeight};
    const double textW = look_.text.isEmpty() ? 0 : headerGlyphGap + QFontMetricsF(font_).horizontalAdvance(look_.text);
    return {int(std::ceil(2 * headerCapsulePadding + glyphSize_ + textW)), headerButtonHeight};
}

void HeaderButton::paintControl(QPainter& p, QSizeF size) const {
    p.save();
    // Multiplied into the painter's present opacity, so a button already drawn faint gets fainter
    // when pressed instead of jumping to 0.7.
    if (isDown()) p.setOpacity(p.opacity() * 0.7);
    const QColor ink = look_.ink.isValid() ? look_.ink : look_.dim ? Theme::dimText() : Theme::labelText();
    drawCapsule(p, QRectF(QPointF(0, 0), size), look_.fill.isValid() ? look_.fill : Theme::panelRaised(),
                look_.border.isValid() ? look_.border : Theme::stroke);
    const double cy = size.height() / 2;
    // A fixed-width button centres its glyph: 12 in 26 starts at 7. Others start at the capsule's
    // padding.
    double x = fixedWidth_ ? (size.width() - glyphSize_) / 2 : headerCapsulePadding;
    drawSymbol(p, look_.symbol, QRectF(x, cy - glyphSize_ / 2, glyphSize_, glyphSize_), ink);
    if (!look_.text.isEmpty()) {
        x += glyphSize_ + headerGlyphGap;
        p.setFont(font_);
        p.setPen(ink);
        p.drawText(QRectF(x, 0, size.width() - x, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   look_.text);
    }
    p.restore();
}

HeaderLabel::HeaderLabel(QFont font, std::optional<Symbol> symbol, QWidget* parent)
    : PaintedWidget(parent), font_(std::move(font)), symbol_(symbol) {
    // Mouse events must reach the label for its tooltip to appear; the bar turns them off again
    // for its mark.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void HeaderLabel::setText(const QString& text, QColor color) {
    const QString line = headerLine(text);
    // Compared after the line breaks are replaced, against the stored single line, so setting the
    // same text again costs no repaint or tooltip change.
    if (line == text_ && color == color_) return;
    const bool resized = line != text_;
    text_ = line;
    color_ = color;
    setAccessibleName(text_);
    // The tooltip takes the text with its line breaks. Converting it escapes any markup
    // characters, so they show literally, and makes it rich text, which Qt wraps when it is long.
    if (tooltip_) setToolTip(text_.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    if (resized) updateGeometry();
    update();
}

// The glyph is a square as high as the font's pixel size, so the font must be set in pixels;
// pixelSize gives -1 for a font set in points. Rounded up so that the label is not a fraction too
// narrow for its own text.
double HeaderLabel::idealWidth() const {
    const double glyph = symbol_ ? font_.pixelSize() + (text_.isEmpty() ? 0 : headerGlyphGap) : 0;
    return std::ceil(glyph + QFontMetricsF(font_).horizontalAdvance(text_));
}

QSize HeaderLabel::sizeHint() const { return {int(idealWidth()), headerButtonHeight}; }

QString HeaderLabel::shownText() const {
    const double glyph = symbol_ ? font_.pixelSize() + headerGlyphGap : 0;
    // The half point of slack keeps rounding from eliding a text that just fits. A label narrower
    // than its glyph leaves a width of 0, not a negative one.
    return QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, std::max(width() - glyph, 0.0) + 0.5);
}

void HeaderLabel::paintControl(QPainter& p, QSizeF size) const {
    // This local hides the member of the same name: from here on color_ is the followed colour
    // when there is one, else the one given to setText.
    const QColor color_ = follow_ ? (*follow_)() : this->color_;
    double x = 0;
    const double g = font_.pixelSize();
    if (symbol_) {
        drawSymbol(p, *symbol_, QRectF(0, (size.height() - g) / 2, g, g), color_);
        x = g + headerGlyphGap;
    }
    if (text_.isEmpty()) return;
    p.setFont(font_);
    p.setPen(color_);
    p.drawText(QRectF(x, 0, size.width() - x, size.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               shownText());
}

// ---- the bar -------------------------------------------------------------------------

HeaderBar::HeaderBar(AppModel& app, AutomixController& automix, LayoutSettings& layout, QWidget* parent)
    : QWidget(parent), app_(app), automix_(automix), layout_(layout) {
    setObjectName(QStringLiteral("header"));
    const QFont bold18 = Theme::font(18, Theme::Weight::bold);
    const QFont heavy10 = Theme::font(10, Theme::Weight::heavy);
    const QFont medium11 = Theme::font(11, Theme::Weight::medium);

    auto* mark = new HeaderLabel(bold18, Symbol::waveform, this);
    mark->followColor(ThemeColor::of(ThemePalette::Role::deckA));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark_ = mark;
    name_ = new PaintedText(QStringLiteral("Quillfen Pro"), bold18, ThemeColor([] { return Theme::text(); }),
                            Qt::AlignLeft | Qt::AlignVCenter, this);

    themes_ = new HeaderButton(12, Theme::font(11, Theme::Weight::bold), 26, this);
    themes_->setToolTip(
        QStringLiteral("Themes & Skins: colors, deck skins (like the Puerto Rico flag) and saved themes"));
    themes_->setAccessibleName(QStringLiteral("Themes and Skins"));
    themes_->setLook({Symbol::palette, {}, {}, {}, {}});
    connect(themes_, &QAbstractButton::clicked, this, [this] {
        if (showThemes_) showThemes_();
    });
    // Starts with no opener, which draws the button faint. The widget itself stays enabled, so the
    // click handler above tests the callback before calling it.
    setShowThemes({});

    waveform_ = new HeaderButton(12, Theme::font(11, Theme::Weight::bold), 26, this);
    waveform_->setToolTip(QStringLiteral("Waveforms: show or hide, position, colours, height and beat grid"));
    waveform_->setAccessibleName(QStringLiteral("Waveform options"));
    connect(waveform_, &QAbstractButton::clicked, this, &HeaderBar::toggleLookPanel);

    master_ = new MasterSection(this);
    master_->setAccessibleName(QStringLiteral("Master"));
    auto* masterLabel = new PaintedText(QStringLiteral("MASTER"), Theme::labelFont(), ThemeColor::labelText(),
                                        Qt::AlignLeft | Qt::AlignVCenter, master_);
    slider_ = new HeaderVolumeSlider(master_);
    // The slider takes its value from the model through this binding, so refresh only has to
    // repaint it, not set it.
    slider_->setBinding(app.masterVolume.binding());
    meter_ = new LevelMeterView(&app.masterMeter, master_);
    meter_->setToolTip(QStringLiteral("Master level. The red CLIP light at the end means the limiter is catching peaks: "
                                      "turn the mix down a little"));
    percent_ = new PaintedText(QString(), Theme::smallValueFont(), ThemeColor::labelText(), Qt::AlignRight | Qt::AlignVCenter,
                               master_);
    {
        // The section is placed once by hand and never changes size. For a label L wide the total
        // is 9 + L + 6 + 92 + 6 + 22 + 9 = L + 144.
        const int labelW = int(std::ceil(masterLabel->naturalSize().width()));
        int x = int(headerCapsulePadding);
        masterLabel->setGeometry(x, 0, labelW, 26);
        x += labelW + 6;
        // Slider 12, gap 3 and meter 5 make a stack 20 high, centred in 26, so the slider starts
        // at 3. QRect's bottom is the last row inside, here 14, hence the extra 1 below: the meter
        // starts at 18.
        slider_->setGeometry(x, 26 / 2 - (12 + 3 + 5) / 2, 92, 12);
        meter_->setGeometry(x, slider_->geometry().bottom() + 1 + 3, 92, 5);
        x += 92 + 6;
        percent_->setGeometry(x, 0, 22, 26);
        x += 22 + int(headerCapsulePadding);
        master_->setFixedSize(x, 26);
    }

    record_ = new HeaderButton(10, heavy10, std::nullopt, this);
    connect(record_, &QAbstractButton::clicked, this, [this] { app_.toggleRecording(); });
    recordMenu_ = new QMenu(this);
    recordMenu_->addAction(QStringLiteral("Show Recordings in File Manager"), this,
                           [this] { app_.showRecordingsInFileManager(); });
    record_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(record_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { recordMenu_->popup(record_->mapToGlobal(at)); });

    automixGroup_ = new QWidget(this);
    automixGroup_->setObjectName(QStringLiteral("automix"));
    automixButton_ = new HeaderButton(10, heavy10, std::nullopt, automixGroup_);
    connect(automixButton_, &QAbstractButton::clicked, this, [this] {
        if (automix_.isOn())
            automix_.stop();
        else
            automix_.start();
        // Runs after a stop as well as a start, so either press brings the browser to the automix
        // tab.
        app_.browserTab = BrowserTab::automix;
    });
    status_ = new HeaderLabel(medium11, std::nullopt, automixGroup_);
    status_->setFullTextTooltip(false);
    status_->followColor(ThemeColor::labelText());

    output_ = new OutputDeviceMenu(app, this);
    error_ = new HeaderLabel(medium11, Symbol::warning, this);
    // Has to be on before the first text arrives, since setText is what writes the tooltip.
    error_->setFullTextTooltip(true);

    // All three models share one slot that re-reads everything; the comparisons inside it keep
    // that cheap.
    connect(&app_, &ObservableObject::changed, this, &HeaderBar::refresh);
    connect(&automix_, &ObservableObject::changed, this, &HeaderBar::refresh);
    connect(&layout_, &ObservableObject::changed, this, &HeaderBar::refresh);
    // The first run fills every part: the remembered values are still empty and the empty layout
    // key cannot match, because the record button now has a text.
    refresh();
}

// The popover is created without a parent being passed, so it is deleted here. It is null, and the
// delete does nothing, if the panel was never opened.
HeaderBar::~HeaderBar() { delete popover_; }

void HeaderBar::setShowThemes(std::function<void()> show) {
    showThemes_ = std::move(show);
    themes_->setDrawOpacity(showThemes_ ? 1.0 : disabledOpacity);
}

void HeaderBar::setControllerButton(QWidget* button) {
    // Giving the same button again must stop here, or the next line would schedule the button
    // still in use for deletion.
    if (controller_ == button) return;
    // The bar owns the button it was given. Deleting later lets a button be replaced from within
    // its own click handler.
    if (controller_) controller_->deleteLater();
    controller_ = button;
    if (button) {
        button->setParent(this);
        button->show();
    }
    // relayout does not store a key, so clearing it makes the next refresh lay out once more and
    // record the full one.
    layoutKey_ = {};
    relayout();
}

void HeaderBar::registerAnchors(TourAnchors& anchors) {
    anchors.add(TourAnchor::toolbar, themes_);
    anchors.add(TourAnchor::automix, automixGroup_);
}

void HeaderBar::refresh() {
    const double volume = app_.masterVolume();
    // NaN never equals itself, so two NaN readings are matched explicitly; otherwise each model
    // change would repaint the slider and percent.
    if (!shownVolume_ || !(*shownVolume_ == volume || (std::isnan(volume) && std::isnan(*shownVolume_)))) {
        shownVolume_ = volume;
        slider_->update();
        percent_->setText(HeaderVolumeSlider::percentText(volume));
    }
    const bool visible = layout_.waveformsVisible();
    if (shownWaveformsVisible_ != visible) {
        shownWaveformsVisible_ = visible;
        // The last field is the dim flag: the glyph is dimmed while the waveforms are hidden.
        waveform_->setLook({Symbol::waveform, {}, {}, {}, {}, !visible});
    }
    refreshRecord();
    refreshAutomix();
    output_->refresh();
    const std::optional<QString> error = app_.engineError();
    const bool showError = error && !error->isEmpty();
    error_->setText(showError ? *error : QString(), Theme::warning);
    // Exactly one of the two takes the last place in the row. While the bar itself is hidden
    // isVisible is false for both, so this branch still runs and sets the right one before the
    // first show.
    if (error_->isVisible() != showError || output_->isVisible() == showError) {
        error_->setVisible(showError);
        output_->setVisible(!showError);
    }
    // Only a change of what the items show can move them.
    LayoutKey key{record_->look().text, automix_.isOn(), status_->text(), showError, error_->text(),
                  output_->labelText(true), controller_.data(), controller_ ? controller_->sizeHint().width() : 0};
    // Recording time, status and error texts are in the key, so a new text lays the row out again
    // even at equal width. The volume is not, because the master section has a fixed size.
    if (key == layoutKey_) return;
    layoutKey_ = std::move(key);
    relayout();
}

void HeaderBar::refreshRecord() {
    const bool on = app_.isRecording();
    const QColor red = Theme::recording;
    if (on) {
        record_->setLook({Symbol::stop, TimeFormat::minutes(app_.recordingSeconds()), QColor(255, 255, 255), red,
                          withAlpha(red, 0.6)});
    } else {
        record_->setLook({Symbol::recordCircle, QStringLiteral("REC"), red, withAlpha(red, 0.12), withAlpha(red, 0.6)});
    }
    const QString tip = on ? QStringLiteral("Stop recording and save the mix")
                           : QStringLiteral("Record the master mix to Music \u203a Quillfen Recordings (AAC). "
                                            "Right-click to open the folder.");
    if (record_->toolTip() != tip) record_->setToolTip(tip);
    // Must follow setLook, which makes the button's text, such as REC or the running time, its
    // accessible name whenever the look changes.
    const QString name = on ? QStringLiteral("Stop recording") : QStringLiteral("Record mix");
    if (record_->accessibleName() != name) record_->setAccessibleName(name);
}

void HeaderBar::refreshAutomix() {
    const bool running = automix_.isOn();
    const QColor violet = Theme::automix;
    automixButton_->setLook({running ? Symbol::stop : Symbol::infinity, QStringLiteral("AUTOMIX"),
                             running ? QColor(0, 0, 0) : violet, running ? violet : withAlpha(violet, 0.12),
                             withAlpha(violet, 0.6)});
    const QString tip =
        running ? QStringLiteral("Stop Automix (the music keeps playing)") : QStringLiteral("Start Automix with the queue");
    if (automixButton_->toolTip() != tip) automixButton_->setToolTip(tip);
    // The text is emptied when Automix stops, so the layout key changes and no old status is left
    // for the next start.
    status_->setText(running ? automix_.statusText() : QString(), Theme::labelText());
    if (status_->isVisible() != running) status_->setVisible(running);
}

// The order here has to match the row built in relayout.
std::vector<QWidget*> HeaderBar::items() const {
    std::vector<QWidget*> out{mark_, name_, themes_, waveform_, master_, record_, automixGroup_};
    if (controller_) out.push_back(controller_);
    // isVisibleTo asks whether the label would show if the bar did, so the answer is right even
    // before the bar is on screen.
    out.push_back(error_->isVisibleTo(this) ? static_cast<QWidget*>(error_) : output_);
    return out;
}

void HeaderBar::relayout() {
    const int W = width();
    const bool running = automix_.isOn();
    // The automix group: the button, then the status at most 320 wide.
    const QSize button = automixButton_->sizeHint();
    // A longer status is cut to the limit and the label elides it. A button 80 wide with a status
    // of 400 gives a group of 80 + 6 + 320 = 406.
    const int statusW = running ? std::min(int(status_->idealWidth()), statusLimit) : 0;
    // These two positions are relative to the group, which gets its own place and size with the
    // row below.
    automixButton_->setGeometry(0, 0, button.width(), button.height());
    if (running) status_->setGeometry(button.width() + statusGap, 0, statusW, button.height());
    const QSize group(button.width() + (running ? statusGap + statusW : 0), button.height());

    const bool showError = error_->isVisibleTo(this);
    std::vector<std::pair<QWidget*, QSize>> row;
    row.push_back({mark_, QSize(18, 18)});
    const QSizeF name = name_->naturalSize();
    row.push_back({name_, QSize(int(std::ceil(name.width())), 26)});
    row.push_back({nullptr, QSize()}); // the flexible space
    row.push_back({themes_, themes_->sizeHint()});
    row.push_back({waveform_, waveform_->sizeHint()});
    // The section has no layout and no size hint of its own, so its fixed size is used.
    row.push_back({master_, master_->size()});
    row.push_back({record_, record_->sizeHint()});
    row.push_back({automixGroup_, group});
    if (controller_) row.push_back({controller_, controller_->sizeHint()});
    int others = 0;
    for (const auto& [w, s] : row)
        if (w) others += s.width();
    // The row still lacks its last item, so its present count equals the number of gaps once that
    // joins. Without a controller there are 8 entries, the flexible space among them, so 80
    // points.
    const int spacings = spacing * int(row.size()); // the last item joins below
    // What remains for the last item: at width 1200 with 700 taken by the others, 1200 - 28 - 700
    // - 80 = 392. Never negative in a narrow window.
    const int left = std::max(W - 2 * padding - others - spacings, 0);
    if (showError) {
        row.push_back({error_, QSize(std::min(int(error_->idealWidth()), left), headerButtonHeight)});
    } else {
        // The detailed label is used only if it fits in what is left, else the short one. This
        // must be set first, as the next line measures the form just chosen.
        output_->setDetails(output_->idealWidth(true) <= left);
        row.push_back({output_, QSize(int(std::ceil(output_->idealWidth(output_->details()))), headerButtonHeight)});
    }
    // Items before the space from the left, the rest from the right.
    const auto spaceAt = std::find_if(row.begin(), row.end(), [](const auto& e) { return e.first == nullptr; });
    int x = padding;
    for (auto it = row.begin(); it != spaceAt; ++it) {
        // Centred in the bar's height: an item 26 high starts at 6, one 22 high at 8.
        it->first->setGeometry(x, (barHeight - it->second.height()) / 2, it->second.width(), it->second.height());
        x += it->second.width() + spacing;
    }
    x = W - padding;
    // Walks back from the last item, whose right edge sits at the padding, and stops just after
    // the space, so its null widget is not touched. Spare width therefore gathers in the middle.
    for (auto it = row.end(); it != spaceAt + 1;) {
        --it;
        x -= it->second.width();
        it->first->setGeometry(x, (barHeight - it->second.height()) / 2, it->second.width(), it->second.height());
        x -= spacing;
    }
}

// Goes past the layout key on purpose, as the bar's width is not part of it.
void HeaderBar::resizeEvent(QResizeEvent*) { relayout(); }


void HeaderBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::panel());
}

void HeaderBar::toggleLookPanel() {
    // Built on the first press and then kept for later ones.
    if (!popover_) {
        lookPanel_ = new WaveformLookPanel(layout_);
        popover_ = new Popover(lookPanel_);
    }
    // A press on the button can close an open panel before the click arrives. isOpen is then
    // already false, and the closedByThisPress test below keeps the same click from opening it
    // again.
    if (popover_->isOpen()) {
        popover_->close();
        return;
    }
    // The press outside that closed it was this button's.
    if (popover_->closedByThisPress()) return;
    popover_->openBelow(waveform_);
}

} // namespace qf
