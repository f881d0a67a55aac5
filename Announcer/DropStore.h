#pragma once
// The saved drops and the user's sound effects, under one folder: a 24-bit
// WAV per drop named by its id, the index "drops.json" (newest first) and
// the "Sound Effects" folder. Main thread, except buffer(for:), which reads
// only the fixed Sound Effects path and its files and may run on any thread.
#include "Announcer/AnnouncerError.h"
#include "Announcer/DropRecipe.h"
#include "Announcer/PcmBuffer.h"
#include "Bridge/Uuid.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qf::announcer {

struct SavedDrop {
    Uuid id;
    std::string name;
    DropRecipe recipe;
    std::string fileName; // inside the store's folder
    double duration = 0;  // seconds
    double createdAt = 0; // seconds since 2001-01-01 UTC
    std::optional<std::string> importedFrom;

    bool isImported() const { return importedFrom.has_value(); }
    // Identity is the id; the list shows the name, so both count.
    bool operator==(const SavedDrop& other) const { return id == other.id && name == other.name; }

    // Sorted keys; "importedFrom" left out when empty. Nothing when the
    // recipe holds a number JSON cannot store.
    std::optional<json::Value> toJson() const;
};

struct CustomSound {
    std::string fileName;
    std::filesystem::path url;

    const std::string& id() const { return fileName; }
    std::string name() const { return removingExtension(fileName); }
    SoundRef soundRef() const { return SoundRef::custom(fileName); }
    bool operator==(const CustomSound&) const = default;
};

class DropStore {
public:
    using IdGenerator = std::function<Uuid()>;
    static Uuid randomId();

    // Makes the Sound Effects folder (a failure is ignored) and reads the
    // index; never fails. An index that cannot be decoded is logged, and kept
    // aside before the first write so its drops are not lost.
    explicit DropStore(std::filesystem::path directory, IdGenerator newId = randomId);

    const std::filesystem::path& directory() const { return directory_; }
    const std::filesystem::path& soundsDirectory() const { return soundsDirectory_; }
    const std::filesystem::path& indexURL() const { return indexURL_; }
    const std::vector<SavedDrop>& drops() const { return drops_; }

    std::filesystem::path url(const SavedDrop& drop) const { return directory_ / drop.fileName; }
    // Nothing for a stinger, or for a file name that is not a plain name.
    std::optional<std::filesystem::path> url(const SoundRef& sound) const;

    // Writes the buffer as a new drop at the front and saves the index. A
    // failed index write keeps the drop (listed and on disk) and hands the
    // error on.
    Result<SavedDrop> add(const PcmBuffer& buffer, std::string_view name, const DropRecipe& recipe);
    // Decodes any readable audio file and stores it as a drop of its own.
    Result<SavedDrop> importDrop(const std::filesystem::path& source);
    // An unknown id changes and writes nothing.
    Result<void> rename(const Uuid& id, std::string_view name);
    Result<void> deleteDrop(const Uuid& id);

    // The folder's sound files, by name (case-insensitive, current locale).
    std::vector<CustomSound> customSounds() const;
    // Copied unchanged once it decodes; "Horn 2.wav", "Horn 3.wav" … when taken.
    Result<CustomSound> importSound(const std::filesystem::path& source);
    Result<void> deleteSound(const CustomSound& sound);

    // A stinger synthesised at a peak of 0.8, or a custom file at its own
    // level, as a standard buffer. Any thread.
    Result<Buffer> buffer(const SoundRef& sound) const;

    // The index text ("[]" for none), and its strict reader.
    static std::optional<std::string> encodeIndex(const std::vector<SavedDrop>& drops);
    static qf::Result<std::vector<SavedDrop>> decodeIndex(std::string_view text);

private:
    Result<void> save();
    qf::Error notASound(const std::string& fileName) const;

    std::filesystem::path directory_;
    std::filesystem::path soundsDirectory_;
    std::filesystem::path indexURL_;
    IdGenerator newId_;
    std::vector<SavedDrop> drops_;
    bool keepAsideBeforeSave_ = false; // the index on disk could not be used
};

} // namespace qf::announcer
