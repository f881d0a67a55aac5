/*
 * Plays a tutorial script on the live app model while recording the window and the engine's mix,
 * then has the movie assembled. launch and run both lead to record, a coroutine that prepares the
 * work folder, waits for the model, sizes the window, makes the narration, records the steps and
 * passes the files on. publishStep and perform fill the state that presentation() gathers. The
 * outcome goes to end, which reports it and, without a finished handler, closes the process.
 * model_ and window_ are tested again after long waits, before they are used.
 */
#include "ZentropeUI/Harness/TutorialDirector.h"

#include "AudioEngine/DJEngine.h"
#include "Tasks/Clock.h"
#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/Harness/FrameCapture.h"
#include "ZentropeUI/Harness/OutputLine.h"
#include "ZentropeUI/Harness/TutorialAssembly.h"
#include "ZentropeUI/Harness/TutorialDirectorLaunch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>

namespace qf {
namespace fs = std::filesystem;
using tutorial::Failure;

namespace {

// Movie and window are both 16:9, so the picture scales evenly: 1.5 movie pixels to each window
// unit.
constexpr int kMovieWidth = 1920, kMovieHeight = 1080;
constexpr int kWindowWidth = 1280, kWindowHeight = 720;
constexpr int kReadyPolls = 1200;
constexpr double kReadyInterval = 0.1;
constexpr double kLeadIn = 1.5, kTail = 0.3;

// Keeps none and empty apart: none stays none, while an empty string becomes an empty QString.
std::optional<QString> text(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

std::string seconds(double s) { return QString::number(s, 'f', 1).toStdString(); }

template <class Int>
std::string number(Int v) { return QString::number(v).toStdString(); }

void print(const std::string& line) { harness::printLine(line); }

// Seconds left until `t` seconds after t0 (negative once passed).
double delayUntil(double t0, double t) { return t - (Uptime::now() - t0); }

Failure failureText(std::string text) { return Failure(qf::Error{0, std::move(text)}); }

} // namespace

TutorialDirector::TutorialDirector(QObject* parent) : TutorialDirector(Services{}, parent) {}
TutorialDirector::TutorialDirector(Services services, QObject* parent)
    : ObservableObject(parent), services_(std::move(services)) {}
TutorialDirector::~TutorialDirector() = default;

TutorialDirector& TutorialDirector::shared() {
    // Never destroyed: the overlay and the run may outlive static teardown.
    static auto* director = new TutorialDirector;
    return *director;
}

void TutorialDirector::runIfRequested(AppModel& model) {
    // Tested first, so that a start without a tutorial does not create the shared director here.
    if (!isActive()) return;
    std::error_code ec;
    // With the error code, a working directory that cannot be read gives an empty path and no
    // exception.
    fs::path cwd = fs::current_path(ec);
    shared().launch(model, model.arguments().arguments, std::cin, cwd);
}

void TutorialDirector::launch(AppModel& model, const QStringList& arguments, std::istream& input,
                              const fs::path& workingDirectory) {
    // Has two levels: none means no tutorial was requested and the method returns silently, while
    // a held error means the request was malformed and ends the run.
    const auto request = tutorial::parseLaunch(arguments, workingDirectory);
    if (!request) return;
    model_ = &model;
    // Read now, on the main thread: launching waits for the line.
    if (arguments.contains(QStringLiteral("--elevenlabs-key-stdin"))) pipedKey_ = tutorial::readPipedKey(input);
    if (!*request) {
        end(failureText(request->error()), {});
        return;
    }
    if (auto ok = tutorial::checkPaths(**request); !ok) {
        end(ok.error(), {});
        return;
    }
    // The job carries on after launch returns, so the director must outlive it. An exception that
    // escapes the job arrives in failOn.
    launchJob((*request)->script, (*request)->output).start([this](std::exception_ptr e) { failOn(e); });
}

harness::Job TutorialDirector::launchJob(fs::path scriptPath, fs::path output) {
    // The script is read once the event loop runs, after the app model is built.
    co_await harness::sleep(0);
    auto script = tutorial::readScript(scriptPath);
    if (!script) {
        end(failureText(script.error()), {});
        co_return;
    }
    auto recording = record(std::move(*script), output);
    auto done = co_await recording;
    end(done ? std::nullopt : std::optional<Failure>(done.error()), output);
}

// Starts from a script already in memory, so the argument parsing and path checks of launch do not
// apply.
void TutorialDirector::run(tutorial::Script script, AppModel& model, fs::path output) {
    model_ = &model;
    runJob(std::move(script), std::move(output)).start([this](std::exception_ptr e) { failOn(e); });
}

harness::Job TutorialDirector::runJob(tutorial::Script script, fs::path output) {
    auto recording = record(std::move(script), output);
    auto done = co_await recording;
    end(done ? std::nullopt : std::optional<Failure>(done.error()), output);
}

// Rethrows only to read the message; anything not derived from std::exception keeps the default
// text.
void TutorialDirector::failOn(std::exception_ptr error) {
    std::string what = "an unexpected error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    end(failureText(what), {});
}

// Prints the outcome first in each case. A finished handler then takes over and the process lives
// on; without one, success quits through the event loop and failure exits at once.
void TutorialDirector::end(std::optional<Failure> failure, const fs::path& output) {
    if (failure)
        print("TUTORIAL failed: " + failure->description());
    else
        print("TUTORIAL done: " + output.string());
    if (services_.finished) {
        services_.finished(std::move(failure));
        return;
    }
    if (!failure) {
        // The app's own quit path saves the session and clears its flag.
        QCoreApplication::quit();
        return;
    }
    // No quit handling: partial files stay, and the next start sees a crash.
    std::fflush(stdout);
    // Runs no destructors or exit handlers and need not flush stdout, hence the flush before it.
    // Status 1 tells the caller of the failure.
    std::_Exit(1);
}

// Picks the largest visible window that belongs to a top-level widget, or null when there is none.
// The type must equal Qt::Window, which passes over dialogs, popups and tool windows.
QWidget* TutorialDirector::recordableWindow() {
    QWidget* best = nullptr;
    // Lower than a real area, so that even a window of size zero is preferred to none.
    qint64 bestArea = -1;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() != Qt::Window || !window->isVisible()) continue;
        const auto owner = std::find_if(widgets.begin(), widgets.end(),
                                        [window](QWidget* w) { return w->windowHandle() == window; });
        if (owner == widgets.end()) continue;
        // Widened before multiplying, so the product is formed in 64 bits.
        const qint64 area = qint64(window->width()) * window->height();
        if (area > bestArea) { // equal areas: the earlier window stays
            best = *owner;
            bestArea = area;
        }
    }
    return best;
}

tutorial::Presentation TutorialDirector::presentation() const {
    // Filled by position, so this order must match the members of Presentation.
    return {caption(), highlight(), tap(), card(), lessonTitle(), showSB2(), sb2Lit(), sb2Flash(), sb2Hint(), sb2Over()};
}

// Without a model the wait ends at once, and record then returns its noWindow failure.
bool TutorialDirector::settled() const { return !model_ || tutorial::isReady(*model_); }

// Card, caption, highlight, lit keys and hint are replaced at each step, so a step that omits them
// clears them. showSB2 carries over: if step 2 shows the panel and step 3 does not mention it, it
// stays shown.
void TutorialDirector::publishStep(const tutorial::Step& step) {
    card = step.card ? OptionalCard(Card{QString::fromStdString(*step.card), text(step.subtitle)}) : std::nullopt;
    OptionalText shown;
    if (!step.card) {
        // An empty caption still takes precedence over say, which lets a step keep its spoken line
        // off the screen.
        const auto& chosen = step.caption ? step.caption : step.say;
        if (chosen && !chosen->empty()) shown = QString::fromStdString(*chosen);
    }
    caption = shown;
    highlight = text(step.highlight);
    if (step.showSB2) showSB2 = *step.showSB2;
    KeySet lit;
    if (step.sb2)
        for (const auto& key : *step.sb2) lit.insert(QString::fromStdString(key));
    sb2Lit = lit;
    sb2Hint = text(step.sb2Hint);
}

void TutorialDirector::perform(const tutorial::Action& action) {
    if (!model_) return;
    // Raised for each action, so a second tap on the same key is a different Tap and can replay
    // its ripple. The tap and the flash of one action share the number.
    ++serial_;
    if (action.tap) tap = Tap{QString::fromStdString(*action.tap), serial_};
    if (action.sb2) sb2Flash = Tap{QString::fromStdString(*action.sb2), serial_};
    // An action that cannot be applied is reported and the run continues.
    if (!tutorial::applyAction(action, *model_)) print("TUTORIAL unknown action " + action.do_);
}

// Narration is made before the clock starts: the clip lengths help to set the step lengths, and
// the time spent on synthesis must stay out of the recording. The first failure ends the run and
// is returned to the calling job.
harness::Task<tutorial::Result<void>> TutorialDirector::record(tutorial::Script script, fs::path output) {
    using Fail = std::unexpected<Failure>;
    // For an output named lesson.mp4 this is lesson.work in the same folder.
    const fs::path work = fs::path(output).replace_extension("work");
    // Emptied so that a second run on this director does not take over the first one's clips.
    placed_.clear();

    if (auto made = tutorial::prepareWorkFolder(work); !made) co_return Fail(made.error());

    // Settled: tracks loaded and analysed. Goes on regardless after ~120 s.
    auto settling = harness::poll(std::bind_front(&TutorialDirector::settled, this), kReadyPolls, kReadyInterval);
    co_await settling;
    if (!model_) co_return Fail(tutorial::TutorialError::noWindow());
    model_->tourStep = std::nullopt;

    QWidget* chosen = services_.chooseWindow ? services_.chooseWindow() : recordableWindow();
    if (!chosen) co_return Fail(tutorial::TutorialError::noWindow());
    window_ = chosen;
    // The size of the title bar and borders. resize sets the inner size but move places the outer
    // frame, so centring needs both: a title bar 28 high makes the frame 1280 × 748.
    const QSize frameExtra = chosen->frameGeometry().size() - chosen->geometry().size();
    chosen->resize(kWindowWidth, kWindowHeight);
    if (QScreen* screen = chosen->screen()) {
        QRect frame(QPoint(), QSize(kWindowWidth, kWindowHeight) + frameExtra);
        frame.moveCenter(screen->availableGeometry().center());
        chosen->move(frame.topLeft());
    }
    chosen->raise();
    chosen->activateWindow();

    print("TUTORIAL synthesizing narration…");
    const auto lines = tutorial::narrationLines(script);
    const auto voice = tutorial::voiceOf(script);
    const double speed = script.speed.value_or(tutorial::kDefaultSpeed);
    // Starts as an error, which either branch below overwrites.
    tutorial::Result<tutorial::Narration> narration = std::unexpected(failureText("no narration"));
    // Awaited as named objects: g++ 12 mishandles temporaries of a co_await.
    if (voice.cloud) {
        // Lies beside the output and not in the work folder, so outputs in the same folder share
        // it.
        const fs::path cacheFolder = output.parent_path() / "voice-cache";
        auto cache = announcer::SpeechCache::make(cacheFolder);
        if (!cache) co_return Fail(Failure(cache.error()));
        auto cloud = tutorial::elevenLabsNarration(lines, voice.id, pipedKey_, voice.model, speed, std::move(*cache),
                                                   work, services_.cloud);
        narration = co_await cloud;
    } else {
        tutorial::LocalVoice engine = services_.localVoice ? services_.localVoice : tutorial::defaultLocalVoice();
        const std::string language = script.language.value_or(std::string(tutorial::kDefaultLanguage));
        auto local = tutorial::supertonicNarration(lines, voice.id, language, speed, work, std::move(engine));
        narration = co_await local;
    }
    if (!narration) co_return Fail(narration.error());
    if (!model_) co_return Fail(tutorial::TutorialError::noWindow());

    // Performed before the recording starts, so the movie opens on their result; their at times
    // are not used here.
    if (script.setup)
        for (const auto& action : *script.setup) perform(action);
    lessonTitle = text(script.lesson);
    sb2Over = text(script.sb2Over);
    co_await harness::sleep(kLeadIn);

    if (!window_ || !model_) co_return Fail(tutorial::TutorialError::noWindow());
    const fs::path moviePath = work / "video.mov";
    auto capture = services_.capture ? services_.capture(window_, moviePath, kMovieWidth, kMovieHeight)
                                     : tutorial::FrameCapture::create(window_, moviePath, kMovieWidth, kMovieHeight);
    if (!capture) co_return Fail(capture.error());
    DJEngine& engine = model_->engine();
    const auto& layout = engine.connectedLayout();
    // A missing layout or a rate of 0 falls back to the engine's constant, as the recorder is
    // started with this rate.
    const double rate = layout && layout->sampleRate > 0 ? layout->sampleRate : DJEngine::kFallbackSampleRate;
    const fs::path mixPath = work / "mix.m4a";
    if (auto started = engine.recorder().start(mixPath, rate); !started)
        co_return Fail(Failure(started.error()));
    // The one zero point: the capture receives it, and step starts, clip positions and action
    // times are counted from it.
    const double t0 = Uptime::now();
    (*capture)->start(t0);

    // Every moment is fixed against t0: a late step is shortened, not shifted.
    const std::size_t n = script.steps.size();
    for (std::size_t i = 0; i < n; ++i) {
        const tutorial::Step& step = script.steps[i];
        // Measured afresh for each step, so a delay is not added up. A step at 12.0 s with a
        // length of 5 s ends at 17.0; if its actions took until 16.2, the last sleep is 0.8 s, and
        // if they took until 17.4 there is none.
        const double s = Uptime::now() - t0;
        print("TUTORIAL step " + number(i + 1) + "/" + number(n) + " at " + seconds(s) + " s");
        publishStep(step);
        std::optional<double> clipSeconds;
        // A step may have no clip, when the list is shorter or holds none here; stepLength then
        // gets no clip length.
        if (i < narration->size() && (*narration)[i]) {
            const auto& clip = *(*narration)[i];
            placed_.push_back({clip.url, s + tutorial::kNarrationDelay, clip.seconds});
            clipSeconds = clip.seconds;
        }
        for (const auto& action : tutorial::orderedActions(step)) {
            // An action without a time counts as 0. One whose moment has passed runs at once, in
            // its turn.
            if (const double d = delayUntil(t0, s + action.at.value_or(0)); d > 0) co_await harness::sleep(d);
            perform(action);
        }
        if (const double d = delayUntil(t0, s + tutorial::stepLength(step, clipSeconds)); d > 0)
            co_await harness::sleep(d);
    }
    // Cleared before the tail, so the last 0.3 s carry neither caption nor highlight.
    caption = std::nullopt;
    highlight = std::nullopt;
    co_await harness::sleep(kTail);

    // The movie has to be finished before the assembly below reads it from disk.
    auto last = (*capture)->finish();
    if (!last) co_return Fail(last.error());
    (void)engine.recorder().stop();
    if (model_)
        for (const auto& deck : model_->decks()) {
            deck->deck->pause();
            deck->isPlaying = false;
        }
    print("TUTORIAL recorded " + seconds(*last) + " s, " + number((*capture)->frames()) + " frames, " +
          number((*capture)->dropped()) + " dropped; assembling…");
    auto assembly = tutorial::assembleInBackground(moviePath, mixPath, placed_, output);
    auto assembled = co_await assembly;
    if (!assembled) co_return Fail(assembled.error());
    co_return tutorial::Result<void>{};
}

} // namespace qf
