#pragma once
// What the app model needs of the Bridges workspace to put bridges into a
// set: the chosen clip, the bar counts, and the library track of a bridge
// made for given settings. The workspace's model provides it; tests use a
// recording fake or one that really renders.
#include "Bridge/BridgeSettings.h"
#include "Library/LibraryTrack.h"
#include "Tasks/Tasks.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qf {

class BridgeMaker {
public:
    virtual ~BridgeMaker() = default;

    // The clip new bridges use; none while no clip is chosen.
    virtual std::optional<Uuid> selectedClipID() const = 0;
    // The clip store holds a clip of this id (none: false).
    virtual bool hasClip(std::optional<Uuid> id) const = 0;
    // That clip's name; none for no id or an unknown one.
    virtual std::optional<QString> clipName(std::optional<Uuid> id) const = 0;
    // Bars at the start tempo, of the ramp, at the end tempo.
    virtual std::int64_t introBars() const = 0;
    virtual std::int64_t rampBars() const = 0;
    virtual std::int64_t outroBars() const = 0;
    // Main thread. The library's track of the bridge for these settings,
    // rendered off the main thread; an error's description says why it could
    // not be made.
    virtual Future<LibraryTrack> generate(const BridgeSettings& settings) = 0;

    // From `from`'s exit tempo into `to`'s entry tempo, with the chosen clip
    // and the current bar counts; none without a clip or either tempo.
    std::optional<BridgeSettings> settings(const LibraryTrack& from, const LibraryTrack& to) const;
};

} // namespace qf
