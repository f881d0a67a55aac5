#pragma once
// Small pieces the controller views share: a drawIcon glyph in a theme
// colour, a 1-point rule, the compact row button, and the one place a plain
// label's ink is set. Main thread.
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <string>

class QLabel;

namespace qf {

// One drawIcon glyph, centred in the widget, in a colour read at paint time.
class GlyphView : public PaintedWidget {
public:
    GlyphView(QString iconId, double side, ThemeColor color, QWidget* parent = nullptr);
    QString iconId() const { return id_; }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString id_;
    double side_;
    ThemeColor color_;
};

// A horizontal rule of Theme::stroke, 1 high.
class PanelRule : public PaintedWidget {
public:
    explicit PanelRule(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 1}; }
    void paintControl(QPainter& p, QSizeF size) const override;
};

// The small rounded button of a list row and a banner: 11 semibold text on
// a faint fill, 20 high.
class SmallButton : public PaintedButton {
public:
    static constexpr int height = 20;
    explicit SmallButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;
};

// UTF-8 from the hub as Qt text.
QString textOf(const std::string& utf8);
// Sets a label's text ink (and its disabled ink) only when it differs.
void setInk(QLabel* label, const QColor& color);
// A plain-text label in a font and ink.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& ink, QWidget* parent);

} // namespace qf
