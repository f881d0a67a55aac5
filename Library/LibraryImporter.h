#pragma once
// Which files are audio, and the expansion of dropped or chosen files and
// folders into a flat list of audio files. Thread-agnostic; no state.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qf {

struct LibraryImporter {
    // The one list of audio file extensions of the program, lower-case.
    static constexpr std::array<std::string_view, 11> audioExtensions = {
        "mp3", "m4a", "aac", "mp4", "wav", "wave", "aif", "aiff", "aifc", "flac", "caf",
    };

    // True when the path's last extension, in any letter case, is in the list.
    // Looks at the name only: the file is not opened and need not exist.
    static bool isAudioFile(std::string_view path);
    // The last extension of the path's name, lower-cased; empty when the name
    // has none (".hidden" has none).
    static std::string lowerCaseExtension(std::string_view path);

    // The audio files among `items` (files and folders, mixed), in the given
    // order, each folder's files as its walk meets them; every path made
    // absolute with "." and ".." resolved (symlinks are not), each listed once
    // at its first position. Folders are walked at any depth but hidden
    // entries, symlinked folders and package folders ("x.app", …) are not
    // entered; a file given directly is not tested for being hidden. Missing
    // or unreadable items contribute nothing.
    static std::vector<std::string> audioFiles(const std::vector<std::string>& items);
};

} // namespace qf
