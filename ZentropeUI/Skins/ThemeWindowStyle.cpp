/*
 * Dresses the theme window's standard controls in a Fusion style and a fixed dark palette, and
 * supplies the inks, fonts and shadowed text drawn on the panel colour. applyToTree picks the
 * controls out of a widget tree and hands each to applyTo, which sets the style and palette.
 * Colours taken from Theme are read at the moment of the call and then stored in the widget, so
 * after a theme change the palettes and label inks have to be set again.
 */
#include "ZentropeUI/Skins/ThemeWindowStyle.h"

#include "ZentropeUI/Foundation/Painted.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace qf::ThemeWindowStyle {

namespace stylebits {

QStyle* fusion() {
    // Kept for the run: widgets keep a pointer to their style.
    static QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}

QPalette darkPalette() {
    QPalette p;
    const QColor base(0x1E, 0x1E, 0x1E), button(0x2B, 0x2B, 0x2B), text(0xEB, 0xEB, 0xEB);
    // Active and Inactive get the same colours, so the controls do not change when the window
    // loses focus. Disabled is filled separately below, with fainter text.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, button);
        p.setColor(group, QPalette::Window, button);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(0xEB, 0xEB, 0xEB, 110));
        p.setColor(group, QPalette::Highlight, Theme::deckA());
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, button);
        p.setColor(group, QPalette::ToolTipText, text);
    }
    const QColor off(0xEB, 0xEB, 0xEB, 100);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Window, button);
    // darker(115) divides the brightness by 1.15, so the button grey of 43 drops to about 37.
    p.setColor(QPalette::Disabled, QPalette::Button, button.darker(115));
    p.setColor(QPalette::Disabled, QPalette::Text, off);
    p.setColor(QPalette::Disabled, QPalette::WindowText, off);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, off);
    p.setColor(QPalette::Disabled, QPalette::Highlight, Theme::deckA());
    return p;
}

// qobject_cast also accepts subclasses, so custom buttons and sliders count too. Labels and plain
// containers do not match, but a palette, unlike a style, is inherited by child widgets, so a
// label inside a matched dialog can still turn dark.
bool isStandardControl(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w) ||
           qobject_cast<QMenu*>(w) || qobject_cast<QDialog*>(w);
}

} // namespace stylebits

using namespace stylebits;

void applyTo(QWidget* w) {
    if (!w) return;
    // Setting a style makes Qt polish the widget again, so this is skipped when Fusion is already
    // in place. If the factory returned null, the widget keeps its style and still gets the
    // palette.
    if (QStyle* s = fusion(); s && w->style() != s) w->setStyle(s);
    w->setPalette(darkPalette());
}

void applyToTree(QWidget* root) {
    if (!root) return;
    if (isStandardControl(root)) applyTo(root);
    // findChildren searches all depths but sees only the widgets that exist now; controls added
    // later need their own call.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (isStandardControl(w)) applyTo(w);
}

QColor ink(double lightAlpha, double darkAlpha) {
    return Theme::panelIsLight() ? QColor::fromRgbF(0, 0, 0, float(lightAlpha))
                                 : QColor::fromRgbF(1, 1, 1, float(darkAlpha));
}

QFont mono(int pixelSize, Theme::Weight weight) {
    QFont f = Theme::font(pixelSize, weight);
    // Only the family is replaced, so the size and weight from Theme::font stay. The style hint
    // steers Qt to another monospaced face if this one is missing.
    f.setFamily(QStringLiteral("Noto Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    return f;
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Without this, QLabel guesses the format, and a text holding tags would be rendered as rich
    // text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    return l;
}

void setInk(QLabel* label, const QColor& color) {
    // Starts from the label's present palette so that its other roles survive. setColor without a
    // group covers the disabled and inactive states as well.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

void drawShadowedText(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& color) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const int pad = 4;
    // The margin of 4 on each side leaves room for the blur to spread. A 100 x 20 box at a pixel
    // ratio of 2 becomes 108 x 28 units, or 216 x 56 pixels.
    QImage shadow((box.size() + QSizeF(2 * pad, 2 * pad)).toSize() * dpr, QImage::Format_ARGB32_Premultiplied);
    if (!shadow.isNull()) {
        shadow.setDevicePixelRatio(dpr);
        // A new QImage holds uninitialised pixels, so it must be cleared before the text is drawn.
        shadow.fill(Qt::transparent);
        {
            // The inner scope ends this painter before blurAlpha changes the image's pixels.
            QPainter s(&shadow);
            s.setFont(font);
            s.setPen(Qt::black);
            s.drawText(QRectF(QPointF(pad, pad), box.size()), Qt::AlignCenter, text);
        }
        blurAlpha(shadow, int(std::lround(2 * dpr)));
        p.save();
        // Multiplying keeps the caller's own opacity in effect: at 0.5 the shadow is drawn at
        // 0.165.
        p.setOpacity(p.opacity() * 0.33);
        p.drawImage(box.topLeft() - QPointF(pad, pad), shadow);
        p.restore();
    }
    p.save();
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

} // namespace qf::ThemeWindowStyle
