/*
 * Draws a two-deck controller whose controls light up, whose keys ripple when tapped and which can
 * show a hint below. layout() computes the geometry once in body coordinates; bodyRect() places
 * the body in the panel, and painting shifts each part by its top-left corner. setLit and setHint
 * keep the previous state beside the new one and restart a fade; litLevel, bodyRect and paint
 * blend the two by that fade's level. State changes and fade steps ask for a redraw through
 * repaint_, and finishAnimations brings the fades and the ripple to rest.
 */
#include "ZentropeUI/Harness/SB2Panel.h"

#include "ZentropeUI/Foundation/SmallControls.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Harness/TapRipple.h"
#include "ZentropeUI/Harness/TutorialOverlayGeometry.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace qf::tutorial {

// Named, not anonymous, and used inside each function only: the folder's
// files share unity batches.
namespace sb2parts {

// Lengths are in unscaled panel units; render turns them into pixels through the painter's scale.
// The gaps between parts (3, 4, 5, 6, 7, 10, 22) are literals in layout(), once in the row and
// column totals and again where parts are placed, so both have to change together.
constexpr double kPad = 14, kSectionGap = 18, kCorner = 14;
constexpr double kJog = 92, kJogCap = 34;
constexpr double kTempoTrackW = 6, kTempoTrackH = 70, kTempoThumbW = 16, kTempoThumbH = 6, kTempoTop = 8;
constexpr double kModeW = 30, kModeH = 11, kPadW = 27, kPadH = 22, kShiftW = 34, kShiftH = 12, kRoundKey = 30;
constexpr double kKnob = 13, kFaderW = 6, kFaderH = 52, kFaderThumbW = 18, kFaderThumbH = 7, kFaderThumbRise = 14;
constexpr double kCrossW = 64, kCrossH = 6, kCrossThumbW = 7, kCrossThumbH = 16;
constexpr double kHintGap = 6, kHintPadX = 12, kHintPadY = 4;
constexpr int kFadeMs = 200;

QColor grey(double level, double alpha = 1) { return QColor::fromRgbF(float(level), float(level), float(level), float(alpha)); }

// Blends each channel, alpha included: t = 0 gives a and t = 1 gives b. A key's label goes from
// white at alpha 0.75 to opaque black, so at 0.5 it is mid grey at alpha 0.875.
QColor mix(const QColor& a, const QColor& b, double t) {
    const auto f = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(f(a.redF(), b.redF()), f(a.greenF(), b.greenF()), f(a.blueF(), b.blueF()),
                            f(a.alphaF(), b.alphaF()));
}

QFont tempoFont() { return Theme::font(6, Theme::Weight::bold); }
QFont hintFont() { return Theme::font(14, Theme::Weight::bold); }
QFont brandFont() {
    QFont f = Theme::font(9, Theme::Weight::heavy);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return f;
}
QFont keyFont(const SB2Panel::Control& c, int px) {
    Q_UNUSED(c);
    return Theme::font(px, Theme::Weight::bold);
}
int keyBasePixels(const SB2Panel::Control& c) { return c.shape == SB2Panel::Shape::roundKey ? 8 : 7; }

QString playLabel() {
    // U+FE0E asks for the plain text form of the triangle. A colour emoji would ignore the pen,
    // which paintKey blends towards black as the key lights.
    return QString::fromUtf8("\u25B6\uFE0E/\u2759\u2759");
}

// The drawing's fixed parts, in body coordinates, and its controls.
struct Layout {
    // Outer size, with kPad included on every side; the other rectangles count from its top-left
    // corner.
    QSizeF body;
    std::vector<SB2Panel::Control> controls;
    // Drawn but not addressable: these have no id, so they cannot be lit, flashed or found by
    // controlRect. The tempo lists hold deck A before deck B.
    std::vector<QRectF> tempoTracks, tempoThumbs, tempoTexts, knobs, faderThumbs;
    QRectF crossThumb;
};

// Built on the first call and never changed afterwards, so references and Control pointers into it
// stay valid. It measures fonts, so the first call needs a running QGuiApplication.
const Layout& layout() {
    static const Layout l = [] {
        Layout out;
        const QFontMetricsF tempo(tempoFont());
        const double tempoTextW = tempo.horizontalAdvance(QStringLiteral("TEMPO")), tempoTextH = tempo.height();
        // The slider column is as wide as its widest part, which depends on the measured "TEMPO"
        // text.
        const double sliderW = std::max({kTempoTrackW, kTempoThumbW, tempoTextW});
        const double sliderH = kTempoTop + kTempoTrackH + 4 + tempoTextH;
        const double row1W = kJog + 10 + sliderW, row1H = std::max(kJog, sliderH);
        const double row2W = 4 * kModeW + 3 * 3, row3W = 4 * kPadW + 3 * 4, row4W = kShiftW + 2 * kRoundKey + 2 * 6;
        // Rows 2, 3 and 4 are 129, 120 and 106 wide, and row 1 is 102 plus the slider column. The
        // deck is therefore 129 wide until that column exceeds 27, when row 1 takes over.
        const double deckW = std::max({row1W, row2W, row3W, row4W});
        const double deckH = row1H + 7 + kModeH + 7 + kPadH + 7 + kRoundKey;

        // Three knobs with a gap of 5 after each, then the fader: 39 + 15 + 52 = 106. The whole
        // mixer comes to 136, less than a deck's minimum of 176, so with these sizes the decks set
        // the body's height.
        const double columnH = 3 * kKnob + 3 * 5 + kFaderH;
        const double mixerW = std::max(kFaderThumbW * 2 + 22, kCrossW);
        const double mixerH = 6 + columnH + 8 + kCrossThumbH;

        out.body = QSizeF(2 * kPad + 2 * deckW + mixerW + 2 * kSectionGap, 2 * kPad + std::max(deckH, mixerH));

        // The id is what setLit, setFlash and controlRect go by, so renaming one here means
        // changing their callers too.
        const auto add = [&](QString id, QString label, SB2Panel::Shape shape, QRectF r) {
            out.controls.push_back({std::move(id), std::move(label), shape, r});
        };
        // Lays out one deck from its left edge x0. Each row is centred in deckW on its own, and
        // the offset is rounded to keep the row on whole units.
        const auto deck = [&](const QString& letter, double x0) {
            const double y0 = kPad;
            // Row 1: the tempo slider stands on the inner side.
            const double r1x = x0 + std::round((deckW - row1W) / 2);
            // Deck B mirrors row 1 only: A has the jog first and the slider 102 units further on,
            // B has the slider first and the jog after it. The other rows run in the same order on
            // both decks.
            const bool left = letter == QLatin1String("A");
            const double jogX = left ? r1x : r1x + sliderW + 10;
            const double sliderX = left ? r1x + kJog + 10 : r1x;
            add("jog." + letter, {}, SB2Panel::Shape::jog, QRectF(jogX, y0, kJog, kJog));
            const double cx = sliderX + sliderW / 2;
            const QRectF track(cx - kTempoTrackW / 2, y0 + kTempoTop, kTempoTrackW, kTempoTrackH);
            out.tempoTracks.push_back(track);
            out.tempoThumbs.push_back(QRectF(cx - kTempoThumbW / 2, track.center().y() - kTempoThumbH / 2, kTempoThumbW, kTempoThumbH));
            out.tempoTexts.push_back(QRectF(cx - tempoTextW / 2, track.bottom() + 4, tempoTextW, tempoTextH));
            // Row 2: the pad-mode keys.
            double y = y0 + row1H + 7;
            double x = x0 + std::round((deckW - row2W) / 2);
            // The first text ends up in the id, as in "mode.A.hotCue"; the second is only the
            // printed label.
            const std::pair<const char*, const char*> modes[] = {
                {"hotCue", "HOT CUE"}, {"autoLoop", "AUTO LOOP"}, {"manualLoop", "MANUAL"}, {"sampler", "SAMPLER"}};
            for (const auto& [id, label] : modes) {
                add("mode." + letter + "." + id, label, SB2Panel::Shape::key, QRectF(x, y, kModeW, kModeH));
                x += kModeW + 3;
            }
            // Row 3: pads 1 to 4.
            y += kModeH + 7;
            x = x0 + std::round((deckW - row3W) / 2);
            for (int n = 1; n <= 4; ++n) {
                // Pad ids count from 1, as in "pad.B.3".
                add("pad." + letter + "." + QString::number(n), QString::number(n), SB2Panel::Shape::key,
                    QRectF(x, y, kPadW, kPadH));
                x += kPadW + 4;
            }
            // Row 4: shift, cue, play/pause, centred on one line.
            y += kPadH + 7;
            x = x0 + std::round((deckW - row4W) / 2);
            // The shift key is 12 high beside round keys of 30, so it starts 9 lower to share
            // their centre line.
            add("shift." + letter, "SHIFT", SB2Panel::Shape::key,
                QRectF(x, y + (kRoundKey - kShiftH) / 2, kShiftW, kShiftH));
            x += kShiftW + 6;
            add("cue." + letter, "CUE", SB2Panel::Shape::roundKey, QRectF(x, y, kRoundKey, kRoundKey));
            x += kRoundKey + 6;
            add("play." + letter, playLabel(), SB2Panel::Shape::roundKey, QRectF(x, y, kRoundKey, kRoundKey));
        };
        deck(QStringLiteral("A"), kPad);
        const double mixerX = kPad + deckW + kSectionGap;
        // Deck B can be placed only once the mixer's width is known, because it starts one section
        // gap beyond the mixer.
        deck(QStringLiteral("B"), mixerX + mixerW + kSectionGap);

        // The mixer: two channel columns of three knobs and a fader, then the crossfader.
        const double columnsW = 2 * kFaderThumbW + 22;
        for (int i = 0; i < 2; ++i) {
            // The two columns take 58 of the mixer's 64 units, so their centres lie 12 and 52 from
            // its left edge, symmetric about the middle.
            const double cx = mixerX + (mixerW - columnsW) / 2 + kFaderThumbW / 2 + i * (kFaderThumbW + 22);
            double y = kPad + 6;
            for (int k = 0; k < 3; ++k) {
                out.knobs.push_back(QRectF(cx - kKnob / 2, y, kKnob, kKnob));
                y += kKnob + 5;
            }
            const QRectF track(cx - kFaderW / 2, y, kFaderW, kFaderH);
            // The control's rectangle is the track alone; the thumb is drawn later on top and does
            // not light up.
            add(i == 0 ? QStringLiteral("fader.A") : QStringLiteral("fader.B"), {}, SB2Panel::Shape::fader, track);
            // The thumb rests 14 above the middle of the track: the track runs from 74 to 126, so
            // the thumb's centre is at 86 rather than 100.
            out.faderThumbs.push_back(QRectF(cx - kFaderThumbW / 2, track.center().y() - kFaderThumbH / 2 - kFaderThumbRise,
                                             kFaderThumbW, kFaderThumbH));
        }
        const double crossY = kPad + 6 + columnH + 8;
        const double ccx = mixerX + mixerW / 2, ccy = crossY + kCrossThumbH / 2;
        add(QStringLiteral("crossfader"), {}, SB2Panel::Shape::crossfader,
            QRectF(ccx - kCrossW / 2, ccy - kCrossH / 2, kCrossW, kCrossH));
        out.crossThumb = QRectF(ccx - kCrossThumbW / 2, ccy - kCrossThumbH / 2, kCrossThumbW, kCrossThumbH);
        return out;
    }();
    return l;
}

// Top-left corner of the body in the panel, centred across. hintPresence slides it from centred
// alone (0) to centred together with the hint (1). With a hint 26 high the full rise is (6 + 26) /
// 2 = 16, so a presence of 0.25 lifts the body by 4.
QPointF bodyOrigin(double hintPresence, double hintHeight) {
    const QSizeF body = layout().body;
    const double alone = (SB2Panel::kHeight - body.height()) / 2;
    const double withHint = (SB2Panel::kHeight - (body.height() + kHintGap + hintHeight)) / 2;
    return {(SB2Panel::kWidth - body.width()) / 2, alone + (withHint - alone) * hintPresence};
}

double hintHeight() { return QFontMetricsF(hintFont()).height() + 2 * kHintPadY; }

bool isKey(SB2Panel::Shape s) { return s == SB2Panel::Shape::key || s == SB2Panel::Shape::roundKey; }

// Null for an unknown id; otherwise a pointer into the static layout, which the caller must not
// free.
const SB2Panel::Control* findControl(const QString& id) {
    for (const auto& c : layout().controls)
        if (c.id == id) return &c;
    return nullptr;
}

// The animation runs from 0 to 1 and carries only progress; what is blended is kept in the panel's
// before and after members. The connection ends with `context`, so no step arrives after the panel
// is gone.
void setUpFade(QVariantAnimation& a, std::function<void()> repaint, QObject* context) {
    a.setStartValue(0.0);
    a.setEndValue(1.0);
    a.setDuration(kFadeMs);
    QEasingCurve ease(QEasingCurve::BezierSpline);
    // The control points of the usual ease-in-out curve, slow at both ends.
    ease.addCubicBezierSegment({0.42, 0}, {0.58, 1}, {1, 1});
    a.setEasingCurve(ease);
    QObject::connect(&a, &QVariantAnimation::valueChanged, context, [repaint] {
        if (repaint) repaint();
    });
}

// A fade that is not running counts as finished, so before the first start and after the last step
// the new state shows in full.
double level(const QVariantAnimation& a) {
    return a.state() == QAbstractAnimation::Running ? a.currentValue().toDouble() : 1.0;
}

// One glow per key size, made once.
const RoundedGlow& glowFor(QSizeF size) {
    // The keys come in four sizes, so the map stays at four entries. Sizes are cut to whole
    // numbers for the lookup, and two that differ only in the fraction would share a glow. The map
    // has no lock, so painting has to stay on one thread.
    static std::map<std::pair<int, int>, RoundedGlow> glows;
    return glows[{int(size.width()), int(size.height())}];
}

} // namespace sb2parts

QColor SB2Panel::on() { return overlay::ring(); }

const std::vector<SB2Panel::Control>& SB2Panel::controls() { using namespace sb2parts; return layout().controls; }

SB2Panel::SB2Panel(std::function<void()> repaint, QObject* parent)
    : QObject(parent), repaint_(std::move(repaint)), ripple_(std::make_unique<TapRipple>(repaint_)) {
    using namespace sb2parts;
    // The member is passed because the parameter has already been moved from. Members are
    // initialised in declaration order, so repaint_ has to stay declared before ripple_, which
    // copies it.
    setUpFade(litFade_, repaint_, this);
    setUpFade(hintFade_, repaint_, this);
}
SB2Panel::~SB2Panel() = default;

// Replaces the whole set of lit ids and fades from the old set to the new one. A call at fade
// level 0.3 keeps the older set as the starting point; at 0.7 the set being replaced becomes it.
// That choice needs the old lit_ and the running fade, so it comes before both are changed.
void SB2Panel::setLit(const QSet<QString>& lit) {
    using namespace sb2parts;
    if (lit == lit_) return;
    // A change during a fade starts from where the drawing is now, rounded
    // to the nearer end.
    if (litFade_.state() != QAbstractAnimation::Running || level(litFade_) >= 0.5) litBefore_ = lit_;
    lit_ = lit;
    // start() does nothing on a running animation, so it is stopped first to begin again from 0.
    litFade_.stop();
    litFade_.start();
    if (repaint_) repaint_();
}

void SB2Panel::setFlash(const std::optional<Tap>& flash) {
    using namespace sb2parts;
    if (flash == flash_) return;
    flash_ = flash;
    // Only keys carry the ripple; a jog wheel, a fader or an unknown id shows none.
    const Control* c = flash ? findControl(flash->target) : nullptr;
    // The tap's serial identifies the ripple, not the key's id. flash_ keeps the tap in either
    // case, so for a jog wheel or fader paint still calls the ripple and relies on the identity
    // cleared here.
    if (c && isKey(c->shape))
        ripple_->setIdentity(flash->serial);
    else
        ripple_->setIdentity(std::nullopt);
    if (repaint_) repaint_();
}

void SB2Panel::setHint(const std::optional<QString>& hint) {
    using namespace sb2parts;
    if (hint == hint_) return;
    // The old text is kept so that paint can fade it out and bodyRect can tell whether the body
    // has to move.
    hintBefore_ = hint_;
    hint_ = hint;
    hintFade_.stop();
    hintFade_.start();
    if (repaint_) repaint_();
}

double SB2Panel::litLevel(const QString& id) const {
    using namespace sb2parts;
    // An id in both sets stays at 1 through the whole fade. At level 0.25 a newly lit one is at
    // 0.25 and one just switched off at 0.75.
    const double now = lit_.contains(id) ? 1 : 0, before = litBefore_.contains(id) ? 1 : 0;
    return before + (now - before) * level(litFade_);
}

QRectF SB2Panel::bodyRect() const {
    using namespace sb2parts;
    // Only the presence of a hint counts, not its text: replacing one hint by another gives 1 and
    // 1, and the body stays where it is.
    const double before = hintBefore_ ? 1 : 0, now = hint_ ? 1 : 0;
    return QRectF(bodyOrigin(before + (now - before) * level(hintFade_), hintHeight()), layout().body);
}

QRectF SB2Panel::hintRect(const QString& hint) const {
    using namespace sb2parts;
    const QFontMetricsF fm(hintFont());
    // A long hint is capped to leave 4 units free on each side of the panel; paint then shortens
    // the text to fit.
    const double w = std::min(fm.horizontalAdvance(hint) + 2 * kHintPadX, kWidth - 8);
    const double h = hintHeight();
    // Presence is fixed at 1, so the capsule appears at its final place and does not travel with
    // the body while that slides.
    const QPointF body = bodyOrigin(1, h);
    return {(kWidth - w) / 2, body.y() + layout().body.height() + kHintGap, w, h};
}

int SB2Panel::labelPixelSize(const Control& control) {
    using namespace sb2parts;
    const int base = keyBasePixels(control);
    // The lower limit is 60 % of the base, rounded up: 4.2 gives 5 for plain keys and 4.8 gives 5
    // for round ones. The small subtraction keeps rounding noise from pushing a whole result up by
    // one.
    const int smallest = int(std::ceil(base * 0.6 - 1e-9));
    // Tries the larger sizes downwards and takes the first that fits. The smallest is returned
    // without a test, so a label may still be too wide there and paintKey shortens it.
    for (int px = base; px > smallest; --px)
        if (QFontMetricsF(keyFont(control, px)).horizontalAdvance(control.label) <= control.rect.width()) return px;
    return smallest;
}

std::optional<QRectF> SB2Panel::controlRect(const QString& id) const {
    using namespace sb2parts;
    const Control* c = findControl(id);
    if (!c) return std::nullopt;
    // In panel coordinates and right only for this moment, because the body moves while a hint
    // appears or goes.
    return c->rect.translated(bodyRect().topLeft());
}

void SB2Panel::paintKey(QPainter& p, const Control& c, QPointF offset) const {
    using namespace sb2parts;
    const QRectF r = c.rect.translated(offset);
    const double lit = litLevel(c.id);
    const bool round = c.shape == Shape::roundKey;
    const double corner = round ? r.width() / 2 : 3;
    if (lit > 0) {
        p.save();
        // Multiplied into the opacity already set, so a caller that fades the whole panel fades
        // the glow with it.
        p.setOpacity(p.opacity() * 0.9 * lit);
        glowFor(r.size()).draw(p, r, on(), corner, 6);
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(mix(grey(0.24), on(), lit));
    if (round)
        p.drawEllipse(r);
    else
        p.drawRoundedRect(r, corner, corner);
    if (c.label.isEmpty()) return;
    const int px = labelPixelSize(c);
    const QFont f = keyFont(c, px);
    p.setFont(f);
    p.setPen(mix(grey(1, 0.75), QColor(Qt::black), lit));
    const QFontMetricsF fm(f);
    const QString text = fm.horizontalAdvance(c.label) <= r.width() ? c.label : fm.elidedText(c.label, Qt::ElideRight, r.width());
    // Centred on one line; a label wider than its key may overhang.
    const double w = fm.horizontalAdvance(text);
    // drawText takes the baseline, so the ascent is added to the top of the centred line.
    p.drawText(QPointF(r.center().x() - w / 2, r.center().y() - fm.height() / 2 + fm.ascent()), text);
}

void SB2Panel::paint(QPainter& p) const {
    using namespace sb2parts;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Layout& l = layout();
    const QRectF body = bodyRect();
    const QPointF o = body.topLeft();

    p.setPen(Qt::NoPen);
    p.setBrush(grey(0.11));
    p.drawRoundedRect(body, kCorner, kCorner);
    p.setPen(QPen(grey(1, 0.18), 1));
    p.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width, so the 1-unit outline lies wholly inside the body.
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), kCorner, kCorner);

    const QFont brand = brandFont();
    p.setFont(brand);
    p.setPen(grey(1, 0.45));
    p.drawText(QPointF(o.x() + 14, o.y() + 4 + QFontMetricsF(brand).ascent()), QStringLiteral("DDJ-SB2"));

    // Tempo sliders and knobs: never lit.
    p.setPen(Qt::NoPen);
    for (const QRectF& r : l.tempoTracks) {
        p.setBrush(grey(0.24));
        p.drawRoundedRect(r.translated(o), 2, 2);
    }
    for (const QRectF& r : l.tempoThumbs) {
        p.setBrush(grey(0.6));
        p.drawRoundedRect(r.translated(o), 2, 2);
    }
    p.setFont(tempoFont());
    p.setPen(grey(1, 0.5));
    for (const QRectF& r : l.tempoTexts) p.drawText(r.translated(o), Qt::AlignCenter, QStringLiteral("TEMPO"));
    p.setPen(Qt::NoPen);
    p.setBrush(grey(0.24));
    for (const QRectF& r : l.knobs) p.drawEllipse(r.translated(o));

    // Controls come after the fixed parts and before the fader thumbs, which have to lie on top of
    // their tracks.
    for (const Control& c : l.controls) {
        const QRectF r = c.rect.translated(o);
        const double lit = litLevel(c.id);
        switch (c.shape) {
        case Shape::jog: {
            p.setPen(Qt::NoPen);
            p.setBrush(grey(0.17));
            p.drawEllipse(r);
            // The rim also thickens as it lights, from 2 to 3 units.
            const double width = 2 + lit;
            p.setPen(QPen(mix(grey(0.32), on(), lit), width));
            p.setBrush(Qt::NoBrush);
            // Stroked on the circle's edge.
            p.drawEllipse(r);
            p.setPen(Qt::NoPen);
            p.setBrush(grey(0.08));
            p.drawEllipse(QRectF(r.center().x() - kJogCap / 2, r.center().y() - kJogCap / 2, kJogCap, kJogCap));
            break;
        }
        case Shape::fader:
        case Shape::crossfader:
            p.setPen(Qt::NoPen);
            p.setBrush(mix(grey(0.24), on(), lit));
            p.drawRoundedRect(r, 2, 2);
            break;
        case Shape::key:
        case Shape::roundKey:
            paintKey(p, c, o);
            break;
        }
    }
    p.setPen(Qt::NoPen);
    p.setBrush(grey(0.6));
    for (const QRectF& r : l.faderThumbs) p.drawRoundedRect(r.translated(o), 2, 2);
    p.drawRoundedRect(l.crossThumb.translated(o), 2, 2);

    // The flashed key's ripple, over everything of the body.
    if (flash_)
        if (const auto r = controlRect(flash_->target)) ripple_->paint(p, r->center());

    // The hint capsules: the new one fades in over the old one fading out.
    const double h = level(hintFade_);
    // Zero opacity returns early, which is how the old hint drops out once the fade has ended and
    // 1 - h is 0.
    const auto capsule = [&](const QString& text, double opacity) {
        if (opacity <= 0) return;
        const QRectF r = hintRect(text);
        p.save();
        p.setOpacity(p.opacity() * opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(on());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(hintFont());
        p.setPen(Qt::black);
        const QFontMetricsF fm(hintFont());
        p.drawText(r.adjusted(kHintPadX, 0, -kHintPadX, 0), Qt::AlignCenter,
                   fm.elidedText(text, Qt::ElideRight, r.width() - 2 * kHintPadX));
        p.restore();
    };
    // At fade level 0.25 the old text shows at 0.75 and the new one at 0.25. Equal texts are left
    // out here, or the same hint would be drawn twice.
    if (hintBefore_ && hintBefore_ != hint_) capsule(*hintBefore_, 1 - h);
    // After finishAnimations both members are equal, and the hint is drawn in full whatever the
    // fade says.
    if (hint_) capsule(*hint_, hintBefore_ == hint_ ? 1 : h);
    p.restore();
}

QImage SB2Panel::render(double scale) const {
    using namespace sb2parts;
    // Rounded up, so a fractional scale does not cut off the last partial row or column.
    QImage image(QSize(int(std::ceil(kWidth * scale)), int(std::ceil(kHeight * scale))), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the area around the body has to be transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    paint(p);
    return image;
}

void SB2Panel::finishAnimations() {
    using namespace sb2parts;
    // Setting the time to the full duration delivers the last value and lets the animation stop by
    // itself.
    for (QVariantAnimation* a : {&litFade_, &hintFade_})
        if (a->state() == QAbstractAnimation::Running) a->setCurrentTime(a->duration());
    // With before and after equal, the blends give the final state at any fade level.
    litBefore_ = lit_;
    hintBefore_ = hint_;
    if (ripple_->isRunning()) ripple_->animation().setCurrentTime(ripple_->animation().duration());
    if (repaint_) repaint_();
}

} // namespace qf::tutorial
