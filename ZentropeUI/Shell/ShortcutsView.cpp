/*
 * Measures the whole sheet once and then paints from the stored result. The constructor styles the
 * Done button, passes its size to makeLayout and keeps the returned rectangles, baselines and
 * wrapped lines in layout_. The widget's fixed size comes from that layout, and paintEvent draws
 * at its positions without wrapping text again. Measuring and painting share the same font
 * functions and padding constants, which is what keeps the text inside its boxes.
 */
#include "ZentropeUI/Shell/ShortcutsView.h"

#include "ZentropeUI/Foundation/Icons.h"
#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Shell/ShellKeys.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// The cap paddings serve both makeLayout and paintEvent; a separate value in either would push the
// key text off its cap.
constexpr double capPadX = 6, capPadY = 2, capRadius = 4, iconSide = 18;

// The text broken into lines no wider than `width`, at word boundaries.
QStringList wrap(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's range is read, since it decides where the line
        // breaks and where the next one starts. Trimming then drops the space left at the break.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Black on a light panel, white on a dark one, each with its own alpha.
QColor ink(double lightAlpha, double darkAlpha) {
    return Theme::panelIsLight() ? QColor::fromRgbF(0, 0, 0, float(lightAlpha)) : QColor::fromRgbF(1, 1, 1, float(darkAlpha));
}

ShortcutsView::Layout makeLayout(QSizeF doneSize) {
    using V = ShortcutsView;
    ShortcutsView::Layout l;
    const QFontMetricsF keyM(V::keyFont()), actionM(V::actionFont()), groupM(V::groupFont()),
        titleM(V::titleFont()), footerM(V::footerFont());
    const auto& groups = ShellKeys::shortcutGroups();
    // The widest cap of all groups sets one key column width, so the actions start at the same
    // offset in every group.
    double widestCap = 0;
    for (const auto& g : groups)
        for (const auto& r : g.rows) widestCap = std::max(widestCap, keyM.horizontalAdvance(r.keys) + 2 * capPadX);
    l.keyColumn = std::max(V::minimumKeyColumn, std::ceil(widestCap));
    const double groupWidth = l.keyColumn + V::keyGap + V::actionWidth;
    // 940 is the width with the minimum key column. Each of the three groups adds its column's
    // excess: a column 10 wider gives 970. The factor must match the number of groups in
    // ShellKeys.
    const double width = 940 + 3 * (l.keyColumn - V::minimumKeyColumn);

    // Header: glyph, title, a flexible space and Done, centred on one line.
    const double headerH = std::max({iconSide, titleM.height(), doneSize.height()});
    const double top = V::padding;
    l.icon = QRectF(V::padding, top + (headerH - iconSide) / 2, iconSide, iconSide);
    const double titleX = l.icon.right() + 8;
    // Measures the same literal that paintEvent draws, so the two must be changed together.
    l.title = QRectF(titleX, top + (headerH - titleM.height()) / 2, titleM.horizontalAdvance(QStringLiteral("Keyboard Shortcuts")) + 1,
                     titleM.height());
    l.titleBaseline = l.title.top() + titleM.ascent();

    double y = top + headerH + V::partSpacing;
    const double groupsTop = y;
    // Tracks the tallest group, since the footer has to start below all of them.
    double groupsBottom = y;
    double x = V::padding;
    for (const auto& g : groups) {
        ShortcutsView::Group group;
        group.title = g.title.toUpper();
        group.width = groupWidth;
        double gy = groupsTop;
        group.titleRect = QRectF(x, gy, groupWidth, groupM.height());
        group.titleBaseline = gy + groupM.ascent();
        gy += groupM.height();
        for (const auto& r : g.rows) {
            gy += V::lineSpacing;
            ShortcutsView::Row row;
            row.keys = r.keys;
            row.action = r.action;
            // The first baselines meet: the taller ascent sets it.
            const double capAscent = keyM.ascent() + capPadY;
            const double baseline = gy + std::max(capAscent, actionM.ascent());
            row.baseline = baseline;
            row.cap = QRectF(x, baseline - capAscent, keyM.horizontalAdvance(r.keys) + 2 * capPadX,
                             keyM.height() + 2 * capPadY);
            row.lines = wrap(r.action, V::actionFont(), V::actionWidth);
            const double actionTop = baseline - actionM.ascent();
            // The last line counts with its height, the ones before it with the line spacing: two
            // lines with spacing 14 and height 13 take 27.
            row.actionRect = QRectF(x + l.keyColumn + V::keyGap, actionTop, V::actionWidth,
                                    actionM.lineSpacing() * double(row.lines.size() - 1) + actionM.height());
            // A wrapped action can reach below its cap, so the next row starts under whichever
            // ends lower.
            gy = std::max(row.cap.bottom(), row.actionRect.bottom());
            group.rows.push_back(std::move(row));
        }
        groupsBottom = std::max(groupsBottom, gy);
        l.groups.push_back(std::move(group));
        x += groupWidth + V::groupSpacing;
    }

    y = groupsBottom + V::partSpacing;
    const double inner = width - 2 * V::padding;
    l.footerLines = wrap(ShellKeys::shortcutsFooter(), V::footerFont(), inner);
    l.footer = QRectF(V::padding, y, inner, footerM.lineSpacing() * double(l.footerLines.size() - 1) + footerM.height());
    l.footerBaseline = y + footerM.ascent();
    // Rounded up so that converting to whole units cannot cut into the bottom padding.
    l.size = QSizeF(width, std::ceil(l.footer.bottom() + V::padding));
    return l;
}

} // namespace

// These fonts are used for measuring and for painting; changing one here moves both together.
QFont ShortcutsView::titleFont() { return Theme::font(15, Theme::Weight::bold); }
QFont ShortcutsView::groupFont() { return Theme::font(10, Theme::Weight::heavy); }
QFont ShortcutsView::keyFont() { return Theme::font(11, Theme::Weight::bold); }
QFont ShortcutsView::actionFont() { return Theme::font(11, Theme::Weight::regular); }
QFont ShortcutsView::footerFont() { return Theme::font(10, Theme::Weight::regular); }

ShortcutsView::ShortcutsView(QWidget* parent) : QWidget(parent), done_(new QPushButton(QStringLiteral("Done"), this)) {
    // Qt no longer clears the background first, so paintEvent has to cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The button in the sheet's own colours, not the desktop's light ones;
    // the deck A accent marks it as the default.
    done_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                        " border-radius: 5px; padding: 3px 16px; }"
                                        " QPushButton:pressed { background: %3; }")
                             .arg(Theme::panelRaised().name(), Theme::text().name(), Theme::deckA().name()));
    done_->setDefault(true);
    done_->setAutoDefault(true);
    connect(done_, &QPushButton::clicked, this, &ShortcutsView::doneClicked);
    // Taken after the style sheet is set, because its padding and border change the hint.
    const QSize doneSize = done_->sizeHint();
    layout_ = makeLayout(doneSize);
    // Repeats makeLayout's header height so that the button is centred on the same line as the
    // icon and title; the two formulas must stay equal.
    const double headerH = std::max({iconSide, QFontMetricsF(titleFont()).height(), double(doneSize.height())});
    done_->setGeometry(int(layout_.size.width() - padding) - doneSize.width(),
                       int(padding + (headerH - doneSize.height()) / 2), doneSize.width(), doneSize.height());
    // sizeHint reads layout_, so this has to come after makeLayout.
    setFixedSize(sizeHint());
}

QSize ShortcutsView::sizeHint() const { return layout_.size.toSize(); }

void ShortcutsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::panel());
    drawIcon(p, u"keyboard", layout_.icon, Theme::deckA());
    p.setPen(Theme::text());
    p.setFont(titleFont());
    p.drawText(QPointF(layout_.title.left(), layout_.titleBaseline), QStringLiteral("Keyboard Shortcuts"));

    // Colours are read on each paint, unlike the layout, which is fixed at construction.
    const QColor dim = ink(0.55, 0.5), action = ink(0.7, 0.7);
    // The same line spacing that makeLayout used for actionRect, so wrapped lines stay within the
    // measured height.
    const double actionLine = QFontMetricsF(actionFont()).lineSpacing();
    for (const Group& g : layout_.groups) {
        p.setPen(dim);
        p.setFont(groupFont());
        p.drawText(QPointF(g.titleRect.left(), g.titleBaseline), g.title);
        for (const Row& r : g.rows) {
            QPainterPath cap;
            cap.addRoundedRect(r.cap, capRadius, capRadius);
            p.fillPath(cap, Theme::panelRaised());
            p.setPen(Theme::text());
            p.setFont(keyFont());
            // Key text and first action line share r.baseline, so they line up despite their
            // different fonts.
            p.drawText(QPointF(r.cap.left() + capPadX, r.baseline), r.keys);
            p.setPen(action);
            p.setFont(actionFont());
            for (qsizetype i = 0; i < r.lines.size(); ++i)
                p.drawText(QPointF(r.actionRect.left(), r.baseline + actionLine * double(i)), r.lines[i]);
        }
    }
    p.setPen(dim);
    p.setFont(footerFont());
    const double footerLine = QFontMetricsF(footerFont()).lineSpacing();
    // The first line sits on the stored baseline and each further one a line spacing lower,
    // matching the measured footer height.
    for (qsizetype i = 0; i < layout_.footerLines.size(); ++i)
        p.drawText(QPointF(layout_.footer.left(), layout_.footerBaseline + footerLine * double(i)), layout_.footerLines[i]);
}

} // namespace qf
