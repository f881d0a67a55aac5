#pragma once
// The clip library: one folder with a 16-bit stereo WAV per clip, named by
// the clip's id, and the index "clips.json" (newest first). Main thread,
// except audio(for:), which reads only the fixed folder and one file and may
// run on any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Bridge/BridgeClip.h"
#include "Bridge/ClipAudio.h"
#include "Core/Error.h"

namespace qf {

class BridgeClipStore {
public:
    // The wall clock for createdAt and the time stamp of a set-aside index.
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Opens (and makes) the folder and reads the index; never fails. A
    // missing index is an empty store; one that cannot be read or decoded is
    // logged, and set aside before the first save so its clips are not lost.
    explicit BridgeClipStore(std::filesystem::path directory, Clock now = std::chrono::system_clock::now);

    const std::filesystem::path& directory() const { return directory_; }
    const std::filesystem::path& indexPath() const { return indexPath_; }
    const std::vector<BridgeClip>& clips() const { return clips_; }

    std::optional<BridgeClip> clip(std::optional<Uuid> id) const;
    std::filesystem::path url(const BridgeClip& clip) const { return directory_ / clip.fileName; }

    // Writes the audio as a new clip at the front of the list and saves the
    // index. A failed save keeps the clip (in the list and on disk) and
    // returns the error; the next save writes it.
    Result<BridgeClip> add(const ClipAudio& audio, std::string_view name, std::string_view source);
    // An unknown id changes and writes nothing.
    Result<void> rename(const Uuid& id, std::string_view name);
    Result<void> deleteClip(const Uuid& id);

    // Any thread.
    Result<ClipAudio> audio(const BridgeClip& clip) const;
    // The same for a clip of the store on `folder`, for jobs that must not
    // hold the store itself. Any thread.
    static Result<ClipAudio> readAudio(const std::filesystem::path& folder, const BridgeClip& clip);

    // The index's text for a list of clips; decoding is strict: every
    // element needs all eight keys with their types, or nothing reads.
    static std::optional<std::string> encodeIndex(const std::vector<BridgeClip>& clips);
    static Result<std::vector<BridgeClip>> decodeIndex(std::string_view text);
    // A file name that stays inside the folder: one plain name.
    static bool isPlainFileName(std::string_view name);

private:
    Result<void> save();

    std::filesystem::path directory_;
    std::filesystem::path indexPath_;
    Clock now_;
    std::vector<BridgeClip> clips_;
    bool setAsideBeforeSave_ = false; // the index on disk could not be read
};

} // namespace qf
