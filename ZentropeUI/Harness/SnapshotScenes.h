#pragma once
// The snapshot harness's two scripted scenes on the app model: the pad-mode
// scene, and the staging of the snapshot run (its readiness wait and the
// demo states the launch arguments ask for). The still itself is the view
// library's (DevSnapshotRun.h). Main thread; every wait is a main-queue
// timer, so tests run them in virtual time.
#include "ZentropeUI/AppModel/LaunchArguments.h"
#include "ZentropeUI/Harness/Job.h"

#include <QStringList>

#include <optional>

namespace qf {
class AppModel;
}

namespace qf::harness {

// The waits, in seconds and polls.
inline constexpr int readinessPolls = 300;
inline constexpr int padWaveformPolls = 200;
inline constexpr int bridgePolls = 100;
inline constexpr double pollInterval = 0.1;
inline constexpr double playheadSettle = 0.2;
inline constexpr double demoSetPause = 0.5;
inline constexpr double beforeView = 0.3;
inline constexpr double betweenRenders = 0.1;

// The demo constants of the staging.
inline constexpr double historyBaseAgo = 3600;
inline constexpr double historyStep = 215;
inline constexpr int historyPlays = 4;
inline constexpr char watchPreviewNotice[] = "2 new · 15:41";

// One poll of the snapshot run's readiness: settled (a deck holds or loads
// a track, every such deck has its waveform, an analysed track and no
// separation running, nothing analyses and no "--import" is pending), else
// failed when any deck reports a load error, else waiting.
enum class Readiness { waiting, settled, failed };
Readiness snapshotReadiness(const AppModel& model, const LaunchArguments& arguments);

// Sets each deck's pad page from the names (deck A first; unknown names
// give hot cues, leftovers are ignored) once deck A's waveform is there or
// after 200 polls; then on deck A a cue at 2.0 s (snapped) on pad 1, the
// deck paused, and a saved loop from 8.0 s on pad 2. Ends there.
Job applyPadModes(AppModel& model, QStringList modes);

// The readiness wait (300 polls, ended early by a deck's error), then for
// the arguments present, in this order: the seek, "--history-demo",
// "--watch-preview", "--tab", "--tour", "--fx", "--demo-set",
// "--add-bridges", "--automix-queue". Returns before the view is built.
Task<void> stageSnapshot(AppModel& model, LaunchArguments arguments, std::optional<double> seek);

} // namespace qf::harness
