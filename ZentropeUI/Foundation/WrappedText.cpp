/*
 * Breaks a text into lines that fit a width and paints them one below the other. The height and
 * the painting both come from lines(), so the space asked for matches what is drawn. Nothing is
 * cached: each call lays the text out again.
 */
#include "ZentropeUI/Foundation/WrappedText.h"

#include "ZentropeUI/Foundation/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace qf {

WrappedText::WrappedText(const QFont& font, int maxLines, QWidget* parent)
    : QWidget(parent), font_(font), color_(Theme::dimText()), maxLines_(maxLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Makes layouts ask heightForWidth(), so that a narrower widget is given more height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void WrappedText::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

QStringList WrappedText::lines(int width) const {
    QStringList out;
    if (text_.isEmpty() || width <= 0) return out;
    // A line break in the text starts a line.
    QString text = text_;
    // QTextLayout breaks at a line separator, not at "\n". One character replaces one, so the
    // positions it reports still index `text`.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // With maxLines 2 this is true once one line is stored, so the second takes everything
        // left. With 0 it is never true and the loop runs until the text ends.
        if (maxLines_ > 0 && int(out.size()) == maxLines_ - 1) {
            // The last line takes the rest, elided.
            QString rest = text.mid(line.textStart());
            // The elided remainder is painted as a single line, so later breaks become spaces.
            rest.replace(QChar::LineSeparator, u' ');
            out.push_back(QFontMetrics(font_).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        // Trimming removes the space left at a wrap. An empty line stays in the list as an empty
        // string and so keeps its height.
        out.push_back(text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    return out;
}

int WrappedText::heightForWidth(int width) const {
    return int(lines(width).size()) * QFontMetrics(font_).height();
}

QSize WrappedText::sizeHint() const { return {hintWidth, heightForWidth(width() > 0 ? width() : hintWidth)}; }
QSize WrappedText::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : hintWidth)}; }

void WrappedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    const int h = QFontMetrics(font_).height();
    int y = 0;
    for (const QString& line : lines(width())) {
        p.drawText(QRect(0, y, width(), h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += h;
    }
}

} // namespace qf
