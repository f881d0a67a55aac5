#pragma once
// A painted, wrapped text for explanations and notices. Main thread.
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

namespace qf {

// A text wrapped to its width in at most `maxLines` lines (0: any), the
// last one elided; its height is that of the wrapped text.
class WrappedText : public QWidget {
public:
    // The width its size hint asks for before it has one.
    static constexpr int hintWidth = 230;

    WrappedText(const QFont& font, int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColor(const QColor& color);
    QString text() const { return text_; }
    QColor color() const { return color_; }
    // The lines shown at a width, the last one elided.
    QStringList lines(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QFont font_;
    QColor color_;
    int maxLines_;
};

} // namespace qf
