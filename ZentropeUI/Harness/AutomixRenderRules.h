#pragma once
// The automix render's pure rules: when the library has settled, which two
// tracks it mixes, where it jumps to, the beat-phase trace and every line it
// prints ("AUTOMIX-RENDER: " first), numbers as HarnessText.h writes them.
#include "Analysis/BeatGrid.h"
#include "Library/AutomixPlanner.h"
#include "Library/LibraryTrack.h"
#include "ZentropeUI/Automix/AutomixController.h"
#include "ZentropeUI/Harness/HarnessText.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qf::harness::render {

inline constexpr std::string_view kPrefix = "AUTOMIX-RENDER: ";

// More than one track, no analysis queued or running, no import running.
bool libraryReady(std::size_t trackCount, bool analysing, bool importing);

// Indices into the library's tracks, the lower tempo first.
struct Pair {
    std::size_t first = 0;
    std::size_t second = 0;
    bool operator==(const Pair&) const = default;
};
// Tracks whose analysed tempo is finite and above 0, stably sorted by it;
// the neighbouring pair of the smallest difference, a tie going to the lower
// tempos. None for fewer than two such tracks.
std::optional<Pair> choosePair(std::span<const LibraryTrack> tracks);

// Where the outgoing deck jumps: 12 s before the mix point, not before 0.
double seekTarget(double mixOut);

// One deck's side of the phase trace.
struct PhaseInput {
    BeatGrid grid;
    double time = 0;      // the engine deck's playhead
    double trackBPM = 0;  // the track's tempo at the playhead
    double tempoPercent = 0;
};
// The incoming deck's beat-phase error against the outgoing deck in
// milliseconds, positive when the incoming deck is ahead.
double phaseMilliseconds(const PhaseInput& incoming, const PhaseInput& outgoing);

std::string_view statusName(AutomixController::Status status);

struct StatusValues {
    double seconds = 0; // since the recording started
    AutomixController::Status status = AutomixController::Status::off;
    double progress = 0;
    double crossfader = 0;
    double phaseMs = 0;
    double trimDb = 0; // the incoming deck's trim × 12
};

std::string pairLine(const LibraryTrack& first, const LibraryTrack& second);
std::string planLine(const AutomixPlan& plan);
std::string loudnessLine(std::optional<double> outgoing, std::optional<double> incoming);
std::string statusLine(const StatusValues& values);
std::string noPlanLine(const std::optional<QString>& message);
std::string recorderFailedLine(std::string_view description);
std::string doneLine(const QString& path);
std::string line(std::string_view text);

} // namespace qf::harness::render
