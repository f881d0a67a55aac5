#pragma once
// The tutorial director's pure parts: what "--tutorial" asks for (script,
// output, work folder, piped key), the work folder's safety check, the
// readiness test and the action table on the app model's decks. Models
// only; the director (a view-library class) plays them.
#include "ZentropeUI/Harness/TutorialError.h"
#include "ZentropeUI/Harness/TutorialScript.h"

#include <QStringList>

#include <expected>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

namespace qf {
class AppModel;
}

namespace qf::tutorial {

// What "--tutorial" asks for, every path absolute.
struct LaunchRequest {
    std::filesystem::path script;
    std::filesystem::path output; // O
    std::filesystem::path work;   // W: O with the extension "work"
    bool readsKey = false;        // "--elevenlabs-key-stdin"
    bool operator==(const LaunchRequest&) const = default;
};

inline constexpr std::string_view kNoScriptText = "no lesson script after --tutorial";

// None without an argument exactly "--tutorial". The script is the value
// after the first "--tutorial"; O the value after the first "--tutorial-out"
// when that is not last, else the script with the extension "mp4".
// Relative paths are taken against `workingDirectory`. A "--tutorial" with
// nothing after it fails with kNoScriptText.
std::optional<std::expected<LaunchRequest, std::string>> parseLaunch(const QStringList& arguments,
                                                                     const std::filesystem::path& workingDirectory);

// One line of `input` without its break, trimmed of white space at both
// ends; none at end of input or when nothing is left.
std::optional<std::string> readPipedKey(std::istream& input);

// The file a work folder carries so a later run knows it may remove it.
inline constexpr const char* kWorkMarker = ".quillfen-tutorial-work";

// Refuses an output that would replace the script, and a work folder that
// is the output itself.
Result<void> checkPaths(const LaunchRequest& request);

// Removes an earlier run's work folder (a real folder holding the marker;
// a failure to remove is ignored), then makes W with its parents and the
// marker. Anything else at W fails before it is touched.
Result<void> prepareWorkFolder(const std::filesystem::path& work);

// Every deck that holds or loads a track has its waveform, an analysed
// track and no stem separation running, and the library analyses nothing.
bool isReady(const AppModel& model);

// The operation of one action on the model's decks ("deck" "B" exactly is
// the second, anything else the first). True when `do` names an operation
// (also "none"); false for an unknown one, which does nothing.
bool applyAction(const Action& action, AppModel& model);

} // namespace qf::tutorial
