#pragma once
// What the deck and mixer view tests share: a deck model on the recording
// fake with a track of a known length and tempo, a stand-in app model for
// the mixer, and the settling of published changes.
#include "DeckTestSupport.h"
#include "../support/FakeObservers.h"
#include "../support/WidgetTestSupport.h"

#include "Core/MainQueue.h"
#include "ZentropeUI/AppModel/MixerHost.h"

#include <QCoreApplication>
#include <QPointer>
#include <vector>

namespace qf::test {

// Runs the coalesced change announcements, and what they post in turn.
inline void settle() {
    for (int i = 0; i < 5 && MainQueue::drain() > 0; ++i) {
    }
}

// A whole window's turn: the announcements, then the events they cause,
// four times over (a change can cause a layout that posts another change).
inline void pumpWindow() {
    for (int i = 0; i < 4; ++i) {
        settle();
        QCoreApplication::processEvents();
    }
}

// A deck model (built on the harness) holding a track of `seconds` at `bpm`.
inline DeckViewModel& deckWithTrack(DeckHarness& h, double seconds, std::optional<double> bpm = 128.0) {
    DeckViewModel& deck = h.build();
    h.fake->loadTrack(seconds);
    deck.track = trackRecord(1, bpm);
    deck.duration = seconds;
    settle();
    return deck;
}

inline void click(QWidget* w, QPointF at) {
    sendMouse(w, QEvent::MouseButtonPress, at);
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
inline void click(QWidget* w) { click(w, QRectF(w->rect()).center()); }

// The app model's mixer fields, announcing every change at once.
class FakeMixerHost : public MixerHost {
public:
    double crossfaderValue = 0;
    double headphoneMixValue = -0.4;
    int curve = 1; // blend
    bool quantizeOn = true;
    bool cueAvailable = true;

    void observe(QObject* owner, std::function<void()> onChange) override { observers.add(owner, std::move(onChange)); }
    void announce() { observers.announce(); }
    Binding<double> crossfader() override {
        return {[this] { return crossfaderValue; }, [this](const double& v) {
                    crossfaderValue = v;
                    announce();
                }};
    }
    Binding<double> headphoneMix() override {
        return {[this] { return headphoneMixValue; }, [this](const double& v) {
                    headphoneMixValue = v;
                    announce();
                }};
    }
    QStringList crossfaderCurveTitles() const override { return {"Smooth", "Blend", "Scratch Cut"}; }
    int crossfaderCurve() const override { return curve; }
    void setCrossfaderCurve(int index) override {
        curve = index;
        announce();
    }
    bool quantize() const override { return quantizeOn; }
    void setQuantize(bool on) override {
        quantizeOn = on;
        announce();
    }
    bool isCueAvailable() const override { return cueAvailable; }

    FakeObservers observers;
};

} // namespace qf::test
