/*
 * Parses the harness's launch arguments into plain values and picks the one job they ask for. The
 * small parsers never fail loudly: bad text gives a default or an empty optional. planHarness()
 * tests the arguments in order of precedence and fills in just the fields its chosen job needs,
 * with the pad modes as an extra that can go with a later job. Nothing is started here.
 */
#include "ZentropeUI/Harness/HarnessArguments.h"

#include "ZentropeUI/Harness/TutorialScript.h"

#include <cmath>
#include <limits>

namespace qf::harness {

StillSize stillSize(const std::optional<QString>& value) {
    if (!value) return defaultStillSize;
    std::vector<double> numbers;
    // Pieces that are empty or not numbers are skipped before the count, so "1440x900" and
    // "x1440x900" give the same size, while "1440" alone falls back to the default.
    for (const QString& piece : value->split(QLatin1Char('x'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double n = piece.toDouble(&ok);
        if (ok) numbers.push_back(n);
    }
    if (numbers.size() != 2) return defaultStillSize;
    // A huge or odd size would ask for an image of gigabytes, or none.
    for (double n : numbers)
        if (!std::isfinite(n) || n <= 0 || n > maxStillSide) return defaultStillSize;
    return {numbers[0], numbers[1]};
}

std::optional<double> seekTime(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    bool ok = false;
    const double t = value->toDouble(&ok);
    if (!ok || !std::isfinite(t)) return std::nullopt;
    return t;
}

std::optional<BrowserTab> snapshotTab(const QString& value) {
    const QString wanted = value.toLower();
    for (BrowserTab tab : BrowserTabs::allCases())
        if (BrowserTabs::title(tab).toLower() == wanted) return tab;
    return std::nullopt;
}

std::optional<int> tourStep(const QString& value) {
    qsizetype at = 0;
    if (value.startsWith(u'+') || value.startsWith(u'-')) at = 1;
    // True for an empty string as well as for a lone sign.
    if (at == value.size()) return std::nullopt;
    // toLongLong() alone would accept surrounding spaces; here just ASCII digits may follow the
    // sign, so "+5" gives 5 and " 5" gives nothing.
    for (qsizetype i = at; i < value.size(); ++i)
        if (value[i] < u'0' || value[i] > u'9') return std::nullopt;
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    // Parsed wider than int, so 3000000000 is recognised as out of range instead of being cut
    // down.
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
    return int(n);
}

QStringList padModeNames(const QString& value) { return value.split(QLatin1Char(','), Qt::SkipEmptyParts); }

DeckViewModel::PadMode padModeOrHotCue(const QString& name) {
    return padModeFromCaseName(name.toStdString()).value_or(DeckViewModel::PadMode::hotCue);
}

// The order of the tests is the precedence: the previews return before pad modes are read, and
// "--bench" wins over "--snapshot". "--automix-render" counts only together with "--bench", and
// size and seek are read for a snapshot alone.
HarnessPlan planHarness(const LaunchArguments& arguments) {
    using Job = HarnessPlan::Job;
    HarnessPlan plan;
    if (auto prefix = arguments.value(u"--flag-preview")) {
        plan.job = Job::flagPreview;
        plan.path = *prefix;
        return plan;
    }
    if (auto path = arguments.value(u"--theme-snapshot")) {
        plan.job = Job::themeSnapshot;
        plan.path = *path;
        return plan;
    }
    if (auto modes = arguments.value(u"--pad-modes")) plan.padModes = padModeNames(*modes);
    if (arguments.has(u"--bench")) {
        if (auto path = arguments.value(u"--automix-render")) {
            plan.job = Job::automixRender;
            plan.path = *path;
        } else {
            plan.job = Job::benchRun;
        }
        return plan;
    }
    auto output = arguments.value(u"--snapshot");
    if (!output) return plan;
    plan.job = Job::snapshotRun;
    plan.path = *output;
    plan.size = stillSize(arguments.value(u"--size"));
    plan.seek = seekTime(arguments.value(u"--seek"));
    return plan;
}

// Compares whole elements and needs no value after the flag. "--pad-modes" or "--automix-render"
// alone does not make a developer run.
bool isDeveloperRun(const QStringList& arguments) {
    for (const char* flag : {"--snapshot", "--bench", "--tutorial", "--flag-preview", "--theme-snapshot"})
        if (arguments.contains(QLatin1String(flag))) return true;
    return false;
}

} // namespace qf::harness
