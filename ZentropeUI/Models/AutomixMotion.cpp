// Automix in motion: the playing step (the next track loaded, planned,
// pre-rolled and aligned), the tempo glide, the mixing step and the end of a
// transition. Until they are filled the run stays on its playing track.
#include "ZentropeUI/Models/AutomixController.h"

#include "ZentropeUI/Models/AppModel.h"

namespace qf {

void AutomixController::playingTick(AppModel&) {}

void AutomixController::mixingTick(AppModel&) {}

void AutomixController::applyGlide(AppModel&, double) {}

void AutomixController::cancelPreroll() {}

void AutomixController::finishMix(bool) {}

} // namespace qf
