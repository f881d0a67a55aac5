#pragma once
// The developer jobs the launch dispatch starts, and the one way they end
// the process, so in-process tests record the status instead. Main thread.
#include <QString>

#include <functional>

namespace qf {
class AppModel;
struct LaunchArguments;
} // namespace qf

namespace qf::harness {

// `immediate`: flush and std::_Exit(status) (the one-shot stills, which end
// inside the model's constructor, and the automix render); otherwise
// QCoreApplication::exit(status) (the snapshot run).
using ProcessEnd = std::function<void(int status, bool immediate)>;
// An empty function puts the real ending back.
void setProcessEnd(ProcessEnd end);
void endProcess(int status, bool immediate);

// "--bench" without an automix render: waits for deck A's waveform, then
// "--bench-play", "--dump-layers", "--watch-folder". Never ends the process.
void startBenchRun(AppModel& model, const LaunchArguments& arguments);
// "--bench --automix-render <path>"; ends the process when done or failed.
void startAutomixRender(AppModel& model, const QString& path);
// The view-tree dump into `folder`, then the "time" line. Never ends the process.
void dumpViewTree(AppModel& model, const QString& folder);

} // namespace qf::harness
