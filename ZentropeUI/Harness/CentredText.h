#pragma once
// Plain text wrapped to a width (at word boundaries, else anywhere, so a
// long run without spaces still fits), its lines centred; line breaks in the
// text start new lines and markup draws as written. The tutorial's captions
// and cards. Main thread.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

namespace qf::tutorial {

class CentredText {
public:
    CentredText(const QString& text, const QFont& font, double width);
    ~CentredText();
    CentredText(CentredText&&) noexcept;
    CentredText& operator=(CentredText&&) noexcept;

    // The widest line by the total height.
    QSizeF size() const { return size_; }
    int lineCount() const { return lines_; }
    // Each line centred in size().width(), from `topLeft`.
    void draw(QPainter& painter, QPointF topLeft, const QColor& color) const;

private:
    std::vector<std::unique_ptr<QTextLayout>> paragraphs_;
    QSizeF size_;
    int lines_ = 0;
};

} // namespace qf::tutorial
