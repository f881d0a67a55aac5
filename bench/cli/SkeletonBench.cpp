// quillfen-bench skeleton [--tracks N]: the program as a DJ runs it on a big
// library: the app model and the main window (offscreen) on a generated
// library of N tracks (100,000 without --tracks), a six-minute MP3 dropped
// on each deck (imported, decoded, analysed, its stems separated), then both
// decks playing for 30 s on the real-time null output. Prints the time from
// the model's start to the window's first paint, the loads, and last
// skeleton_rss_over_audio_mib: the peak resident memory less the decoded
// tracks and stems the engine decks hold (target ≤ 400 MiB).
#include "BenchCommand.h"
#include "GeneratedLibrary.h"
#include "OffscreenApp.h"

#include "Audio/NullOutput.h"
#include "AudioEngine/DJEngine.h"
#include "AudioEngine/Deck.h"
#include "Core/Process.h"
#include "Settings/UserDefaults.h"
#include "ZentropeApp/AppDelegate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QUrl>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace SkeletonBench {

using namespace qf;
using DeckModel = DeckViewModel;

class FirstPaint : public QObject {
public:
    double at = -1;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && at < 0) at = bench::wallSeconds();
        return QObject::eventFilter(o, e);
    }
};

// Runs the event loop until `done`; false after `seconds`.
template <class Done> bool runUntil(Done done, double seconds) {
    const double end = bench::wallSeconds() + seconds;
    while (!done()) {
        if (bench::wallSeconds() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A click on every beat over two held tones, six minutes long.
bool makeTrack(const std::string& path, double bpm) {
    const std::string beat = bench::number(60 / bpm, 6);
    const std::string click = "0.4*lt(mod(t\\," + beat + ")\\,0.01)*sin(2*PI*2500*t)";
    return bench::makeBenchMp3(path, "aevalsrc=0.3*sin(2*PI*220*t)+" + click + "|0.3*sin(2*PI*330*t)+" + click +
                                         ":s=44100:d=360");
}

// Written by a child process, so its rows never count in this one's peak.
bool writeLibraryApart(const std::filesystem::path& file, long count) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) ::_exit(bench::writeGeneratedLibrary(file, count, "skeleton") ? 0 : 1);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool settled(const DeckModel& deck) {
    using Kind = DeckModel::StemStatus::Kind;
    const auto stems = deck.stemStatus().kind;
    return deck.errorMessage() || (deck.hasTrack() && !deck.isLoading() && deck.waveform->has_value() &&
                                   (stems == Kind::ready || stems == Kind::failed));
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

int skeletonBench(const std::vector<std::string>& args) {
    const long count = bench::trackCount(args, "skeleton");
    if (count < 1) return 2;
    // Before any thread exists: the library's writer is a fork of this process.
    const TempDir temp("qf-bench-skeleton");
    const std::filesystem::path folder = temp.path() / "Library";
    const double writeStart = bench::wallSeconds();
    if (!writeLibraryApart(folder / "library.sqlite", count)) return 1;
    std::fprintf(stderr, "skeleton: wrote %ld tracks in %s s\n", count,
                 bench::number(bench::wallSeconds() - writeStart, 1).c_str());
    const std::string files[2] = {(temp.path() / "Deck A 120.mp3").string(), (temp.path() / "Deck B 126.mp3").string()};
    if (!makeTrack(files[0], 120) || !makeTrack(files[1], 126)) {
        std::fprintf(stderr, "skeleton: could not generate the tracks (is ffmpeg installed?)\n");
        return 1;
    }

    bench::OffscreenApp offscreen("qf-bench-skeleton-home");
    auto defaults = UserDefaults::inMemory();
    defaults->setBool(QStringLiteral("tour.completed"), true); // no dimmed window
    app::AppDelegate delegate(*defaults, LaunchArguments::parse({QStringLiteral("quillfen-bench"),
                                                                 QStringLiteral("--library"),
                                                                 QString::fromStdString(folder.string())}));
    delegate.adjustServices = [](AppModel::Services& services) {
        services.output = std::make_unique<audio::NullOutputBackend>(2, audio::NullOutputBackend::Mode::realTime);
    };
    FirstPaint probe;
    const double start = bench::wallSeconds();
    AppModel& model = delegate.model();
    const double modelMade = bench::wallSeconds();
    delegate.launch();
    delegate.mainView()->installEventFilter(&probe);
    if (!runUntil([&] { return probe.at >= 0; }, 60) || long(model.library().tracks->size()) != count) {
        std::fprintf(stderr, "skeleton: no first paint, or not %ld tracks\n", count);
        return 1;
    }

    // One deck after the other, as a DJ drops them.
    double loadSeconds[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const double t0 = bench::wallSeconds();
        model.loadFile(QUrl::fromLocalFile(QString::fromStdString(files[i])), i);
        if (!runUntil([&] { return settled(model.deck(i)); }, 600) || model.deck(i).errorMessage()) {
            std::fprintf(stderr, "skeleton: deck %d did not load\n", i);
            return 1;
        }
        loadSeconds[i] = bench::wallSeconds() - t0;
    }
    for (int i = 0; i < 2; ++i) model.deck(i).play();
    runUntil([] { return false; }, 30);

    long long audioBytes = 0;
    bool bothPlaying = true;
    for (const auto& deck : model.engine().decks()) {
        if (deck->track()) audioBytes += deck->track()->byteSize();
        if (deck->stems()) audioBytes += deck->stems()->byteSize();
    }
    for (int i = 0; i < 2; ++i) bothPlaying = bothPlaying && model.deck(i).isPlaying();
    const long long peak = bench::peakRssBytes();

    std::printf("tracks=%ld\n", count);
    std::printf("model_ms=%s\n", bench::number((modelMade - start) * 1000, 1).c_str());
    std::printf("skeleton_first_paint_ms=%s\n", bench::number((probe.at - start) * 1000, 1).c_str());
    std::printf("load_a_seconds=%s\nload_b_seconds=%s\n", bench::number(loadSeconds[0], 2).c_str(),
                bench::number(loadSeconds[1], 2).c_str());
    std::printf("both_playing=%d\n", int(bothPlaying));
    std::printf("peak_rss_mib=%s\naudio_buffers_mib=%s\n", bench::number(mib(double(peak)), 1).c_str(),
                bench::number(mib(double(audioBytes)), 1).c_str());
    std::printf("skeleton_rss_over_audio_mib=%s\n", bench::number(mib(double(peak - audioBytes)), 1).c_str());
    return bothPlaying ? 0 : 1;
}

} // namespace SkeletonBench
} // namespace

QF_BENCH_COMMAND("skeleton", "skeleton [--tracks N]: app model and window on a big library, two decks playing 30 s",
                 SkeletonBench::skeletonBench);
