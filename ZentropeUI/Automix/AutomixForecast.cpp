#include "ZentropeUI/Automix/AutomixForecast.h"

#include "ZentropeUI/Foundation/Theme.h"
#include "ZentropeUI/Foundation/TimeFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qf::AutomixForecast {

std::optional<TransitionLine> line(const std::optional<LibraryTrack>& previous, const LibraryTrack& track, bool isNext,
                                   const std::optional<AutomixPlan>& plan, const AutomixSettings& settings,
                                   bool bridgesPossible) {
    if (!previous) return std::nullopt;
    TransitionLine out;
    const auto exit = previous->exitBPM(), entry = track.entryBPM();
    if (!exit || !entry) return out;
    const TransitionRating rating = TransitionRating::rate(*exit, *entry, previous->displayKey(), track.displayKey());
    out.rating = rating;
    if (isNext && plan) {
        out.label = TransitionLine::Label::plan;
        out.planIcon = plan->style.icon();
        const auto raw = plan->style.rawValue();
        out.labelText = QString::fromUtf8(raw.data(), qsizetype(raw.size())) + QStringLiteral(" \u00b7 ") +
                        QString::number(plan->bars) + (plan->bars == 1 ? QStringLiteral(" bar") : QStringLiteral(" bars"));
        return out;
    }
    // The planner's own sync test, whatever useBridges says: with bridges
    // off the jump is still there, and Automix cuts across it.
    if (!AutomixPlanner::withinSyncLimit(rating.tempoChangePercent(), settings.maxSyncChange) && !previous->isBridge() &&
        !track.isBridge()) {
        out.label = bridgesPossible ? TransitionLine::Label::bridge : TransitionLine::Label::powerCut;
        out.labelText = bridgesPossible ? QStringLiteral("BRIDGE WILL BE ADDED") : QStringLiteral("POWER CUT");
    }
    return out;
}

QColor labelColor(TransitionLine::Label label) {
    switch (label) {
    case TransitionLine::Label::plan: return Theme::automix;
    case TransitionLine::Label::bridge: return Theme::bridge;
    case TransitionLine::Label::powerCut: return Theme::systemRed;
    case TransitionLine::Label::none: break;
    }
    return {};
}

QString summary(const AutomixController::Items& queue) {
    if (queue.empty()) return {};
    double seconds = 0;
    for (const auto& item : queue) seconds += item.track.duration;
    return QString::number(qsizetype(queue.size())) + QStringLiteral(" up next \u00b7 ") + TimeFormat::minutes(seconds);
}

QString caption(double maxSyncChange) {
    // printf's "%.0f" (half to even), with room for any finite double.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, maxSyncChange, std::chars_format::fixed, 0);
    const QString number = ec == std::errc() ? QString::fromLatin1(buffer, int(end - buffer)) : QString();
    return QStringLiteral("Jumps over \u00b1") + number +
           QStringLiteral("% get a Bridge built from your selected clip \u2014 or a Power Cut when bridges are off or "
                          "there\u2019s no clip.");
}

PlayLook playLook(AutomixController::Status status) {
    if (status == AutomixController::Status::off)
        return {false, QStringLiteral("Play Automix"), QStringLiteral("Start mixing the queue automatically")};
    return {true, QStringLiteral("Stop Automix"), QStringLiteral("Stop Automix \u2014 the music keeps playing")};
}

bool mixNowEnabled(AutomixController::Status status, std::size_t queueCount) {
    return status == AutomixController::Status::playing && queueCount > 0;
}

ProgressLook progressLook(AutomixController::Status status, double progress) {
    if (status != AutomixController::Status::mixing) return {0, 0.25};
    const double p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    return {p, 1};
}

} // namespace qf::AutomixForecast
