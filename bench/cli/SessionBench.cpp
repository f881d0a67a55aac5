// quillfen-bench session [--checks N]: the main-thread cost of the autosave
// check on the app model with two loaded decks on the real engine (null
// output): N checks with nothing changed and N that each follow a crossfader
// move and so write the file. Prints the median of the unchanged checks as
// session_check_ms, then of the writing ones as session_save_ms.
#include "BenchCommand.h"
#include "HeadlessAppModel.h"

#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/AppModel/SessionStore.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
namespace SessionBench {

using namespace qf;

std::shared_ptr<const DecodedTrack> silence(double seconds) {
    std::vector<float> l(std::size_t(seconds * 44100)), r(l.size());
    return DecodedTrack::copyOf(l, r, 44100);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int sessionBench(const std::vector<std::string>& args) {
    long checks = 200;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--checks") checks = std::strtol(args[i + 1].c_str(), nullptr, 10);
    if (checks < 1) {
        std::fprintf(stderr, "session: --checks needs a positive count\n");
        return 2;
    }
    bench::HeadlessAppModel headless;
    AppModel& model = headless.model;
    for (int i = 0; i < 2; ++i) {
        DeckViewModel& d = model.deck(i);
        d.deck->load(silence(240));
        LibraryTrack t;
        t.id = 1000 + i;
        t.path = "/srv/music/Some Artist/Some Album/0" + std::to_string(i + 1) + " A Long Track Title.flac";
        t.title = "A Long Track Title (Extended Mix)";
        d.track = t;
        d.duration = 240;
    }
    // The model's own autosave is not ticked here; this one drives its store.
    SessionStore& store = *model.sessionStore();
    SessionAutosave autosave;
    auto current = [&] { return model.currentSession(); };
    if (current().decks.size() != 2) {
        std::fprintf(stderr, "session: the decks did not load\n");
        return 1;
    }
    double uptime = 1000;
    if (!autosave.tick(uptime, false, false, current, store)) {
        std::fprintf(stderr, "session: could not write %s\n", store.url().toUtf8().constData());
        return 1;
    }
    std::vector<double> unchanged, writing;
    for (long n = 0; n < checks; ++n) {
        uptime += SessionAutosave::interval;
        const double start = bench::wallSeconds();
        const bool wrote = autosave.tick(uptime, false, false, current, store);
        unchanged.push_back((bench::wallSeconds() - start) * 1e3);
        if (wrote) return 1;
    }
    for (long n = 0; n < checks; ++n) {
        uptime += SessionAutosave::interval;
        model.crossfader = n % 2 ? 0.25 : -0.25; // a move every time
        const double start = bench::wallSeconds();
        const bool wrote = autosave.tick(uptime, false, false, current, store);
        writing.push_back((bench::wallSeconds() - start) * 1e3);
        if (!wrote) return 1;
    }
    std::printf("checks=%ld\n", checks);
    std::printf("session_check_ms=%s\n", bench::number(median(unchanged), 4).c_str());
    std::printf("session_save_ms=%s\n", bench::number(median(writing), 3).c_str());
    return 0;
}

} // namespace SessionBench
} // namespace

QF_BENCH_COMMAND("session", "session [--checks N]", SessionBench::sessionBench);
