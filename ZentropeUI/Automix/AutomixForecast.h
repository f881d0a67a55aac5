#pragma once
// What the Automix tab shows, as values: the line under each queued track
// (the tempo change into it, and the plan or the jump it faces), the queue
// summary, the bridges caption and the looks of the transport. Pure; the
// tab works the lines out on a change of queue, current item, plan or
// settings, never while painting. Main thread or any.
#include "Library/AutomixPlanner.h"
#include "Library/AutomixSettings.h"
#include "Library/LibraryTrack.h"
#include "Library/TransitionRating.h"
#include "ZentropeUI/Automix/AutomixController.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string_view>

namespace qf {

struct TransitionLine {
    enum class Label { none, plan, bridge, powerCut };
    std::optional<TransitionRating> rating; // the pill; none while either tempo is unknown
    Label label = Label::none;
    QString labelText;
    std::string_view planIcon; // the plan's style glyph, for Label::plan
    bool operator==(const TransitionLine&) const = default;
};

namespace AutomixForecast {

// Nothing without a previous track. The plan label only on the next entry
// with a plan; else the jump label beyond the sync limit between two
// tracks that are not bridges.
std::optional<TransitionLine> line(const std::optional<LibraryTrack>& previous, const LibraryTrack& track, bool isNext,
                                   const std::optional<AutomixPlan>& plan, const AutomixSettings& settings,
                                   bool bridgesPossible);
// The label's ink.
QColor labelColor(TransitionLine::Label label);
// "3 up next · 12:34"; empty for an empty queue.
QString summary(const AutomixController::Items& queue);
// "Jumps over ±8% get a Bridge …"
QString caption(double maxSyncChange);

struct PlayLook {
    bool running = false; // status is not off
    QString title;
    QString tooltip;
};
PlayLook playLook(AutomixController::Status status);
bool mixNowEnabled(AutomixController::Status status, std::size_t queueCount);

struct ProgressLook {
    double fraction = 0; // 0…1
    double opacity = 1;
    bool operator==(const ProgressLook&) const = default;
};
ProgressLook progressLook(AutomixController::Status status, double progress);

} // namespace AutomixForecast

} // namespace qf
