/*
 * Holds the clip list in memory and rewrites the whole index after each change. The constructor
 * loads and filters the list; add, rename and deleteClip alter it and end in save. A flag set by a
 * failed load makes the first save move the old index away before writing. Reading audio uses only
 * the folder and the clip passed in, never the list, which is why it can run beside the rest.
 */
#include "Bridge/BridgeClipStore.h"

#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeErrors.h"
#include "Core/Log.h"
#include "Settings/KeepAside.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>
#include <system_error>

namespace qf {

using bridge::decimal;
using bridge::inQuotes;

namespace {

constexpr auto kLog = log::Category::BridgeClips;

// Seconds since 2001-01-01 UTC, whole seconds and the fraction apart so the
// fraction keeps every digit the clock gave.
double referenceSeconds(std::chrono::system_clock::time_point t) {
    // Integer nanoseconds since 1970; converting the whole count to double at once would lose low
    // digits.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    auto seconds = ns / 1'000'000'000;
    auto rest = ns % 1'000'000'000;
    // Integer division truncates toward zero, so times before 1970 leave a negative remainder. A
    // quarter second before the epoch gives 0 and -250,000,000, corrected here to -1 and
    // 750,000,000.
    if (rest < 0) {
        rest += 1'000'000'000;
        --seconds;
    }
    return double(seconds - kReferenceDateUnixSeconds) + double(rest) / 1e9;
}

// RFC 4122 order puts the 16 bytes in the order of the UUID's text form.
Uuid newUuid() {
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    Uuid u;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(raw.constData()), 16, u.bytes.begin());
    return u;
}

} // namespace

// The id is stored as text, which decodeIndex parses back.
json::Value BridgeClip::toJson() const {
    return json::Object{
        {"bars", bars},          {"beatsPerBar", beatsPerBar}, {"bpm", bpm},   {"createdAt", createdAt},
        {"fileName", fileName},  {"id", id.toString()},        {"name", name}, {"source", source},
    };
}

// Rejects "." and ".." because they name folders, and a NUL because system calls would end the
// path there. Both the constructor and readAudio rely on this before joining a name to the folder.
bool BridgeClipStore::isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Empty when a value can't be written as JSON; save turns that into an error before touching the
// index file.
std::optional<std::string> BridgeClipStore::encodeIndex(const std::vector<BridgeClip>& clips) {
    json::Array elements;
    elements.reserve(clips.size());
    for (const auto& c : clips) elements.push_back(c.toJson());
    auto text = json::writeIndented(json::Value(std::move(elements)));
    if (text) *text += '\n';
    return text;
}

// One bad element fails the whole list, so the constructor never works from half an index. Only
// presence and type are checked here: file names are judged later, and bar counts and tempos pass
// through as they are.
Result<std::vector<BridgeClip>> BridgeClipStore::decodeIndex(std::string_view text) {
    auto fail = [](std::string why) { return makeError(bridge::fileReadCorruptFile, std::move(why)); };
    const auto doc = json::parse(text);
    if (!doc) return fail("The clip index isn\u2019t valid JSON.");
    const json::Array* elements = doc->array();
    if (!elements) return fail("The clip index isn\u2019t a list of clips.");
    std::vector<BridgeClip> clips;
    clips.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const json::Value& e = (*elements)[i];
        // The number in the message counts from 0, so the first element is "Clip 0".
        auto bad = [&](std::string_view key) {
            return fail("Clip " + decimal(std::int64_t(i)) + " has no valid " + inQuotes(key) + ".");
        };
        if (!e.object()) return fail("Clip " + decimal(std::int64_t(i)) + " isn\u2019t an object.");
        BridgeClip c;
        const auto bars = json::getInteger(e, "bars");
        if (!bars) return bad("bars");
        const auto beatsPerBar = json::getInteger(e, "beatsPerBar");
        if (!beatsPerBar) return bad("beatsPerBar");
        const auto bpm = json::getNumber(e, "bpm");
        if (!bpm) return bad("bpm");
        const auto createdAt = json::getNumber(e, "createdAt");
        if (!createdAt) return bad("createdAt");
        auto fileName = json::getString(e, "fileName");
        if (!fileName) return bad("fileName");
        const auto idText = json::getString(e, "id");
        // A missing id and one that doesn't parse end in the same error.
        const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
        if (!id) return bad("id");
        auto name = json::getString(e, "name");
        if (!name) return bad("name");
        auto source = json::getString(e, "source");
        if (!source) return bad("source");
        c.id = *id;
        c.name = std::move(*name);
        c.fileName = std::move(*fileName);
        c.bpm = *bpm;
        c.bars = *bars;
        c.beatsPerBar = *beatsPerBar;
        c.source = std::move(*source);
        c.createdAt = *createdAt;
        clips.push_back(std::move(c));
    }
    return clips;
}

// indexPath_ is built from the member directory_, not from the moved-from parameter; this works
// because directory_ is declared first.
BridgeClipStore::BridgeClipStore(std::filesystem::path directory, Clock now)
    : directory_(std::move(directory)), indexPath_(directory_ / "clips.json"), now_(std::move(now)) {
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec); // a failure shows in later file operations
    removeWriteLeftovers(directory_.string(), kLog);
    // symlink_status doesn't follow links, so a dangling link counts as an existing index and is
    // kept aside instead of being taken for an empty store.
    if (!std::filesystem::exists(std::filesystem::symlink_status(indexPath_, ec))) return;
    // From here the index exists: whatever goes wrong, it is kept aside
    // before being replaced.
    setAsideBeforeSave_ = true;
    const auto bytes = readFileBytes(indexPath_.string());
    if (!bytes) return;
    auto decoded = decodeIndex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!decoded) {
        log::error(kLog, "Couldn\u2019t read clip index: " + decoded.error().description());
        return;
    }
    // Cleared only after a full decode; the early returns above leave it set. Entries skipped
    // below are absent from the index after the next save, while their files are left alone.
    setAsideBeforeSave_ = false;
    for (auto& c : *decoded) {
        if (!isPlainFileName(c.fileName)) {
            log::error(kLog, "Left out clip " + c.id.toString() + ": its file name " + inQuotes(c.fileName) +
                                 " is not a file in the clip folder.");
            continue;
        }
        // Clips whose file is gone are dropped without a log line; an error from the check counts
        // as gone.
        if (!std::filesystem::is_regular_file(directory_ / c.fileName, ec)) continue;
        clips_.push_back(std::move(c));
    }
}

// Returns a copy, so the result stays valid when the list changes.
std::optional<BridgeClip> BridgeClipStore::clip(std::optional<Uuid> id) const {
    if (!id) return std::nullopt;
    for (const auto& c : clips_)
        if (c.id == *id) return c;
    return std::nullopt;
}

// The WAV is written before the list is touched, so a failed write leaves both list and index as
// they were.
Result<BridgeClip> BridgeClipStore::add(const ClipAudio& audio, std::string_view name, std::string_view source) {
    BridgeClip c;
    c.id = newUuid();
    c.fileName = c.id.toString() + ".wav";
    c.name = name.empty() ? std::string("Clip") : std::string(name);
    // Rounds down to whole bars of four beats, but never below one: 18 beats give 4 bars, 3 beats
    // give 1.
    c.bars = audio.beats < 4 ? 1 : audio.beats / 4;
    c.beatsPerBar = 4;
    c.bpm = audio.bpm;
    c.source = std::string(source);
    c.createdAt = referenceSeconds(now_());
    if (auto written = AudioWriter::write(audio.left, audio.right, audio.sampleRate, url(c).string()); !written)
        return std::unexpected(written.error());
    // Inserting at the front keeps the list newest first without sorting.
    clips_.insert(clips_.begin(), c);
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return c;
}

// An empty name is stored as given; only add substitutes "Clip". If the save fails, the new name
// stays in memory and goes out with the next save.
Result<void> BridgeClipStore::rename(const Uuid& id, std::string_view name) {
    auto it = std::find_if(clips_.begin(), clips_.end(), [&](const BridgeClip& c) { return c.id == id; });
    if (it == clips_.end()) return {};
    it->name = std::string(name);
    return save();
}

// The file goes before the index entry. If the save then fails, the old index still lists the
// clip, but the next load drops it because its file is missing.
Result<void> BridgeClipStore::deleteClip(const Uuid& id) {
    auto it = std::find_if(clips_.begin(), clips_.end(), [&](const BridgeClip& c) { return c.id == id; });
    if (it == clips_.end()) return {};
    std::error_code ec;
    std::filesystem::remove(url(*it), ec); // a file already gone still lets the entry go
    // Must follow the removal above, since erasing invalidates `it`.
    clips_.erase(it);
    return save();
}

Result<ClipAudio> BridgeClipStore::audio(const BridgeClip& clip) const { return readAudio(directory_, clip); }

Result<ClipAudio> BridgeClipStore::readAudio(const std::filesystem::path& folder, const BridgeClip& clip) {
    // Checked again because a caller can pass a clip that never went through the constructor's
    // filter.
    if (!isPlainFileName(clip.fileName))
        return makeError(bridge::fileReadCorruptFile,
                         inQuotes(clip.fileName) + " isn\u2019t a WAV file Quillfen Pro can read.");
    auto wav = WavReader::read((folder / clip.fileName).string());
    if (!wav) return std::unexpected(wav.error());
    ClipAudio a;
    a.left = std::move(wav->left);
    a.right = std::move(wav->right);
    a.sampleRate = wav->sampleRate;
    a.bpm = clip.bpm;
    // The beat count comes from the index, not from the audio's length: 4 bars of 4 give 16.
    a.beats = clip.bars * clip.beatsPerBar;
    return a;
}

// Moves an unreadable index away if needed, encodes the list, then replaces the file. Each step
// can fail, and clips_ keeps its contents in every case.
Result<void> BridgeClipStore::save() {
    if (setAsideBeforeSave_) {
        const QString index = QString::fromStdString(indexPath_.string());
        const auto aside = keepUnreadableAside(
            index, QDateTime::fromMSecsSinceEpoch(
                       std::chrono::duration_cast<std::chrono::milliseconds>(now_().time_since_epoch()).count(),
                       Qt::UTC));
        // The flag stays set on this path, so the old index is not overwritten and the next save
        // tries again.
        if (!aside)
            return makeError(bridge::fileWriteUnknown, "Couldn\u2019t write " + inQuotes("clips.json") +
                                      ": the unreadable index could not be set aside.");
        // When the path returned is the index's own, there is no new name to report.
        if (*aside != index)
            log::notice(kLog, "Set the unreadable clip index aside as " +
                                  inQuotes(std::filesystem::path(aside->toStdString()).filename().string()) + ".");
        // Cleared before the write, so a failure further down doesn't set an index aside a second
        // time.
        setAsideBeforeSave_ = false;
    }
    const auto text = encodeIndex(clips_);
    if (!text)
        return makeError(bridge::fileWriteUnknown,
                         "Couldn\u2019t write " + inQuotes("clips.json") + ": a clip holds a value JSON can\u2019t store.");
    return writeFileAtomically(indexPath_.string(), *text);
}

} // namespace qf
