/*
 * Gives the mixer panel bindings to the app model's fields, and translates the crossfader curve to
 * and from its position in AppModel::allCurves, the order the titles share.
 */
#include "ZentropeUI/AppModel/AppMixerHost.h"

#include "ZentropeUI/AppModel/AppModel.h"

#include <algorithm>

namespace qf {

void AppMixerHost::observe(QObject* owner, std::function<void()> onChange) {
    // The owner is the connection's context: once it is destroyed, the callback is no longer
    // called.
    QObject::connect(&app_, &ObservableObject::changed, owner, std::move(onChange));
}

Binding<double> AppMixerHost::crossfader() { return app_.crossfader.binding(); }
Binding<double> AppMixerHost::headphoneMix() { return app_.headphoneMix.binding(); }

QStringList AppMixerHost::crossfaderCurveTitles() const {
    QStringList titles;
    for (AppModel::CrossfaderCurve c : AppModel::allCurves) titles << AppModel::rawValue(c);
    return titles;
}

int AppMixerHost::crossfaderCurve() const {
    const auto& all = AppModel::allCurves;
    // A curve missing from the list would give its size, an index setCrossfaderCurve ignores.
    return int(std::find(all.begin(), all.end(), app_.crossfaderCurve()) - all.begin());
}

void AppMixerHost::setCrossfaderCurve(int index) {
    if (index < 0 || index >= int(AppModel::allCurves.size())) return;
    app_.crossfaderCurve = AppModel::allCurves[std::size_t(index)];
}

bool AppMixerHost::quantize() const { return app_.quantize(); }
void AppMixerHost::setQuantize(bool on) { app_.quantize = on; }
bool AppMixerHost::isCueAvailable() const { return app_.isCueAvailable(); }

} // namespace qf
