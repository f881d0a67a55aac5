// Beat sync's hooks into the hub: the tick's phase and tempo step and the
// decks' two questions. Until sync exists they do nothing.
#include "ZentropeUI/Models/AppModel.h"

namespace qf {

void AppModel::syncTick() {}

std::optional<double> AppModel::alignedTime(int) { return std::nullopt; }

void AppModel::manualTempoChanged(int) {}

} // namespace qf
