#pragma once
// What the mixer panel needs of the app model: the crossfader and its curve,
// the headphone mix, quantize and whether the output device can cue. The
// app model implements it; view tests use a fake. Main thread.
#include "Model/Published.h"

#include <QObject>
#include <QStringList>
#include <functional>

namespace qf {

class MixerHost {
public:
    virtual ~MixerHost() = default;

    // `onChange` runs, for as long as `owner` lives, after any field below
    // may have changed.
    virtual void observe(QObject* owner, std::function<void()> onChange) = 0;

    // -1 = deck A only … +1 = deck B only.
    virtual Binding<double> crossfader() = 0;
    // -1 = cued decks only … +1 = master only.
    virtual Binding<double> headphoneMix() = 0;
    // The curves' titles in their order ("Smooth", "Blend", "Scratch Cut")
    // and the index of the one in use.
    virtual QStringList crossfaderCurveTitles() const = 0;
    virtual int crossfaderCurve() const = 0;
    virtual void setCrossfaderCurve(int index) = 0;
    virtual bool quantize() const = 0;
    virtual void setQuantize(bool on) = 0;
    virtual bool isCueAvailable() const = 0;
};

} // namespace qf
