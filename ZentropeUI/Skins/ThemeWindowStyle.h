#pragma once
// What the theme window's pieces share: the standard controls' dark look
// (Fusion and a fixed palette, set per widget so nothing global changes),
// the inks on the panel colour, the monospaced face and a shadowed text.
// Main thread.
#include "ZentropeUI/Foundation/Theme.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace qf::ThemeWindowStyle {

// Fusion and the dark palette on `w` (not its children: a widget's style
// does not pass down).
void applyTo(QWidget* w);
// applyTo on `root` and every standard control under it.
void applyToTree(QWidget* root);

// Black at `lightAlpha` on a light panel, else white at `darkAlpha`.
QColor ink(double lightAlpha, double darkAlpha);
inline QColor dimInk() { return ink(0.55, 0.5); }
inline QColor labelInk() { return ink(0.85, 0.85); }

// The pinned family's monospaced face.
QFont mono(int pixelSize, Theme::Weight weight);

// A label in `font`; its ink is set by setInk (labels follow the theme at refresh).
QLabel* label(const QString& text, const QFont& font, QWidget* parent);
void setInk(QLabel* label, const QColor& color);

// `text` centred in `box` over its shadow: black at 0.33, blurred by 2.
void drawShadowedText(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& color);

} // namespace qf::ThemeWindowStyle
