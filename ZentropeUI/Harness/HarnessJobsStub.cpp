// Placeholders until the bench run, the automix render and the dump land.
#include "ZentropeUI/Harness/HarnessJobs.h"

namespace qf::harness {

void startBenchRun(AppModel&, const LaunchArguments&) {}
void startAutomixRender(AppModel&, const QString&) { endProcess(1, true); }
void dumpViewTree(AppModel&, const QString&) {}

} // namespace qf::harness
