#pragma once
// A deck card's skin, drawn under its controls: nothing, a photo under a
// scrim of the panel colour (with optional drift), or the waving cloth of
// FlagRenderer. DeckCardSkin puts one under a card, with the card's border
// over the controls, and follows the theme store.
//
// Every view here is transparent for the mouse, so clicks reach the
// controls and the card. Main thread.
#include "ZentropeUI/Foundation/TickSource.h"
#include "ZentropeUI/Foundation/ThemeTemplate.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;
class QTimer;

namespace qf {

class ClothTarget;
class ClothTexture;
class PanelBorder;

// The rounded clip every form paints under (radius in full-size points).
QPainterPath skinClip(const QWidget* w, double cornerRadius);

// The waving cloth: frames rendered through the shared context into a
// target of the view's device-pixel size and painted from the read-back.
// Paced by a 30-per-second tick source of its own: a tick renders once 2 ×
// the last frame's cost has passed since that frame began, then update();
// paintEvent never renders.
class ClothView : public QWidget {
public:
    // Null `ticks`: a timer source of the view's own.
    explicit ClothView(double cornerRadius, QWidget* parent = nullptr, std::unique_ptr<TickSource> ticks = nullptr);
    ~ClothView() override;

    void configure(const DeckSkin& skin, const QString& panelHex);

    bool isPaused() const { return paused_; }
    int renders() const { return renders_; }
    double lastTime() const { return lastTime_; }
    const QImage& frame() const;
    // Testing: each frame is taken to cost `seconds`.
    void setFrameCostForTesting(std::optional<double> seconds) { fakeCost_ = seconds; }
    // Testing: views made without a source take theirs from `make` (empty:
    // a timer source of their own).
    static void setTickSourceFactoryForTesting(std::function<std::unique_ptr<TickSource>()> make);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void tick();
    void render();

    double cornerRadius_;
    std::unique_ptr<TickSource> ticks_;
    std::optional<DeckSkin> skin_;
    QString panelHex_;
    std::shared_ptr<ClothTexture> texture_;
    bool pictureMissing_ = false;
    float aspect_ = 1.5f;
    double start_;
    bool paused_ = true;
    bool ticking_ = false;
    std::unique_ptr<ClothTarget> target_;
    double lastStart_ = 0, lastCost_ = 0;
    bool hasRendered_ = false;
    int renders_ = 0;
    double lastTime_ = 0;
    std::optional<double> fakeCost_;
};

// The photo under its scrim. `still` composes without drift (the skin
// preview, snapshot mode).
class PhotoSkinView : public QWidget {
public:
    PhotoSkinView(double cornerRadius, bool still, QWidget* parent = nullptr);

    // Applies a skin; the same skin and colour again changes nothing.
    void configure(const DeckSkin& skin, const QString& panelHex, bool allowAbsolute = false);

    QVariantAnimation* driftAnimation() const { return drift_; }
    const QImage& photo() const { return photo_; }
    // The drift's zoom and pan now (1, 0, 0 at rest).
    double driftScale() const;
    QPointF driftOffset() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;

private:
    void updateDrift();
    QRectF pictureRect() const;

    double cornerRadius_;
    bool still_;
    std::optional<DeckSkin> shownSkin_;
    QString shownPanel_;
    QImage photo_;
    QPixmap driftPixmap_; // 1.12 × the view's pixels, while drift runs
    QVariantAnimation* drift_ = nullptr;
    QTimer* repaint_ = nullptr;
};

// Chooses the form of one deck's skin and hosts it.
class DeckSkinView : public QWidget {
public:
    enum class Form { nothing, photo, cloth, stillCloth };

    explicit DeckSkinView(double cornerRadius = 14, QWidget* parent = nullptr);

    // The developer photo override ("--snapshot … --skin-photo PATH"), worked
    // out once; never stored.
    static const std::optional<DeckSkin>& devPhoto();

    void configure(const DeckSkin& skin, const QString& panelHex);

    Form form() const { return form_; }
    ClothView* clothView() const { return cloth_; }
    PhotoSkinView* photoView() const { return photo_; }
    // The snapshot-mode still (2 × the view's size), null otherwise.
    const QImage& still() const { return still_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void renderStill();

    double cornerRadius_;
    Form form_ = Form::nothing;
    DeckSkin skin_;
    QString panelHex_;
    bool fromOverride_ = false;
    QPointer<ClothView> cloth_;
    QPointer<PhotoSkinView> photo_;
    QImage still_;
};

// A deck card's skin and border: the skin view is the card's bottom child,
// the border its top one (raised again whenever a child is added); both
// fill the card. The skin follows ThemeStore::shared() and the panel colour.
class DeckCardSkin : public QObject {
public:
    DeckCardSkin(QWidget* card, int deck, double radius, std::function<QColor()> borderColor,
                 std::function<double()> borderWidth);

    DeckSkinView* skinView() const { return skin_; }
    PanelBorder* border() const { return border_; }
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* card_;
    int deck_;
    DeckSkinView* skin_;
    PanelBorder* border_;
};

} // namespace qf
