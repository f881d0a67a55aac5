// "--bench --automix-render <path>": one Automix transition between the two
// library tracks closest in tempo, recorded from 12 s before its mix point to
// 8 s after it, with a line of its beat-matching every half second. Every
// ending goes through endProcess, at once (the render ends without the
// application's normal termination).
#include "AudioEngine/DJEngine.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Harness/AutomixRenderRules.h"
#include "ZentropeUI/Harness/HarnessJobs.h"
#include "ZentropeUI/Harness/Job.h"
#include "ZentropeUI/Harness/OutputLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

namespace qf::harness {

namespace {

using Status = AutomixController::Status;

constexpr int kLibraryPolls = 1200;
constexpr int kPlanPolls = 600;
constexpr double kPollInterval = 0.1;
constexpr double kSettle = 0.3;
constexpr double kLineInterval = 0.5;
constexpr double kMonitorLimit = 120;
constexpr double kTail = 8;

void failRender(const std::string& text) {
    printLine(text);
    endProcess(1, true);
}

// The recorder refuses to replace a file, and the developer's outputs
// replace theirs: a regular file at the path goes first. A missing folder is
// a failure, as for every developer output (the recorder would make it).
Result<void> startRecorder(DJEngine& engine, const QString& path) {
    const QFileInfo info(path);
    if (!info.dir().exists())
        return makeError(0, "The folder \u201c" + QDir::toNativeSeparators(info.absolutePath()).toStdString() +
                                "\u201d does not exist");
    if (info.isFile() && !info.isSymLink()) QFile::remove(path);
    const auto& layout = engine.connectedLayout();
    const double rate = layout && layout->sampleRate > 0 ? layout->sampleRate : DJEngine::kFallbackSampleRate;
    return engine.recorder().start(path.toStdString(), rate);
}

std::optional<render::PhaseInput> phaseInput(const DeckViewModel& deck) {
    auto grid = deck.beatGrid();
    auto bpm = deck.trackBPM();
    if (!grid || !bpm) return std::nullopt;
    return render::PhaseInput{*grid, deck.deck->currentTime(), *bpm, deck.tempoPercent()};
}

Job runAutomixRender(QPointer<AppModel> app, QString path) {
    LibraryViewModel& library = app->library();
    AutomixController& automix = app->automix();

    // 1. The library has settled.
    // A model gone meanwhile ends the wait (and the render, silently).
    std::function<bool()> libraryReady = [app] {
        if (!app) return true;
        const LibraryViewModel& l = app->library();
        return render::libraryReady(l.tracks().size(), l.analysisProgress().has_value(), l.importStatus().has_value());
    };
    auto libraryPoll = poll(libraryReady, kLibraryPolls, kPollInterval);
    const bool ready = co_await libraryPoll;
    if (!app) co_return;
    if (!ready) co_return failRender(render::line("library not ready"));

    // 2. The pair.
    const std::vector<LibraryTrack> tracks(library.tracks().begin(), library.tracks().end());
    const auto pair = render::choosePair(tracks);
    if (!pair) co_return failRender(render::line("need two analysed tracks"));
    const LibraryTrack first = tracks[pair->first];
    const LibraryTrack second = tracks[pair->second];
    printLine(render::pairLine(first, second));

    // 3. Automix with its own settings.
    automix.load({first, second});
    automix.start();

    // 4. The plan.
    std::function<bool()> planned = [app] {
        return !app || (app->automix().plan().has_value() && app->automix().status() == Status::playing);
    };
    auto planPoll = poll(planned, kPlanPolls, kPollInterval);
    const bool hasPlan = co_await planPoll;
    if (!app) co_return;
    const auto current = automix.currentDeck();
    const auto plan = automix.plan();
    if (!hasPlan || !plan || !current || *current < 0 || *current > 1 || app->decks().size() < 2)
        co_return failRender(render::noPlanLine(automix.message()));
    DeckViewModel& outgoing = app->deck(*current);
    DeckViewModel& incoming = app->deck(1 - *current);

    // 5. To 12 s before the mix.
    outgoing.deck->seek(render::seekTarget(plan->mixOut));
    auto settle = sleep(kSettle);
    co_await settle;
    if (!app) co_return;

    // 6. The recording; a file that can't be made fails the render.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (auto started = startRecorder(app->engine(), absolute); !started)
        co_return failRender(render::recorderFailedLine(started.error().description()));

    // 7.
    printLine(render::planLine(*plan));
    printLine(render::loudnessLine(outgoing.loudness, incoming.loudness));
    const double start = Uptime::now();

    // 8. Until the transition has handed over, or 120 s.
    bool sawMixing = false;
    while (Uptime::now() - start < kMonitorLimit) {
        const Status status = automix.status();
        if (status == Status::mixing) sawMixing = true;
        if (sawMixing && status == Status::playing) break;
        if (outgoing.isPlaying() && incoming.isPlaying()) {
            const auto in = phaseInput(incoming);
            const auto out = phaseInput(outgoing);
            if (in && out) {
                render::StatusValues v;
                v.seconds = Uptime::now() - start;
                v.status = status;
                v.progress = automix.progress();
                v.crossfader = app->crossfader();
                v.phaseMs = render::phaseMilliseconds(*in, *out);
                v.trimDb = incoming.trim() * 12;
                printLine(render::statusLine(v));
            }
        }
        auto pause = sleep(kLineInterval);
        co_await pause;
        if (!app) co_return;
    }

    // 9. The incoming track plays on into the file.
    auto tail = sleep(kTail);
    co_await tail;
    if (!app) co_return;
    app->engine().recorder().stop();
    printLine(render::doneLine(absolute));
    endProcess(0, true);
}

} // namespace

void startAutomixRender(AppModel& model, const QString& path) {
    runAutomixRender(QPointer<AppModel>(&model), path).start();
}

} // namespace qf::harness
