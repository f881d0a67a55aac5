/*
 * Does the line breaking once, in the constructor, and keeps the finished layouts so that drawing
 * repeats none of it. Each paragraph between newlines gets its own QTextLayout, while one running
 * y stacks the lines of them all into a single block. draw() then centres each line against the
 * block width measured there.
 */
#include "ZentropeUI/Harness/CentredText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace qf::tutorial {

CentredText::CentredText(const QString& text, const QFont& font, double width) {
    QString plain = text;
    // Pairs go first: in the other order "\r\n" would become two newlines and add an empty line.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QFontMetricsF fm(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(Qt::AlignLeft);
    double y = 0, widest = 0;
    for (const QString& paragraph : plain.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += fm.height();
            // Measured before centring, since the offset in draw() needs the widest line of the
            // whole block.
            widest = std::max(widest, line.naturalTextWidth());
            ++lines_;
        }
        layout->endLayout();
        paragraphs_.push_back(std::move(layout));
    }
    // Capped because a single character wider than `width` cannot be broken and would overhang.
    size_ = QSizeF(std::min(widest, width), y);
}

CentredText::~CentredText() = default;
CentredText::CentredText(CentredText&&) noexcept = default;
CentredText& CentredText::operator=(CentredText&&) noexcept = default;

void CentredText::draw(QPainter& painter, QPointF topLeft, const QColor& color) const {
    painter.save();
    painter.setPen(color);
    for (const auto& layout : paragraphs_) {
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Each line centred in the block's width.
            line.draw(&painter, QPointF(topLeft.x() + (size_.width() - line.naturalTextWidth()) / 2, topLeft.y()));
        }
    }
    painter.restore();
}

} // namespace qf::tutorial
