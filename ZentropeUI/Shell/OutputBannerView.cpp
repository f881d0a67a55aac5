/*
 * Lays out a glyph, a rich-text label and three buttons in a row, and paints the raised shape and
 * its shadow behind them. setBanner picks one of two states, moved or back: it rewrites the glyph
 * and text, shows the buttons that fit, then resizes the widget. Clicks look up onDismiss or
 * onSwitchBack when they happen, so the owner can set these callbacks after construction. Painting
 * reuses a shadow image until the widget's size changes, and shapeRect places both the shadow and
 * the shape.
 */
#include "ZentropeUI/Shell/OutputBannerView.h"

#include "ZentropeUI/Foundation/Controls.h"
#include "ZentropeUI/Foundation/PaintedText.h"
#include "ZentropeUI/Foundation/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace qf {

namespace {

// The glyph of the banner's kind.
class BannerGlyph : public PaintedWidget {
public:
    using PaintedWidget::PaintedWidget;
    // Plain fields that repaint nothing by themselves: whoever sets them must call update(), as
    // setBanner does.
    Symbol symbol = Symbol::connectorUnplugged;
    QColor color;
    QSize sizeHint() const override { return {16, 16}; }
    void paintControl(QPainter& p, QSizeF size) const override { drawSymbol(p, symbol, QRectF(QPointF(0, 0), size), color); }
};

// A device name as bold rich text: escaped, on one line.
QString boldName(const std::string& name) {
    // Escaping comes before the bold tags are added, so only these tags act as markup: "A<B"
    // becomes "<b>A&lt;B</b>".
    QString text = QString::fromStdString(name);
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>");
}

// Painted pills: they take no focus, so Return stays the main view's.
QAbstractButton* bannerButton(const QString& text, QWidget* parent) {
    auto* b = new PillButton(text, parent);
    // The size is fixed for the text given here; a later setText needs a new setFixedSize, as
    // stay_ gets in setBanner.
    b->setFixedSize(b->sizeHint());
    return b;
}

} // namespace

OutputBannerView::OutputBannerView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Output"));
    auto* row = new QHBoxLayout(this);
    // The row has to clear the shadow's margin as well as its own padding: 8 + 14 = 22 at the
    // sides, 8 + 8 = 16 above and below.
    row->setContentsMargins(shadowRadius + 14, shadowRadius + 8, shadowRadius + 14, shadowRadius + 8);
    row->setSpacing(10);
    glyph_ = new BannerGlyph(this);
    glyph_->setFixedSize(16, 16);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::RichText);
    text_->setTextInteractionFlags(Qt::NoTextInteraction);
    text_->setOpenExternalLinks(false);
    text_->setFont(Theme::font(12, Theme::Weight::regular));
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, Theme::text());
    text_->setPalette(palette);
    ok_ = bannerButton(QStringLiteral("OK"), this);
    switchBack_ = bannerButton(QStringLiteral("Switch Back"), this);
    // Has no text until setBanner names the output to stay on.
    stay_ = bannerButton(QString(), this);
    row->addWidget(glyph_);
    row->addWidget(text_);
    row->addWidget(ok_);
    row->addWidget(switchBack_);
    row->addWidget(stay_);
    connect(ok_, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a callback that is not set is skipped.
        if (onDismiss) onDismiss();
    });
    connect(stay_, &QAbstractButton::clicked, this, [this] {
        if (onDismiss) onDismiss();
    });
    connect(switchBack_, &QAbstractButton::clicked, this, [this] {
        if (onSwitchBack) onSwitchBack();
    });
}

void OutputBannerView::setBanner(const OutputBanner& banner, const QString& current) {
    banner_ = banner;
    auto* glyph = static_cast<BannerGlyph*>(glyph_);
    if (banner.isMoved()) {
        glyph->symbol = Symbol::connectorUnplugged;
        glyph->color = Theme::warning;
        text_->setText(boldName(banner.name) + QStringLiteral(" was disconnected. The music kept playing through ") +
                       boldName(banner.now) + u'.');
    } else {
        glyph->symbol = Symbol::connector;
        glyph->color = Theme::play();
        text_->setText(boldName(banner.name) + QStringLiteral(" is connected again."));
        QString name = current;
        name.replace(u'\n', u' ');
        // A button label, not rich text, so the name goes in without escaping or bold tags.
        stay_->setText(QStringLiteral("Stay on ") + (name.isEmpty() ? QStringLiteral("This Output") : name));
        stay_->setFixedSize(stay_->sizeHint());
    }
    ok_->setVisible(banner.isMoved());
    switchBack_->setVisible(banner.isBack());
    stay_->setVisible(banner.isBack());
    glyph->update();
    // adjustSize can cap a top-level widget at a share of the screen; the resize after it applies
    // the full hint for the buttons now visible.
    adjustSize();
    resize(sizeHint());
}

QString OutputBannerView::plainText() const {
    QTextDocument doc;
    // Parsing the HTML drops the bold tags and turns entities back into characters, so "&amp;"
    // reads as "&".
    doc.setHtml(text_->text());
    return doc.toPlainText();
}

QRect OutputBannerView::shapeRect() const { return rect().adjusted(shadowRadius, shadowRadius, -shadowRadius, -shadowRadius); }

void OutputBannerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // shadowFor_ starts as an invalid size, so the first paint builds the image too.
    if (shadowFor_ != size()) {
        shadowFor_ = size();
        shadow_ = QImage(size(), QImage::Format_ARGB32);
        shadow_.fill(Qt::transparent);
        {
            // The inner block ends this painter before blurAlpha works on the image's pixels.
            QPainter s(&shadow_);
            s.setRenderHint(QPainter::Antialiasing);
            s.setPen(Qt::NoPen);
            s.setBrush(QColor(0, 0, 0, 84)); // black at 0.33
            s.drawRoundedRect(QRectF(shapeRect()), radius, radius);
        }
        blurAlpha(shadow_, shadowRadius);
    }
    p.drawImage(0, 0, shadow_);
    const QRectF shape(shapeRect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::panelRaised());
    p.drawRoundedRect(shape, radius, radius);
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(Qt::NoBrush);
    // Insetting by half the pen's width keeps the 1-unit outline inside the filled shape; the
    // radius shrinks by the same half to stay concentric.
    p.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

} // namespace qf
