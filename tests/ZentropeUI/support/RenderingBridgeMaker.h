#pragma once
// A bridge maker that really makes bridges: the clip from the clip store,
// rendered on the user-initiated pool into a WAV under the settings' file
// name in `folder`, then stored as a generated track (energy 7) and the
// library reloaded, on the main thread. Until the Bridges workspace's own
// model, this proves insertion on real renders.
#include "Bridge/BridgeClipStore.h"
#include "ZentropeUI/Bridges/BridgeMaker.h"
#include "ZentropeUI/LibraryModel/LibraryViewModel.h"

#include <filesystem>

namespace qf::test {

class RenderingBridgeMaker final : public BridgeMaker {
public:
    // The store and the library must outlive every render.
    RenderingBridgeMaker(const BridgeClipStore& store, LibraryViewModel& library, std::filesystem::path folder);

    std::optional<Uuid> selected;
    std::int64_t intro = 4, ramp = 8, outro = 4;

    std::optional<Uuid> selectedClipID() const override { return selected; }
    bool hasClip(std::optional<Uuid> id) const override { return store_.clip(id).has_value(); }
    std::optional<QString> clipName(std::optional<Uuid> id) const override {
        const auto clip = store_.clip(id);
        if (!clip) return std::nullopt;
        return QString::fromStdString(clip->name);
    }
    std::int64_t introBars() const override { return intro; }
    std::int64_t rampBars() const override { return ramp; }
    std::int64_t outroBars() const override { return outro; }
    Future<LibraryTrack> generate(const BridgeSettings& settings) override;

    static constexpr std::int64_t energy = 7;

private:
    const BridgeClipStore& store_;
    QPointer<LibraryViewModel> library_;
    std::filesystem::path folder_;
};

} // namespace qf::test
