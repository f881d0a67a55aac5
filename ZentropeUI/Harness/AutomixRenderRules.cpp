/*
 * Makes the render's choices, does its arithmetic and builds its text, with no state kept between
 * calls. The tempo pair is found by sorting indices, and the phase error is turned from beats into
 * time at the incoming deck's playing tempo. The text functions all go through line(), which adds
 * the common prefix. A missing tempo or loudness is passed on as NaN, so the line keeps its shape.
 */
#include "ZentropeUI/Harness/AutomixRenderRules.h"

#include "Analysis/BeatMatch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace qf::harness::render {

bool libraryReady(std::size_t trackCount, bool analysing, bool importing) {
    return trackCount > 1 && !analysing && !importing;
}

std::optional<Pair> choosePair(std::span<const LibraryTrack> tracks) {
    std::vector<std::size_t> analysed;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& bpm = tracks[i].bpm;
        // A NaN tempo would also break the ordering that the sort below depends on.
        if (bpm && std::isfinite(*bpm) && *bpm > 0) analysed.push_back(i);
    }
    if (analysed.size() < 2) return std::nullopt;
    // Indices are sorted, not tracks, so the result still refers to the caller's span. Once
    // sorted, the smallest difference lies between two neighbours, and one pass finds it.
    std::stable_sort(analysed.begin(), analysed.end(),
                     [&](std::size_t a, std::size_t b) { return *tracks[a].bpm < *tracks[b].bpm; });
    Pair best{analysed[0], analysed[1]};
    double bestGap = std::fabs(*tracks[analysed[1]].bpm - *tracks[analysed[0]].bpm);
    for (std::size_t i = 1; i + 1 < analysed.size(); ++i) {
        const double gap = std::fabs(*tracks[analysed[i + 1]].bpm - *tracks[analysed[i]].bpm);
        // Strictly smaller, so the first of equal gaps stays: 120, 124, 126 and 128 give gaps of
        // 4, 2 and 2, and the pair is 124 and 126.
        if (gap < bestGap) {
            bestGap = gap;
            best = {analysed[i], analysed[i + 1]};
        }
    }
    return best;
}

double seekTarget(double mixOut) { return std::max(0.0, mixOut - 12); }

double phaseMilliseconds(const PhaseInput& incoming, const PhaseInput& outgoing) {
    // The tempo as played: a 125 BPM track at -4 percent runs at 120.
    const double followerBPM = incoming.trackBPM * (1 + incoming.tempoPercent / 100);
    const double leaderBPM = outgoing.trackBPM * (1 + outgoing.tempoPercent / 100);
    const double error =
        BeatMatch::phaseError(incoming.grid, incoming.time, followerBPM, outgoing.grid, outgoing.time, leaderBPM);
    // The error is in beats, and a beat lasts 60 / followerBPM seconds: 0.05 beats at 120 BPM is
    // 25 ms.
    return error * 60 / followerBPM * 1000;
}

std::string_view statusName(AutomixController::Status status) {
    using S = AutomixController::Status;
    switch (status) {
    case S::off:
        return "off";
    case S::starting:
        return "starting";
    case S::playing:
        return "playing";
    case S::mixing:
        return "mixing";
    }
    // The switch has no default label, so a compiler can warn about a status without a name; this
    // return covers values outside the enumeration.
    return "off";
}

std::string line(std::string_view text) {
    std::string out(kPrefix);
    out.append(text);
    return out;
}

std::string pairLine(const LibraryTrack& first, const LibraryTrack& second) {
    const auto bpm = [](const LibraryTrack& t) { return shortestText(t.bpm.value_or(std::nan(""))); };
    return line(first.title + " (" + bpm(first) + ") \u2192 " + second.title + " (" + bpm(second) + ")");
}

std::string planLine(const AutomixPlan& plan) {
    char bars[24];
    // to_chars writes no terminating NUL, so the string ends at the pointer it returns.
    const std::string barsText(bars, std::to_chars(bars, bars + sizeof bars, plan.bars).ptr);
    return line("style " + std::string(plan.style.rawValue()) + ", " + barsText + " bars, sync " +
                (plan.sync ? "true" : "false") + ", mix at " + shortestText(plan.mixOut));
}

std::string loudnessLine(std::optional<double> outgoing, std::optional<double> incoming) {
    const double nan = std::nan("");
    return line("loudness out " + shortestText(outgoing.value_or(nan)) + " dB, in " +
                shortestText(incoming.value_or(nan)) + " dB");
}

std::string statusLine(const StatusValues& v) {
    // Phase, crossfader and trim use the signed form because their direction matters: a positive
    // phase means the incoming deck is ahead.
    return line("t " + fixedText(v.seconds, 1) + "  " + std::string(statusName(v.status)) + "  progress " +
                fixedText(v.progress, 2) + "  xfader " + signedFixedText(v.crossfader, 2) + "  phase " +
                signedFixedText(v.phaseMs, 1) + " ms  trim " + signedFixedText(v.trimDb, 1) + " dB");
}

std::string noPlanLine(const std::optional<QString>& message) {
    return line("no plan (" + (message ? message->toStdString() : std::string("-")) + ")");
}

std::string recorderFailedLine(std::string_view description) {
    return line("recorder failed: " + std::string(description));
}

std::string doneLine(const QString& path) { return line("done \u2192 " + path.toStdString()); }

} // namespace qf::harness::render
