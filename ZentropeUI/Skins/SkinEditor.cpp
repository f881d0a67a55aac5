/*
 * Shows one deck's skin as a column of rows and writes each edit straight to the theme store. A
 * control's callback hands a small edit to change(), which copies the stored skin, edits the copy,
 * writes it back and calls refresh(); refresh() then loads the stored skin into the rows, controls
 * and preview. Choosing a picture takes another path: useImage writes to the store and setError()
 * does the refresh. The preview is layered: its own paint draws the panel and the cached cloth
 * frame, then come the photo child and an overlay.
 */
#include "ZentropeUI/Skins/SkinEditor.h"

#include "ZentropeUI/Foundation/OpenPanel.h"
#include "ZentropeUI/Foundation/SegmentedPicker.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/ThemeStore.h"
#include "ZentropeUI/Skins/ClothValues.h"
#include "ZentropeUI/Skins/DeckSkinView.h"
#include "ZentropeUI/Skins/FlagRenderer.h"
#include "ZentropeUI/Skins/SkinImages.h"
#include "ZentropeUI/Skins/ThemeEditorRules.h"
#include "ZentropeUI/Skins/ThemeWindowStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace qf {

namespace S = ThemeWindowStyle;

namespace skineditor {

// Shared by the photo child, the preview's panel and clip, the overlay's outline and the editor's
// background, so their corners line up.
constexpr double skinRadius = 10;
const QString sampleTime = QStringLiteral("0:00.0");

QPainterPath rounded(const QRectF& r) {
    QPainterPath path;
    path.addRoundedRect(r, skinRadius, skinRadius);
    return path;
}

// Over the photo child: the sample time and the inside outline.
class PreviewOverlay : public QWidget {
public:
    // The overlay covers the whole preview, so it lets mouse events through. The raw pointer is
    // sound because the preview is also the parent and outlives it.
    explicit PreviewOverlay(SkinPreview* preview) : QWidget(preview), preview_(preview) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (preview_->showsTime()) {
            QFont font = preview_->skin().isPhoto() ? Theme::font(22, Theme::Weight::bold)
                                                    : S::mono(22, Theme::Weight::bold);
            S::drawShadowedText(p, QRectF(rect()), sampleTime, font, S::ink(0.88, 0.92));
        }
        // A 1-wide pen is centred on its path, so the half-pixel inset keeps the whole stroke
        // inside the widget. The radius shrinks by the same half, 10 to 9.5, which makes the
        // stroke's outer edge follow the panel's corner.
        p.setPen(QPen(Theme::stroke, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), skinRadius - 0.5, skinRadius - 0.5);
    }

private:
    SkinPreview* preview_;
};

} // namespace skineditor

using namespace skineditor;

// ---- the preview --------------------------------------------------------------

SkinPreview::SkinPreview(QWidget* parent) : QWidget(parent) {
    setFixedHeight(150);
    setMinimumWidth(100);
    photo_ = new PhotoSkinView(skinRadius, true, this);
    photo_->hide();
    overlay_ = new PreviewOverlay(this);
}

// A photo skin shows the time whether or not its picture loaded; a cloth skin shows it only once a
// frame exists, so an empty panel stays empty.
bool SkinPreview::showsTime() const {
    if (skin_.kind == DeckSkin::Kind::none) return false;
    return skin_.isPhoto() || !frame_.isNull();
}

// skin_ is set first because updateFrame() and the overlay both read it. The overlay is a widget
// of its own and is asked to repaint too, since its font and whether it shows the time depend on
// the skin.
void SkinPreview::setSkin(const DeckSkin& skin) {
    skin_ = skin;
    const QString panel = ThemeStore::shared().current().palette[ThemePalette::Role::panel];
    photo_->setVisible(skin.isPhoto());
    if (skin.isPhoto()) photo_->configure(skin, panel);
    updateFrame();
    update();
    overlay_->update();
}

// The renderer gives the same bytes for the same arguments, so one frame
// per skin, panel colour and renderer draws what a render per paint would.
void SkinPreview::updateFrame() {
    // The key goes together with the frame; if it stayed, returning to the same cloth skin would
    // match it and leave the preview without a frame.
    if (skin_.kind == DeckSkin::Kind::none || skin_.isPhoto()) {
        frame_ = {};
        frameKey_.reset();
        return;
    }
    FlagRenderer* renderer = FlagRenderer::shared();
    const FrameKey key{skin_, ThemeStore::shared().current().palette[ThemePalette::Role::panel], renderer};
    if (frameKey_ == key) return;
    // The key is stored before the early return below, so a failed attempt counts as done. With no
    // renderer or no picture, later paints return at the comparison above instead of trying again,
    // until the skin, panel colour or renderer differs.
    frameKey_ = key;
    frame_ = {};
    const QImage picture = SkinImages::cloth(skin_);
    if (!renderer || picture.isNull()) return;
    const bool flag = skin_.kind == DeckSkin::Kind::puertoRico;
    // 600 by 300 pixels at a device pixel ratio of 2 is 300 by 150 units, which matches the
    // preview's fixed height; paintEvent() stretches it to the actual width. The flag passes no
    // picture, so the renderer uses its default one.
    frame_ = renderer->renderImage(QSizeF(600, 300), clothStillTime, {0, skin_.wind}, flag ? nullptr : &picture,
                                   clothTint(key.panel, skin_.intensity));
    frame_.setDevicePixelRatio(2);
    ++renders_;
}

void SkinPreview::resizeEvent(QResizeEvent*) {
    photo_->setGeometry(rect());
    overlay_->setGeometry(rect());
    // Keeps the time and the outline above the photo child, which fills the same rectangle.
    overlay_->raise();
}

void SkinPreview::paintEvent(QPaintEvent*) {
    // The panel colour or the renderer may have changed since the last skin.
    if (!skin_.isPhoto() && skin_.kind != DeckSkin::Kind::none) updateFrame();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panel());
    p.drawRoundedRect(r, skinRadius, skinRadius);
    if (skin_.kind == DeckSkin::Kind::none) {
        p.setFont(Theme::font(11, Theme::Weight::regular));
        p.setPen(S::ink(0.55, 0.5));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("No skin \u2014 the standard panel"));
    } else if (!skin_.isPhoto() && !frame_.isNull()) {
        // The frame is a plain rectangle; without the clip its corners would cover the panel's
        // rounded ones.
        p.setClipPath(rounded(r));
        p.drawImage(r, frame_);
    }
}

// ---- the editor ---------------------------------------------------------------

SkinEditor::SkinEditor(int deck, QWidget* parent) : QWidget(parent), deck_(deck) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    // Eleven slots for rows 1 to 10, so a row number is its index; slot 0 stays null.
    rows_.assign(11, nullptr);
    // Wraps each row in a widget of its own, so refresh() can hide a row with everything in it and
    // the column closes the gap. The returned layout is where the caller adds the row's contents.
    const auto addRow = [&](int number) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        rows_[std::size_t(number)] = row;
        column->addWidget(row);
        return line;
    };
    // Labels are also collected in rowLabels_, because refresh() sets their ink again each time.
    const auto rowLabel = [&](QHBoxLayout* line, const QString& text) {
        QLabel* l = S::label(text, Theme::font(11, Theme::Weight::regular), this);
        l->setFixedWidth(60);
        rowLabels_.push_back(l);
        line->addWidget(l);
    };

    QHBoxLayout* line = addRow(1);
    title_ = S::label(QStringLiteral("Deck ") + ThemeRules::deckLetter(deck), Theme::font(13, Theme::Weight::bold),
                      this);
    line->addWidget(title_);
    line->addStretch(1);
    kind_ = new QPushButton(this);
    kind_->setFixedWidth(170);
    auto* menu = new QMenu(kind_);
    for (DeckSkin::Kind kind : DeckSkin::allKinds)
        menu->addAction(DeckSkin::title(kind), this, [this, kind] { chooseKind(kind); });
    kind_->setMenu(menu);
    line->addWidget(kind_);

    line = addRow(2);
    preview_ = new SkinPreview(this);
    line->addWidget(preview_, 1);

    line = addRow(3);
    rowLabel(line, QStringLiteral("Look"));
    look_ = new SegmentedPicker({{QStringLiteral("Photo"), {}}, {QStringLiteral("Waving Cloth"), {}}}, this);
    look_->setToolTip(QStringLiteral("Photo: your picture in its own colours. Waving Cloth: printed on the flag "
                                     "cloth (dimmed and tinted)."));
    // The segment index is used directly in allLooks, so that list, the segment titles and the
    // mapping in refresh() must keep one order: photo is 0, cloth is 1. The Fit row relies on
    // allFits in the same way, with fill at 0.
    look_->onChosen = [this](int i) { change([i](DeckSkin& s) { s.look = DeckSkin::allLooks[std::size_t(i)]; }); };
    line->addWidget(look_, 1);

    line = addRow(4);
    rowLabel(line, QStringLiteral("Fit"));
    fit_ = new SegmentedPicker({{QStringLiteral("Fill Deck"), {}}, {QStringLiteral("Whole Picture"), {}}}, this);
    fit_->setToolTip(QStringLiteral("Fill Deck covers the deck (edges may be cut off). Whole Picture shows all of "
                                    "it, with the panel around it."));
    fit_->onChosen = [this](int i) { change([i](DeckSkin& s) { s.fit = DeckSkin::allFits[std::size_t(i)]; }); };
    line->addWidget(fit_, 1);

    line = addRow(5);
    rowLabel(line, QStringLiteral("Strength"));
    strength_ = new QSlider(Qt::Horizontal, this);
    strength_->setRange(0, ThemeRules::sliderSteps);
    // With tracking on, valueChanged fires during a drag as well as at its end, so every step goes
    // through change() and the preview follows the handle.
    strength_->setTracking(true);
    strength_->setAccessibleName(QStringLiteral("Strength"));
    connect(strength_, &QSlider::valueChanged, this, [this](int v) {
        change([v](DeckSkin& s) { s.intensity = ThemeRules::intensityForSlider(v); });
    });
    line->addWidget(strength_, 1);
    readout_ = S::label(QString(), S::mono(10, Theme::Weight::regular), this);
    readout_->setFixedWidth(34);
    readout_->setAlignment(Qt::AlignCenter);
    line->addWidget(readout_);

    line = addRow(6);
    drift_ = new QCheckBox(QStringLiteral("Slow drift"), this);
    drift_->setFont(Theme::font(11, Theme::Weight::regular));
    drift_->setToolTip(QStringLiteral(
        "A very slow zoom and pan (holds still when the desktop\u2019s Reduce Animation setting is on)"));
    connect(drift_, &QCheckBox::toggled, this, [this](bool on) { change([on](DeckSkin& s) { s.drift = on; }); });
    line->addWidget(drift_);
    line->addStretch(1);

    line = addRow(7);
    rowLabel(line, QStringLiteral("Wind"));
    wind_ = new SegmentedPicker(
        {{QStringLiteral("Calm"), {}}, {QStringLiteral("Breeze"), {}}, {QStringLiteral("Windy"), {}}}, this);
    // The wind is stored as the segment number: Calm 0.0, Breeze 1.0, Windy 2.0. refresh() turns
    // it back into a segment through windSegment().
    wind_->onChosen = [this](int i) { change([i](DeckSkin& s) { s.wind = double(i); }); };
    line->addWidget(wind_, 1);

    line = addRow(8);
    waving_ = new QCheckBox(QStringLiteral("Waving"), this);
    waving_->setFont(Theme::font(11, Theme::Weight::regular));
    waving_->setToolTip(QStringLiteral(
        "Off: the cloth holds still (it also holds still when the desktop\u2019s Reduce Animation setting is on)"));
    connect(waving_, &QCheckBox::toggled, this, [this](bool on) { change([on](DeckSkin& s) { s.animate = on; }); });
    line->addWidget(waving_);
    line->addStretch(1);

    line = addRow(9);
    choose_ = new QPushButton(QStringLiteral("Choose Another Image\u2026"), this);
    connect(choose_, &QPushButton::clicked, this, [this] { pickPicture(); });
    line->addWidget(choose_);
    line->addStretch(1);

    line = addRow(10);
    errorLabel_ = S::label(QString(), Theme::font(10, Theme::Weight::regular), this);
    S::setInk(errorLabel_, Theme::warning);
    line->addWidget(errorLabel_);
    line->addStretch(1);

    ThemeWindowStyle::applyToTree(this);
    ThemeWindowStyle::applyTo(menu);
    // Has to come last: refresh() touches every row and control, and those pointers have no value
    // until the code above has set them.
    refresh();
}

DeckSkin SkinEditor::skin() const { return ThemeStore::shared().current().skin(deck_); }

void SkinEditor::refresh() {
    const DeckSkin s = skin();
    const ThemeRules::SkinRows rows = ThemeRules::skinRows(s);
    for (int r = 1; r <= 9; ++r) rows_[std::size_t(r)]->setVisible(rows[r]);
    // Row 10 depends on the editor's own error, not on the skin, so the rules above do not cover
    // it.
    rows_[10]->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));

    // Inks are set on every refresh, not just once in the constructor, so that they follow the
    // current theme.
    S::setInk(title_, Theme::deckAccent(deck_));
    for (QLabel* l : rowLabels_) S::setInk(l, S::labelInk());
    S::setInk(readout_, S::labelInk());
    for (QCheckBox* box : {drift_, waving_}) {
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, S::labelInk());
        box->setPalette(p);
    }
    kind_->setText(DeckSkin::title(s.kind));
    // Values read back are shown without writing anything.
    {
        // Without the blockers, setValue() and setChecked() would fire the handlers that call
        // change(). A stored strength lying between two slider steps would then be written back
        // rounded, just from being shown.
        const QSignalBlocker b1(strength_), b2(drift_), b3(waving_);
        strength_->setValue(ThemeRules::sliderForIntensity(s.intensity));
        drift_->setChecked(s.drift);
        waving_->setChecked(s.animate);
    }
    readout_->setText(ThemeRules::strengthReadout(s.intensity));
    look_->setSelected(s.look == DeckSkin::Look::photo ? 0 : 1);
    fit_->setSelected(s.fit == DeckSkin::Fit::fill ? 0 : 1);
    wind_->setSelected(ThemeRules::windSegment(s.wind));
    preview_->setSkin(s);
    update();
}

// Starts from the store's current skin, not from what the controls show, so an edit alters its own
// field and keeps the rest. The edit runs before this returns and is not kept.
void SkinEditor::change(const std::function<void(DeckSkin&)>& edit) {
    DeckSkin s = skin();
    edit(s);
    ThemeStore::shared().setSkin(deck_, s);
    // A value the store already held writes nothing and sends no change;
    // the controls still go back to what it holds.
    refresh();
}

void SkinEditor::chooseKind(DeckSkin::Kind kind) {
    setError(std::nullopt);
    // The kind is not written here for a picture: if the dialog is cancelled, the stored skin
    // stays as it was.
    if (kind == DeckSkin::Kind::image) {
        pickPicture();
        return;
    }
    change([kind](DeckSkin& s) { s.kind = kind; });
}

void SkinEditor::pickPicture() {
    setError(std::nullopt);
    // The editor may be deleted before the dialog answers, so the callback holds a guarded pointer
    // and checks it before use. A cancelled dialog gives an empty list and changes nothing
    // further.
    const QPointer<SkinEditor> self(this);
    OpenPanel::chooseFiles(QStringLiteral("Choose an image for Deck ") + ThemeRules::deckLetter(deck_),
                           QStringLiteral("Use Image"), {OpenPanel::images()}, false, [self](QStringList files) {
                               if (!self || files.isEmpty()) return;
                               const auto used = ThemeStore::shared().useImage(files.first(), self->deck_);
                               // Called on success as well, because setError() also refreshes and
                               // so brings the new picture into the preview.
                               self->setError(used ? std::nullopt
                                                   : std::optional(QStringLiteral("Couldn\u2019t use that image.")));
                           });
}

void SkinEditor::setError(std::optional<QString> text) {
    error_ = std::move(text);
    refresh();
}

void SkinEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = Theme::panelRaised();
    // Replaces the colour's own alpha, so the window behind shows through at 40 percent.
    fill.setAlphaF(0.6f);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), skinRadius, skinRadius);
}

} // namespace qf
