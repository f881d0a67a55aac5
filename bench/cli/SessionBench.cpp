// quillfen-bench session [--checks N]: the main-thread cost of the autosave
// check with two decks' snapshot, N checks with nothing changed and N that
// each follow a crossfader move and so write the file. Prints the median of
// the unchanged checks as session_check_ms, then of the writing ones as
// session_save_ms.
#include "BenchCommand.h"

#include "Core/Process.h"
#include "Settings/UserDefaults.h"
#include "ZentropeUI/Models/SessionStore.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

qf::SessionSnapshot twoDecks() {
    qf::SessionSnapshot s;
    for (int i = 0; i < 2; ++i) {
        qf::SessionSnapshot::DeckState d;
        d.deck = i;
        d.trackID = 1000 + i;
        d.path = "/srv/music/Some Artist/Some Album/0" + std::to_string(i + 1) + " A Long Track Title.flac";
        d.title = "A Long Track Title (Extended Mix)";
        d.position = 93.4 + i;
        d.cuePoint = 12.25;
        d.tempoPercent = 1.7;
        d.tempoRange = 16;
        d.keyLock = i == 0;
        if (i == 0) {
            d.loopStart = 64.5;
            d.loopEnd = 68.5;
            d.loopActive = true;
        }
        d.volume = 0.8;
        d.eqLow = -0.25;
        s.decks.push_back(d);
    }
    s.masterVolume = 0.85;
    return s;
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
    qf::TempDir dir("qf-bench-session");
    auto defaults = qf::UserDefaults::inMemory();
    qf::SessionStore store(QString::fromStdString((dir / "Session").string()), *defaults);
    qf::SessionAutosave autosave;
    qf::SessionSnapshot present = twoDecks();
    auto current = [&] { return present; };
    double uptime = 1000;
    if (!autosave.tick(uptime, false, false, current, store)) {
        std::fprintf(stderr, "session: could not write %s\n", store.url().toUtf8().constData());
        return 1;
    }
    std::vector<double> unchanged, writing;
    for (long n = 0; n < checks; ++n) {
        uptime += qf::SessionAutosave::interval;
        const double start = qf::bench::wallSeconds();
        const bool wrote = autosave.tick(uptime, false, false, current, store);
        unchanged.push_back((qf::bench::wallSeconds() - start) * 1e3);
        if (wrote) return 1;
    }
    for (long n = 0; n < checks; ++n) {
        uptime += qf::SessionAutosave::interval;
        present.crossfader = n % 2 ? 0.25 : -0.25; // a move every time
        const double start = qf::bench::wallSeconds();
        const bool wrote = autosave.tick(uptime, false, false, current, store);
        writing.push_back((qf::bench::wallSeconds() - start) * 1e3);
        if (!wrote) return 1;
    }
    std::printf("checks=%ld\n", checks);
    std::printf("session_check_ms=%s\n", qf::bench::number(median(unchanged), 4).c_str());
    std::printf("session_save_ms=%s\n", qf::bench::number(median(writing), 3).c_str());
    return 0;
}

} // namespace

QF_BENCH_COMMAND("session", "session [--checks N]", sessionBench);
