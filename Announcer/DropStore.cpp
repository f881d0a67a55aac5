/*
 * Keeps a list of drops in memory in step with an index file and the audio files beside it. The
 * constructor fills the list from the index; adding, importing, renaming and deleting change the
 * list first and then call save(), which writes the whole index again. A failed save therefore
 * leaves the change in memory, and the next successful save stores it. If the index could not be
 * used at start, a flag makes the first save move the old one aside. Custom sounds have no index:
 * their folder is listed on each request.
 */
#include "Announcer/DropStore.h"

#include "Announcer/AudioBuffers.h"
#include "Bridge/AudioWriter.h"
#include "Bridge/BridgeClipStore.h"
#include "Bridge/BridgeErrors.h"
#include "Core/Log.h"
#include "Library/LibraryDate.h"
#include "Settings/KeepAside.h"
#include "Tasks/Clock.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

namespace qf::announcer {

namespace {

constexpr auto kLog = log::Category::Drops;

QString qPath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// File names from the index, a recipe or a caller never leave their folder.
bool isPlainName(std::string_view name) { return BridgeClipStore::isPlainFileName(name); }

// Now as seconds since 2001-01-01 UTC, to the millisecond.
double referenceNow() {
    // The time is rounded to whole milliseconds before the epoch is moved, so the fraction comes
    // from integer arithmetic. 1000000000.1234 becomes 1000000000123 ms, then 1000000000 -
    // 978307200 = 21692800 seconds plus 0.123.
    const auto ms = std::llround(WallClock::secondsSinceEpoch() * 1000.0);
    const auto seconds = ms / 1000 - std::int64_t(kReferenceDateOffset);
    return double(seconds) + double(ms % 1000) / 1000.0;
}

} // namespace

// Members are pushed in alphabetical order by hand, so the optional "importedFrom" has to go in
// between "id" and "name". The recipe is written once as a test and that text thrown away; only
// the value goes into the object.
std::optional<json::Value> SavedDrop::toJson() const {
    json::Value recipeJson = recipe.toJson();
    if (!json::write(recipeJson)) return std::nullopt;
    json::Object members{{"createdAt", createdAt}, {"duration", duration}, {"fileName", fileName},
                         {"id", id.toString()}};
    if (importedFrom) members.push_back({"importedFrom", *importedFrom});
    members.push_back({"name", name});
    members.push_back({"recipe", std::move(recipeJson)});
    return json::Value(std::move(members));
}

Uuid DropStore::randomId() {
    // toRfc4122() gives the 16 bytes in the order of the UUID's text on every platform, so they
    // can be copied straight across.
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    Uuid u;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(raw.constData()), 16, u.bytes.begin());
    return u;
}

// One drop that cannot be stored fails the whole text. Leaving it out instead would let save()
// replace the index with a shorter list and lose the drop without notice.
std::optional<std::string> DropStore::encodeIndex(const std::vector<SavedDrop>& drops) {
    json::Array elements;
    elements.reserve(drops.size());
    for (const auto& d : drops) {
        auto object = d.toJson();
        if (!object) return std::nullopt;
        elements.push_back(std::move(*object));
    }
    return json::writeIndented(json::Value(std::move(elements)));
}

// All or nothing: the first bad element ends the reading with an error that names its place, such
// as "[2].duration: Expected a number." A partial list must not be returned, since the next save
// would write it over the full index. Members that are not asked for here are ignored.
qf::Result<std::vector<SavedDrop>> DropStore::decodeIndex(std::string_view text) {
    const auto doc = json::parse(text);
    if (!doc) return makeError(1, "The file isn\u2019t valid JSON.");
    const json::Array* elements = doc->array();
    if (!elements) return makeError(1, "Expected a list of drops.");
    std::vector<SavedDrop> drops;
    drops.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const json::Value& e = (*elements)[i];
        const std::string at = "[" + std::to_string(i) + "]";
        auto bad = [&](std::string_view key, std::string_view kind) {
            return makeError(1, at + "." + std::string(key) + ": Expected " + std::string(kind) + ".");
        };
        if (!e.object()) return makeError(1, at + ": Expected an object.");
        SavedDrop d;
        const auto createdAt = json::getNumber(e, "createdAt");
        if (!createdAt) return bad("createdAt", "a number");
        const auto duration = json::getNumber(e, "duration");
        if (!duration) return bad("duration", "a number");
        auto fileName = json::getString(e, "fileName");
        if (!fileName) return bad("fileName", "a string");
        const auto idText = json::getString(e, "id");
        // A missing id and one that does not parse both end up empty, so they share one error.
        const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
        if (!id) return bad("id", "a UUID");
        // A null "importedFrom" counts as missing; a value of another kind is an error.
        if (const json::Value* from = e.find("importedFrom"); from && !from->isNull()) {
            if (!from->string()) return bad("importedFrom", "a string");
            d.importedFrom = *from->string();
        }
        auto name = json::getString(e, "name");
        if (!name) return bad("name", "a string");
        const json::Value* recipe = e.find("recipe");
        if (!recipe || !recipe->object()) return bad("recipe", "an object");
        auto decoded = DropRecipe::fromJson(*recipe);
        // The recipe's own message already starts with its path, so the prefix gives
        // "[0].recipe.intro: …".
        if (!decoded) return makeError(1, at + "." + decoded.error().message);
        d.id = *id;
        d.name = std::move(*name);
        d.recipe = std::move(*decoded);
        d.fileName = std::move(*fileName);
        d.duration = *duration;
        d.createdAt = *createdAt;
        drops.push_back(std::move(d));
    }
    return drops;
}

DropStore::DropStore(std::filesystem::path directory, IdGenerator newId)
    : directory_(std::move(directory)), soundsDirectory_(directory_ / "Sound Effects"),
      indexURL_(directory_ / "drops.json"), newId_(std::move(newId)) {
    // Creating the Sound Effects folder also creates the store's folder above it, which the index
    // and the WAV files need.
    std::error_code ec;
    std::filesystem::create_directories(soundsDirectory_, ec); // later file operations show a failure
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // index and is kept aside rather than replaced.
    if (!std::filesystem::exists(std::filesystem::symlink_status(indexURL_, ec))) return;
    // From here an index exists: unless it reads, it is kept aside before being replaced.
    keepAsideBeforeSave_ = true;
    const auto bytes = readFileBytes(indexURL_.string());
    if (!bytes) {
        log::error(kLog, "Couldn\u2019t read drops index: " + bytes.error().description());
        return;
    }
    auto decoded = decodeIndex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!decoded) {
        log::error(kLog, "Couldn\u2019t read drops index: " + decoded.error().description());
        return;
    }
    // Cleared only after the whole index has decoded. Both early returns above leave it set with
    // an empty list, which is what protects the old index from the first save.
    keepAsideBeforeSave_ = false;
    for (auto& d : *decoded) {
        // The name comes from a file that may have been edited, and deleteDrop() later removes the
        // path built from it. A skipped drop is not in the list, so the next save leaves it out of
        // the index.
        if (!isPlainName(d.fileName)) {
            log::error(kLog, "Skipped drop " + bridge::inQuotes(d.name) + ": its file name is not a plain name");
            continue;
        }
        // A drop whose audio is gone is passed over without a log entry.
        if (!std::filesystem::exists(directory_ / d.fileName, ec)) continue;
        drops_.push_back(std::move(d));
    }
}

// The plain-name test comes before the path is built, because a recipe may carry a name such as
// "../x.wav".
std::optional<std::filesystem::path> DropStore::url(const SoundRef& sound) const {
    if (sound.isBuiltin() || !isPlainName(sound.fileName())) return std::nullopt;
    return soundsDirectory_ / sound.fileName();
}

qf::Error DropStore::notASound(const std::string& fileName) const {
    return qf::Error{1, bridge::inQuotes(fileName) + " is not a sound in the Sound Effects folder."};
}

Result<SavedDrop> DropStore::add(const PcmBuffer& buffer, std::string_view name, const DropRecipe& recipe) {
    // The recipe must be storable before any file is written for it.
    if (!json::write(recipe.toJson()))
        return std::unexpected(qf::Error{1, "Couldn\u2019t save the drop: its recipe holds a value that can\u2019t be stored."});
    // The audio is written before the drop is listed, so a failed write changes neither the list
    // nor the index. Naming the file after the new id avoids any clash between drops that share a
    // name.
    SavedDrop d;
    d.id = newId_();
    d.name = name.empty() ? std::string("Drop") : std::string(name);
    d.recipe = recipe;
    d.fileName = d.id.toString() + ".wav";
    d.duration = AudioBuffers::duration(buffer);
    d.createdAt = referenceNow();
    if (auto written = AudioBuffers::write(buffer, url(d)); !written) return std::unexpected(written.error());
    // The front keeps the list newest first, and importDrop() relies on finding its drop there.
    drops_.insert(drops_.begin(), d);
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return d;
}

Result<SavedDrop> DropStore::importDrop(const std::filesystem::path& source) {
    auto audio = AudioBuffers::load(source);
    if (!audio) return std::unexpected(audio.error());
    const std::string sourceName = source.filename().string();
    std::string name = removingExtension(sourceName);
    const DropRecipe placeholder("", std::nullopt, 0.47f, 0.9f, VoiceFXPreset::bigAnnouncer, false, std::nullopt,
                                 std::nullopt);
    auto added = add(**audio, name, placeholder);
    if (!added) return added;
    added->importedFrom = sourceName;
    // The returned drop is a copy, so the listed one has to be marked as well.
    drops_.front().importedFrom = sourceName;
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return added;
}

// Unlike add(), this stores an empty name as it is given. An unknown id counts as success.
Result<void> DropStore::rename(const Uuid& id, std::string_view name) {
    auto it = std::find_if(drops_.begin(), drops_.end(), [&](const SavedDrop& d) { return d.id == id; });
    if (it == drops_.end()) return {};
    it->name = std::string(name);
    return save();
}

Result<void> DropStore::deleteDrop(const Uuid& id) {
    auto it = std::find_if(drops_.begin(), drops_.end(), [&](const SavedDrop& d) { return d.id == id; });
    if (it == drops_.end()) return {};
    std::error_code ec;
    // The error code is not looked at: the entry goes from the list even when its file could not
    // be removed.
    if (isPlainName(it->fileName)) std::filesystem::remove(url(*it), ec); // a file already gone still lets it go
    drops_.erase(it);
    return save();
}

// Reads the folder afresh each time, so files put there by hand appear too. Only the extension
// decides, and no file is opened.
std::vector<CustomSound> DropStore::customSounds() const {
    static const std::array<QString, 7> extensions{"wav", "aif", "aiff", "mp3", "m4a", "caf", "flac"};
    const QDir folder(qPath(soundsDirectory_));
    std::vector<CustomSound> sounds;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)) {
        // Lower case, so that "Horn.WAV" matches "wav".
        const QString suffix = entry.suffix().toLower();
        if (std::find(extensions.begin(), extensions.end(), suffix) == extensions.end()) continue;
        const std::string fileName = entry.fileName().toStdString();
        sounds.push_back({fileName, soundsDirectory_ / fileName});
    }
    // Names are compared without their extensions, so "Horn.wav" and "horn.mp3" tie; the stable
    // sort leaves ties in the order the folder gave them.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(sounds.begin(), sounds.end(), [&](const CustomSound& a, const CustomSound& b) {
        return collator.compare(QString::fromStdString(a.name()), QString::fromStdString(b.name())) < 0;
    });
    return sounds;
}

Result<CustomSound> DropStore::importSound(const std::filesystem::path& source) {
    // Decoding is only a test here. The decoded audio is dropped and the source file itself is
    // copied below.
    if (auto audio = AudioBuffers::load(source); !audio) return std::unexpected(audio.error());
    const std::string sourceName = source.filename().string();
    const std::string stem = removingExtension(sourceName);
    // removingExtension() returns the start of the name, so its length marks the cut: "Horn.wav"
    // gives "Horn" and ".wav", and a taken name leads to "Horn 2.wav".
    const std::string extension = sourceName.substr(stem.size()); // with its ".", or empty
    std::string target = sourceName;
    std::error_code ec;
    // Links with a missing target count as taken. A status that cannot be read ends the search,
    // and the copy then reports any failure.
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(soundsDirectory_ / target, ec)); ++n)
        target = stem + " " + std::to_string(n) + extension;
    QFile file(qPath(source));
    // Never over an existing file: one that appeared since the test fails the copy.
    if (!file.copy(qPath(soundsDirectory_ / target)))
        return std::unexpected(qf::Error{1, "Couldn\u2019t copy " + bridge::inQuotes(sourceName) + ": " +
                                                file.errorString().toStdString()});
    return CustomSound{target, soundsDirectory_ / target};
}

Result<void> DropStore::deleteSound(const CustomSound& sound) {
    // A CustomSound can be filled in by any caller, so its url must equal the path built from its
    // plain name before anything is removed.
    if (!isPlainName(sound.fileName) || sound.url != soundsDirectory_ / sound.fileName)
        return std::unexpected(notASound(sound.fileName));
    std::error_code ec;
    // remove() returns false without an error when there was no file. That becomes an error here,
    // so deleting a sound twice fails the second time, unlike deleteDrop().
    if (!std::filesystem::remove(sound.url, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return std::unexpected(qf::Error{1, "Couldn\u2019t remove " + bridge::inQuotes(sound.fileName) + ": " + ec.message()});
    return {};
}

// Uses nothing but the sound and the fixed folder path, never the list of drops; the rule that it
// may run on any thread depends on that.
Result<Buffer> DropStore::buffer(const SoundRef& sound) const {
    if (sound.isBuiltin()) return sound.stinger().render();
    const auto location = url(sound);
    if (!location) return std::unexpected(notASound(sound.fileName()));
    return AudioBuffers::load(*location);
}

// Every change to the list ends here. The old index must be aside before the new one is written,
// as both use the same path.
Result<void> DropStore::save() {
    if (keepAsideBeforeSave_) {
        const QString index = qPath(indexURL_);
        // On failure the flag stays set, so each later save tries again before it writes anything.
        if (!keepUnreadableAside(index, WallClock::now()))
            return std::unexpected(
                qf::Error{1, "Couldn\u2019t keep the unreadable drops index aside; nothing was saved."});
        // Cleared before the write: the old index is already aside, even if writing the new one
        // fails.
        keepAsideBeforeSave_ = false;
    }
    const auto text = encodeIndex(drops_);
    if (!text)
        return std::unexpected(qf::Error{1, "Couldn\u2019t save the drops index: a drop holds a value that can\u2019t be stored."});
    if (auto written = writeFileAtomically(indexURL_.string(), *text); !written)
        return std::unexpected(written.error());
    return {};
}

} // namespace qf::announcer
