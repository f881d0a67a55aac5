// Automix's run: start, stop, the tick and its starting step, and the
// measuring operations every step uses.
#include "ZentropeUI/Models/AutomixController.h"

#include "Tasks/Clock.h"
#include "ZentropeUI/Models/AppModel.h"

namespace qf {

void AutomixController::start() {}
void AutomixController::stop(const OptionalText&) {}
void AutomixController::tick() { lastTick = Uptime::now(); }
void AutomixController::mixNow() {}
void AutomixController::startingTick(AppModel&) {}
void AutomixController::resetSync(AppModel&) {}
void AutomixController::resetChannel(DeckViewModel&) {}
ClosedRange<double> AutomixController::audible(const DeckViewModel&) const { return {0, 0.1}; }
double AutomixController::beatPosition(const DeckViewModel&, double t) const { return 2 * t; }
double AutomixController::incomingBeatPeriod(const DeckViewModel&) const { return 0.5; }

} // namespace qf
