#pragma once
// The notice over the waveforms when the output in use disappeared and the
// music moved, or when the chosen output is back: a glyph, the text with
// each device name in bold (names are escaped, never read as markup) and
// its buttons, on a raised rounded shape with a soft shadow drawn from an
// image blurred once per size. Its buttons take no focus; the main view
// gives Return to "Switch Back". Main thread.
#include "ZentropeUI/AppModel/OutputFallback.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace qf {

class OutputBannerView : public QWidget {
public:
    static constexpr int shadowRadius = 8; // the margin around the shape
    static constexpr double radius = 10;

    explicit OutputBannerView(QWidget* parent = nullptr);
    // Shows a banner; `current` names the output in use ("This Output" when empty).
    void setBanner(const OutputBanner& banner, const QString& current);
    const std::optional<OutputBanner>& banner() const { return banner_; }
    std::function<void()> onSwitchBack;
    std::function<void()> onDismiss;

    // The shape inside the shadow's margin.
    QRect shapeRect() const;
    QLabel* textLabel() const { return text_; }
    QAbstractButton* okButton() const { return ok_; }
    QAbstractButton* switchBackButton() const { return switchBack_; }
    QAbstractButton* stayButton() const { return stay_; }
    // The text's plain characters (what a reader hears).
    QString plainText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<OutputBanner> banner_;
    QWidget* glyph_;
    QLabel* text_;
    QAbstractButton* ok_;
    QAbstractButton* switchBack_;
    QAbstractButton* stay_;
    mutable QImage shadow_;
    mutable QSize shadowFor_;
};

} // namespace qf
