// Automatic bridge tracks.
#include "ZentropeUI/Models/AutomixController.h"

namespace qf {

void AutomixController::requestBridgeIfNeeded() {}

} // namespace qf
