#pragma once
// The snapshot harness's reading of the launch arguments: which developer
// job a start asks for, and the values its jobs take. Pure; any thread.
//
// A value is the item after the first occurrence of its name
// (LaunchArguments::value): taken literally, none when that occurrence is
// last. Flags ("--snapshot", "--bench") count by presence alone.
#include "ZentropeUI/AppModel/LaunchArguments.h"
#include "ZentropeUI/Browser/BrowserTab.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qf::harness {

// A still's layout size in points.
struct StillSize {
    double width = 1440;
    double height = 900;
    bool operator==(const StillSize&) const = default;
};
inline constexpr StillSize defaultStillSize{1440, 900};
// Our guard: a side above this (an 8192-pixel still at scale 2) is refused.
inline constexpr double maxStillSide = 4096;

// "--size": split at every lower-case "x", empty pieces dropped, each piece
// converted whole (C locale) and those that fail dropped; exactly two
// finite numbers above 0 and at most maxStillSide give the size, anything
// else (or none) the default.
StillSize stillSize(const std::optional<QString>& value);
// "--seek": a value that converts whole to a finite number.
std::optional<double> seekTime(const std::optional<QString>& value);
// "--tab": the first tab whose raw value lower-cased equals the value
// lower-cased; blanks count ("next track" matches, "nexttrack" does not).
std::optional<BrowserTab> snapshotTab(const QString& value);
// "--tour": an optional sign and decimal digits only, within int.
std::optional<int> tourStep(const QString& value);
// "--pad-modes": the pieces between the commas, empty ones dropped.
QStringList padModeNames(const QString& value);
// A pad page by its case name; hot cue for any other name.
DeckViewModel::PadMode padModeOrHotCue(const QString& name);

// What the dispatch starts, in its order. Stills that end the process come
// first and alone; the pad-mode scene runs beside whichever job follows.
struct HarnessPlan {
    enum class Job { none, flagPreview, themeSnapshot, benchRun, automixRender, snapshotRun };
    Job job = Job::none;
    QString path;          // the prefix, the still's path or the render's file
    // The pad-mode scene's names; none: no scene (never beside a still).
    std::optional<QStringList> padModes;
    StillSize size;        // the snapshot run's
    std::optional<double> seek;
    bool operator==(const HarnessPlan&) const = default;
};
HarnessPlan planHarness(const LaunchArguments& arguments);

// A run that must not hand its job to an instance already running on the
// same data folder: "--snapshot", "--bench", "--tutorial", "--flag-preview"
// or "--theme-snapshot" anywhere in the list.
bool isDeveloperRun(const QStringList& arguments);
inline constexpr char developerRunRefusal[] =
    "Quillfen Pro already runs on this library folder; a developer run needs a --library of its own.";

} // namespace qf::harness
