// The mixer that spans the decks: the crossfader and its curves, the master,
// drops and headphone levels, and the global quantize switch.
#include "ZentropeUI/AppModel/AppModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qf {

QString AppModel::rawValue(CrossfaderCurve curve) {
    switch (curve) {
    case CrossfaderCurve::smooth: return QStringLiteral("Smooth");
    case CrossfaderCurve::blend: return QStringLiteral("Blend");
    case CrossfaderCurve::cut: return QStringLiteral("Scratch Cut");
    }
    return QStringLiteral("Blend");
}

std::optional<AppModel::CrossfaderCurve> AppModel::curveFromRawValue(QStringView raw) {
    for (CrossfaderCurve curve : allCurves)
        if (rawValue(curve) == raw) return curve;
    return std::nullopt;
}

AppModel::Gains AppModel::crossfaderGains(double position, CrossfaderCurve curve) {
    // NaN lies nowhere on the travel: it counts as the centre.
    const double x = std::isnan(position) ? 0.0 : std::clamp(position, -1.0, 1.0);
    // cos(f · π/2), exactly 0 at the far end: cos(π/2) in doubles is 6e-17,
    // and a side the crossfader has shut must reach the engine as silence.
    const auto quarterCos = [](double f) { return f >= 1 ? 0.0 : std::cos(f * std::numbers::pi / 2); };
    switch (curve) {
    case CrossfaderCurve::smooth: {
        const double f = (x + 1) / 2;
        return {quarterCos(f), std::sin(f * std::numbers::pi / 2)};
    }
    case CrossfaderCurve::blend:
        return {x <= 0 ? 1.0 : quarterCos(x), x >= 0 ? 1.0 : quarterCos(-x)};
    case CrossfaderCurve::cut:
        return {x < cutPoint ? 1.0 : 0.0, x > -cutPoint ? 1.0 : 0.0};
    }
    return {};
}

void AppModel::applyMixerGains(double position) {
    const Gains g = crossfaderGains(position, curveInForce());
    const auto& engineDecks = engine_->decks();
    for (std::size_t i = 0; i < decks_.size() && i < engineDecks.size(); ++i) {
        const double side = i % 2 == 0 ? g.a : g.b;
        const double v = decks_[i]->volume();
        engineDecks[i]->channelMixer()->setOutputVolume(float(side * v * v));
    }
}

void AppModel::setAutomixCurve(std::optional<CrossfaderCurve> curve) {
    if (curve == automixCurve_) return;
    automixCurve_ = curve;
    applyMixerGains(crossfader());
}

void AppModel::crossfaderMoved() { applyMixerGains(crossfader()); }

void AppModel::reapplyMixerGains() { applyMixerGains(crossfader()); }

void AppModel::applyMasterVolume() {
    const double v = masterVolume();
    engine_->setMasterVolume(float(v * v));
}

void AppModel::applyDropsVolume() {
    const double v = dropsVolume();
    engine_->drops().setVolume(float(v * v));
}

void AppModel::applyHeadphoneMix() { engine_->setHeadphoneMix(float(headphoneMix())); }

void AppModel::applyQuantize() {
    for (auto& d : decks_) d->quantize = quantize();
}

} // namespace qf
