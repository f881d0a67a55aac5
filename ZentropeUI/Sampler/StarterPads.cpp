/*
 * Loads at most four saved drops through SamplerViewModel::load(). The drop's index is the pad's
 * index, so after a skipped drop the later ones do not move up.
 */
#include "ZentropeUI/Sampler/StarterPads.h"

#include "ZentropeUI/Sampler/SamplerBank.h"
#include "ZentropeUI/Sampler/SamplerViewModel.h"

#include <algorithm>

namespace qf {

void loadStarterPads(SamplerViewModel& sampler, const SavedDrops& saved) {
    const std::size_t n = std::min<std::size_t>(4, saved.drops.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& drop = saved.drops[i];
        if (auto path = padFilePath(saved.directory, drop.fileName)) sampler.load(int(i), *path, drop.name);
    }
}

} // namespace qf
