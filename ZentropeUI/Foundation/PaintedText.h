#pragma once
// Small painted pieces of the deck and mixer panels: a line of text, the
// symbols drawn in place of the platform's symbol font, and a plain button
// showing one symbol. They paint in full-size points like every control of
// the deck row. Main thread.
#include "ZentropeUI/Foundation/Painted.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QFont>
#include <functional>
#include <optional>

namespace qf {

// One line of text in a font and colour.
class PaintedText : public PaintedWidget {
public:
    PaintedText(const QString& text, const QFont& font, ThemeColor color, Qt::Alignment alignment = Qt::AlignCenter,
                QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColor(ThemeColor color);
    // A capsule behind the text, padded `padding` left and right; none when
    // the fill is invalid.
    void setCapsule(ThemeColor fill, double padding);
    QString text() const { return text_; }
    QColor color() const { return color_(); }
    const QFont& font() const { return font_; }
    // The text's natural size in full-size points.
    QSizeF naturalSize() const;
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    QString text_;
    QFont font_;
    ThemeColor color_;
    Qt::Alignment alignment_;
    ThemeColor capsule_{QColor()};
    double capsulePadding_ = 0;
};

// Our own glyphs, drawn as paths (no icon theme). insetTop and insetCenter
// are a frame with a filled band at its top or in its middle.
enum class Symbol {
    play,
    pause,
    plus,
    minus,
    musicNote,
    headphones,
    waveform,
    palette,
    speakerWaves,
    recordCircle,
    stop,
    infinity,
    warning,
    connector,
    connectorUnplugged,
    insetTop,
    insetCenter,
    grid3x3,
    chevronLeft,
    chevronRight,
    arrowDownToLine,
    checkmark,
    trayArrowDown,
    arrowUturnBackward,
    arrowLeft,
    arrowRight,
    repeat, // two arrows chasing round a rounded loop
    chevronDown,
    personWave,      // a head and shoulders with sound waves to the right
    arrowDownCircle, // a filled circle with a down arrow cut out
    checkmarkCircle, // a filled circle with a tick cut out
    sparkles,        // one large four-pointed star and two small ones
    arrowClockwise,  // an open circle turning clockwise to an arrowhead
    person,          // a head and shoulders, outlined
    personFill,      // a head and shoulders, filled
    key,             // a ring with a toothed shaft
    // The built-in stingers' (their StingerSound::symbol() ids, by symbolForIcon).
    megaphone,
    beacon,
    bolt,
    arrowUpRight,
    burst,
    backward,
    playCircle, // a disc with the play triangle cut out
    stopCircle, // a disc with the stop square cut out
};

// The symbol drawn filling `box` (a square works best) in `color`.
void drawSymbol(QPainter& p, Symbol symbol, const QRectF& box, const QColor& color);
// The symbol an icon id names ("waveform-top", "waveform-below-decks",
// "waveform", the stingers' "stinger-air-horn" … "stinger-reverse-swell",
// "play.circle.fill", "stop.circle.fill", "key.fill"), or none.
std::optional<Symbol> symbolForIcon(QStringView id);

// A plain button showing one symbol of `pointSize` points in the colour its
// provider gives; dimmed while disabled, lighter while pressed.
class SymbolButton : public PaintedButton {
public:
    SymbolButton(Symbol symbol, double pointSize, std::function<QColor()> color, QWidget* parent = nullptr);
    void setSymbol(Symbol symbol);
    Symbol symbol() const { return symbol_; }
    QColor color() const { return color_(); }
    QSize sizeHint() const override;
    void paintControl(QPainter& p, QSizeF size) const override;

private:
    Symbol symbol_;
    double pointSize_;
    std::function<QColor()> color_;
};

// The opacity a control of the deck row is drawn at while disabled.
inline constexpr double disabledOpacity = 0.4;

} // namespace qf
