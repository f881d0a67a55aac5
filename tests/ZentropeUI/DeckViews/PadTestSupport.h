#pragma once
// The pad block on a deck model over the recording fakes: a 200 s track on a
// 120 BPM grid anchored at 0 (beats of 0.5 s), quantize on, a recording
// library link, and the block shown at a content width.
#include "DeckViewTestSupport.h"
#include "../support/Screenshot.h"

#include "ZentropeUI/DeckViews/PerformancePadsView.h"

#include <QApplication>
#include <QMouseEvent>
#include <memory>

namespace qf::test {

struct PadRig {
    explicit PadRig(bool grid = true, bool track = true, double width = 640) : deck(h.build()) {
        if (track) {
            h.fake->loadTrack(200);
            deck.track = grid ? trackRecord(1, 120.0, std::nullopt, 0.0) : trackRecord(1, std::nullopt);
            deck.duration = 200;
        }
        deck.library = &library;
        settle();
        h.fake->clearRecords();
        view = std::make_unique<PerformancePadsView>(deck);
        setWidth(width);
        view->show();
        settle();
    }
    // The block laid out for a content width (its glow margins added).
    void setWidth(double width) {
        view->resize(int(std::ceil(width + 2 * PerformancePadsView::margin)),
                     int(PerformancePadsView::twoLineHeight + 2 * PerformancePadsView::margin));
    }
    void mode(DeckViewModel::PadMode m) {
        deck.padMode = m;
        settle();
    }
    void play(double at) {
        h.fake->playhead = at;
        h.fake->playing = true;
        deck.isPlaying = true;
        settle();
    }
    void stopAt(double at) {
        h.fake->playhead = at;
        h.fake->playing = false;
        deck.isPlaying = false;
        settle();
    }
    void store(const HotCue& cue) {
        deck.hotCues.modify([&](auto& cues) { cues.insert_or_assign(cue.slot, cue); });
        settle();
    }
    // Sets a running loop as the model would publish it.
    void looping(double from, double to) {
        deck.loopRange = ClosedRange<double>{from, to};
        deck.loopActive = true;
        settle();
    }
    PadButton* pad(int n) { return view->pad(n - 1); }
    QPointF centre(QWidget* w) const { return QRectF(w->rect()).center(); }

    DeckHarness h;
    FakeLibrary library;
    DeckViewModel& deck;
    std::unique_ptr<PerformancePadsView> view;
};

// A hand-made mouse event, sent straight to the widget.
inline void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, QPointF at) { mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
inline void moveHeld(QWidget* w, QPointF at) { mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
inline void release(QWidget* w, QPointF at) { mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

} // namespace qf::test
