#pragma once
// The seconds one scrolling waveform's width shows, shared by every deck's
// waveform so that zooming one zooms all. The main view owns it. Main thread.
#include "Model/Published.h"

namespace qf {

class WaveformZoom final : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(double secondsVisible READ secondsVisible WRITE secondsVisible NOTIFY changed)
public:
    static constexpr double minSeconds = 2;
    static constexpr double maxSeconds = 60;
    static constexpr double defaultSeconds = 10;
    static constexpr double zoomOutFactor = 1.5;
    static constexpr double zoomInFactor = 2.0 / 3.0;

    explicit WaveformZoom(QObject* parent = nullptr) : ObservableObject(parent) {}

    Published<double> secondsVisible{this, defaultSeconds};

    // secondsVisible × factor, kept within 2…60; published only when it
    // moves. A product that is not finite leaves it as it is.
    void zoom(double factor);
};

} // namespace qf
