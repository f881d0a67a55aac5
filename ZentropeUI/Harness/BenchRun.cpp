// "--bench": the quiet, repeatable state others observe from outside: master
// output silent, deck A optionally playing, a folder optionally watched,
// optionally a view-tree dump 6 s in. It prints nothing and never ends the
// process.
#include "Library/LibraryDate.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/AppModel/LaunchArguments.h"
#include "ZentropeUI/Harness/HarnessJobs.h"
#include "ZentropeUI/Harness/Job.h"

#include <QFileInfo>
#include <QPointer>

#include <functional>
#include <optional>

namespace qf::harness {

namespace {

constexpr int kWaveformPolls = 200;
constexpr double kWaveformInterval = 0.1;
constexpr double kDumpDelay = 6;

Job runBench(QPointer<AppModel> app, bool play, std::optional<QString> dumpFolder) {
    std::function<bool()> hasWaveform = [app] {
        return !app || app->decks().empty() || app->deckA().waveform().has_value();
    };
    auto waveformPoll = poll(hasWaveform, kWaveformPolls, kWaveformInterval);
    co_await waveformPoll;
    if (!app || app->decks().empty()) co_return;
    // Again: a load or a restored session may have raised it meanwhile.
    app->masterVolume = 0.0;
    if (play) app->deckA().play();
    if (!dumpFolder) co_return;
    auto dumpDelay = sleep(kDumpDelay);
    co_await dumpDelay;
    if (app) dumpViewTree(*app, *dumpFolder);
}

} // namespace

void startBenchRun(AppModel& model, const LaunchArguments& arguments) {
    if (auto folder = arguments.value(u"--watch-folder"))
        model.startWatching(QFileInfo(*folder).absoluteFilePath(),
                            dateFromSecondsSince1970(WallClock::secondsSinceEpoch()));
    model.masterVolume = 0.0;
    runBench(QPointer<AppModel>(&model), arguments.has(u"--bench-play"), arguments.value(u"--dump-layers")).start();
}

} // namespace qf::harness
