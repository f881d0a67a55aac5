#pragma once
// Lesson scripts: the three record types of a tutorial's JSON document, the
// strict reader, the pure step timing the director plays by, the narrator
// choice and the pad-page names. Plain values, read only; every default
// applies at the point of use, so an absent key stays absent here.
#include "Announcer/ElevenLabs.h"
#include "ZentropeUI/DeckModel/DeckViewModel.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::tutorial {

struct Action {
    std::optional<double> at;
    std::string do_; // "do" in the document
    std::optional<std::string> deck;
    std::optional<double> bar;
    std::optional<double> seconds;
    std::optional<std::int64_t> slot;
    std::optional<std::string> mode;
    std::optional<std::string> tap;
    std::optional<std::string> sb2;
};

struct Step {
    std::optional<std::string> card;
    std::optional<std::string> subtitle;
    std::optional<std::string> say;
    std::optional<std::string> caption;
    std::optional<std::string> highlight;
    std::optional<bool> showSB2;
    std::optional<std::vector<std::string>> sb2;
    std::optional<std::string> sb2Hint;
    std::optional<double> hold;
    std::optional<std::vector<Action>> actions;
};

struct Script {
    std::optional<std::string> lesson;
    std::optional<std::string> voice;
    std::optional<std::string> elevenLabsModel;
    std::optional<std::string> language;
    std::optional<double> speed;
    std::optional<std::string> sb2Over;
    std::optional<std::vector<Action>> setup;
    std::vector<Step> steps;
};

inline constexpr double kDefaultHold = 0.7;
inline constexpr std::string_view kDefaultVoice = "F1";
inline constexpr std::string_view kDefaultLanguage = "en";
inline constexpr double kDefaultSpeed = 1.0;
// Narration starts this long after its step.
inline constexpr double kNarrationDelay = 0.25;

// The whole document or one description naming the place that broke a rule
// ("steps[1].actions[0].do: missing", "not valid JSON").
std::expected<Script, std::string> decodeScript(std::string_view text);

// Reads the file whole (refused unread above kMaxScriptBytes), then decodes.
// "Couldn’t read <path>: <reason>" when it cannot be read.
inline constexpr std::int64_t kMaxScriptBytes = 16 * 1024 * 1024;
std::expected<Script, std::string> readScript(const std::filesystem::path& path);

// The step's actions by `at` (absent as 0), equal times in file order.
std::vector<Action> orderedActions(const Step& step);
// Seconds the step lasts: with v = clip + 0.25 (0 without a clip),
// max(last at + 1, v + hold) with actions, else v + hold.
double stepLength(const Step& step, std::optional<double> clipSeconds);

// The say of every step in step order, one entry per step.
std::vector<std::optional<std::string>> narrationLines(const Script& script);

struct VoiceChoice {
    bool cloud = false;
    std::string id; // the cloud voice id, or the local voice passed on unchanged
    announcer::ElevenLabsModel model = announcer::ElevenLabsModel::multilingualV2; // cloud only
};
VoiceChoice voiceOf(const Script& script);

} // namespace qf::tutorial

namespace qf::harness {

// The pad page for its case name ("hotCue", "loop", "roll", "slicer",
// "jump", "fx"), exactly; the on-screen labels are not case names.
std::optional<DeckViewModel::PadMode> padModeFromCaseName(std::string_view name);
// The case name of a pad page, the inverse of padModeFromCaseName.
std::string_view padModeCaseName(DeckViewModel::PadMode mode);

} // namespace qf::harness
