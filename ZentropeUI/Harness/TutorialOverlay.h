#pragma once
// Everything a recorded tutorial draws over the main window: the ring on the
// control the narration names, the tap ripple, the caption strip, the drawn
// controller panel, the lesson title pill and chapter cards, bottom to top.
// A transparent child covering its parent that takes no input; it draws the
// presentation state it reads from its source (the tutorial director) on
// every change, and finds controls through TutorialTargets. Main thread.
#include "ZentropeUI/Harness/TutorialPresentation.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>

namespace qf {
class ObservableObject;
}

namespace qf::tutorial {

class SB2Panel;
class TapRipple;

class TutorialOverlay : public QWidget {
    Q_OBJECT
public:
    using Read = std::function<Presentation()>;

    // Covers `parent` and follows its size. `read` is called on each of
    // `source`'s changes.
    TutorialOverlay(ObservableObject& source, Read read, QWidget* parent);
    ~TutorialOverlay() override;

    const Presentation& state() const { return state_; }
    // Reads the source now (also done on each change).
    void refresh();
    // Reads another source from now on (tests).
    void setSource(ObservableObject& source, Read read);

    // The targets' rectangles as the last paint saw them.
    QHash<QString, QRect> targets() const;

    SB2Panel& panel() { return *panel_; }
    const TapRipple& ripple() const { return *ripple_; }
    TapRipple& ripple() { return *ripple_; }

    // Fade levels, 0 … 1, of the current ring, caption box, card and panel.
    double ringOpacity() const;
    double captionOpacity() const;
    double cardOpacity() const;
    double panelOpacity() const;

    // Testing: ends every running fade and ripple at once.
    void finishAnimations();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Fades;
    void apply(const Presentation& next);

    QPointer<ObservableObject> source_;
    Read read_;
    Presentation state_;
    std::unique_ptr<Fades> fades_;
    std::unique_ptr<SB2Panel> panel_;
    std::unique_ptr<TapRipple> ripple_;
};

} // namespace qf::tutorial
