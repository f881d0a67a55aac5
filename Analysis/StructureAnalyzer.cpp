/*
 * Splits a track into labelled sections by measuring each bar of the beat grid and grouping bars
 * into phrases. The stages run strictly in order: bars are measured, the quiet ends are cut off,
 * features are scaled on what remains, and bar-to-bar changes choose where phrases begin. Phrases
 * are then labelled by their energy relative to each other, and equal neighbours merge. Indices
 * refer to the bar list until the last stage, which adds the number of the first bar to get back
 * to the grid.
 */
#include "Analysis/StructureAnalyzer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace qf {
namespace {

// The five per-bar features, in the order every loop over them uses.
constexpr std::size_t featureCount = 5;
// Named because onset is not in dB, so silence and the flatness test treat it differently.
constexpr std::size_t onsetFeature = 4;

// The raw values are filled first; normalized and energy stay 0 until the active span is known,
// since the scaling depends on it.
struct Bar {
    std::array<double, featureCount> value{}; // loud, bass, mid, high (dB), onset (0 … 1)
    std::array<double, featureCount> normalized{};
    double energy = 0;
};

struct Phrase {
    std::int64_t start; // bar-list indices, end exclusive
    std::int64_t end;
    double energy;
    bool rising;
};

// The mean power of a plane's level bytes, back in dB, never below −90.
double level(const std::vector<std::uint8_t>& plane, std::size_t lo, std::size_t hi) {
    double sum = 0.0;
    for (std::size_t k = lo; k < hi; ++k) {
        // Byte 0 is −90 dB and 255 is 0 dB; 170 gives −30 dB. Averaging as power lets loud frames
        // outweigh quiet ones. The caller must pass lo < hi.
        const double dB = double(plane[k]) / 255.0 * 90.0 - 90.0;
        sum += std::pow(10.0, dB / 10.0);
    }
    const double mean = sum / double(hi - lo);
    return 10.0 * std::log10(mean > 1e-9 ? mean : 1e-9);
}

// Mean energy of the bars from up to but not including to. The range must not be empty, as the sum
// is divided by its length.
double mean(const std::vector<Bar>& bars, std::int64_t from, std::int64_t to) {
    double sum = 0.0;
    for (std::int64_t i = from; i < to; ++i) sum += bars[std::size_t(i)].energy;
    return sum / double(to - from);
}

// Maps lo to 0 and hi to 1 and clamps what lies outside. A flat feature gives 0.5 for every bar,
// so it adds nothing to the differences between bars.
struct Normalizer {
    double lo = 0;
    double hi = 0;
    bool flat = false;

    double operator()(double x) const {
        if (flat) return 0.5;
        // The minimum spread prevents a division by 0 for onset, which is never marked flat even
        // when both percentiles coincide.
        const double spread = hi - lo < 0.001 ? 0.001 : hi - lo;
        const double v = (x - lo) / spread;
        // Written as a negation so that NaN also gives 0.
        if (!(v > 0.0)) return 0.0;
        return v < 1.0 ? v : 1.0;
    }
};

// A remainder that is never negative, needed when bestPhase lies before first. If phraseBars were
// 8, −3 would give 5.
std::int64_t phaseOf(std::int64_t x) { return ((x % StructureAnalyzer::phraseBars) + StructureAnalyzer::phraseBars) % StructureAnalyzer::phraseBars; }

} // namespace

double StructureAnalyzer::percentile(std::span<const double> values, double p) {
    if (values.empty()) return 0.0;
    std::vector<double> sorted(values.begin(), values.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    const double last = double(sorted.size() - 1);
    // Ten values with p = 0.9 give trunc(8.1) = 8, the second largest.
    double rank = std::trunc(p * last);
    if (!(rank > 0.0)) rank = 0.0;
    if (rank > last) rank = last;
    return sorted[std::size_t(rank)];
}

std::vector<std::int64_t> StructureAnalyzer::phraseBoundaries(std::int64_t first, std::int64_t last,
                                                              std::int64_t bestPhase) {
    // Returns the phrase starts followed by the exclusive end. If phraseBars were 8, then first 2,
    // last 30 and bestPhase 5 would put the first cut at 5; that is only 3 bars in, so it moves to
    // 13. Cuts at 13, 21 and 29 follow, then the end 31; the 2-bar tail drops 29 and leaves 2, 13,
    // 21, 31.
    std::vector<std::int64_t> b{first};
    std::int64_t o = first + phaseOf(bestPhase - first);
    if (o == first) o = first + phraseBars;
    if (o - first <= 3) o += phraseBars; // a first phrase of 1 to 3 bars joins the next
    for (; o < last + 1; o += phraseBars) b.push_back(o);
    b.push_back(last + 1);
    // The size test protects the first entry: with only a start and an end there is no inner cut
    // to remove.
    if (b.size() >= 3 && b[b.size() - 1] - b[b.size() - 2] <= 3) b.erase(b.end() - 2); // short tail joins
    return b;
}

std::optional<TrackStructure> StructureAnalyzer::analyze(const StructureFeatures& features, const BeatGrid& grid,
                                                         std::optional<double> duration) {
    const std::size_t frames = features.count();
    // Unequal planes (only from the memberwise constructor) would be read past their end.
    for (const auto* plane : {&features.bass, &features.mid, &features.high, &features.onset})
        if (plane->size() != frames) return std::nullopt;

    // 1–2. Time span and bar length.
    const double featureSpan = features.duration();
    double span = featureSpan;
    // A duration that is not a number counts as unknown.
    if (duration && !std::isnan(*duration)) span = *duration < featureSpan + 1.0 ? *duration : featureSpan + 1.0;
    const double barLength = 60.0 / grid.bpm * double(grid.beatsPerBar);
    // Negating the whole condition also rejects a NaN bar length, and a tempo of 0 fails because
    // its bar length is infinite.
    if (!(barLength > minBarSeconds && double(minBars) * barLength < span)) return std::nullopt;
    const double anchor = grid.anchor;
    if (!std::isfinite(anchor)) return std::nullopt;

    // 3. Bars from the first one starting no earlier than a tenth of a bar before 0.
    const double firstBar = std::ceil((-leadInBars * barLength - anchor) / barLength);
    if (!(std::fabs(firstBar) < 4503599627370496.0)) return std::nullopt; // 2^52: bar numbers stay exact
    const auto b0 = std::int64_t(firstBar);
    // Never more bars than fit in the span (guards a hand-made far-off anchor).
    const double barLimit = std::floor(span / barLength) + 2.0;
    const std::array<const std::vector<std::uint8_t>*, 4> levelPlanes = {&features.loud, &features.bass, &features.mid,
                                                                         &features.high};
    std::vector<Bar> bars;
    // Only bars that end within the span are taken. Times are computed from b rather than added
    // up, so rounding errors do not accumulate.
    for (std::int64_t b = b0; anchor + barLength * double(b + 1) <= span && double(bars.size()) < barLimit; ++b) {
        const double s = anchor + barLength * double(b);
        const double loExact = std::trunc(s * StructureFeatures::frameRate);
        const double hiExact = std::trunc((s + barLength) * StructureFeatures::frameRate);
        // The limits are compared as doubles before the cast, since casting a negative or
        // oversized double to size_t is undefined. A bar starting just before 0 begins at frame 0.
        const std::size_t lo = loExact > 0.0 ? std::size_t(loExact) : 0;
        const std::size_t hi = hiExact >= double(frames) ? frames : hiExact > 0.0 ? std::size_t(hiExact) : 0;
        Bar bar;
        // A bar can lie past the last frame, as the span may exceed the features. It counts as
        // silence, and level is not called with an empty range.
        if (lo >= hi) {
            for (std::size_t k = 0; k < 4; ++k) bar.value[k] = silenceFloorDB;
            bar.value[onsetFeature] = 0.0;
        } else {
            for (std::size_t k = 0; k < 4; ++k) bar.value[k] = level(*levelPlanes[k], lo, hi);
            double onset = 0.0;
            for (std::size_t f = lo; f < hi; ++f) onset += double(features.onset[f]) / 255.0;
            bar.value[onsetFeature] = onset / double(hi - lo);
        }
        bars.push_back(bar);
    }
    const auto barCount = std::int64_t(bars.size());
    if (barCount < minBars) return std::nullopt;

    // 4. Active span: bars above a threshold under the loud end of the track.
    std::vector<double> values(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) values[i] = bars[i].value[0];
    // Measured from the 90th percentile rather than the maximum, so a few very loud bars do not
    // push the threshold up.
    double threshold = percentile(values, 0.9) - activeBelowPeakDB;
    if (threshold < activeFloorDB) threshold = activeFloorDB;
    std::int64_t a = -1;
    std::int64_t z = -1;
    // Only the first and last loud bars matter: quiet bars between a and z stay in the active
    // span.
    for (std::int64_t i = 0; i < barCount; ++i) {
        if (!(bars[std::size_t(i)].value[0] > threshold)) continue;
        if (a < 0) a = i;
        z = i;
    }
    if (a < 0 || z - a < minBars - 1) return std::nullopt;

    // 5. Each feature scaled between its 10th and 90th percentile over the active bars.
    std::array<Normalizer, featureCount> normalizers;
    // Only active bars set the scale, so a long silent lead-in does not stretch it. It is then
    // applied to every bar, and outliers are clamped.
    for (std::size_t k = 0; k < featureCount; ++k) {
        values.clear();
        for (std::int64_t i = a; i <= z; ++i) values.push_back(bars[std::size_t(i)].value[k]);
        Normalizer& n = normalizers[k];
        n.lo = percentile(values, 0.1);
        n.hi = percentile(values, 0.9);
        n.flat = !(n.hi - n.lo > flatFeatureDB) && k != onsetFeature;
    }
    for (Bar& bar : bars) {
        for (std::size_t k = 0; k < featureCount; ++k) bar.normalized[k] = normalizers[k](bar.value[k]);
        const auto& n = bar.normalized;
        // The mid band, n[2], is left out of the energy but still counts in the novelty below.
        bar.energy = loudWeight * n[0] + bassWeight * n[1] + highWeight * n[3] + onsetWeight * n[4];
    }

    // 6. Novelty: how much a bar differs from the one before.
    std::vector<double> novelty(bars.size(), 0.0);
    // Starts at a + 1 because the bar before a is outside the active span, and the jump into the
    // track would swamp the real changes.
    for (std::int64_t h = a + 1; h <= z; ++h) {
        const Bar& cur = bars[std::size_t(h)];
        const Bar& prev = bars[std::size_t(h - 1)];
        double change = 0.0;
        for (std::size_t k = 0; k < featureCount; ++k) change += std::fabs(cur.normalized[k] - prev.normalized[k]);
        // Half the average change of the five features plus the change in energy. If all five jump
        // from 0 to 1, the first part is 0.5.
        novelty[std::size_t(h)] = 0.5 * change / 5.0 + std::fabs(cur.energy - prev.energy);
    }

    // 7. The phrase phase where changes pile up; the start of the span is favoured.
    std::int64_t best = 0;
    double bestScore = 0.0;
    // Each candidate k sums the novelty at k, k + phraseBars and so on, counted from the start of
    // the bar list, not from a. That is why the bonus goes to phaseOf(a).
    for (std::int64_t k = 0; k < phraseBars; ++k) {
        double score = 0.0;
        for (std::int64_t j = k; j <= z; j += phraseBars)
            if (j > a) score += novelty[std::size_t(j)];
        if (k == phaseOf(a)) score *= firstPhaseBonus;
        // Phase 0 is accepted unconditionally to set a starting score; the strict comparison then
        // keeps the lower phase on a tie.
        if (k == 0 || score > bestScore) {
            best = k;
            bestScore = score;
        }
    }
    const std::vector<std::int64_t> boundaries = phraseBoundaries(a, z, best);

    // 8. Phrases and whether their energy rises.
    std::vector<Phrase> phrases;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::int64_t start = boundaries[i];
        const std::int64_t end = boundaries[i + 1];
        if (end <= start) continue;
        const std::int64_t m = end - start;
        // For 5 bars the first half is 2 bars and the second 3. A single-bar phrase is compared
        // with itself, which is why both lengths are at least 1.
        const double firstHalf = mean(bars, start, start + std::max<std::int64_t>(m / 2, 1));
        const double secondHalf = mean(bars, end - std::max<std::int64_t>(m - m / 2, 1), end);
        phrases.push_back({start, end, mean(bars, start, end), firstHalf + risingMargin < secondHalf});
    }
    if (phrases.empty()) return std::nullopt;

    // 9. Labels from each phrase's energy relative to the track's range.
    double lowE = phrases.front().energy;
    double highE = phrases.front().energy;
    for (const Phrase& p : phrases) {
        lowE = std::min(lowE, p.energy);
        highE = std::max(highE, p.energy);
    }
    const double range = highE - lowE;
    const std::size_t count = phrases.size();
    std::vector<double> rel(count);
    // The weakest phrase becomes 0 and the strongest 1; the test avoids 0 / 0 when all are equal.
    for (std::size_t i = 0; i < count; ++i) rel[i] = range > 0.0 ? (phrases[i].energy - lowE) / range : 0.5;
    std::vector<SectionKind> kinds(count, SectionKind::verse);
    // If the energies differ too little, labels would only reflect noise, so every phrase stays a
    // verse.
    if (range >= labelledRange) {
        std::size_t intro = 0;
        while (intro < count && rel[intro] < introBelow &&
               phrases[intro].end <= phrases.front().start + introWithinBars)
            ++intro;
        // Starts at the last phrase, so that without any phrase reaching loudFrom there is no
        // outro.
        std::size_t lastLoud = count - 1;
        for (std::size_t i = count; i-- > 0;)
            if (rel[i] >= loudFrom) {
                lastLoud = i;
                break;
            }
        bool loudBefore = false;
        // The order of the tests sets the priority: intro, outro, drop, breakdown. loudBefore is
        // updated after labelling, so a phrase never counts as its own loud predecessor.
        for (std::size_t i = 0; i < count; ++i) {
            if (i < intro) kinds[i] = SectionKind::intro;
            else if (i > lastLoud) kinds[i] = SectionKind::outro;
            else if (rel[i] >= dropFrom) kinds[i] = SectionKind::drop;
            else if (rel[i] < breakdownBelow && loudBefore) kinds[i] = SectionKind::breakdown;
            if (rel[i] >= loudFrom) loudBefore = true;
        }
        // Needs a second pass because it looks at the next phrase's label. An intro that leads
        // into a drop remains an intro.
        for (std::size_t i = 0; i + 1 < count; ++i)
            if ((kinds[i] == SectionKind::verse || kinds[i] == SectionKind::breakdown) &&
                kinds[i + 1] == SectionKind::drop && phrases[i].rising)
                kinds[i] = SectionKind::build;
        // An "intro" or "outro" that is most of the track is its body.
        const std::int64_t total = phrases.back().end - phrases.front().start;
        for (SectionKind edge : {SectionKind::intro, SectionKind::outro}) {
            std::int64_t edgeBars = 0;
            for (std::size_t i = 0; i < count; ++i)
                if (kinds[i] == edge) edgeBars += phrases[i].end - phrases[i].start;
            // With 40 bars in total, 24 intro bars turn into verse (40 < 48), while exactly 20
            // keep their label.
            if (total < 2 * edgeBars)
                for (SectionKind& k : kinds)
                    if (k == edge) k = SectionKind::verse;
        }
    }

    // 10. Sections: runs of equal labels.
    TrackStructure result;
    result.barLength = barLength;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t startBar = b0 + phrases[i].start;
        const std::int64_t endBar = b0 + phrases[i].end;
        const std::int64_t phraseLength = phrases[i].end - phrases[i].start;
        const double end = anchor + barLength * double(endBar);
        if (!result.sections.empty() && result.sections.back().kind == kinds[i]) {
            TrackSection& s = result.sections.back();
            const std::int64_t grown = s.bars + phraseLength;
            // The level is a mean weighted by bars: 8 bars at 0.2 joined by 16 at 0.5 give 9.6 /
            // 24 = 0.4. It must be computed before s.bars is updated.
            s.level = (s.level * double(s.bars) + rel[i] * double(phraseLength)) / double(grown);
            s.bars = grown;
            s.end = end;
            continue;
        }
        const double start = anchor + barLength * double(startBar);
        // The first bar may begin slightly before the track does; its time is shown as 0 while
        // startBar keeps the true grid number.
        result.sections.push_back({kinds[i], startBar, phraseLength, start < 0.0 ? 0.0 : start, end, rel[i]});
    }
    return result;
}

} // namespace qf
