/*
 * Turns the launch arguments into absolute paths, guards the work folder on disk, and plays script
 * actions on the model's decks. parseLaunch only computes paths; checkPaths then compares them,
 * and it belongs before prepareWorkFolder, which deletes and creates folders. isReady and
 * applyAction work on the live decks and keep no state of their own.
 */
#include "ZentropeUI/Harness/TutorialDirectorLaunch.h"

#include "ZentropeUI/AppModel/AppModel.h"
#include "ZentropeUI/AppModel/LaunchArguments.h"

#include <cmath>
#include <fstream>
#include <system_error>

namespace qf::tutorial {
namespace fs = std::filesystem;

namespace {

// The cleaning is textual and reads nothing from disk: "lessons/../a.json" against "/home/u"
// becomes "/home/u/a.json", whether or not the file exists. It lets checkPaths compare two
// spellings of one path with a plain ==, but links are not resolved.
fs::path absoluteAgainst(const QString& path, const fs::path& workingDirectory) {
    const fs::path p(path.toStdString());
    return (p.is_absolute() ? p : workingDirectory / p).lexically_normal();
}

// Only the last extension changes, so "intro.v2.json" becomes "intro.v2.mp4"; a name without one
// gains it.
fs::path withExtension(fs::path path, const char* extension) {
    path.replace_extension(extension);
    return path;
}

Failure failure(std::string text) { return Failure(qf::Error{0, std::move(text)}); }

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

std::optional<std::expected<LaunchRequest, std::string>> parseLaunch(const QStringList& arguments,
                                                                     const fs::path& workingDirectory) {
    LaunchArguments args;
    args.arguments = arguments;
    if (!args.has(u"--tutorial")) return std::nullopt;
    const auto script = args.value(u"--tutorial");
    if (!script) return std::unexpected(std::string(kNoScriptText));
    LaunchRequest r;
    r.script = absoluteAgainst(*script, workingDirectory);
    const auto out = args.value(u"--tutorial-out");
    r.output = out ? absoluteAgainst(*out, workingDirectory) : withExtension(r.script, "mp4");
    // The folder is named after the output, not the script: "a.json" with "--tutorial-out b.mp4"
    // works in "b.work".
    r.work = withExtension(r.output, "work");
    r.readsKey = args.has(u"--elevenlabs-key-stdin");
    return r;
}

std::optional<std::string> readPipedKey(std::istream& input) {
    std::string line;
    // A last line without a line break still counts as read, so a key piped without one is
    // accepted. A blank line passes here and ends as none after the trimming.
    if (!std::getline(input, line) && line.empty()) return std::nullopt;
    std::size_t begin = 0, end = line.size();
    while (begin < end && isWhite(line[begin])) ++begin;
    while (end > begin && isWhite(line[end - 1])) --end;
    if (begin == end) return std::nullopt;
    return line.substr(begin, end - begin);
}

Result<void> checkPaths(const LaunchRequest& request) {
    // This also catches a script that itself ends in "mp4" when no output is given, because the
    // derived output is then the same path.
    if (request.output == request.script) return std::unexpected(failure("the output would replace the lesson script"));
    // Happens when the output was given the extension "work", which the derived folder would
    // share.
    if (request.work == request.output)
        return std::unexpected(failure("the output and its work folder are the same path"));
    return {};
}

Result<void> prepareWorkFolder(const fs::path& work) {
    std::error_code ec;
    // The entry itself is examined, not what it points to, so a link to a folder counts as foreign
    // and is refused.
    const auto status = fs::symlink_status(work, ec);
    if (fs::exists(status)) {
        // Only a folder an earlier run made is ours to remove: the path
        // comes from the command line and may name the user's own folder.
        const bool ours = fs::is_directory(status) && fs::is_regular_file(fs::symlink_status(work / kWorkMarker, ec));
        if (!ours)
            return std::unexpected(failure(work.string() +
                                           " is not a tutorial work folder; move it away or choose another --tutorial-out"));
        fs::remove_all(work, ec); // a failure to remove is ignored
    }
    ec.clear();
    // A folder that survived the removal is no error here; what counts is that a real folder
    // stands at this path afterwards.
    fs::create_directories(work, ec);
    if (ec || !fs::is_directory(work))
        return std::unexpected(failure("Couldn’t create " + work.string() + ": " + (ec ? ec.message() : "not a folder")));
    // The marker goes in before any other content, so a run broken off later leaves a folder the
    // next one may remove.
    std::ofstream marker(work / kWorkMarker, std::ios::binary | std::ios::trunc);
    marker << "quillfen tutorial work folder\n";
    // Closing flushes the buffer, so a full disk may show in the stream's state only after this;
    // the test must follow it.
    marker.close();
    if (!marker) return std::unexpected(failure("Couldn’t write " + (work / kWorkMarker).string()));
    return {};
}

bool isReady(const AppModel& model) {
    for (const auto& deck : model.decks()) {
        const auto& track = deck->track();
        if (!track && !deck->isLoading()) continue;
        // A deck that is loading but has no track yet gets past the skip above and fails here, so
        // loading counts as not ready.
        if (!deck->waveform() || !track || track->analysisVersion < 1) return false;
        if (deck->stemStatus().kind == DeckViewModel::StemStatus::Kind::separating) return false;
    }
    return !model.library().analysisProgress().has_value();
}

namespace {

// A playing deck seeks exactly; a stopped one moves its playhead, snapped.
void seekRule(DeckViewModel& deck, double target) {
    // A script value that is infinite or not a number is dropped before it can reach the deck.
    if (!std::isfinite(target)) return;
    if (deck.isPlaying())
        deck.deck->seek(target);
    else
        deck.moveStoppedPlayhead(target, true);
}

// Scripts count pads from 1, decks from 0: slot 8 gives pad 7, while 0, 9 or no slot gives none
// and the action has no effect.
std::optional<int> padIndex(const Action& action) {
    if (!action.slot || *action.slot < 1 || *action.slot > 8) return std::nullopt;
    return int(*action.slot - 1);
}

} // namespace

// The model must hold at least one deck; "B" falls back to the first when there is no second. True
// means only that the name is known: a known action with a missing or unusable argument also
// returns true and changes nothing.
bool applyAction(const Action& action, AppModel& model) {
    const auto& decks = model.decks();
    DeckViewModel& deck = action.deck == "B" && decks.size() > 1 ? *decks[1] : *decks.front();
    const std::string& name = action.do_;
    if (name == "seekBar") {
        const auto grid = deck.beatGrid();
        // Bars count from 1 and the tempo is taken as constant: at 120 bpm with 4 beats a bar, bar
        // 5 lies 4 × 4 × 60 / 120 = 8 seconds after nextDownbeat(0). Without a grid nothing moves.
        if (action.bar && grid)
            seekRule(deck, grid->nextDownbeat(0) + (*action.bar - 1) * double(grid->beatsPerBar) * 60 / grid->bpm);
    } else if (name == "seek") {
        if (action.seconds) seekRule(deck, *action.seconds);
    } else if (name == "cue") {
        // This calls the inner deck directly, so the view model's cue point and playing flag are
        // copied back afterwards; read earlier, they would show the state before the cue.
        deck.deck->cue();
        deck.cuePoint = deck.deck->cuePoint();
        deck.isPlaying = deck.deck->isPlaying();
    } else if (name == "play") {
        deck.play();
    } else if (name == "pause") {
        deck.deck->pause();
        deck.isPlaying = false;
    } else if (name == "hotCue") {
        if (const auto pad = padIndex(action)) deck.hotCuePressed(*pad);
    } else if (name == "deleteHotCue") {
        if (const auto pad = padIndex(action)) deck.deleteHotCue(*pad);
    } else if (name == "padMode") {
        if (action.mode)
            if (const auto mode = harness::padModeFromCaseName(*action.mode)) deck.padMode = *mode;
    } else if (name == "clearHotCues") {
        for (int slot = 0; slot < 8; ++slot) {
            // The track is fetched anew for each slot, and slots without a cue are skipped, so the
            // library is asked to delete only cues the deck shows.
            const auto& track = deck.track();
            if (!track || !deck.library || !deck.hotCues().contains(slot)) continue;
            deck.library->deleteCue(slot, track->id);
        }
    } else if (name != "none") {
        return false;
    }
    return true;
}

} // namespace qf::tutorial
