#pragma once
// The welcome tour over the whole main view: the window dimmed but for a
// rounded hole around the region the step explains, a ring round the hole
// and a card beside it with the step's glyph, title, text and buttons. It
// takes every click over it (the hole included) and no focus, so keys still
// reach the decks; Return and Escape are the card's while a step shows.
// Main thread.
#include "ZentropeUI/Shell/MainViewHost.h"
#include "ZentropeUI/Shell/TourAnchors.h"
#include "ZentropeUI/Shell/TourStep.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;
class QShortcut;

namespace qf {

// The card of one step, 380 wide and as tall as its content.
class TourCard : public QWidget {
    Q_OBJECT
public:
    explicit TourCard(QWidget* parent = nullptr);
    void setStep(int index);
    int index() const { return index_; }
    QAbstractButton* skipButton() const { return skip_; }
    QAbstractButton* backButton() const { return back_; }
    QAbstractButton* nextButton() const { return next_; }
    QString counterText() const { return counter_->text(); }
    QString titleText() const { return title_->text(); }

    static constexpr int padding = 16;
    static constexpr double radius = 14;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int index_ = -1;
    QWidget* glyph_;
    QLabel* title_;
    QLabel* counter_;
    QLabel* text_;
    QAbstractButton* skip_;
    QAbstractButton* back_;
    QAbstractButton* next_;
};

class WelcomeTourOverlay : public QWidget {
    Q_OBJECT
public:
    // Step changes, starts and ends move and fade over this; tests set 0.
    static inline int motionMs = 200;

    // `anchors` gives the regions in this overlay's coordinates (its parent's,
    // which it covers); the shortcuts live on `parent`.
    WelcomeTourOverlay(MainViewHost& host, std::function<QHash<TourAnchor, QRect>()> anchors, QWidget* parent);

    // Reads the host's step and the anchors again, and places the card.
    void refresh();

    // The step on show, the hole (none: no anchor) and the card, as drawn now.
    std::optional<int> step() const { return ending_ ? std::nullopt : shown_; }
    std::optional<QRectF> hole() const;
    TourCard* card() const { return card_; }
    QVariantAnimation& motion() { return motion_; }
    QVariantAnimation& fade() { return fade_; }
    QShortcut* returnShortcut() const { return return_; }
    QShortcut* escapeShortcut() const { return escape_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    std::optional<QRectF> targetHole() const;
    void place();
    void next();
    void back();

    MainViewHost& host_;
    std::function<QHash<TourAnchor, QRect>()> anchors_;
    TourCard* card_;
    QGraphicsOpacityEffect* opacity_;
    QShortcut* return_;
    QShortcut* escape_;
    std::optional<int> shown_;
    // Where the hole and the card's centre were when the step changed.
    std::optional<QRectF> fromHole_;
    QPointF fromCard_;
    QRectF holeNow_;
    bool hasHole_ = false;
    QPointF cardNow_;
    double progress_ = 1;
    QVariantAnimation motion_;
    QVariantAnimation fade_;
    bool ending_ = false;
    mutable QImage ring_, shadow_;
    mutable QSize ringFor_, shadowFor_;
    mutable QColor ringColor_;
};

} // namespace qf
